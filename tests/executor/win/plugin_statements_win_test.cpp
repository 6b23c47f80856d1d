// A plug-in statement run by the executor over a real plug-in library
// (tests/engines/win/fixtures/plugin.cpp) in the support folder: the
// command in other letter case, the library taken from the support folder
// whatever folder parameter 2 names, the plug-in's two answered variables
// in the store.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/win/wide.h"
#include "tests/support/executor_runner.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

TEST(PluginStatementsWin, TheAnswerOfARealPluginReachesTheStore) {
    ExecutorRunner runner("plugin = Do Step\n> Set Variable \"GREETING\" \"hello\"\n"
                          "> do STEP \"alpha\" \"C:\\elsewhere\\step.dll\"\n");
    runner.DoubleSetVariable();
    qiv::Run().SupportDir = runner.Folder().u16string() + u"\\";
    const Text plugin = qiv::Run().SupportDir + u"step.dll";
    ASSERT_TRUE(::CopyFileW(W(test::BuildPath("test-servers/qiv_test_plugin_wide.dll")), W(plugin), FALSE));
    EXPECT_TRUE(runner.Run(false));
    EXPECT_TRUE(runner.Boxes().empty());
    EXPECT_EQ(GetVariable(u"ECHO"), u"hello!");
    EXPECT_EQ(GetVariable(u"TOLD"), u"alpha");
    // The library is freed after the call: nothing holds the file.
    EXPECT_TRUE(::DeleteFileW(W(plugin)));
}

}  // namespace
}  // namespace qiv
