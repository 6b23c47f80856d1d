// The process starts for real under Wine, with a child of ours that reports
// how it was started: the plain start with an environment of two lines and
// a window state, the de-elevated start (Wine has no "Progman" window, so
// it is the plain start), the elevated start through "runas" (Wine runs it
// like "open"), the logon start (a stub in Wine that fails), exit codes
// while running and after the end, and a wait on a worker thread that
// leaves that thread's messages alone.
#include "engines/process_launch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/file_utils.h"
#include "core/win/run_program_win.h"
#include "core/win/wide.h"
#include "tests/engines/win/launch_child.h"

namespace qiv {
namespace {

using test::LaunchChildParameters;
using test::LaunchChildPath;
using test::ReadLaunchReport;

class ProcessLaunchWin : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test::TempFolder() + u"qiv-launch-" + IntToText(::GetCurrentProcessId()) + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
        report_ = folder_ + u"report.txt";
        wchar_t current[MAX_PATH] = {};
        ::GetCurrentDirectoryW(MAX_PATH, current);
        saved_ = FromW(current);
        ::SetCurrentDirectoryW(W(folder_));
    }
    void TearDown() override {
        ::SetCurrentDirectoryW(W(saved_));
        test::DeleteTree(folder_);
    }

    RunAsRequest Request(const Text& user, int exitCode, int runMs = 0) const {
        RunAsRequest r;
        r.Program = LaunchChildPath();
        r.Parameters = LaunchChildParameters(report_, u"QIV_LAUNCH_SECOND", exitCode, runMs);
        r.Folder = folder_;
        r.ShowType = 9;
        r.User = user;
        r.Environment = u"QIV_LAUNCH_FIRST=one\r\nQIV_LAUNCH_SECOND=two words";
        r.Wait = true;
        return r;
    }

    Text folder_;
    Text report_;
    Text saved_;
};

TEST_F(ProcessLaunchWin, PlainAndDeElevatedStartsReportHowTheyRan) {
    // Wine has no desktop shell window, so the shell's integrity is unknown
    // and a de-elevated start takes the plain road.
    EXPECT_EQ(ProcessLaunchSystem().shellIntegrity(), 0u);
    const uint32_t own = ProcessLaunchSystem().engineIntegrity();
    EXPECT_EQ(own, kHighIntegrity) << "Wine runs every process elevated";
    for (const Text user : {Text(), Text(kDeElevatedUser)}) {
        SCOPED_TRACE(ToUtf8(user.empty() ? u"plain" : user));
        ::DeleteFileW(W(report_));
        EXPECT_EQ(RunAsByRoad(Request(user, 37)), 37);
        auto report = ReadLaunchReport(report_);
        EXPECT_EQ(report["env"], "two words") << "the second line of the block reached the child";
        EXPECT_EQ(report["show"], "0") << "window state 9 hides a plain start";
        EXPECT_EQ(report["integrity"], "0x3000");
        EXPECT_EQ(report["folder"] + "\\", ToUtf8(folder_)) << "the caller's current folder";
        EXPECT_FALSE(report["user"].empty());
    }
}

TEST_F(ProcessLaunchWin, AnEmptyEnvironmentIsInheritedAndWindowStatesReachTheChild) {
    ::SetEnvironmentVariableW(L"QIV_LAUNCH_SECOND", L"inherited");
    const std::pair<int, const char*> states[] = {{0, "5"}, {1, "0"}, {2, "3"}, {3, "2"}, {4, "7"}};
    for (const auto& [state, show] : states) {
        SCOPED_TRACE(state);
        RunAsRequest r = Request(u"", 0);
        r.Environment.clear();
        r.ShowType = state;
        EXPECT_EQ(RunAsByRoad(r), 0);
        auto report = ReadLaunchReport(report_);
        EXPECT_EQ(report["env"], "inherited");
        EXPECT_EQ(report["show"], show);
    }
    ::SetEnvironmentVariableW(L"QIV_LAUNCH_SECOND", nullptr);
}

TEST_F(ProcessLaunchWin, ExitCodesWhileRunningAfterTheEndAndOfFailedStarts) {
    RunAsRequest running = Request(u"", 5, 3000);
    running.Wait = false;
    EXPECT_EQ(RunAsByRoad(running), 259) << "STILL_ACTIVE";

    RunAsRequest missing = Request(u"", 0);
    missing.Program = folder_ + u"missing.exe";
    EXPECT_EQ(RunAsByRoad(missing), kLaunchNoProcess);
    // Wine's CreateProcessWithLogonW is a stub that fails.
    EXPECT_EQ(RunAsByRoad(Request(u"someone", 0)), kLaunchNoProcess);

    // "runas" runs like "open" under Wine: waited for, its exit code;
    // not waited for, 0 at once.
    EXPECT_EQ(RunAsByRoad(Request(Text(kElevatedUser), 12)), 12);
    EXPECT_EQ(ReadLaunchReport(report_)["folder"] + "\\", ToUtf8(folder_));
    RunAsRequest elevated = Request(Text(kElevatedUser), 12, 3000);
    elevated.Wait = false;
    EXPECT_EQ(RunAsByRoad(elevated), 0);
    ::Sleep(3500);
}

TEST_F(ProcessLaunchWin, AWaitOnAWorkerThreadLeavesItsMessagesQueued) {
    for (const bool shell : {false, true}) {
        SCOPED_TRACE(shell ? "RunAndWait" : "plain start");
        bool kept = false;
        int code = 0;
        std::thread worker([&] {
            MSG message;
            ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
            ::PostThreadMessageW(::GetCurrentThreadId(), WM_APP + 7, 0, 0);
            code = shell ? RunAndWait(LaunchChildPath(), LaunchChildParameters(report_, u"X", 4, 1500), folder_,
                                      false, true)
                         : RunAsByRoad(Request(u"", 4, 1500));
            kept = ::PeekMessageW(&message, nullptr, WM_APP + 7, WM_APP + 7, PM_REMOVE) != FALSE;
        });
        worker.join();
        EXPECT_EQ(code, 4);
        EXPECT_TRUE(kept) << "the wait handled the worker's messages";
    }
}

}  // namespace
}  // namespace qiv
