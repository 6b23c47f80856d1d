// The Game Explorer module over a recording fake of its system table
// (games_explorer_recorder.h): the
// library written once per process, its path kept, and each install or
// uninstall handed to the library on a thread of its own with the caller
// waiting for its answer. The real library and the system's Game Explorer
// are exercised under Wine (tests/system/win/games_explorer_test.cpp).
#include "system/games_explorer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/system/games_explorer_recorder.h"

namespace qiv {
namespace {

class GamesExplorerModuleTest : public ::testing::Test {
protected:
    std::vector<std::string> calls_;
    test::GamesExplorerRecorder fake_{calls_};
};

TEST_F(GamesExplorerModuleTest, TheLibraryIsWrittenOnceIntoTheFolder) {
    struct Case {
        Text folder;
        std::string path;
    };
    const Case cases[] = {
        {u"C:\\Temp\\qiv1", "C:\\Temp\\qiv1\\gameux.dll"},
        {u"C:\\Temp\\qiv1\\", "C:\\Temp\\qiv1\\gameux.dll"},
    };
    for (const Case& c : cases) {
        ResetGameuxHelper();
        calls_.clear();
        EXPECT_TRUE(ExtractGameuxHelper(c.folder));
        EXPECT_EQ(ToUtf8(GameuxHelperPath()), c.path);
        // Later calls, for any folder, leave it as it is.
        EXPECT_FALSE(ExtractGameuxHelper(c.folder));
        EXPECT_FALSE(ExtractGameuxHelper(u"D:\\Other"));
        EXPECT_EQ(calls_, std::vector<std::string>{"write " + c.path});
        EXPECT_EQ(ToUtf8(GameuxHelperPath()), c.path);
    }
}

TEST_F(GamesExplorerModuleTest, AFailedWriteKeepsThePathAndIsNotTriedAgain) {
    fake_.writes = false;
    EXPECT_FALSE(ExtractGameuxHelper(u"C:\\Locked"));
    EXPECT_EQ(GameuxHelperPath(), u"C:\\Locked\\gameux.dll");
    fake_.writes = true;
    EXPECT_FALSE(ExtractGameuxHelper(u"C:\\Locked"));
    EXPECT_EQ(calls_, std::vector<std::string>{"write C:\\Locked\\gameux.dll"});
    // The calls still go to that path: the library's loader answers for it.
    fake_.answer = kGameExplorerUnavailable;
    EXPECT_EQ(GameExplorerUninstall(u"C:\\Game\\game.exe"), kGameExplorerUnavailable);
    EXPECT_EQ(calls_.back(), "uninstall C:\\Locked\\gameux.dll C:\\Game\\game.exe");
}

TEST_F(GamesExplorerModuleTest, WithoutAWrittenLibraryNothingIsCalled) {
    EXPECT_EQ(GameExplorerInstall(u"C:\\Game\\game.exe", u"C:\\Game", kGameInstallAllUsers), kGameExplorerUnavailable);
    EXPECT_EQ(GameExplorerUninstall(u"C:\\Game\\game.exe"), kGameExplorerUnavailable);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(GamesExplorerModuleTest, CallsRunOnAThreadOfTheirOwnAndAnswerTheLibrarysResult) {
    ASSERT_TRUE(ExtractGameuxHelper(u"C:\\Support"));
    const int32_t answers[] = {0, 1, -2147467259 /* E_FAIL */, kGameExplorerUnavailable};
    for (const int32_t answer : answers) {
        fake_.answer = answer;
        EXPECT_EQ(GameExplorerInstall(u"C:\\Game\\game.exe", u"C:\\Game\\", kGameInstallCurrentUser), answer);
        EXPECT_EQ(GameExplorerUninstall(u"C:\\Game\\game.exe"), answer);
    }
    ASSERT_EQ(fake_.Threads().size(), 8u);
    for (const std::thread::id& id : fake_.Threads()) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(calls_[1], "install C:\\Support\\gameux.dll C:\\Game\\game.exe C:\\Game\\ 2");
    EXPECT_EQ(calls_[2], "uninstall C:\\Support\\gameux.dll C:\\Game\\game.exe");
}

TEST_F(GamesExplorerModuleTest, ALibraryCallThatRaisesAnswersUnavailable) {
    ASSERT_TRUE(ExtractGameuxHelper(u"C:\\Support"));
    GamesExplorerSystem().CallInstall = [](const Text&, const Text&, const Text&, int32_t) -> int32_t {
        throw std::runtime_error("library failed");
    };
    EXPECT_EQ(GameExplorerInstall(u"C:\\Game\\game.exe", u"C:\\Game", kGameInstallAllUsers), kGameExplorerUnavailable);
}

}  // namespace
}  // namespace qiv
