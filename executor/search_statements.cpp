#include "executor/search_statements.h"

#include <utility>
#include <vector>

#include "core/case_map.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/setter_tags.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "dialogs/worker_progress.h"
#include "engines/find_files.h"
#include "engines/search_workers.h"
#include "executor/executor_platform.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

// Redirection off for the calling thread, back however the scope ends.
auto RedirectionOffForScope(bool force) {
    SearchQueryFunctions& system = SearchQuerySystem();
    system.RedirectionOff(force);
    return MakeScopeExit([&system, force] { system.RedirectionBack(force); });
}

// COM for the calling thread, left however the scope ends.
auto ApartmentForScope() {
    SearchQueryFunctions& system = SearchQuerySystem();
    const bool entered = system.EnterApartment();
    return MakeScopeExit([&system, entered] {
        if (entered) system.LeaveApartment();
    });
}

// A worker thread on the job record of its kind.
template <class Job>
class JobThread : public TThread {
public:
    explicit JobThread(std::shared_ptr<Job> job) : job_(std::move(job)) {}

protected:
    std::shared_ptr<Job> job_;
};

class TFindAllFilesThread : public JobThread<FindFilesJob> {
public:
    using JobThread::JobThread;

protected:
    void Execute() override {
        FindFilesJob& job = *job_;
        FindFilesProgress progress;
        progress.FolderEntered = [&job](int position) {
            job.Publish([position] { DlgSetProgress(Text(kProgressKeepText), position, 100, 0); });
        };
        progress.FileFound = [&job](const Text& path) { job.Publish([&path] { DlgSetProgress(path, -1, 0, 0); }); };
        progress.StopRequested = [this] { return Terminated(); };
        TStringList found;
        {
            const auto back = RedirectionOffForScope(true);
            found = FindAllFilesInThread(job.Mask, job.Recurse, job.IncludeFolders, progress);
        }
        job.Publish([&] { job.Result = std::move(found); });
        job.SignalFinished();
    }
};

class TFindAllHotfixesThread : public JobThread<FindHotfixesJob> {
public:
    using JobThread::JobThread;

protected:
    void Execute() override {
        FindHotfixesJob& job = *job_;
        bool found = false;
        TStringList titles;
        {
            const auto apartment = ApartmentForScope();
            if (job.Mode) found = IsHotfixInstalled(job.Title);
            else titles = ListMissingUpdates();
        }
        job.Publish([&] {
            job.Found = found;
            job.Result = std::move(titles);
        });
        job.SignalFinished();
    }
};

// The result variable named by a parameter written as $NAME$ or NAME.
Text OutputName(const Text& raw) {
    Text name = VariableNameOf(raw);
    return name.empty() ? raw : name;
}

// The probes left running by a "Check Computer" that stopped waiting.
// Never destroyed: a probe may still run when the process ends.
std::vector<std::unique_ptr<TRDPThread>>& UnfinishedChecks() {
    static auto* threads = new std::vector<std::unique_ptr<TRDPThread>>;
    return *threads;
}

void DropFinishedChecks() {
    std::erase_if(UnfinishedChecks(), [](const std::unique_ptr<TRDPThread>& t) { return t->Finished(); });
}

constexpr int kCheckComputerPassMs = 100;

}  // namespace

void TRDPThread::Execute() {
    const auto apartment = ApartmentForScope();
    connected_.store(WmiConnectionTest(host_));
}

int UnfinishedComputerChecks() {
    DropFinishedChecks();
    return static_cast<int>(UnfinishedChecks().size());
}

std::unique_ptr<TThread> NewFindAllFilesThread(std::shared_ptr<FindFilesJob> job) {
    return std::make_unique<TFindAllFilesThread>(std::move(job));
}

std::unique_ptr<TThread> NewFindAllHotfixesThread(std::shared_ptr<FindHotfixesJob> job) {
    return std::make_unique<TFindAllHotfixesThread>(std::move(job));
}

StatementOutcome RunFindAllFiles(ExecutorRun& run) {
    StatementParams params(run);
    const Text output = OutputName(params.Raw(4));
    auto job = std::make_shared<FindFilesJob>();
    job->Mask = params.Path(1);
    job->Recurse = TextToBoolean(params.Raw(2));
    job->IncludeFolders = TextToBoolean(params.Raw(3));
    StatementOutcome outcome;
    {
        const auto back = RedirectionOffForScope(false);
        bool cancelled = false;
        outcome = RunWorker(kFindFilesWorker, job, NewFindAllFilesThread(job), cancelled);
    }
    // A cancelled search answers what it had found.
    WriteResultCreating(output, job->Result.DelimitedText(u'|'), StatementTag(run));
    return outcome;
}

namespace {

// Both update statements: the job run with the template, then its result
// written to the variable named by `outputParameter`.
StatementOutcome RunHotfixJob(ExecutorRun& run, const std::shared_ptr<FindHotfixesJob>& job,
                              const Text& outputParameter) {
    bool cancelled = false;
    const StatementOutcome outcome = RunWorker(kFindHotfixesWorker, job, NewFindAllHotfixesThread(job), cancelled);
    const Text value = job->Mode ? BoolToText(job->Found) : job->Result.DelimitedText(u'|');
    WriteResultCreating(OutputName(outputParameter), value, StatementTag(run));
    return outcome;
}

}  // namespace

StatementOutcome RunIsHotfixInstalled(ExecutorRun& run) {
    StatementParams params(run);
    auto job = std::make_shared<FindHotfixesJob>();
    job->Mode = true;
    job->Found = false;
    job->Title = params.RawPath(1);
    return RunHotfixJob(run, job, params.Raw(2));
}

StatementOutcome RunFindAllHotfixes(ExecutorRun& run) {
    StatementParams params(run);
    auto job = std::make_shared<FindHotfixesJob>();
    job->Mode = false;
    return RunHotfixJob(run, job, params.Raw(1));
}

StatementOutcome RunCheckComputer(ExecutorRun& run) {
    StatementParams params(run);
    Text host, seconds;
    SplitAtSeparator(params.Raw(1), host, seconds, u"|");
    host = ExpandVariables(host);
    const int32_t limit = seconds.empty() ? 0 : StrToInt(seconds);

    DropFinishedChecks();
    auto thread = std::make_unique<TRDPThread>(host);
    thread->Start();
    {
        const BusyScope busy;
        SearchQueryFunctions& system = SearchQuerySystem();
        // A negative limit makes no pass at all; 0 has no bound.
        const int64_t passes = limit < 0 ? 0 : static_cast<int64_t>(limit) * 10;
        for (int64_t pass = 0; limit == 0 || pass < passes; ++pass) {
            if (!Run().SilentMode) ExecutorPlatform().ProcessMessages();
            system.Pause(kCheckComputerPassMs);
            if (IsCancelRequested() || thread->Finished()) break;
        }
    }
    const ScriptVariable& output = params.ResultVariable(2);
    CreateResultVariable(output, StatementTag(run));
    if (thread->Finished()) {
        SetVariableChecked(output, BoolToText(thread->Connected()), StatementTag(run));
        thread->WaitFor();
    } else {
        // Too late or cancelled: the probe runs out on its own.
        SetVariableChecked(output, u"FALSE", StatementTag(run));
        UnfinishedChecks().push_back(std::move(thread));
    }
    return StatementOutcome::Next;
}

StatementOutcome RunRemoteRunProgram(ExecutorRun& run) {
    StatementParams params(run);
    // The credentials are taken as written: a "$" or a doubled backslash
    // in a password is part of it.
    Text user = params.Expanded(3);
    Text password = params.Expanded(4);
    const Text computer = params.Path(5);
    // A connection to this computer takes no credentials.
    if (TextEqual(LocalComputerFullName(), computer, true)) {
        user.clear();
        password.clear();
    }
    const Text host = WithoutFirstBackslashPair(computer);
    const Text commandLine = u"\"" + params.Path(1) + u"\" " + params.Path(2);
    Text errorText;
    {
        // The executor's thread holds no apartment of its own for the run.
        const auto apartment = ApartmentForScope();
        WmiCreateProcess(commandLine, host, user, password, errorText);
    }
    WriteResultDirect(params.Raw(6), errorText, StatementTag(run));
    return StatementOutcome::Next;
}

}  // namespace qiv
