// The state of one run of the statement executor, shared by the loop, the
// control-flow handlers and the statement handlers: which statement runs,
// the script it belongs to, the control-flow state, and what a handler
// tells the loop.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/script_model.h"
#include "core/string_list.h"
#include "core/text.h"
#include "executor/statement_executor.h"

namespace qiv {

class LoopHeadState;
struct OpenTextFile;
class StatementLookups;

// What a handler tells the loop when it returns.
enum class StatementOutcome {
    Next,       // back to the loop test
    EndOfRun,   // into the end section of the run (FinishScriptRun)
};

// A skip the loop performs before it chooses the next statement.
enum class PendingSkip {
    None,
    ToNextBranch,  // a condition was false: to the chain's next Else, Else If or End
    ToEnd,         // a branch finished: to the chain's End
};

struct ExecutorRun {
    // A run of the script's `statements`: it keeps pointers to their lists.
    explicit ExecutorRun(ScriptStatements statements)
        : Commands(&statements.Commands),
          Guids(&statements.Guids),
          Flags(&statements.Flags),
          MediaFolders(&statements.MediaFolders),
          ParameterLists(&statements.ParameterLists) {}

    // The script (owned by the caller of StatementExecutor).
    TStringList* Commands;
    TStringList* Guids;
    TStringList* Flags;
    TStringList* MediaFolders;
    std::vector<const TStringList*>* ParameterLists;
    // The same lists as one record again.
    ScriptStatements Statements() const { return {*Commands, *Guids, *Flags, *MediaFolders, *ParameterLists}; }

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

    // Control flow.
    PendingSkip Skip = PendingSkip::None;
    bool ElseIfReentry = false;
    int OpenChains = 0;           // conditional chains whose branch runs
    bool InWizardLoop = false;
    int WizardDirection = 1;      // +1 next, -1 back, 0 leave
    bool WizardEndPending = false;  // the End about to run closes a wizard loop
    Text ReturnVariable;          // of the statement about to run: "0" in the main script

    // Loop head.
    Text AppliedCacheOverride;    // the OVERRIDECACHE value last applied
    // False after a statement that cannot change the system (variables,
    // strings, components, control flow): the loop head then keeps the
    // values it derived from the registry and the file system.
    bool SystemMayHaveChanged = true;
    struct UninstallLinkCache {
        bool valid = false;
        Text allUsers, overrideCache, title;  // the variables the values depend on
        Text link, cache;
    } UninstallLinkValues;
    Text LoadedLanguage = u"ZILCH";  // a name no language carries
    // What the loop head read and wrote of its variables (executor/loop_state.cpp).
    std::shared_ptr<LoopHeadState> LoopHead;
    // What was looked up about the statements (executor/statement_lookups.h).
    mutable std::shared_ptr<StatementLookups> Facts;
    // StatementTag's text and the command it was made for.
    mutable Text TagCommand;
    mutable Text Tag;
    mutable bool TagMade = false;

    // The text file kept open between the text-file statements
    // (executor/file_read_statements.h): its path, empty when none is open.
    Text OpenTextPath;
    std::shared_ptr<OpenTextFile> OpenText;

    // Dialog bookkeeping.
    Text LastShownDialog;
    Text PendingDetachDialog;
    TStringList WizardDialogs;

    // The GUID of the current statement (its key in the parameter lists).
    const Text& CurrentGuid() const { return (*Guids)[StatementIndex - 1]; }
    int StatementCount() const { return Commands->Count(); }
    const Text& CommandAt(int index) const { return (*Commands)[index - 1]; }
    bool IsDisabledAt(int index) const { return index <= Flags->Count() && SameUnits((*Flags)[index - 1], u"C"); }
};

// The setter tag of the current statement: its command name + " Action"
// (made again only when the command changed).
inline const Text& StatementTag(const ExecutorRun& run) {
    if (!run.TagMade || !SameUnits(run.TagCommand, run.CurrentCommand)) {
        run.TagCommand = run.CurrentCommand;
        run.Tag = run.CurrentCommand + u" Action";
        run.TagMade = true;
    }
    return run.Tag;
}

// The run in progress, null outside StatementExecutor: the nested routines
// of statement handlers and dialogs reach the run through it.
ExecutorRun* ActiveExecutorRun();

// How the executor hands a statement to its handler; DispatchStatement
// unless replaced (tests put doubles of statements that are not built).
using StatementDispatcher = std::function<StatementOutcome(ExecutorRun&)>;
StatementDispatcher& ExecutorDispatcher();

}  // namespace qiv
