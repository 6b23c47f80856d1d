// The Game Explorer module with its real library under Wine. This program
// carries the recording build of the install library as its "GAMEUX"
// resource (tests/system/win/fixtures/gameux_recording.rc): each call it
// receives is written to the file named by QIV_GAMEUX_RECORD, with the
// thread it ran on and the path it was loaded from. The engine's own build
// (gameux/gameux.dll of the build) is called against Wine's Game Explorer
// with a game definition binary (gameux-recording/game_definition.dll).
#include "system/games_explorer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

using test::BuildPath;

std::vector<std::string> SplitLines(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// A support folder of its own, the module forgotten before and after, and
// the recording file named in the environment.
class GamesExplorerWinTest : public ::testing::Test {
protected:
    GamesExplorerWinTest() : folder_(test::TempFolder() + u"qiv-gameux-test"), record_(folder_ + u"\\calls.txt") {}
    void SetUp() override {
        test::DeleteTree(folder_);
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr)) << ::GetLastError();
        ResetGameuxHelper();
        ::SetEnvironmentVariableW(L"QIV_GAMEUX_RECORD", W(record_));
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"QIV_GAMEUX_RECORD", nullptr);
        ResetGameuxHelper();
        test::DeleteTree(folder_);
    }

    // The recorded calls, each split into its fields.
    std::vector<std::vector<std::string>> Calls() const {
        std::vector<std::vector<std::string>> calls;
        if (::GetFileAttributesW(W(record_)) == INVALID_FILE_ATTRIBUTES) return calls;
        for (const std::string& line : SplitLines(test::ReadAll(record_), '\n')) calls.push_back(SplitLines(line, '|'));
        return calls;
    }

    Text folder_;
    Text record_;
};

TEST_F(GamesExplorerWinTest, TheCarriedLibraryIsWrittenOncePerProcess) {
    ASSERT_TRUE(ExtractGameuxHelper(folder_));
    const Text library = folder_ + u"\\gameux.dll";
    EXPECT_EQ(GameuxHelperPath(), library);
    EXPECT_EQ(test::ReadAll(library), test::ReadAll(BuildPath("gameux-recording/gameux.dll")));

    // Gone or not, it is not written again in this process.
    ASSERT_TRUE(::DeleteFileW(W(library)));
    EXPECT_FALSE(ExtractGameuxHelper(folder_));
    EXPECT_EQ(::GetFileAttributesW(W(library)), INVALID_FILE_ATTRIBUTES);
    // Without its file the calls answer "unavailable".
    EXPECT_EQ(GameExplorerUninstall(u"C:\\Game\\game.exe"), kGameExplorerUnavailable);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(GamesExplorerWinTest, AFolderThatCannotHoldTheLibraryKeepsThePathAndAnswersUnavailable) {
    const Text missing = folder_ + u"\\missing";
    EXPECT_FALSE(ExtractGameuxHelper(missing));
    EXPECT_EQ(GameuxHelperPath(), missing + u"\\gameux.dll");
    EXPECT_EQ(GameExplorerInstall(u"C:\\Game\\game.exe", u"C:\\Game", kGameInstallAllUsers), kGameExplorerUnavailable);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(GamesExplorerWinTest, InstallAndUninstallReachTheLibraryByItsPathOnAThreadOfTheirOwn) {
    ASSERT_TRUE(ExtractGameuxHelper(folder_ + u"\\"));
    const Text library = folder_ + u"\\gameux.dll";
    // Text outside ASCII that the system's ANSI code page holds.
    const Text definition = u"C:\\Spiele\\K\u00e4fer\\game.exe";
    const Text installFolder = u"C:\\Spiele\\K\u00e4fer";
    GameExplorerInstall(definition, installFolder, kGameInstallAllUsers);
    GameExplorerInstall(definition, installFolder, kGameInstallCurrentUser);
    GameExplorerUninstall(definition);
    // Freed after each call.
    EXPECT_EQ(::GetModuleHandleW(W(library)), nullptr);

    const std::vector<std::vector<std::string>> calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    const std::string expected[3][4] = {
        {"install", ToUtf8(definition), ToUtf8(installFolder), "3"},
        {"install", ToUtf8(definition), ToUtf8(installFolder), "2"},
        {"uninstall", ToUtf8(definition), "", "0"},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(calls[i].size(), 6u);
        for (size_t f = 0; f < 4; ++f) EXPECT_EQ(calls[i][f], expected[i][f]);
        EXPECT_NE(calls[i][4], std::to_string(::GetCurrentThreadId()));
        EXPECT_EQ(FromUtf8(calls[i][5]), library);
    }
}

}  // namespace
}  // namespace qiv
