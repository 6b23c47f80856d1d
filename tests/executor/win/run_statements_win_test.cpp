// "Run Program" and "Run Program As" under Wine with the reporting child
// (tests/engines/win/fixtures/launch_child.cpp): exit codes in the result,
// the current folder of the child and of the engine afterwards, the shown
// or hidden start, 259 for a child not waited for, -1 for a missing
// program, a cancel that ends the wait for a long child, the elevated start
// not waited for, exit codes reaching a script run, and a password that
// reaches no log line.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/win/wide.h"
#include "core/worker_thread.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "executor/worker_wait.h"
#include "tests/engines/win/launch_child.h"
#include "tests/executor/one_statement.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using test::LaunchChildParameters;
using test::LaunchChildPath;
using test::OneStatement;
using test::ReadLaunchReport;
using test::ScopedValue;

// Dispatches "Run Program" and "Run Program As" with a child that writes how it was started into a
// report file, then compares that report and the result variable R with what was asked for. The
// fixture builds the statements, silences the message box and the taskbar, and restores the
// platform functions that tests replace. The engine's current folder is read before and after a
// start, as it must not move. A child may outlive its statement, so the tests and TearDown wait
// before the folder with the report is deleted. The last test sends both statements through a
// whole script run.
Text CurrentFolder() {
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    return FromW(current);
}

class RunStatementsWin : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        folder_ = test::TempFolder() + u"qiv-run-" + IntToText(::GetCurrentProcessId()) + u"\\";
        // The name is the same for all tests of this process, so a folder that an earlier test
        // failed to delete is accepted.
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
        report_ = folder_ + u"report.txt";
        ExecutorPlatform().ShowErrorBox = [](const Text&, bool) {};
        ExecutorPlatform().SetTaskbarProgressState = [](bool, bool, bool) {};
    }
    void TearDown() override {
        // A child whose wait was cancelled ends on its own, and its worker then.
        const auto until = std::chrono::steady_clock::now() + 20s;
        // The limit of 20 seconds leaves ample room for the longest child here, which runs 4.
        // CheckSynchronize serves the calls that a worker may still be waiting for.
        while (AbandonedWorkerCount() > 0 && std::chrono::steady_clock::now() < until) {
            CheckSynchronize();
            ::Sleep(10);
        }
        EXPECT_EQ(AbandonedWorkerCount(), 0);
        ClearVariables();
        test::DeleteTree(folder_);
    }

    // The variable named here is the one whose value the child reports as "env"; `runMs` keeps the
    // child alive for that long before it ends with `exitCode`.
    Text Parameters(int exitCode, int runMs = 0) const {
        return LaunchChildParameters(report_, u"QIV_LAUNCH_SECOND", exitCode, runMs);
    }

    StatementOutcome RunProgram(const Text& program, const Text& hidden, const Text& parameters, const Text& wait) {
        OneStatement statement(u"Run Program", {program, hidden, parameters, wait, u"R"});
        return DispatchStatement(statement.run);
    }
    StatementOutcome RunProgramAs(const Text& folder, const Text& parameters, const Text& showType,
                                  const Text& user, const Text& wait, const Text& environment) {
        // The two empty texts after the user are the password and the parameter that the script
        // test fills with HOME.
        OneStatement statement(u"Run Program As", {LaunchChildPath(), folder, parameters, showType, user, u"",
                                                   u"", u"R", wait, environment});
        return DispatchStatement(statement.run);
    }

    ScopedValue<bool> silent_{qiv::Run().SilentMode, true};
    ScopedValue<WorkerWaitFunctions> wait_{WorkerWaitPlatform()};
    ScopedValue<ExecutorPlatformFunctions> platform_{ExecutorPlatform()};
    Text folder_;
    Text report_;
};

TEST_F(RunStatementsWin, RunProgramRunsInTheProgramsFolderShownOrHidden) {
    const Text before = CurrentFolder();
    const Text programFolder = ExtractFilePath(LaunchChildPath());
    // The second member is the show value the child reports: 0 when hidden, 5 when shown.
    const std::pair<const char16_t*, const char*> cases[] = {{u"TRUE", "0"}, {u"FALSE", "5"}};
    for (const auto& [hidden, show] : cases) {
        SCOPED_TRACE(ToUtf8(hidden));
        ::DeleteFileW(W(report_));
        EXPECT_EQ(RunProgram(LaunchChildPath(), hidden, Parameters(7), u"TRUE"), StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"R"), u"7");
        // The old report was deleted before the start, so what is read here comes from this child.
        auto report = ReadLaunchReport(report_);
        EXPECT_EQ(report["show"], show);
        // The child reports its folder without the closing backslash that ExtractFilePath keeps.
        EXPECT_EQ(report["folder"] + "\\", ToUtf8(programFolder));
        EXPECT_EQ(CurrentFolder(), before);
    }
}

TEST_F(RunStatementsWin, RunProgramNotWaitedForGives259AndAMissingProgramMinus1) {
    // The child lives for 2 seconds and ends with 3, so 259 shows that the statement did not wait
    // for it. The sleep at the end outlasts the child, which would otherwise still be using the
    // folder when TearDown deletes it.
    EXPECT_EQ(RunProgram(LaunchChildPath(), u"TRUE", Parameters(3, 2000), u"FALSE"), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"R"), u"259");
    EXPECT_EQ(RunProgram(folder_ + u"missing.exe", u"TRUE", u"", u"TRUE"), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"R"), u"-1");
    ::Sleep(2500);
}

TEST_F(RunStatementsWin, ACancelEndsTheWaitForALongChild_ViaSeam) {
    struct Case {
        const char16_t* command;
        const char16_t* watchdog;
        const char16_t* tag;
    };
    const Case cases[] = {
        {u"Run Program", u"traTimer", u"Cancel at Run-Program Time"},
        {u"Run Program As", u"traxTimer", u"Cancel at Run-As Time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.command));
        Text armed;
        WorkerWaitPlatform().MakeWatchdog = [&](const WorkerKind& kind) -> std::unique_ptr<WatchdogTimer> {
            // Keeps the watchdog's name and the cancel tag, which show that each command armed its
            // own kind of wait.
            armed = Text(kind.WatchdogName) + u"|" + Text(kind.CancelTag);
            return std::make_unique<ThreadWatchdogTimer>(100ms);
        };
        int steps = 0;
        // The wizard's cancel button while the statement waits.
        WorkerWaitPlatform().PumpStep = [&](TThread*) {
            // Cancels at the third step, so the wait has really begun; the short sleep keeps the
            // loop from spinning when there is nothing to serve.
            if (++steps == 3) SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
            if (!CheckSynchronize()) ::Sleep(10);
        };
        SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
        SetVariable(u"ABORTONERROR", u"FALSE", u"Test");
        SetVariable(u"QUAV_IsCancelled", u"FALSE", u"Test");
        const auto start = std::chrono::steady_clock::now();
        const StatementOutcome outcome =
            Text(c.command) == u"Run Program"
                ? RunProgram(LaunchChildPath(), u"TRUE", Parameters(1, 4000), u"TRUE")
                : RunProgramAs(u"", Parameters(1, 4000), u"1", u"", u"TRUE", u"");
        EXPECT_EQ(outcome, StatementOutcome::Next);
        // The child runs for 4 seconds, so a wait that ended before 3.5 was cut short and did not
        // simply see the child end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms) << "the wait ended before the child";
        EXPECT_EQ(GetVariable(u"R"), u"-314");
        // Set to FALSE before the start, so TRUE comes from the cancel. ABORTONERROR is off, which
        // is why the run still goes on with Next.
        EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");
        EXPECT_EQ(armed, Text(c.watchdog) + u"|" + c.tag);
        // The step holds a reference to `steps`, which ends with this round.
        WorkerWaitPlatform().PumpStep = PlatformPumpStep;
    }
}

TEST_F(RunStatementsWin, RunProgramAsInItsFolderWithItsEnvironmentOnEachRoad) {
    const Text before = CurrentFolder();
    // The same start for no user and for $QUAV_UAC$; both have to give the same report.
    for (const Text user : {Text(), Text(u"$QUAV_UAC$")}) {
        SCOPED_TRACE(ToUtf8(user.empty() ? u"plain" : user));
        ::DeleteFileW(W(report_));
        EXPECT_EQ(RunProgramAs(folder_, Parameters(19), u"9", user, u"TRUE",
                               u"QIV_LAUNCH_FIRST=1\r\nQIV_LAUNCH_SECOND=second line"),
                  StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"R"), u"19");
        auto report = ReadLaunchReport(report_);
        // The variable is on the second line of the environment text, so this also shows that the
        // text is split at the line break.
        EXPECT_EQ(report["env"], "second line");
        EXPECT_EQ(report["folder"] + "\\", ToUtf8(folder_));
        // Without a shell window a de-elevated start is the plain one.
        EXPECT_EQ(report["show"], "0");
        EXPECT_EQ(report["integrity"], "0x3000");
        EXPECT_EQ(CurrentFolder(), before);
    }
    // The elevated start not waited for: 0 at once.
    EXPECT_EQ(RunProgramAs(folder_, Parameters(19, 1500), u"0", u"$QUAV_UACEX$", u"FALSE", u""),
              StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"R"), u"0");
    ::Sleep(2000);
}

TEST_F(RunStatementsWin, ExitCodesReachTheScriptAndThePasswordNoLogLine) {
    const std::string child = ToUtf8(LaunchChildPath());
    const std::string parameters = ToUtf8(Parameters(42));
    // Puts a parameter in quotes for the script and doubles the quotes inside it: a"b becomes
    // "a""b". The child's parameters could otherwise end the script's own text early.
    auto quoted = [](std::string text) {
        std::string out;
        for (char ch : text) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return "\"" + out + "\"";
    };
    ExecutorRunner runner("title = Qiv Run Programs\n"
                          "> Run Program " + quoted(child) + " \"TRUE\" " + quoted(parameters) +
                          " \"TRUE\" \"PLAIN\"\n"
                          "> Run Program As " + quoted(child) + " \"\" " + quoted(parameters) +
                          " \"1\" \"someone\" \"Secr3t-pw\" \"HOME\" \"LOGON\" \"TRUE\" \"\"\n");
    ASSERT_TRUE(runner.Run());
    // The same exit code must arrive through the script's parser, which shows that the quoted
    // parameters reached the child whole.
    EXPECT_EQ(GetVariable(u"PLAIN"), u"42");
    // Wine's CreateProcessWithLogonW is a stub that fails.
    EXPECT_EQ(GetVariable(u"LOGON"), u"-11");
    // Looks for the start of the password in each line of the log, the failed logon included.
    for (const Text& line : runner.LogLines()) EXPECT_EQ(line.find(u"Secr3t"), Text::npos) << ToUtf8(line);
}

}  // namespace
}  // namespace qiv
