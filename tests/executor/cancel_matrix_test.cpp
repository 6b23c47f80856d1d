// The cancel protocol after a worker statement, in every combination of
// ABORTEDONERROR, ABORTONERROR and a silent run, and the watchdogs that end
// a worker that does not stop. The worker statement is a test double run
// through the worker template, put in place of "Sleep" through the command
// table's seam (no real worker statement is built yet).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_messages.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "executor/statement_conventions.h"
#include "executor/worker_wait.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using test::OneStatement;
using test::ScopedValue;

// The statement, the worker thread and the fixture all hold this job through a shared pointer, so
// it survives a worker that runs on after its statement has returned. The flags are atomic because
// both sides use them without a common lock.
struct TestJob : WorkerJob {
    Text Result;                  // written by the worker through Publish
    std::atomic<bool> Release{false};  // lets a hanging worker end
    // Shows the test that the worker left its loop because of the stop request and not because its
    // steps ran out.
    std::atomic<bool> SawTerminate{false};
    std::atomic<bool> HeartbeatDone{false};
    // Counts the writes that Publish refused, which a test can wait on to know that the worker is
    // still trying.
    std::atomic<int> LateWritesDropped{0};
};

// Works until asked to stop, then publishes its result and says it is done.
class CooperativeThread : public TThread {
public:
    // Each step sleeps at least one millisecond: 20 steps end by themselves soon, while 100000
    // take over 100 seconds and in practice end only through a cancel.
    explicit CooperativeThread(std::shared_ptr<TestJob> job, int steps) : job_(std::move(job)), steps_(steps) {}

protected:
    void Execute() override {
        for (int i = 0; i < steps_ && !Terminated(); ++i) std::this_thread::sleep_for(1ms);
        job_->SawTerminate = Terminated();
        // The result is written before the job is signalled as finished, so a waiter that sees the
        // signal also finds the result.
        job_->Publish([&] { job_->Result = Terminated() ? u"stopped" : u"done"; });
        job_->SignalFinished();
    }

private:
    std::shared_ptr<TestJob> job_;
    int steps_;
};

// Ignores every request to stop. It first stamps `heartbeats` heartbeats,
// then keeps writing a counter into the store until released; every write
// after its watchdog ended it is dropped.
class HangingThread : public TThread {
public:
    HangingThread(std::shared_ptr<TestJob> job, int heartbeats) : job_(std::move(job)), heartbeats_(heartbeats) {}

protected:
    void Execute() override {
        for (int i = 0; i < heartbeats_; ++i) {
            // The values run from 1000 to 999 + heartbeats, so 25 heartbeats end at 1024. Each
            // differs from the one before, which is how the watchdog can tell that the worker is
            // alive.
            job_->Publish([&] { ScriptVariables().SetItem(u"QUAV_LastDelegateTick", IntToText(1000 + i)); });
            std::this_thread::sleep_for(20ms);
        }
        job_->HeartbeatDone = true;
        int counter = 0;
        // The loop deliberately does not look at Terminated(). Only Release ends it, so a test has
        // to set that or the thread runs for good.
        while (!job_->Release) {
            // Publish returns false once the job was ended from outside; such a write is counted
            // and does not reach the store.
            if (!job_->Publish([&] { SetVariable(u"HUNG_COUNTER", IntToText(++counter), u"Worker"); }))
                ++job_->LateWritesDropped;
            std::this_thread::sleep_for(1ms);
        }
        // This attempt comes only after the release, when the statement is long over, and must not
        // change the result any more.
        if (!job_->Publish([&] { job_->Result = u"late"; })) ++job_->LateWritesDropped;
        job_->SignalFinished();
    }

private:
    std::shared_ptr<TestJob> job_;
    int heartbeats_;
};

// The box and the taskbar calls go into one list, events_, so their order can be checked as well
// as their number. The statement under test is installed by UseWorkerStatement and leaves its job
// in jobs_ for the checks.
class CancelMatrixTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        ExecutorPlatformFunctions& platform = ExecutorPlatform();
        platform.ShowErrorBox = [this](const Text& text, bool owned) {
            events_.push_back("box(" + ToUtf8(text) + (owned ? ",owned)" : ")"));
        };
        // The three digits are force, error and restore in this order: "taskbar(110)" means
        // forced, in error, not restored.
        platform.SetTaskbarProgressState = [this](bool force, bool error, bool restore) {
            events_.push_back(std::string("taskbar(") + (force ? "1" : "0") + (error ? "1" : "0") +
                              (restore ? "1" : "0") + ")");
        };
    }
    void TearDown() override {
        // Let every hanging worker run out before the next test.
        for (auto& job : jobs_) job->Release = true;
        // The loop gives up after 2000 passes of at least a millisecond each, so a worker that
        // never ends shows up as a failed check and not as a hanging test run.
        for (int i = 0; i < 2000 && AbandonedWorkerCount() > 0; ++i) {
            // Work queued for the main thread runs only when this thread asks for it, so a plain
            // sleep would not be enough here.
            CheckSynchronize();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(AbandonedWorkerCount(), 0);
        ClearVariables();
    }

    // Puts a worker statement in place of "Sleep": `makeThread` builds its
    // worker on the statement's job.
    void UseWorkerStatement(const WorkerKind& kind,
                            std::function<std::unique_ptr<TThread>(std::shared_ptr<TestJob>)> makeThread) {
        // The old handler is removed before the new one is built. The assignment alone would build
        // the new one first, and both would exist for a moment.
        handler_.reset();
        // The kind is captured by reference, so it has to outlive the handler; pass one of the
        // named worker kinds, not a temporary.
        handler_ = std::make_unique<ScopedStatementHandler>(
            u"Sleep", [this, &kind, makeThread](ExecutorRun&) {
                auto job = std::make_shared<TestJob>();
                // Kept so that a test can look at the job afterwards and TearDown can release it.
                jobs_.push_back(job);
                busyDuringWait_ = false;
                StatementOutcome outcome = RunWorker(kind, job, makeThread(job), cancelled_);
                // Read after RunWorker has returned. A worker ended by its watchdog has published
                // nothing, so RESULT is then created empty.
                WriteResultCreating(u"RESULT", job->Result, u"Sleep Action");
                return outcome;
            });
    }

    ScopedValue<ExecutorPlatformFunctions> platform_{ExecutorPlatform()};
    ScopedValue<WorkerWaitFunctions> waitPlatform_{WorkerWaitPlatform()};
    ScopedValue<bool> silent_{qiv::Run().SilentMode};
    std::vector<std::string> events_;
    std::vector<std::shared_ptr<TestJob>> jobs_;
    std::unique_ptr<ScopedStatementHandler> handler_;
    // Filled by RunWorker and tells whether the wait ended through a cancel.
    bool cancelled_ = false;
    bool busyDuringWait_ = false;
};

// The eight combinations show three separate rules: the box depends on ABORTEDONERROR and the
// silent run, the outcome on ABORTONERROR alone, and the final ABORTEDONERROR on both variables.
TEST_F(CancelMatrixTest, EveryCombinationOfAbortedOnErrorAbortOnErrorAndSilent) {
    // The taskbar is set to its error state before the box and reset after it, so the three events
    // have to come in this order.
    const std::vector<std::string> box = {"taskbar(110)", "box(" + ToUtf8(Messages().MsgSetupCancelled) + ",owned)",
                                          "taskbar(000)"};
    ASSERT_EQ(ToUtf8(Messages().MsgSetupCancelled), "Setup cancelled");
    // With 100000 steps the worker cannot finish before the cancel is noticed, so a normal end
    // cannot be mistaken for a stop.
    UseWorkerStatement(kSleepWorker, [](std::shared_ptr<TestJob> job) {
        return std::make_unique<CooperativeThread>(std::move(job), 100000);
    });
    for (const bool abortedOnError : {false, true}) {
        for (const bool abortOnError : {false, true}) {
            for (const bool silent : {false, true}) {
                SCOPED_TRACE(std::string("ABORTEDONERROR ") + (abortedOnError ? "TRUE" : "FALSE") +
                             ", ABORTONERROR " + (abortOnError ? "TRUE" : "FALSE") + (silent ? ", silent" : ""));
                ClearVariables();
                events_.clear();
                qiv::Run().SilentMode = silent;
                SetVariable(u"ABORTEDONERROR", abortedOnError ? u"TRUE" : u"FALSE", u"Test");
                // The lower-case "true" is intended: the expected outcome shows that the value is
                // read without regard to case.
                SetVariable(u"ABORTONERROR", abortOnError ? u"true" : u"FALSE", u"Test");
                // What the statement callback does before the statement.
                SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");

                OneStatement statement(u"Sleep", {u"100000"});
                const StatementOutcome outcome = DispatchStatement(statement.run);

                EXPECT_TRUE(cancelled_);
                EXPECT_TRUE(jobs_.back()->SawTerminate);
                // The worker's result is written even when the outcome ends the run.
                EXPECT_EQ(GetVariable(u"RESULT"), u"stopped");
                EXPECT_FALSE(WorkerBusy());
                EXPECT_EQ(events_, (abortedOnError || silent) ? std::vector<std::string>{} : box);
                EXPECT_EQ(outcome, abortOnError ? StatementOutcome::EndOfRun : StatementOutcome::Next);
                // A cancel sets the variable unless the run ends: FALSE with ABORTONERROR FALSE
                // becomes TRUE, but with ABORTONERROR TRUE it stays FALSE. A TRUE from before is
                // kept.
                EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), (abortedOnError || !abortOnError) ? u"TRUE" : u"FALSE");
            }
        }
    }
}

TEST_F(CancelMatrixTest, AWorkerThatIsNotCancelledRunsToItsEndWithoutTheProtocol) {
    // The capture copies the original step before the assignment replaces it, so the wrapper calls
    // the original and not itself.
    WorkerWaitPlatform().PumpStep = [this, step = WorkerWaitPlatform().PumpStep](TThread* thread) {
        // Once true the flag stays true, so one busy pass during the wait is enough. The check
        // after the statement then shows that the busy state was taken back.
        busyDuringWait_ = busyDuringWait_ || WorkerBusy();
        step(thread);
    };
    UseWorkerStatement(kRunProgramWorker, [](std::shared_ptr<TestJob> job) {
        return std::make_unique<CooperativeThread>(std::move(job), 20);
    });
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        qiv::Run().SilentMode = silent;
        SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
        OneStatement statement(u"Sleep", {});
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        EXPECT_FALSE(cancelled_);
        EXPECT_TRUE(busyDuringWait_);
        EXPECT_FALSE(WorkerBusy());
        EXPECT_EQ(GetVariable(u"RESULT"), u"done");
        EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"FALSE");
        EXPECT_TRUE(events_.empty());
    }
}

// No cancel is stored, so each worker runs out its 30 steps, which gives the wait time for several
// passes.
TEST_F(CancelMatrixTest, LoopKindsPushTheProgressOnEveryPassAndWorkerKindsDoNot) {
    std::vector<Text> pushed;
    // Text and position are joined into one entry, so "Working" at 42 is compared as "Working@42".
    WorkerWaitPlatform().PushProgress = [&](const Text& text, int64_t position) {
        pushed.push_back(text + u"@" + IntToText(position));
    };
    SetVariable(u"PROGRESSTEXT", u"Working", u"Test");
    SetVariable(u"PROGRESS", u"42", u"Test");
    for (const WorkerKind* kind : {&kRunProgramWorker, &kExtractArchiveWorker}) {
        pushed.clear();
        UseWorkerStatement(*kind, [](std::shared_ptr<TestJob> job) {
            return std::make_unique<CooperativeThread>(std::move(job), 30);
        });
        OneStatement statement(u"Sleep", {});
        DispatchStatement(statement.run);
        // The expectation follows the kind's own Progress value, so another kind can be added to
        // the list without touching the checks.
        if (kind->Progress == WorkerProgress::Loop) {
            // front() on an empty vector is undefined, so the test has to stop here if nothing was
            // pushed.
            ASSERT_FALSE(pushed.empty());
            EXPECT_EQ(pushed.front(), u"Working@42");
        } else {
            EXPECT_TRUE(pushed.empty());
        }
    }
}

// After the watchdog ended the worker, the main thread takes the store's
// lock and writes, and nothing the worker writes later arrives.
void ExpectWorkerEndedAndHarmless(TestJob& job) {
    EXPECT_TRUE(job.EndedByWatchdog());
    EXPECT_EQ(AbandonedWorkerCount(), 1);
    TVariableManager& store = ScriptVariables();
    // Taking the lock proves that the worker was not ended while holding it; otherwise this line
    // would block.
    store.Lock(true);
    store.SetItem(u"MAIN_AFTER", u"yes");
    store.Unlock(true);
    EXPECT_EQ(GetVariable(u"MAIN_AFTER"), u"yes");
    // Read after the worker was ended. Five further refused writes are then awaited, so an
    // unchanged value means that the worker tried and nothing arrived.
    const Text counter = GetVariable(u"HUNG_COUNTER");
    while (job.LateWritesDropped < 5) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(GetVariable(u"HUNG_COUNTER"), counter);
    // The job's result was still empty when the statement copied it.
    EXPECT_EQ(GetVariable(u"RESULT"), u"");
}

TEST_F(CancelMatrixTest, OneShotWatchdogEndsAHungWorkerAfterItsInterval) {
    // Without heartbeats the worker goes straight to its endless writing and does not react to the
    // stop request.
    UseWorkerStatement(kSleepWorker, [](std::shared_ptr<TestJob> job) {
        return std::make_unique<HangingThread>(std::move(job), 0);
    });
    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        qiv::Run().SilentMode = silent;
        ClearVariables();
        SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
        // TRUE keeps the message box away in the pass that is not silent, so the measured time is
        // that of the wait alone.
        SetVariable(u"ABORTEDONERROR", u"TRUE", u"Test");
        OneStatement statement(u"Sleep", {});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        // The real interval: the worker was not ended before it.
        EXPECT_GE(std::chrono::steady_clock::now() - start, kWatchdogInterval - 100ms);
        EXPECT_TRUE(cancelled_);
        ExpectWorkerEndedAndHarmless(*jobs_.back());
        // The next pass expects exactly one abandoned worker, so this one has to be gone before it
        // starts.
        jobs_.back()->Release = true;
        while (AbandonedWorkerCount() > 0) {
            CheckSynchronize();
            std::this_thread::sleep_for(1ms);
        }
    }
}

TEST_F(CancelMatrixTest, HeartbeatWatchdogWaitsWhileTheHeartbeatMovesThenEndsTheWorker_ViaSeam) {
    // Replaces the real interval by 100 ms; the heartbeats then span several intervals within
    // about half a second.
    WorkerWaitPlatform().MakeWatchdog = [](const WorkerKind&) -> std::unique_ptr<WatchdogTimer> {
        return std::make_unique<ThreadWatchdogTimer>(100ms);
    };
    UseWorkerStatement(kExtractArchiveWorker, [](std::shared_ptr<TestJob> job) {
        return std::make_unique<HangingThread>(std::move(job), 25);
    });
    qiv::Run().SilentMode = true;
    // The value differs from the first heartbeat, 1000, so the first look already finds a change.
    SetVariable(u"QUAV_LastDelegateTick", u"7", u"Test");
    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
    OneStatement statement(u"Sleep", {});
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    // 25 heartbeats 20 ms apart span several 100 ms intervals: each look
    // saw a moved heartbeat, so only the stale one after them ended it.
    EXPECT_TRUE(jobs_.back()->HeartbeatDone);
    // The last heartbeat is 1000 + 24. Finding it here shows that the watchdog had copied the
    // final value before it took the heartbeat for stale.
    EXPECT_EQ(GetVariable(u"QUAV_LastActiveTick"), u"1024");
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");
    ExpectWorkerEndedAndHarmless(*jobs_.back());
}

TEST_F(CancelMatrixTest, ACancelCopiesTheHeartbeatForWorkerKindsOnly) {
    // One kind of each sort, so both sides of the comparison at the end are exercised.
    for (const WorkerKind* kind : {&kFindFilesWorker, &kFileCompressionWorker}) {
        ClearVariables();
        UseWorkerStatement(*kind, [](std::shared_ptr<TestJob> job) {
            return std::make_unique<CooperativeThread>(std::move(job), 100000);
        });
        SetVariable(u"ABORTEDONERROR", u"TRUE", u"Test");
        // The two ticks start out different, so a copy shows: 555 if it was made, 1 if not.
        SetVariable(u"QUAV_LastDelegateTick", u"555", u"Test");
        SetVariable(u"QUAV_LastActiveTick", u"1", u"Test");
        // "-1" has to count as a cancel just like TRUE; otherwise the worker would run its full
        // 100000 steps.
        SetVariable(u"QUAV_IsCancelled", u"-1", u"Test");
        OneStatement statement(u"Sleep", {});
        DispatchStatement(statement.run);
        EXPECT_EQ(GetVariable(u"QUAV_LastActiveTick"), kind->Progress == WorkerProgress::Worker ? u"555" : u"1");
    }
}

}  // namespace
}  // namespace qiv
