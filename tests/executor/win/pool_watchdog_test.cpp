// The worker watchdogs as the pool form's timers, with real window timers
// on the main thread: a cancelled worker that never stops is ended by the
// timer of its kind (one-shot and heartbeat), in a silent and in a
// non-silent wait. The worker keeps writing to the variable store all the
// while: it is never killed, so the main thread takes the store's lock at
// once afterwards, none of the worker's later writes arrive, and once let
// go the thread runs out on its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/number_text.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "core/win/application_win.h"
#include "dialogs/win/image_list_pool_win.h"
#include "executor/worker_wait.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using test::ScopedValue;

struct HungJob : WorkerJob {
    std::atomic<bool> release{false};
    std::atomic<bool> heartbeatsDone{false};
    std::atomic<int> dropped{0};
};

// Ignores every request to stop: stamps `heartbeats` heartbeats 40 ms
// apart, then writes a counter into the store as fast as it can until it
// is let go.
class HungWorker : public TThread {
public:
    HungWorker(std::shared_ptr<HungJob> job, int heartbeats) : job_(std::move(job)), heartbeats_(heartbeats) {}

protected:
    void Execute() override {
        for (int i = 0; i < heartbeats_; ++i) {
            job_->Publish([&] { ScriptVariables().SetItem(u"QUAV_LastDelegateTick", IntToText(5000 + i)); });
            std::this_thread::sleep_for(40ms);
        }
        job_->heartbeatsDone = true;
        int counter = 0;
        while (!job_->release) {
            if (!job_->Publish([&] { SetVariable(u"HUNG_COUNTER", IntToText(++counter), u"Worker"); }))
                ++job_->dropped;
        }
        job_->SignalFinished();
    }

private:
    std::shared_ptr<HungJob> job_;
    int heartbeats_;
};

class PoolWatchdogTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application();
        ClearVariables();
        CreateImageListPool();
        ASSERT_NE(ImageListPool(), nullptr);
    }
    void TearDown() override {
        FreeImageListPool();
        ClearVariables();
    }

    ScopedValue<bool> silent_{qiv::Run().SilentMode};
    ScopedValue<WorkerWaitFunctions> wait_{WorkerWaitPlatform()};
};

TEST_F(PoolWatchdogTest, ACancelledWorkerThatNeverStopsIsEndedByThePoolTimerOfItsKindAndRunsOutLater) {
    struct Case {
        const WorkerKind* kind;
        int heartbeats;
    };
    // 20 heartbeats 40 ms apart outlast several 200 ms periods.
    const Case cases[] = {{&kSleepWorker, 0}, {&kExtractArchiveWorker, 20}};
    for (const Case& c : cases) {
        for (const bool silent : {true, false}) {
            SCOPED_TRACE(ToUtf8(c.kind->WatchdogName) + (silent ? " silent" : " not silent"));
            qiv::Run().SilentMode = silent;
            PoolTimer* timer = ImageListPool()->FindTimer(c.kind->WatchdogName);
            ASSERT_NE(timer, nullptr);
            EXPECT_EQ(timer->Interval(), 5000u);
            timer->SetInterval(200);
            bool timerRan = false;
            WorkerWaitPlatform().PumpStep = [&, step = WorkerWaitPlatform().PumpStep](TThread* thread) {
                timerRan = timerRan || timer->Enabled();
                step(thread);
            };
            ClearVariables();
            SetVariable(u"ABORTEDONERROR", u"TRUE", u"Test");
            SetVariable(u"QUAV_LastDelegateTick", u"1", u"Test");
            SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");

            auto job = std::make_shared<HungJob>();
            bool cancelled = false;
            EXPECT_EQ(RunWorker(*c.kind, job, std::make_unique<HungWorker>(job, c.heartbeats), cancelled),
                      StatementOutcome::Next);
            EXPECT_TRUE(cancelled);
            EXPECT_TRUE(timerRan);
            EXPECT_FALSE(timer->Enabled());
            EXPECT_TRUE(job->EndedByWatchdog());
            EXPECT_EQ(job->heartbeatsDone.load(), true);
            if (c.heartbeats > 0) EXPECT_EQ(GetVariable(u"QUAV_LastActiveTick"), IntToText(5000 + c.heartbeats - 1));
            EXPECT_EQ(AbandonedWorkerCount(), 1);

            // The worker still runs and writes, and holds nothing the main
            // thread needs.
            TVariableManager& store = ScriptVariables();
            store.Lock(true);
            store.SetItem(u"MAIN_AFTER", u"yes");
            store.Unlock(true);
            const Text counter = GetVariable(u"HUNG_COUNTER");
            while (job->dropped < 100) std::this_thread::sleep_for(1ms);
            EXPECT_EQ(GetVariable(u"HUNG_COUNTER"), counter);
            EXPECT_EQ(GetVariable(u"MAIN_AFTER"), u"yes");

            job->release = true;
            for (int i = 0; i < 5000 && AbandonedWorkerCount() > 0; ++i) {
                CheckSynchronize();
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_EQ(AbandonedWorkerCount(), 0);
            timer->SetInterval(5000);
        }
    }
}

TEST_F(PoolWatchdogTest, WithoutThePoolFormOrItsTimerTheWatchdogIsATimerThreadOfItsOwn) {
    auto isThreadTimer = [](const WorkerKind& kind) {
        return dynamic_cast<ThreadWatchdogTimer*>(PlatformWatchdog(kind).get()) != nullptr;
    };
    const WorkerKind unknown{u"noSuchTimer", WorkerProgress::Loop, WatchdogKind::OneShot, u"x"};
    EXPECT_FALSE(isThreadTimer(kSleepWorker));
    EXPECT_TRUE(isThreadTimer(unknown));
    FreeImageListPool();
    EXPECT_TRUE(isThreadTimer(kSleepWorker));
    CreateImageListPool();
}

}  // namespace
}  // namespace qiv
