// "Restart Applications" through the dispatcher, its Restart Manager work
// on the worker thread over a fake library: the session number's round
// trip through the result variable (unsigned, as Wine hands out
// 0xDEADBEEF), "ERROR" after a failed shutdown, "NONVISTA" before
// Windows 6 without a worker, and a cancel answered with the protocol.
#include "executor/restart_statements.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/number_text.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/worker_thread.h"
#include "engines/restart_manager.h"
#include "executor/executor_platform.h"
#include "executor/command_table.h"
#include "executor/worker_wait.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

// Each call builds a fresh statement, so whatever one dispatch leaves for the next has to travel
// through the script variables or other process-wide state.
StatementOutcome Dispatch(std::initializer_list<Text> params) {
    OneStatement statement(u"Restart Applications", params);
    return DispatchStatement(statement.run);
}

class RestartApplicationsTest : public ::testing::Test {
protected:
    // The fakes capture this fixture and replace entries in process-wide tables. The saved members
    // are initialised before SetUp runs, so they hold the tables as they were before the fakes
    // went in.
    void SetUp() override {
        ClearVariables();
        ExecutorPlatform().ShowErrorBox = [this](const Text& text, bool) { boxes_.push_back(text); };
        ExecutorPlatform().SetTaskbarProgressState = [](bool, bool, bool) {};
        // The dispatcher waits on the main thread while the worker runs; this lets calls queued
        // for the main thread be carried out during the wait.
        ExecutorPlatform().ProcessMessages = [] { CheckSynchronize(); };
        RestartManagerCallsTable& t = RestartManagerCalls();
        t.WindowsMajor = [] { return 6; };
        t.Load = [] { return true; };
        t.Free = [] {};
        t.StartSession = [this](uint32_t& session) {
            Record(u"start");
            // The number lies above 2147483647: it reads 3735928559 as unsigned but -559038737 as
            // a signed 32-bit value, so a signed conversion anywhere on the way would show in the
            // call log.
            session = 0xDEADBEEF;
            return uint32_t{0};
        };
        t.RegisterResources = [this](uint32_t session, const std::vector<Text>& files) {
            Text line = u"register " + IntToText(session);
            for (const Text& file : files) line += u" " + file;
            Record(line);
            return uint32_t{0};
        };
        // The error is read when the call happens, so a test sets shutdownError_ before it
        // dispatches. Zero means success.
        t.Shutdown = [this](uint32_t session, uint32_t flags, const RestartProgress&) {
            Record(u"shutdown " + IntToText(session) + u" " + IntToText(flags));
            return shutdownError_;
        };
        t.Restart = [this](uint32_t session, const RestartProgress&) {
            Record(u"restart " + IntToText(session));
            return uint32_t{0};
        };
        t.EndSession = [this](uint32_t session) {
            Record(u"end " + IntToText(session));
            return uint32_t{0};
        };
        t.IsWow64 = [] { return false; };
        t.WindowsFolder = [] { return Text(u"C:\\Windows\\"); };
    }
    void TearDown() override {
        qiv::Run().SilentMode = false;
        ClearVariables();
    }
    // The fakes run on the worker thread while the test thread may read the list, so both sides
    // take the lock, and Calls() hands out a copy.
    void Record(const Text& call) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(call);
    }
    std::vector<Text> Calls() {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }

    ScopedValue<RestartManagerCallsTable> savedCalls_{RestartManagerCalls()};
    ScopedValue<ExecutorPlatformFunctions> savedPlatform_{ExecutorPlatform()};
    ScopedValue<WorkerWaitFunctions> savedWait_{WorkerWaitPlatform()};
    ScopedValue<bool> savedSilent_{qiv::Run().SilentMode};
    std::mutex lock_;
    std::vector<Text> calls_;
    std::vector<Text> boxes_;
    uint32_t shutdownError_ = 0;
};

TEST_F(RestartApplicationsTest, TheSessionGoesThroughTheVariableFromShutdownToRestart) {
    SetVariable(u"APP", u"C:\\app", u"Test");
    // Parameter 2 is expanded before it is registered, so $APP$\a.exe becomes C:\app\a.exe.
    // Parameter 5 names the result variable, with or without dollar signs and in any letter case.
    EXPECT_EQ(Dispatch({u"TRUE", u"$APP$\\a.exe", u"FALSE", u"", u"$Session$"}), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"SESSION"), u"3735928559");
    EXPECT_EQ(Calls(), (std::vector<Text>{u"start", u"register 3735928559 C:\\app\\a.exe", u"shutdown 3735928559 16"}));
    EXPECT_FALSE(WorkerBusy());

    // The worker has ended, as just checked, so the list is cleared without the lock.
    calls_.clear();
    // FALSE in the first parameter selects the restart half. It opens no session of its own but
    // turns the text in SESSION back into the number.
    EXPECT_EQ(Dispatch({u"FALSE", u"", u"FALSE", u"", u"SESSION"}), StatementOutcome::Next);
    EXPECT_EQ(Calls(), (std::vector<Text>{u"restart 3735928559", u"end 3735928559"}));
    // The restart leaves the variable as it was.
    EXPECT_EQ(GetVariable(u"SESSION"), u"3735928559");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(RestartApplicationsTest, AFailedShutdownAnswersErrorAndALaterRestartDoesNothing) {
    shutdownError_ = 5;
    EXPECT_EQ(Dispatch({u"TRUE", u"C:\\app\\a.exe", u"TRUE", u"", u"$RM$"}), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"RM"), u"ERROR");
    // After a failed shutdown the same dispatch restarts and ends the session, whereas a
    // successful one leaves it open for a later statement. TRUE in parameter 3 gives flags 1,
    // FALSE gave 16.
    EXPECT_EQ(Calls(), (std::vector<Text>{u"start", u"register 3735928559 C:\\app\\a.exe", u"shutdown 3735928559 1",
                                          u"restart 3735928559", u"end 3735928559"}));
    calls_.clear();
    EXPECT_EQ(Dispatch({u"FALSE", u"", u"FALSE", u"", u"$RM$"}), StatementOutcome::Next);
    // The variable now holds ERROR, which is no session number, so the library is not called at
    // all.
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(GetVariable(u"RM"), u"ERROR");
}

TEST_F(RestartApplicationsTest, BeforeWindowsSixTheAnswerIsNonvistaWithoutAWorker) {
    // This replaces the version that SetUp installed. Both modes must answer before a session is
    // opened, hence the empty call log.
    RestartManagerCalls().WindowsMajor = [] { return 5; };
    for (const Text mode : {u"TRUE", u"FALSE"}) {
        EXPECT_EQ(Dispatch({mode, u"C:\\app\\a.exe", u"FALSE", u"", u"$Old$"}), StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"OLD"), u"NONVISTA");
    }
    EXPECT_TRUE(Calls().empty());
}

TEST_F(RestartApplicationsTest, ACancelRunsTheProtocolWithItsTag) {
    qiv::Run().SilentMode = true;
    SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
    SetVariable(u"ABORTONERROR", u"FALSE", u"Test");
    // The cancel is already pending when the statement starts, and both abort variables begin as
    // FALSE so that the change to TRUE can be seen.
    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
    EXPECT_EQ(Dispatch({u"TRUE", u"C:\\app\\a.exe", u"FALSE", u"", u"$RM$"}), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");
    EXPECT_FALSE(WorkerBusy());
    // The worker finished by itself after the cancel and was not left behind, so none counts as
    // abandoned.
    EXPECT_EQ(AbandonedWorkerCount(), 0);
}

}  // namespace
}  // namespace qiv
