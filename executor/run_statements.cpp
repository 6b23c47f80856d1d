#include "executor/run_statements.h"

#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "executor/run_ending.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

constexpr int32_t kCancelledExitCode = -314;

// The calling thread's file-system redirection off for a scope (`force` on
// a worker's own thread).
class RedirectionOff {
public:
    explicit RedirectionOff(bool force) : force_(force) { RunStatementSystem().redirectionOff(force_); }
    ~RedirectionOff() { RunStatementSystem().redirectionBack(force_); }
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;

private:
    bool force_;
};

class TRunAs : public TThread {
public:
    explicit TRunAs(std::shared_ptr<RunAsJob> job) : job_(std::move(job)) {}
    ~TRunAs() override { WaitFor(); }

protected:
    void Execute() override {
        int code = 0;
        {
            const RedirectionOff redirection(true);
            code = RunAsByRoad(job_->Request);
        }
        job_->Publish([&] { job_->ExitCode = code; });
        job_->SignalFinished();
    }

private:
    std::shared_ptr<RunAsJob> job_;
};

// Runs `thread` as a worker of `kind` in `folder` (none when empty): the
// current folder changed for the wait and changed back after it, failures
// of both ignored. Writes the job's exit code (-314 after a cancel) into
// the result variable `result` when the run goes on.
template <typename Job>
StatementOutcome RunInFolder(ExecutorRun& run, const WorkerKind& kind, const Text& folder, const Text& result,
                             const std::shared_ptr<Job>& job, std::unique_ptr<TThread> thread) {
    RunStatementFunctions& system = RunStatementSystem();
    const Text remembered = system.currentFolder();
    if (!folder.empty()) system.setCurrentFolder(folder);
    bool cancelled = false;
    StatementOutcome outcome = StatementOutcome::Next;
    {
        const auto back = MakeScopeExit([&] {
            if (!folder.empty()) system.setCurrentFolder(remembered);
        });
        outcome = RunWorker(kind, job, std::move(thread), cancelled);
    }
    // A job its watchdog ended takes no more writes: its fields are settled.
    const int32_t exitCode = cancelled ? kCancelledExitCode : job->ExitCode;
    if (outcome == StatementOutcome::Next) WriteResultCreating(result, IntToText(exitCode), StatementTag(run));
    return outcome;
}

}  // namespace

RunStatementFunctions& RunStatementSystem() {
    static RunStatementFunctions table = PlatformRunStatements();
    return table;
}

std::unique_ptr<TThread> NewRunAsThread(std::shared_ptr<RunAsJob> job) {
    return std::make_unique<TRunAs>(std::move(job));
}

StatementOutcome RunRunProgram(ExecutorRun& run) {
    const RedirectionOff redirection(false);
    StatementParams params(run);
    auto job = std::make_shared<RunAppJob>();
    job->Program = params.Path(1);
    job->Hidden = TextToBoolean(params.Path(2));
    job->Parameters = params.Path(3);
    job->Wait = TextToBoolean(params.Path(4));
    return RunInFolder(run, kRunProgramWorker, ExtractFilePath(job->Program), params.ResultName(5), job,
                       NewRunAppThread(job));
}

StatementOutcome RunRunProgramAs(ExecutorRun& run) {
    const RedirectionOff redirection(false);
    StatementParams params(run);
    auto job = std::make_shared<RunAsJob>();
    RunAsRequest& request = job->Request;
    request.Program = params.Path(1);
    request.Folder = params.Path(2);
    request.Parameters = params.Path(3);
    request.ShowType = StrToInt(params.Path(4));
    request.User = params.Expanded(5);
    request.Password = params.Expanded(6);
    request.Domain = params.Expanded(7);
    request.Wait = TextToBoolean(params.Path(9));
    request.Environment = params.Path(10);
    const Text folder = request.Folder;
    return RunInFolder(run, kRunProgramAsWorker, folder, params.ResultName(8), job, NewRunAsThread(job));
}

}  // namespace qiv
