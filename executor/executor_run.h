// The state of one run of the statement executor, shared by the loop, the
// control-flow handlers and the statement handlers: which statement runs,
// the script it belongs to, and what a handler tells the loop.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"
#include "executor/statement_executor.h"

namespace qiv {

// What a handler tells the loop when it returns.
enum class StatementOutcome {
    Next,       // back to the loop test
    EndOfRun,   // into the end section of the run (FinishScriptRun)
};

struct ExecutorRun {
    // The script (owned by the caller of StatementExecutor).
    TStringList* Commands = nullptr;
    TStringList* Guids = nullptr;
    TStringList* Flags = nullptr;
    TStringList* MediaFolders = nullptr;
    std::vector<const TStringList*>* ParameterLists = nullptr;
    StatementCallback Callback;
    Text MsiPath;
    bool CheckOnly = false;

    int StatementIndex = 0;  // 1-based; 0 before the first statement
    Text CurrentCommand;
    bool Result = true;
    uint32_t LastPumpTick = 0;
    Text LastProgressText;
    int64_t LastProgressPosition = 0;
    int IncludeDepth = 0;

    // The GUID of the current statement (its key in the parameter lists).
    const Text& CurrentGuid() const { return (*Guids)[StatementIndex - 1]; }
    int StatementCount() const { return Commands->Count(); }
};

// The setter tag of the current statement: its command name + " Action".
inline Text StatementTag(const ExecutorRun& run) { return run.CurrentCommand + u" Action"; }

}  // namespace qiv
