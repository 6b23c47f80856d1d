// "Sleep" in a setup run as its own process: a script that cancels itself
// (ABORT) before a sleep of ten minutes. The sleeping worker does not stop
// when asked; the sleep watchdog of the pool form ends its job, the run
// goes on after the cancel protocol (its box answered, not silent) and the
// process ends normally with the script's exit code, in a silent and in a
// non-silent run. A negative sleep waits nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/engine_messages.h"
#include "core/text.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/setup_fixture.h"

namespace qiv {
namespace {

Text NewRoot(const char16_t* name) {
    const Text root = test::TempFolder() + name + u"-" + IntToText(std::random_device{}() % 1000000) + u"\\";
    ::CreateDirectoryW(W(root), nullptr);
    return root;
}

// Runs the setup made from `script`; the run must end within `timeoutMs`
// (far less than the sleep of the script).
test::SetupRun RunScript(const Text& root, const char16_t* name, const std::string& script, bool silent,
                         DWORD timeoutMs) {
    const Text program = test::MakeSetupProgram(root, name, script);
    test::MakeResourceArchive(root + name + u".res", {{u"readme.txt", "sleep"}});
    return test::RunSetup(u"\"" + program + u"\"" + (silent ? u" /s" : u""), root, timeoutMs);
}

TEST(SleepWatchdogProcess, ACancelledTenMinuteSleepIsEndedByItsWatchdogAndTheRunEndsNormally) {
    const std::string script =
        "title = Sleepy\n"
        "> Set Variable \"ABORTONERROR\" \"FALSE\"\n"
        "> Set Variable \"ABORT\" \"TRUE\"\n"
        "> Sleep \"600000\"\n"
        "> Terminate with Exit Code \"7\"\n";
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        const Text root = NewRoot(u"sleepy");
        const DWORD start = ::GetTickCount();
        // Ten minutes of sleep, but the run must be over in well under one.
        const test::SetupRun run = RunScript(root, u"sleepy", script, silent, 45000);
        const DWORD elapsed = ::GetTickCount() - start;
        EXPECT_EQ(run.exitCode, 7);
        // The sleep watchdog fires 5 s after the cancel.
        EXPECT_GE(elapsed, 4500u);
        if (silent) {
            EXPECT_TRUE(run.boxes.empty());
        } else {
            ASSERT_EQ(run.boxes.size(), 1u);
            EXPECT_EQ(run.boxes[0].text, Messages().MsgSetupCancelled);
        }
        test::DeleteTree(root);
    }
}

TEST(SleepWatchdogProcess, ANegativeSleepWaitsNothing) {
    const Text root = NewRoot(u"negative");
    const test::SetupRun run = RunScript(root, u"negative",
                                         "title = Negative\n"
                                         "> Sleep \"-1\"\n"
                                         "> Sleep \"-2147483648\"\n"
                                         "> Terminate with Exit Code \"3\"\n",
                                         true, 30000);
    EXPECT_EQ(run.exitCode, 3);
    test::DeleteTree(root);
}

}  // namespace
}  // namespace qiv
