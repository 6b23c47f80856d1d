/*
 * Runs the wait on a worker thread: RunSleep fills a job that it shares with the thread, and
 * RunWorker waits on that job.
 */
#include "executor/sleep_statement.h"

#include <chrono>
#include <thread>

#include "core/number_text.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

class TSleep : public TThread {
public:
    explicit TSleep(std::shared_ptr<SleepJob> job) : job_(std::move(job)) {}

protected:
    void Execute() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(SleepDuration(job_->Milliseconds)));
        job_->SignalFinished();
    }

private:
    // Shared ownership keeps the job alive for the thread even when the waiting side lets go of it
    // first.
    std::shared_ptr<SleepJob> job_;
};

}  // namespace

// 1500 stays 1500 and -5 gives 0; without the test, the cast would turn -1 into 4294967295.
uint32_t SleepDuration(int32_t milliseconds) { return milliseconds < 0 ? 0 : static_cast<uint32_t>(milliseconds); }

std::unique_ptr<TThread> NewSleepThread(std::shared_ptr<SleepJob> job) { return std::make_unique<TSleep>(std::move(job)); }

StatementOutcome RunSleep(ExecutorRun& run) {
    auto job = std::make_shared<SleepJob>();
    job->Milliseconds = StrToInt(StatementParams(run).Raw(1));
    bool cancelled = false;
    return RunWorker(kSleepWorker, job, NewSleepThread(job), cancelled);
}

}  // namespace qiv
