// The run wrapper, through which the main block hands the script to the
// statement executor.
#pragma once

#include <windows.h>

#include <functional>

#include "core/script_model.h"
#include "core/text.h"
#include "executor/statement_executor.h"

namespace qiv {

// The executor's entry, as RunSetupScript calls it.
using ExecutorEntry =
    std::function<bool(ScriptStatements statements, const StatementCallback& callback, const Text& msiPath,
                       bool checkOnly)>;

// Runs `executor` with the arguments as they are given (its result is not
// used) and then, whether it returned or raised:
// - removes the cached web media when #CACHESOURCES# is "FALSE" (any
//   letter case) and the media kind is 2: every subfolder of the setup's
//   cache folder except "OFFLINE" (any letter case); failures are ignored;
// - unless the engine cache was removed in this run: marks the setup's
//   cache folder hidden and sets its compression from
//   QUAV_COMPRESS_INSTALLER_CACHE (failures ignored), and, when variables
//   are kept or Apply Changes ran, creates the folder and saves the state
//   file there (cache folder + file title of `msiPath` + ".dat"): a fresh
//   file after Apply Changes, else an update of an existing file.
// An exception of the executor goes on to the caller after both; so does a
// failed state save after a returning executor (a failed save after a
// raising executor is dropped: the executor's exception is the one
// reported). A failed save, a folder that cannot be created included, is
// logged in both cases (LogStateNotSaved).
void RunSetupScript(const ExecutorEntry& executor, ScriptStatements statements, const StatementCallback& callback,
                    const Text& msiPath, bool checkOnly);

// The same with the statement executor itself.
inline void RunSetupScript(ScriptStatements statements, const StatementCallback& callback, const Text& msiPath,
                           bool checkOnly) {
    RunSetupScript(StatementExecutor, statements, callback, msiPath, checkOnly);
}

}  // namespace qiv
