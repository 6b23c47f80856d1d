#include "executor/run_ending.h"

#include "core/errors.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "executor/statement_conventions.h"

namespace qiv {

StatementOutcome RunTerminateInstall(ExecutorRun&) { return StatementOutcome::EndOfRun; }

StatementOutcome RunTerminateWithExitCode(ExecutorRun& run) {
    try {
        Run().ExitCode = StrToInt(StatementParams(run).Expanded(1));
    } catch (const std::exception&) {
        Run().ExitCode = 0;
    }
    return StatementOutcome::EndOfRun;
}

// ---- Restart ------------------------------------------------------------------

RebootComputerCall& RebootComputerSeam() {
    static RebootComputerCall call = SystemRebootComputer;
    return call;
}

bool RebootComputer(uint32_t flags) { return RebootComputerSeam()(flags); }

StatementOutcome RunRebootComputer(ExecutorRun&) {
    RebootComputer(kRebootFlags);
    return StatementOutcome::EndOfRun;
}

Text ResumeValueName() {
    const Text& guid = Script().ProductGuid;
    return guid.size() > 1 ? guid.substr(1, 8) : Text();
}

Text ResumeCommand(const Text& programPath) {
    const RunState& state = Run();
    Text command = u"\"" + (state.SfxPath.empty() ? programPath : state.SfxPath) + u"\"";
    if (!state.CommandLineTail.empty()) command += u" " + state.CommandLineTail;
    return command;
}

StatementOutcome RunRebootAndResume(ExecutorRun& run) {
    // Without the value nothing would start the setup again after the
    // restart: a failed write raises before the restart is asked for.
    WriteResumeValue(TextToBoolean(GetVariable(u"ALLUSERS")), run.CurrentCommand == u"Reboot and Login",
                     ResumeValueName(), ResumeCommand(RunningProgramPath()));
    RebootComputer(kRebootFlags);
    return StatementOutcome::EndOfRun;
}

// ---- Light mode ---------------------------------------------------------------

StatementOutcome RunRunLightModeSetup(ExecutorRun& run) {
    StatementParams params(run);
    const Text& tag = StatementTag(run);
    const Text file = params.Path(1);
    const Text result = params.ResultName(2);
    LightModeFiles files;
    if (!PrepareLightModeSetup(file, files)) {
        WriteResultCreating(result, u"-1", tag);
        return StatementOutcome::Next;
    }
    // The user's file goes back however the statement ends.
    auto restore = MakeScopeExit([&files] { RestoreLightModeSetup(files); });

    auto job = std::make_shared<RunAppJob>();
    job->Program = file;
    job->Parameters = params.Path(3);
    job->Hidden = false;
    job->Wait = TextToBoolean(params.Expanded(4));
    bool cancelled = false;
    const StatementOutcome outcome = RunWorker(kLightModeWorker, job, NewRunAppThread(job), cancelled);
    // A job its watchdog ended takes no more writes, so its fields are
    // settled here as they are after a finished one.
    const int32_t exitCode = cancelled ? -314 : job->ExitCode;
    // Back before the result is written.
    restore.Release();
    RestoreLightModeSetup(files);
    if (outcome == StatementOutcome::Next) WriteResultCreating(result, IntToText(exitCode), tag);
    return outcome;
}

}  // namespace qiv
