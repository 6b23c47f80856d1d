// "Run Program As" on the host, with the process starts replaced: how its
// parameters are fetched (the account texts expanded once, without the
// path treatment), the current folder around the start, the exit code in
// the result, a window state that is no number, and a cancel.
#include "executor/run_statements.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using test::OneStatement;
using test::ScopedValue;

class RunProgramAsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        // The name depends only on the run's seed, so the tests of one run share this folder one
        // after the other; each creates it here and removes it in TearDown.
        folder_ = std::filesystem::temp_directory_path() /
                  ("qiv-runas-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::create_directories(folder_);
        ProcessLaunchFunctions& t = ProcessLaunchSystem();
        t.startPlain = [this](const LaunchRequest& r) { return Started("plain", r); };
        t.startWithLogon = [this](const LaunchRequest& r, const Text& user, const Text& domain, const Text& password) {
            account_ = user + u"|" + domain + u"|" + password;
            return Started("logon", r);
        };
    }
    void TearDown() override {
        // An abandoned worker may still be inside Started, which uses this fixture's members.
        // Waiting up to ten seconds, with queued calls served meanwhile, lets it leave before they
        // are destroyed.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (AbandonedWorkerCount() > 0 && std::chrono::steady_clock::now() < until) {
            CheckSynchronize();
            std::this_thread::sleep_for(1ms);
        }
        ClearVariables();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    // On the worker thread.
    int Started(const char* call, const LaunchRequest& r) {
        // These members have no lock: the worker fills them during the start, and tests read them
        // after the dispatch has returned.
        call_ = call;
        request_ = r;
        // The current folder is process-wide and is changed only around the start, so it has to be
        // recorded at this moment.
        folderAtStart_ = std::filesystem::current_path();
        while (hold_.load()) std::this_thread::sleep_for(1ms);
        return 23;
    }

    // Gives the folder as a script would write it, with backslashes, even where the path came with
    // forward slashes.
    Text Folder() const {
        Text f = folder_.u16string();
        for (char16_t& c : f)
            if (c == u'/') c = u'\\';
        return f;
    }

    ScopedValue<ProcessLaunchFunctions> launch_{ProcessLaunchSystem()};
    ScopedValue<WorkerWaitFunctions> wait_{WorkerWaitPlatform()};
    ScopedValue<ExecutorPlatformFunctions> platform_{ExecutorPlatform()};
    ScopedValue<bool> silent_{qiv::Run().SilentMode, true};
    std::filesystem::path folder_;
    // Atomic because the test thread clears it while the worker polls it.
    std::atomic<bool> hold_{false};
    std::string call_;
    LaunchRequest request_;
    Text account_;
    std::filesystem::path folderAtStart_;
};

TEST_F(RunProgramAsTest, ParametersReachTheStartAndTheExitCodeTheResult) {
    // The value holds a dollar sign of its own, so the password shows whether the expanded text is
    // left alone: p\\w$A$ must end as p\\wx$y.
    SetVariable(u"A", u"x$y", u"Test");
    SetVariable(u"TOOLS", u"C:\\\\Tools", u"Test");
    const std::filesystem::path before = std::filesystem::current_path();
    // The order is program, folder, parameters, window state, user, password, domain, result
    // variable, wait and environment. The fake logs the domain before the password, which is why
    // HOME stands in the middle of account_.
    OneStatement statement(u"Run Program As", {u"$TOOLS$\\\\child.exe", Folder(), u"/x \\\\share\\\\a", u"9",
                                               u"bob", u"p\\\\w$A$", u"HOME", u"R", u"TRUE",
                                               u"X=1\r\nY=2"});
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"R"), u"23");
    EXPECT_EQ(call_, "logon");
    // Program and parameters lose their doubled backslashes; the account
    // texts keep theirs and their dollar signs.
    EXPECT_EQ(request_.CommandLine, u"\"C:\\Tools\\child.exe\" /x \\share\\a");
    EXPECT_EQ(account_, u"bob|HOME|p\\\\wx$y");
    // Each line becomes an entry with a closing null, and one more null ends the block: 3 + 1 + 3
    // + 2 = 9 characters. The length is given because the text would otherwise stop at its first
    // null.
    EXPECT_EQ(request_.Environment, std::u16string(u"X=1\0Y=2\0\0", 9));
    // Window state 9 comes out as show command 1, while 1 comes out as 0 in the next test, so the
    // parameter is translated and not passed through.
    EXPECT_EQ(request_.ShowCommand, 1);
    EXPECT_TRUE(request_.Wait);
    EXPECT_EQ(folderAtStart_, folder_);
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST_F(RunProgramAsTest, WithoutAFolderTheCurrentOneStays) {
    const std::filesystem::path before = std::filesystem::current_path();
    OneStatement statement(u"Run Program As", {u"child.exe", u"", u"", u"1", u"", u"", u"", u"R", u"FALSE", u""});
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    // With no user given, the start goes through the plain function and not the logon one.
    EXPECT_EQ(call_, "plain");
    EXPECT_EQ(request_.ShowCommand, 0);
    EXPECT_FALSE(request_.Wait);
    // No environment lines give an empty text, not a block made of nulls alone.
    EXPECT_TRUE(request_.Environment.empty());
    EXPECT_EQ(folderAtStart_, before);
    EXPECT_EQ(GetVariable(u"R"), u"23");
}

TEST_F(RunProgramAsTest, AWindowStateThatIsNoNumberRaisesAndStartsNothing) {
    OneStatement statement(u"Run Program As", {u"child.exe", u"", u"", u"shown", u"", u"", u"", u"R", u"TRUE", u""});
    // The conversion fails before any worker is created, so the exception reaches the caller
    // directly and no start is recorded.
    EXPECT_THROW(DispatchStatement(statement.run), EConvertError);
    EXPECT_TRUE(call_.empty());
    EXPECT_FALSE(WorkerBusy());
}

TEST_F(RunProgramAsTest, ACancelGivesMinus314AndItsTag_ViaSeam) {
    // A watchdog period of 100 ms keeps the wait short, and the seam also checks which name and
    // cancel tag the statement hands over.
    WorkerWaitPlatform().MakeWatchdog = [](const WorkerKind& kind) -> std::unique_ptr<WatchdogTimer> {
        EXPECT_EQ(kind.WatchdogName, u"traxTimer");
        EXPECT_EQ(kind.CancelTag, u"Cancel at Run-As Time");
        return std::make_unique<ThreadWatchdogTimer>(100ms);
    };
    ExecutorPlatform().ShowErrorBox = [](const Text&, bool) {};
    ExecutorPlatform().SetTaskbarProgressState = [](bool, bool, bool) {};
    // Set before the dispatch, so that the start cannot return 23 before the cancel is noticed.
    hold_ = true;
    SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
    SetVariable(u"ABORTONERROR", u"FALSE", u"Test");
    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
    const std::filesystem::path before = std::filesystem::current_path();
    OneStatement statement(u"Run Program As", {u"child.exe", Folder(), u"", u"0", u"", u"", u"", u"R", u"TRUE", u""});
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"R"), u"-314");
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");
    // The worker is still held inside the start here, so the folder was put back without waiting
    // for it to return.
    EXPECT_EQ(std::filesystem::current_path(), before);
    // Releases the abandoned worker; TearDown then waits until it is gone.
    hold_ = false;
}

}  // namespace
}  // namespace qiv
