// The process's own command line, read for real: the test program starts
// itself with switches and checks in the child what it read.
#include "core/win/command_line_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "core/run_state.h"
#include "core/win/wide.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

Text ThisProgram() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return FromW(path, n);
}

const char16_t kChildSwitches[] = u"\"/L=C:\\Logs\\Child Run.TXT\" -s Name=Value /qivchild";

// The child's half. Started with /qivchild, the program checks what it read
// before any test runs and ends with one bit set per failed check.
int ChildChecks() {
    int failed = 0;
    auto check = [&failed](int bit, bool ok) {
        if (!ok) failed |= bit;
    };
    if (IsOutOfProcessExtract()) {
        const std::vector<Text> params = ProcessParameters();
        check(1, params.size() == 4 && params[2] == u"C:\\Temp\\{1}.req");
        return failed;
    }
    ParseCommandLine();
    const RunState& run = Run();
    check(2, run.CommandLineTail == kChildSwitches);
    check(4, run.SilentMode);
    check(8, run.LogFileName == u"c:\\logs\\child run.txt");
    check(16, run.CmdLineOverrides.Lines() == std::vector<Text>{u"NAME", u"Value"});
    check(32, run.CmdLineOverridesEx.Empty());
    check(64, ProcessParameters().front() == ThisProgram());
    return failed;
}

[[maybe_unused]] const bool childChecked = [] {
    if (HasSwitch(u"qivchild")) ::ExitProcess(static_cast<UINT>(ChildChecks()));
    return false;
}();

TEST(ProcessCommandLine, StartedWithSwitchesTheChildReadsThem) {
    ASSERT_FALSE(HasSwitch(u"qivchild"));
    EXPECT_FALSE(IsOutOfProcessExtract());
    const Text program = u"\"" + ThisProgram() + u"\" ";
    // The exit code holds one bit per failed check of ChildChecks.
    EXPECT_EQ(test::RunAndWait(program + kChildSwitches), 0);
    EXPECT_EQ(test::RunAndWait(program + u"OutOfProcessExtract \"C:\\Temp\\{1}.req\" /qivchild"), 0);
}

}  // namespace
}  // namespace qiv
