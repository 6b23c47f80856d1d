// "Sleep": the wait it makes for each number, the loop that publishes the
// progress meanwhile, the error for a parameter that is no number, and a
// cancel that ends a long sleep through its watchdog.
#include "executor/sleep_statement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using test::OneStatement;
using test::ScopedValue;

// The result is unsigned: converted directly, -1 would become 4294967295 ms, a wait of more than
// 49 days. Negative numbers give 0 instead, down to INT_MIN, and INT_MAX passes through unchanged.
TEST(SleepDuration, ANegativeNumberWaitsNothing) {
    const std::pair<int32_t, uint32_t> rows[] = {
        {0, 0}, {1, 1}, {1500, 1500}, {INT_MAX, 2147483647u}, {-1, 0}, {-5000, 0}, {INT_MIN, 0},
    };
    for (const auto& [milliseconds, duration] : rows) EXPECT_EQ(SleepDuration(milliseconds), duration) << milliseconds;
}

class SleepStatementTest : public ::testing::Test {
protected:
    void SetUp() override { ClearVariables(); }
    void TearDown() override {
        // Comes before the variables are cleared, so that a worker still sleeping does not reach
        // into the next test.
        WaitForAbandonedSleeps();
        ClearVariables();
    }

    // A sleep its watchdog ended runs out before the next one.
    static void WaitForAbandonedSleeps() {
        // The limit turns a worker that does not end into a failure at the check below instead of
        // a test that hangs.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (AbandonedWorkerCount() > 0 && std::chrono::steady_clock::now() < until) {
            // Calls that a worker hands to the main thread run when this thread asks for them, so
            // the loop has to do that while it waits.
            CheckSynchronize();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(AbandonedWorkerCount(), 0);
    }

    StatementOutcome Sleep(const Text& milliseconds) {
        OneStatement statement(u"Sleep", {milliseconds});
        return DispatchStatement(statement.run);
    }

    ScopedValue<bool> silent_{qiv::Run().SilentMode};
    ScopedValue<WorkerWaitFunctions> wait_{WorkerWaitPlatform()};
    ScopedValue<ExecutorPlatformFunctions> platform_{ExecutorPlatform()};
};

TEST_F(SleepStatementTest, SleepsForItsNumberAndNoTimeForZeroOrANegativeNumber) {
    for (const bool silent : {true, false}) {
        qiv::Run().SilentMode = silent;
        struct Case {
            Text parameter;
            std::chrono::milliseconds atLeast;
        };
        // The wait is checked from below alone, as a busy machine may take longer than 120 ms. The
        // lowest 32-bit number has to be read without an error and then wait no time.
        const Case cases[] = {{u"0", 0ms}, {u"-1", 0ms}, {u"-2147483648", 0ms}, {u"120", 120ms}};
        for (const Case& c : cases) {
            SCOPED_TRACE(ToUtf8(c.parameter) + (silent ? " silent" : ""));
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(Sleep(c.parameter), StatementOutcome::Next);
            EXPECT_GE(std::chrono::steady_clock::now() - start, c.atLeast);
            EXPECT_FALSE(WorkerBusy());
        }
    }
}

TEST_F(SleepStatementTest, TheWaitLoopPublishesTheProgressAndStampsTheHeartbeat) {
    // Set explicitly because the test looks at what the loop publishes in a run that is not
    // silent.
    qiv::Run().SilentMode = false;
    SetVariable(u"PROGRESSTEXT", u"Waiting", u"Test");
    SetVariable(u"PROGRESS", u"42", u"Test");
    EXPECT_EQ(Sleep(u"30"), StatementOutcome::Next);
    TVariableManager& store = ScriptVariables();
    EXPECT_EQ(store.GetItem(u"QUAV_thProgressText"), u"Waiting");
    EXPECT_EQ(store.GetItem(u"QUAV_thProgress"), u"42");
    EXPECT_EQ(store.GetItem(u"QUAV_thMax"), u"100");
    // The tick differs from run to run, so the test asks just that one was written.
    EXPECT_FALSE(store.GetItem(u"QUAV_LastDelegateTick").empty());
}

TEST_F(SleepStatementTest, AParameterThatIsNoNumberRaisesAndIsNotExpanded) {
    SetVariable(u"WAIT", u"10", u"Test");
    // WAIT holds 10, so "$WAIT$" would be a valid number if it were expanded. The blank in "10 "
    // is an error too and is not trimmed.
    for (const Text parameter : {u"ten", u"", u"$WAIT$", u"10 "}) {
        SCOPED_TRACE(ToUtf8(parameter));
        EXPECT_THROW(Sleep(parameter), EConvertError);
        // The exception leaves the dispatch without a worker still marked as busy, which the next
        // sleep would run into.
        EXPECT_FALSE(WorkerBusy());
    }
}

TEST_F(SleepStatementTest, ACancelEndsALongSleepThroughItsWatchdog_ViaSeam) {
    WorkerWaitPlatform().MakeWatchdog = [](const WorkerKind& kind) -> std::unique_ptr<WatchdogTimer> {
        EXPECT_EQ(kind.WatchdogName, u"sTimer");
        // At 100 ms the watchdog fires long before the sleep of 1500 ms is over, so the cancel and
        // not the end of the sleep ends the wait.
        return std::make_unique<ThreadWatchdogTimer>(100ms);
    };
    // The cancel box is asked for, not shown.
    int boxes = 0;
    ExecutorPlatform().ShowErrorBox = [&boxes](const Text&, bool) { ++boxes; };
    ExecutorPlatform().SetTaskbarProgressState = [](bool, bool, bool) {};
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        qiv::Run().SilentMode = silent;
        boxes = 0;
        SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
        SetVariable(u"ABORTONERROR", u"FALSE", u"Test");
        // Set before the sleep starts, so the watchdog finds the cancel when it first fires. The
        // two abort variables are reset because the first pass leaves ABORTEDONERROR at TRUE.
        SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
        // The cancel is reported through ABORTEDONERROR; the outcome of the statement itself
        // remains Next.
        EXPECT_EQ(Sleep(u"1500"), StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");
        EXPECT_EQ(boxes, silent ? 0 : 1);
        // The wait ended while the worker still slept: its watchdog ended
        // the job and let the thread run out on its own.
        EXPECT_EQ(AbandonedWorkerCount(), 1);
        // The thread still has about 1400 ms to sleep. Without this wait the second pass would
        // count two abandoned workers instead of one.
        WaitForAbandonedSleeps();
    }
}

}  // namespace
}  // namespace qiv
