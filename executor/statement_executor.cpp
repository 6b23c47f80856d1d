#include "executor/statement_executor.h"

#include <utility>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/number_text.h"
#include "core/process_end.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/setup_log.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "executor/command_table.h"
#include "dialogs/dialog_runtime.h"
#include "executor/control_flow.h"
#include "executor/executor_platform.h"
#include "executor/executor_run.h"
#include "executor/file_read_statements.h"
#include "executor/loop_state.h"
#include "executor/message_statements.h"
#include "executor/apply_changes.h"
#include "executor/native_statements.h"
#include "executor/script_check.h"
#include "executor/start_section.h"

namespace qiv {

namespace {

// A run that ended with a runtime error (the same code as an error of the
// start-up).
constexpr int kExitScriptRuntimeError = 11;

ExecutorRun*& ActiveRunSlot() {
    static ExecutorRun* run = nullptr;
    return run;
}

// The run's clean-up before every return of the executor.
void CleanUpScriptRun(ExecutorRun& run) {
    if (TextEqual(GetSetupSetting(u"SINGLEINSTANCE"), u"TRUE", true))
        ExecutorPlatform().DeleteSingleInstanceMarker();
    CloseOpenTextFile(run);
    Globals().WebMedia = WebMediaState{};
    run.WizardDialogs.Clear();
    Globals().InstallParameters.Clear();
    // A balloon's icon stays in the notification area until the run ends.
    MessageStatementSystem().HideTrayIcon();
    DlgFreeAll();
}

// The end of the run: the log lines, the clean-up, and the process end
// when the setup's media are gone.
bool FinishScriptRun(ExecutorRun& run) {
    AppendLogLine(u"    </quav>");
    AppendLogLine(u"    <ExitScript>");
    CleanUpScriptRun(run);
    AppendLogLine(u"    </ExitScript>");
    if (!ExecutorPlatform().SetupMediaRemoved()) return true;
    ExecutorPlatform().FinishWithRemovedMedia(run);
    TerminateNow(static_cast<unsigned>(Run().ExitCode));
    return true;
}

// Reports an exception that escaped a statement: a box with the source
// file and line of the statement, unless the run is silent.
bool ReportScriptException(ExecutorRun& run, const Text& message) {
    Text position;
    if (run.StatementIndex >= 1 && run.StatementIndex <= Script().SourcePositions.Count())
        position = Script().SourcePositions[run.StatementIndex - 1];
    const Text text = Messages().MsgRuntimeErrorInScript + u"\r\rSource File: " + SourcePositionFile(position, false) +
                      u"\rLine Number: " + IntToText(SourcePositionLine(position) + 1) + u"\r\r" + message;
    // The reason goes into the log in every run, silent or not.
    AppendLogText(text);
    if (!Run().SilentMode) {
        ExecutorPlatform().SetTaskbarProgressState(true, true, false);
        ExecutorPlatform().ShowErrorBox(text, false);
    }
    // The run did not do what the script asked: the process says so, also
    // when the run is silent and no box told anyone.
    Run().ExitCode = kExitScriptRuntimeError;
    CleanUpScriptRun(run);
    return true;
}

// The statement prologue: cancel state, progress and the callback. False
// when the callback stops the run.
bool RunPrologue(ExecutorRun& run) {
    PublishPrologueState(run);
    return !run.Callback || run.Callback(run.StatementIndex);
}

// Steps to the next statement that is neither disabled nor "Ignore"; the
// last statement is taken as it is.
void Advance(ExecutorRun& run) {
    const int count = run.StatementCount();
    ++run.StatementIndex;
    while (run.StatementIndex < count &&
           (run.IsDisabledAt(run.StatementIndex) || SameUnits(run.CommandAt(run.StatementIndex), u"Ignore")))
        ++run.StatementIndex;
}

}  // namespace

ExecutorRun* ActiveExecutorRun() { return ActiveRunSlot(); }

StatementDispatcher& ExecutorDispatcher() {
    static StatementDispatcher dispatcher = [](ExecutorRun& run) { return DispatchStatement(run); };
    return dispatcher;
}

bool StatementExecutor(ScriptStatements statements, const StatementCallback& callback, const Text& msiPath,
                       bool checkOnly) {
    ExecutorRun run(statements);
    run.Callback = callback;
    run.MsiPath = msiPath;
    run.CheckOnly = checkOnly;
    // `run` is the active run until the executor returns; an outer run
    // is active again then.
    ExecutorRun* const outerRun = std::exchange(ActiveRunSlot(), &run);
    const auto restoreActiveRun = MakeScopeExit([outerRun] { ActiveRunSlot() = outerRun; });

    ConnectNativeEngine();
    ConnectMsiRun();
    if (InitializeScriptRun(run) == StartOutcome::Return) return run.Result;

    try {
        if (PrepareFirstStatement(run) == StartOutcome::Return) {
            CleanUpScriptRun(run);
            return run.Result;
        }
        while (run.StatementIndex < run.StatementCount()) {
            RefreshLoopState(run);
            SkipConditionalBlock(run);
            UpdateIncludeLevel(run);
            if (run.InWizardLoop) NavigateWizardLoop(run);
            else Advance(run);
            if (run.StatementIndex > run.StatementCount()) break;
            if (run.IsDisabledAt(run.StatementIndex)) continue;
            run.CurrentCommand = run.CommandAt(run.StatementIndex);
            if (!RunPrologue(run)) {
                CleanUpScriptRun(run);
                return true;
            }
            run.SystemMayHaveChanged = !LeavesSystemAlone(run);
            if (ExecutorDispatcher()(run) == StatementOutcome::EndOfRun) break;
        }
    } catch (const std::exception&) {
        return ReportScriptException(run, ExceptionText(std::current_exception()));
    }
    return FinishScriptRun(run);
}

}  // namespace qiv
