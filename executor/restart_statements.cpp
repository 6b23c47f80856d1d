#include "executor/restart_statements.h"

#include <utility>

#include "core/case_map.h"
#include "core/run_state.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "dialogs/worker_progress.h"
#include "engines/restart_manager.h"
#include "executor/statement_conventions.h"

namespace qiv {

TRestartThread::TRestartThread(std::shared_ptr<RestartJob> job) : job_(std::move(job)) {}

void RestartProgressCallback(RestartJob& job, uint32_t percentComplete) {
    job.Publish([percentComplete] {
        DlgSetProgress(Text(kProgressKeepText), static_cast<int64_t>(percentComplete), 100, 0);
    });
}

void TRestartThread::Execute() {
    RestartJob& job = *job_;
    // Each run counts one more user of the library; the count stays, so
    // that the library stays loaded until the process ends.
    RmLoad();
    RestartRequest request;
    request.Shutdown = job.Shutdown;
    request.Files = job.Files;
    request.Force = job.Force;
    request.Platform = job.Platform;
    if (!job.Shutdown && !job.Result.empty()) request.SessionText = GetVariable(job.Result);
    const RestartProgress progress = [&job](uint32_t percent) { RestartProgressCallback(job, percent); };
    const Text answer = RunRestartRequest(request, progress);
    if (job.Shutdown) job.Publish([&] { job.Result = answer; });
    job.SignalFinished();
}

StatementOutcome RunRestartApplications(ExecutorRun& run) {
    StatementParams params(run);
    const Text raw = params.Raw(5);
    Text name = VariableNameOf(raw);
    if (name.empty()) name = raw;
    const ScriptVariable variable(UpperCase(name));
    const Text& tag = StatementTag(run);
    if (RestartManagerCalls().WindowsMajor() < 6) {
        WriteResultCreating(variable, u"NONVISTA", tag);
        return StatementOutcome::Next;
    }
    CreateResultVariable(variable, tag);
    auto job = std::make_shared<RestartJob>();
    job->Shutdown = TextToBoolean(params.Raw(1));
    job->Files = params.Path(2);
    job->Force = TextToBoolean(params.Raw(3));
    job->Result = UpperCase(name);
    job->Platform = Run().PlatformName;
    bool cancelled = false;
    const StatementOutcome outcome =
        RunWorker(kRestartApplicationsWorker, job, std::make_unique<TRestartThread>(job), cancelled);
    // A worker that its watchdog ended never said how the shutdown went:
    // the variable must not keep a session number it does not hold.
    if (job->Shutdown) WriteResultCreating(variable, job->EndedByWatchdog() ? Text(u"ERROR") : job->Result, tag);
    return outcome;
}

}  // namespace qiv
