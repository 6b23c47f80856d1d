// The statement executor: runs the checked setup script statement by
// statement on the main thread.
// Portable: includes no OS header.
#pragma once

#include <functional>

#include "core/script_model.h"
#include "core/text.h"

namespace qiv {

// Asked before each statement with its 1-based index; false stops the run.
using StatementCallback = std::function<bool(int statementIndex)>;

// Runs the script's `statements`. Returns true, or false when `checkOnly` is
// set and the script check fails or another instance of the setup is
// running. Ends the process itself in the cases the run asks for (a failed
// check without `checkOnly`, removed setup media).
bool StatementExecutor(ScriptStatements statements, const StatementCallback& callback, const Text& msiPath,
                       bool checkOnly);

}  // namespace qiv
