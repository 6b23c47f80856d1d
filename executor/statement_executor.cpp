#include "executor/statement_executor.h"

#include "core/executor_globals.h"
#include "core/process_end.h"
#include "core/script_check.h"
#include "core/setup_log.h"

namespace qiv {

namespace {

constexpr int kExitScriptCheckFailed = 314;

bool IsDisabled(const TStringList& flags, int index) { return index <= flags.Count() && flags[index - 1] == u"C"; }

// The run's clean-up before every return of the executor.
void CleanUpScriptRun() { Globals().InstallParameters.Clear(); }

}  // namespace

// This build runs the script check and steps through the statements; the
// statement commands themselves are not part of it yet, so every statement
// is passed over as an unknown name is.
bool StatementExecutor(TStringList& commands, TStringList& guids, TStringList& flags, TStringList& mediaFolders,
                       std::vector<const TStringList*>& parameterLists, const StatementCallback& callback,
                       const Text& msiPath, bool checkOnly) {
    (void)mediaFolders;
    (void)msiPath;
    ExecutorGlobals& globals = Globals();
    globals.LoopStack.Clear();
    globals.ForEachState.Clear();
    globals.InstallParameters.Clear();

    AppendLogLine(u"    <CompileScript>");
    Text message;
    if (RunScriptCheck(commands, guids, flags, parameterLists, message) != kScriptCheckPassed) {
        if (!checkOnly) TerminateNow(kExitScriptCheckFailed);
        return false;
    }
    AppendLogLine(u"    </CompileScript>");
    AppendLogLine(u"    <quav>");

    const int count = commands.Count();
    int index = 0;
    while (index < count) {
        // Step to the next statement that is neither disabled nor "Ignore";
        // the last statement is taken as it is.
        ++index;
        while (index < count && (IsDisabled(flags, index) || commands[index - 1] == u"Ignore")) ++index;
        if (IsDisabled(flags, index)) continue;
        if (callback && !callback(index)) {
            CleanUpScriptRun();
            return true;
        }
    }

    AppendLogLine(u"    </quav>");
    AppendLogLine(u"    <ExitScript>");
    CleanUpScriptRun();
    AppendLogLine(u"    </ExitScript>");
    return true;
}

}  // namespace qiv
