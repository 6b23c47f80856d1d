// The Game Explorer module with its real library under Wine. This program
// carries the recording build of the install library as its "GAMEUX"
// resource (tests/system/win/fixtures/gameux_recording.rc): each call it
// receives is written to the file named by QIV_GAMEUX_RECORD, with the
// thread it ran on and the path it was loaded from. The engine's own build
// (gameux/gameux.dll of the build) is called against Wine's Game Explorer
// with a game definition binary (gameux-recording/game_definition.dll).
// Wine prefers its own built-in gameux.dll to any file of that name, even
// one loaded by its full path: the test runs with WINEDLLOVERRIDES
// "gameux=n,b", which loads ours from its path and still Wine's own from
// the system folder (a placeholder file there).
#include "system/games_explorer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "core/win/handle.h"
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
// Where Wine's Game Explorer keeps a game whose definition binary is
// `definition`: the name of the key below GameUX that holds its entry
// ("Games" for all users, the user's SID for the current user), with the
// install folder the entry names; empty when there is none. Its records are
// in the 64-bit registry view.
struct GameEntry {
    std::wstring owner;
    std::wstring installFolder;
};

std::wstring ReadString(HKEY key, const wchar_t* name) {
    wchar_t value[1024] = L"";
    DWORD size = sizeof(value) - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::wstring();
    return value;
}

std::vector<std::wstring> Subkeys(HKEY key) {
    std::vector<std::wstring> names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

GameEntry FindGame(const Text& definition) {
    constexpr REGSAM kRead = KEY_READ | KEY_WOW64_64KEY;
    UniqueRegKey root;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX", 0, kRead,
                        root.Put()) != ERROR_SUCCESS)
        return {};
    for (const std::wstring& owner : Subkeys(root.Get())) {
        UniqueRegKey ownerKey;
        if (::RegOpenKeyExW(root.Get(), owner.c_str(), 0, kRead, ownerKey.Put()) != ERROR_SUCCESS) continue;
        for (const std::wstring& game : Subkeys(ownerKey.Get())) {
            UniqueRegKey gameKey;
            if (::RegOpenKeyExW(ownerKey.Get(), game.c_str(), 0, kRead, gameKey.Put()) != ERROR_SUCCESS) continue;
            if (FromW(ReadString(gameKey.Get(), L"ConfigGDFBinaryPath").c_str()) == definition)
                return {owner, ReadString(gameKey.Get(), L"ConfigApplicationPath")};
        }
    }
    return {};
}

class GamesExplorerWinTest : public ::testing::Test {
protected:
    GamesExplorerWinTest() : folder_(test::TempFolder() + u"qiv-gameux-test"), record_(folder_ + u"\\calls.txt") {}
    void SetUp() override {
        test::DeleteTree(folder_ + u"\\");
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr)) << ::GetLastError();
        ResetGameuxHelper();
        ::SetEnvironmentVariableW(L"QIV_GAMEUX_RECORD", W(record_));
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"QIV_GAMEUX_RECORD", nullptr);
        ResetGameuxHelper();
        test::DeleteTree(folder_ + u"\\");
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

namespace qiv {
namespace {

TEST_F(GamesExplorerWinTest, TheStatementsReachWinesGameExplorerThroughTheCarriedLibrary) {
    ASSERT_TRUE(ExtractGameuxHelper(folder_));
    const Text definition = BuildPath("gameux-recording/game_definition.dll");
    ASSERT_TRUE(FindGame(definition).owner.empty()) << "left over from an earlier run";

    EXPECT_EQ(GameExplorerInstall(definition, u"C:\\Games\\Qiv", kGameInstallAllUsers), 0);
    const GameEntry allUsers = FindGame(definition);
    EXPECT_EQ(allUsers.owner, L"Games");
    EXPECT_EQ(allUsers.installFolder, L"C:\\Games\\Qiv");
    EXPECT_EQ(GameExplorerUninstall(definition), 0);
    EXPECT_TRUE(FindGame(definition).owner.empty());

    EXPECT_EQ(GameExplorerInstall(definition, u"C:\\Games\\Mine", kGameInstallCurrentUser), 0);
    const GameEntry currentUser = FindGame(definition);
    EXPECT_EQ(currentUser.owner.rfind(L"S-1-5-21-", 0), 0u) << ToUtf8(FromW(currentUser.owner.c_str()));
    EXPECT_EQ(currentUser.installFolder, L"C:\\Games\\Mine");
    EXPECT_EQ(GameExplorerUninstall(definition), 0);
    EXPECT_TRUE(FindGame(definition).owner.empty());
    EXPECT_EQ(Calls().size(), 4u);
}

TEST(GamesExplorerLibrary, TheEnginesOwnLibraryAnswersWhatWinesGameExplorerAnswers) {
    const Text library = BuildPath("gameux/gameux.dll");
    const Text definition = BuildPath("gameux-recording/game_definition.dll");
    GamesExplorerSystemFunctions& system = GamesExplorerSystem();
    EXPECT_EQ(system.CallInstall(library, definition, u"C:\\Games\\Own", kGameInstallAllUsers), 0);
    EXPECT_EQ(FindGame(definition).installFolder, L"C:\\Games\\Own");
    EXPECT_EQ(system.CallUninstall(library, definition), 0);
    EXPECT_TRUE(FindGame(definition).owner.empty());
    // A game that is not there: Wine answers S_FALSE.
    EXPECT_EQ(system.CallUninstall(library, definition), 1);
    // A binary without a game definition, and no binary at all: failures.
    EXPECT_LT(system.CallInstall(library, library, u"C:\\Games", kGameInstallAllUsers), 0);
    EXPECT_LT(system.CallInstall(library, u"", u"C:\\Games", kGameInstallAllUsers), 0);
    // A library without the exports, and none at all.
    EXPECT_EQ(system.CallInstall(definition, definition, u"C:\\Games", kGameInstallAllUsers),
              kGameExplorerUnavailable);
    EXPECT_EQ(system.CallUninstall(BuildPath("gameux/missing.dll"), definition), kGameExplorerUnavailable);
}

}  // namespace
}  // namespace qiv
