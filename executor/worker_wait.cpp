#include "executor/worker_wait.h"

#include <utility>
#include <vector>

#include "core/number_text.h"
#include "core/variable_access.h"
#include "core/worker_heartbeat.h"
#include "dialogs/worker_progress.h"
#include "executor/statement_conventions.h"

namespace qiv {

bool WorkerJob::Publish(const std::function<void()>& write) {
    std::lock_guard<std::mutex> hold(lock_);
    if (ended_.load()) return false;
    write();
    return true;
}

void WorkerJob::SignalFinished() {
    TThread::Synchronize([this] { finished_.store(true); });
}

void WorkerJob::EndByWatchdog() {
    std::lock_guard<std::mutex> hold(lock_);
    ended_.store(true);
    finished_.store(true);
}

namespace {

std::atomic<bool> workerBusy{false};

// Threads ended by their watchdogs, kept until they have run out. Never
// destroyed: a thread object may not go while its thread still runs.
std::vector<std::unique_ptr<TThread>>& Abandoned() {
    static auto* threads = new std::vector<std::unique_ptr<TThread>>;
    return *threads;
}

void DropEndedAbandoned() {
    auto& threads = Abandoned();
    std::erase_if(threads, [](const std::unique_ptr<TThread>& t) { return t->Finished(); });
}

// One firing of a watchdog on the main thread; true keeps the timer armed.
bool FireWatchdog(const WorkerKind& kind, WorkerJob& job) {
    if (job.Finished()) return false;
    if (kind.Watchdog == WatchdogKind::Heartbeat && WorkerHeartbeatMoved()) return true;
    job.EndByWatchdog();
    return false;
}

void WaitForWorker(const WorkerKind& kind, WorkerJob& job, TThread& thread, WatchdogTimer& watchdog);

}  // namespace

bool WorkerBusy() { return workerBusy.load(); }
void SetWorkerBusy(bool busy) { workerBusy.store(busy); }

class ThreadWatchdogTimer::TimerThread : public TThread {
public:
    explicit TimerThread(ThreadWatchdogTimer& owner) : owner_(owner) {}
    ~TimerThread() override { WaitFor(); }

protected:
    void Execute() override {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(owner_.mutex_);
                if (owner_.wake_.wait_for(hold, owner_.interval_, [this] { return owner_.stop_; })) return;
            }
            bool keep = true;
            TThread::Synchronize([&] {
                std::function<bool()> fire;
                {
                    std::lock_guard<std::mutex> hold(owner_.mutex_);
                    if (owner_.stop_) return;
                    fire = owner_.fire_;
                }
                keep = fire();
            });
            if (!keep) return;
        }
    }

private:
    ThreadWatchdogTimer& owner_;
};

ThreadWatchdogTimer::ThreadWatchdogTimer(std::chrono::milliseconds interval) : interval_(interval) {}

ThreadWatchdogTimer::~ThreadWatchdogTimer() { Disarm(); }

void ThreadWatchdogTimer::Arm(std::function<bool()> fire) {
    Disarm();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = false;
        fire_ = std::move(fire);
    }
    thread_ = std::make_unique<TimerThread>(*this);
    thread_->Start();
}

void ThreadWatchdogTimer::Disarm() {
    if (!thread_) return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // WaitFor serves the call the timer thread may be waiting to marshal.
    thread_->WaitFor();
    thread_.reset();
}

WorkerWaitFunctions& WorkerWaitPlatform() {
    static WorkerWaitFunctions table{
        PlatformPumpStep,
        [](const Text& text, int64_t position) { DlgSetProgress(text, position, 100, 0); },
        PlatformWatchdog,
    };
    return table;
}

bool WaitWorkerJob(const WorkerKind& kind, const std::shared_ptr<WorkerJob>& job, std::unique_ptr<TThread> thread) {
    DropEndedAbandoned();
    std::unique_ptr<WatchdogTimer> watchdog = WorkerWaitPlatform().MakeWatchdog(kind);
    thread->Start();
    try {
        WaitForWorker(kind, *job, *thread, *watchdog);
    } catch (...) {
        // The wait itself failed: the worker is let go as if its watchdog
        // had ended it, so that nothing waits for it and its writes stop.
        watchdog->Disarm();
        thread->Terminate();
        job->EndByWatchdog();
        if (!thread->Finished()) Abandoned().push_back(std::move(thread));
        throw;
    }
    watchdog->Disarm();
    if (job->EndedByWatchdog() && !thread->Finished()) {
        Abandoned().push_back(std::move(thread));
    } else {
        thread->WaitFor();
    }
    return IsCancelRequested();
}

StatementOutcome RunWorker(const WorkerKind& kind, const std::shared_ptr<WorkerJob>& job,
                           std::unique_ptr<TThread> thread, bool& cancelled) {
    cancelled = false;
    BusyScope busy;
    if (!WaitWorkerJob(kind, job, std::move(thread))) return StatementOutcome::Next;
    cancelled = true;
    return RunCancelProtocol(kind.CancelTag);
}

namespace {

void WaitForWorker(const WorkerKind& kind, WorkerJob& job, TThread& thread, WatchdogTimer& watchdog) {
    WorkerWaitFunctions& platform = WorkerWaitPlatform();
    bool armed = false;
    while (!job.Finished() && !thread.Finished()) {
        if (kind.Progress == WorkerProgress::Loop)
            platform.PushProgress(GetVariable(u"PROGRESSTEXT"), StrToInt64Def(GetVariable(u"PROGRESS"), 0));
        // The cancel is looked at before the step: a silent step waits for
        // the thread itself, which a worker that does not stop would never
        // let end. Once the watchdog is armed the step waits for no thread,
        // so that the watchdog's call can end the wait.
        if (!armed && IsCancelRequested()) {
            if (kind.Progress == WorkerProgress::Worker) NoteWorkerHeartbeat();
            thread.Terminate();
            watchdog.Arm([&kind, &job] { return FireWatchdog(kind, job); });
            armed = true;
        }
        platform.PumpStep(armed ? nullptr : &thread);
    }
}

}  // namespace

int AbandonedWorkerCount() {
    DropEndedAbandoned();
    return static_cast<int>(Abandoned().size());
}

}  // namespace qiv
