// A setup made from a description and run as its own process: nested
// conditions, loops with Continue and Break, a jump to a label and an
// included script that hands back the exit code, steered by a variable
// given on the command line.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/setup_fixture.h"

namespace qiv {
namespace {

const char kScript[] =
    "title = Flow\n"
    "> If \"TARGETDIR\" \"0\" \"fast\" \"\"\n"
    ">   Terminate with Exit Code \"1\"\n"
    "> Else If \"TARGETDIR\" \"0\" \"deep\" \"\"\n"
    ">   For Each \"ITEM\" \",\" \"a,skip,b,c\"\n"
    ">     If \"ITEM\" \"0\" \"skip\" \"\"\n"
    ">       Continue\n"
    ">     End\n"
    ">     If \"ITEM\" \"0\" \"skip\" \"\"\n"
    ">       Terminate with Exit Code \"2\"\n"
    ">     End\n"
    ">     While \"ITEM\" \"0\" \"b\" \"\"\n"
    ">       Break\n"
    ">       Terminate with Exit Code \"3\"\n"
    ">     Wend\n"
    ">   Next\n"
    ">   GoTo Label \"after\"\n"
    ">   Terminate with Exit Code \"4\"\n"
    ">   Label \"AFTER\"\n"
    "include \"inc.setup\" RESULT\n"
    ">   Terminate with Exit Code \"$RESULT$\"\n"
    "> Else\n"
    ">   Terminate with Exit Code \"5\"\n"
    "> End\n"
    "> Terminate with Exit Code \"6\"\n";

const char kIncluded[] =
    "> Comment \"inside the included script\"\n"
    "> Return from Include Script \"3010\"\n"
    "> Terminate with Exit Code \"7\"\n";

TEST(ExecutorEndToEnd, ControlFlowSteeredByTheCommandLineEndsWithTheIncludedExitCode) {
    const Text root = test::TempFolder() + u"flow-" + IntToText(std::random_device{}() % 1000000) + u"\\";
    ::CreateDirectoryW(W(root), nullptr);
    const Text program = test::MakeSetupProgram(root, u"flow", kScript, std::string(), {{u"inc.setup", kIncluded}});
    test::MakeResourceArchive(root + u"flow.res", {{u"readme.txt", "flow"}});
    const Text log = root + u"flow.log";

    struct Case {
        Text override;
        long exitCode;
    } cases[] = {
        {u"TARGETDIR=deep", 3010},
        {u"TARGETDIR=fast", 1},
        {u"TARGETDIR=other", 5},
    };
    for (const Case& c : cases) {
        const test::SetupRun run =
            test::RunSetup(u"\"" + program + u"\" /s " + c.override + u" \"/l=" + log + u"\"", root);
        EXPECT_EQ(run.exitCode, c.exitCode) << ToUtf8(c.override);
        EXPECT_TRUE(run.boxes.empty());
    }

    // The log of the last run holds the executor's lines inside the run's.
    const std::vector<Text> lines = test::ReadLogLines(log);
    auto at = [&](const Text& line) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line) return static_cast<long>(i);
        return -1L;
    };
    ASSERT_GE(at(u"  <RunScript>"), 0);
    EXPECT_LT(at(u"  <RunScript>"), at(u"    <quav>"));
    EXPECT_LT(at(u"    <quav>"), at(u"    </quav>"));
    EXPECT_LT(at(u"    </quav>"), at(u"    <ExitScript>"));
    EXPECT_LT(at(u"    </ExitScript>"), at(u"  </RunScript>"));
    EXPECT_EQ(lines.back(), u"</Quillantrove>");
    test::DeleteTree(root);
}

TEST(ExecutorEndToEnd, AStatementThatIsNotBuiltEndsTheRunWithARuntimeError) {
    const Text root = test::TempFolder() + u"unbuilt-" + IntToText(std::random_device{}() % 1000000) + u"\\";
    ::CreateDirectoryW(W(root), nullptr);
    const Text program = test::MakeSetupProgram(
        root, u"unbuilt", "title = Unbuilt\n> Comment \"first\"\n> Terminate Program\n> Terminate Install\n");
    test::MakeResourceArchive(root + u"unbuilt.res", {{u"readme.txt", "unbuilt"}});
    const Text log = root + u"unbuilt.log";

    const test::SetupRun silent = test::RunSetup(u"\"" + program + u"\" /s \"/l=" + log + u"\"", root);
    EXPECT_EQ(silent.exitCode, 11);
    EXPECT_TRUE(silent.boxes.empty());
    const std::vector<Text> lines = test::ReadLogLines(log);
    // The report ends the run without the end section's lines, and the log
    // keeps its reason although no box showed it.
    const auto loop = std::find(lines.begin(), lines.end(), u"    <quav>");
    const auto closed = std::find(loop, lines.end(), u"  </RunScript>");
    ASSERT_NE(closed, lines.end());
    const std::vector<Text> tail(loop, closed);
    ASSERT_GE(tail.size(), 3u);
    EXPECT_NE(std::find(tail.begin(), tail.end(), u"Line Number: 3"), tail.end());
    EXPECT_EQ(tail.back(), u"Statement \"Terminate Program\" is not supported by this build");

    // Not silent, the box names the statement and the source line.
    const test::SetupRun shown = test::RunSetup(u"\"" + program + u"\" \"/l=" + log + u"\"", root);
    EXPECT_EQ(shown.exitCode, 11);
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_NE(shown.boxes[0].text.find(u"Line Number: 3"), Text::npos) << ToUtf8(shown.boxes[0].text);
    EXPECT_NE(shown.boxes[0].text.find(u"Statement \"Terminate Program\" is not supported by this build"), Text::npos);
    test::DeleteTree(root);
}

}  // namespace
}  // namespace qiv
