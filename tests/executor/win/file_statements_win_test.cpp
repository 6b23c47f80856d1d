// The file statements on the prefix's real files: version resources of a
// system library, the ANSI code page, attributes, the WOW64 redirection,
// and the deletions against Unix symbolic links made from Linux (which
// Wine shows as folder reparse points) and against a drive of their own
// for the empty and root paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/win/wide.h"
#include "executor/file_read_statements.h"
#include "tests/core/win/temp_tree.h"
#include "tests/executor/file_statement_fixture.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

using test::StatementRun;
using test::TempTree;

class FileStatementsWin : public ::testing::Test {
protected:
    ~FileStatementsWin() override { ClearVariables(); }

    static Text Run1(const Text& command, std::initializer_list<Text> params, const Text& result) {
        StatementRun run;
        run.Run(command, params);
        return GetVariable(result);
    }
    static DWORD Attributes(const Text& path) { return ::GetFileAttributesW(W(path)); }
    static bool Exists(const Text& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }
};

// The fixed file version of `file`, read here without the engine (the
// version library bound by name, as the test programs do not link it).
bool FixedVersion(const Text& file, VS_FIXEDFILEINFO& fixed) {
    const HMODULE version = ::LoadLibraryW(L"version.dll");
    if (version == nullptr) return false;
    using SizeCall = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoCall = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryCall = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    const auto bind = [version](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(version, name)); };
    const auto size = reinterpret_cast<SizeCall>(bind("GetFileVersionInfoSizeW"));
    const auto info = reinterpret_cast<InfoCall>(bind("GetFileVersionInfoW"));
    const auto query = reinterpret_cast<QueryCall>(bind("VerQueryValueW"));
    if (size == nullptr || info == nullptr || query == nullptr) return false;
    DWORD unused = 0;
    const DWORD bytes = size(W(file), &unused);
    if (bytes == 0) return false;
    std::vector<BYTE> data(bytes);
    if (!info(W(file), 0, bytes, data.data())) return false;
    void* block = nullptr;
    UINT length = 0;
    if (!query(data.data(), L"\\", &block, &length) || length < sizeof(VS_FIXEDFILEINFO)) return false;
    fixed = *static_cast<VS_FIXEDFILEINFO*>(block);
    return true;
}

Text Dotted(DWORD a, DWORD b, DWORD c, DWORD d) {
    return FromAscii(std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d));
}

TEST_F(FileStatementsWin, VersionsComeFromTheLibrarysVersionResource) {
    wchar_t system[MAX_PATH];
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const Text kernel = FromW(system) + u"\\kernel32.dll";
    VS_FIXEDFILEINFO fixed{};
    ASSERT_TRUE(FixedVersion(kernel, fixed));
    const DWORD major = HIWORD(fixed.dwFileVersionMS), minor = LOWORD(fixed.dwFileVersionMS);
    const DWORD release = HIWORD(fixed.dwFileVersionLS), build = LOWORD(fixed.dwFileVersionLS);
    ASSERT_GT(major, 0u);
    const Text version = Dotted(major, minor, release, build);
    EXPECT_EQ(Run1(u"Get File Version", {kernel, u"V"}, u"V"), version);

    const struct {
        Text reference;
        const char16_t* newer;
    } cases[] = {
        {version, u"FALSE"},
        {Dotted(major - 1, minor, release, build), u"TRUE"},
        {Dotted(major + 1, 0, 0, 0), u"FALSE"},
        {Dotted(major, minor, release, build + 1), u"FALSE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.reference));
        EXPECT_EQ(Run1(u"Check File Version", {u"N", kernel, u"FALSE", u"", c.reference}, u"N"), c.newer);
    }

    TempTree tree;
    const Text plain = tree.File(u"plain.txt");
    EXPECT_EQ(Run1(u"Get File Version", {plain, u"P"}, u"P"), u"0.0.0.0");
    EXPECT_EQ(Run1(u"Check File Version", {u"N", kernel, u"TRUE", plain, u""}, u"N"), u"TRUE");
    EXPECT_EQ(Run1(u"Check File Version", {u"N", plain, u"TRUE", kernel, u""}, u"N"), u"FALSE");
}

TEST_F(FileStatementsWin, AnAnsiFileIsReadAndAppendedInTheSystemCodePage) {
    // Two characters of the code page whose bytes are no UTF-8.
    const char bytes[] = "caf\xE9";
    wchar_t wide[8] = {};
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes, 4, wide, 8);
    ASSERT_EQ(n, 4);
    TempTree tree;
    const Text path = tree.File(u"ansi.txt", std::string(bytes) + "\r\n");
    EXPECT_EQ(Run1(u"Read from Text File", {path, u"LINE", u"EOF"}, u"LINE"), FromW(wide, 4));

    const Text added = FromW(wide, 4) + u"!";
    StatementRun run;
    run.Run(u"Write to Text File", {path, added, u"FALSE"});
    char back[16] = {};
    const int m =
        ::WideCharToMultiByte(CP_ACP, 0, W(added), static_cast<int>(added.size()), back, 16, nullptr, nullptr);
    EXPECT_EQ(test::ReadAll(path), std::string(bytes) + "\r\n" + std::string(back, m) + "\r\n");
}

TEST_F(FileStatementsWin, SetFileAttributesReadsBack) {
    TempTree tree;
    const Text file = tree.File(u"file.txt");
    constexpr DWORD kFour =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    StatementRun run;
    run.Run(u"Set File Attributes", {file, u"TRUE", u"TRUE", u"TRUE", u"TRUE"});
    EXPECT_EQ(Attributes(file) & kFour, kFour);
    // Wine keeps the archive attribute of a file whatever is set.
    run.Run(u"Set File Attributes", {file, u"FALSE", u"FALSE", u"TRUE", u"FALSE"});
    EXPECT_EQ(Attributes(file) & (kFour & ~FILE_ATTRIBUTE_ARCHIVE), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    run.Run(u"Set File Attributes", {file, u"FALSE", u"FALSE", u"FALSE", u"FALSE"});
    EXPECT_EQ(Attributes(file) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
}

TEST_F(FileStatementsWin, FileStatementsSeeTheNativeSystemFolderInSixtyFourBitMode) {
    // A marker in the 64-bit system folder only, written with the
    // redirection off.
    wchar_t system[MAX_PATH];
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const Text marker = FromW(system) + u"\\qiv-file-statements-marker.txt";
    PVOID old = nullptr;
    ASSERT_TRUE(::Wow64DisableWow64FsRedirection(&old));
    test::WriteAll(marker, "64");
    ::Wow64RevertWow64FsRedirection(old);
    ASSERT_FALSE(Exists(marker)) << "the 32-bit system folder must not hold the marker";

    for (const auto& [platform, expected] : {std::pair{u"x64", u"TRUE"}, std::pair{u"Win32", u"FALSE"}}) {
        SCOPED_TRACE(ToUtf8(platform));
        test::ScopedValue<Text> mode(qiv::Run().PlatformName, platform);
        EXPECT_EQ(Run1(u"Does File/Folder Exist", {u"E", marker, u"TRUE"}, u"E"), expected);
        EXPECT_EQ(Run1(u"Get File Size", {u"S", marker}, u"S"), Text(expected) == u"TRUE" ? u"2" : u"0");
    }
    // The redirection is back on after the statement.
    EXPECT_FALSE(Exists(marker));
    ASSERT_TRUE(::Wow64DisableWow64FsRedirection(&old));
    ::DeleteFileW(W(marker));
    ::Wow64RevertWow64FsRedirection(old);
}

// ---- Deletions and links ----------------------------------------------------

// The file statements' calls that change files, recorded on their way to
// the system.
class ChangeRecorder {
public:
    ChangeRecorder() {
        FileStatementFunctions& system = FileStatementSystem();
        const FileStatementFunctions real = system;
        system.RemoveFolder = [this, real](const Text& path) {
            const bool ok = real.RemoveFolder(path);
            removals_.emplace_back(path, ok);
            touched_.push_back(path);
            return ok;
        };
        system.RemoveFile = [this, real](const Text& path) {
            touched_.push_back(path);
            return real.RemoveFile(path);
        };
        system.SetAttributes = [this, real](const Text& path, uint32_t attributes) {
            touched_.push_back(path);
            attributed_.push_back(path);
            return real.SetAttributes(path, attributes);
        };
    }

    // The link was asked to go as a folder, its attributes were left
    // alone (they would land on its target) and nothing below it was
    // touched. It is gone exactly when its removal worked: Wine's
    // RemoveDirectoryW fails on a link to a folder with content
    // (ERROR_DIR_NOT_EMPTY) and leaves link and target alone, where Windows
    // removes the link.
    void ExpectRemovedAsALink(const Text& link) const {
        const auto found =
            std::find_if(removals_.begin(), removals_.end(), [&](const auto& r) { return r.first == link; });
        ASSERT_NE(found, removals_.end()) << ToUtf8(link);
        EXPECT_EQ(::GetFileAttributesW(W(link)) != INVALID_FILE_ATTRIBUTES, !found->second) << ToUtf8(link);
        EXPECT_EQ(std::count(attributed_.begin(), attributed_.end(), link), 0) << ToUtf8(link);
        for (const Text& path : touched_) EXPECT_NE(path.rfind(link + u"\\", 0), 0u) << ToUtf8(path);
    }

private:
    test::ScopedValue<FileStatementFunctions> saved_{FileStatementSystem()};
    std::vector<std::pair<Text, bool>> removals_;
    std::vector<Text> touched_;
    std::vector<Text> attributed_;
};

TEST_F(FileStatementsWin, DeletionsRemoveUnixFolderLinksAndLeaveWhatTheyPointTo) {
    TempTree outside;
    outside.Folder(u"deep");
    outside.File(u"keep.txt", "keep me");
    outside.File(u"deep\\keep.log", "keep me too", FILE_ATTRIBUTE_READONLY);
    const auto outsideIntact = [&] {
        EXPECT_EQ(test::ReadAll(outside.Path(u"keep.txt")), "keep me");
        EXPECT_EQ(test::ReadAll(outside.Path(u"deep\\keep.log")), "keep me too");
        EXPECT_EQ(Attributes(outside.Path(u"deep\\keep.log")) & FILE_ATTRIBUTE_READONLY,
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    };

    TempTree tree;
    tree.Folder(u"sub");
    tree.File(u"top.txt");
    tree.File(u"sub\\inner.txt", "inner", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(test::MakeUnixLink(outside.Root(), tree.Path(u"sub\\link")));
    ASSERT_TRUE(test::MakeUnixLink(outside.Root(), tree.Path(u"direct")));
    // The fixture is what Wine shows for such a link.
    ASSERT_EQ(Attributes(tree.Path(u"sub\\link")) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));

    {
        // The mask's folder itself a link: nothing behind it is touched.
        const ChangeRecorder recorder;
        StatementRun run;
        run.Run(u"Delete Files Recursive", {tree.Path(u"direct\\*.*")});
        outsideIntact();
        EXPECT_TRUE(Exists(tree.Path(u"direct")));
    }
    {
        const ChangeRecorder recorder;
        StatementRun run;
        run.Run(u"Delete Files Recursive", {tree.Path(u"*.*")});
        outsideIntact();
        EXPECT_FALSE(Exists(tree.Path(u"top.txt")));
        EXPECT_FALSE(Exists(tree.Path(u"sub\\inner.txt")));
        recorder.ExpectRemovedAsALink(tree.Path(u"sub\\link"));
        recorder.ExpectRemovedAsALink(tree.Path(u"direct"));
        EXPECT_TRUE(Exists(tree.Root()));
    }
    {
        tree.Folder(u"again");
        tree.File(u"again\\x.txt");
        ASSERT_TRUE(test::MakeUnixLink(outside.Root(), tree.Path(u"again\\link")));
        ASSERT_TRUE(test::MakeUnixLink(outside.Root(), tree.Path(u"alone")));
        const ChangeRecorder recorder;
        StatementRun run;
        run.Run(u"Remove Directory", {tree.Path(u"alone")});
        outsideIntact();
        recorder.ExpectRemovedAsALink(tree.Path(u"alone"));
        run.Run(u"Remove Directory", {tree.Path(u"again")});
        outsideIntact();
        EXPECT_FALSE(Exists(tree.Path(u"again\\x.txt")));
        recorder.ExpectRemovedAsALink(tree.Path(u"again\\link"));
    }
}

// A drive letter of the prefix mapped onto a folder of the test (a link in
// its dosdevices folder), removed again afterwards.
class ScopedTestDrive {
public:
    explicit ScopedTestDrive(const TempTree& tree) {
        const char* prefix = std::getenv("WINEPREFIX");
        if (prefix == nullptr) return;
        const DWORD used = ::GetLogicalDrives();
        for (char letter = 'q'; letter <= 'y'; ++letter) {
            if (used & (1u << (letter - 'a'))) continue;
            link_ = std::string(prefix) + "/dosdevices/" + letter + ":";
            if (test::RunUnix("ln -s " + test::ShellQuoted(tree.UnixRoot()) + " " + test::ShellQuoted(link_)) != 0) {
                link_.clear();
                return;
            }
            drive_ = Text(1, static_cast<char16_t>(letter - 'a' + 'A')) + u":";
            return;
        }
    }
    ~ScopedTestDrive() {
        if (!link_.empty()) test::RunUnix("rm -f " + test::ShellQuoted(link_));
    }
    ScopedTestDrive(const ScopedTestDrive&) = delete;
    ScopedTestDrive& operator=(const ScopedTestDrive&) = delete;
    // "Q:", empty when none could be mapped.
    const Text& Drive() const { return drive_; }

private:
    std::string link_;
    Text drive_;
};

TEST_F(FileStatementsWin, EmptyPathsAndRootsDeleteNothingOnARealDrive) {
    // The root of the current drive is the test's own drive, so that a
    // deletion that went wrong could only empty the test's folder.
    TempTree tree;
    tree.Folder(u"current");
    tree.Folder(u"current\\sub");
    tree.File(u"root.txt", "root");
    tree.File(u"current\\here.txt", "here");
    tree.File(u"current\\sub\\deeper.txt", "deeper");
    const ScopedTestDrive drive(tree);
    ASSERT_FALSE(drive.Drive().empty()) << "no free drive letter could be mapped";
    ASSERT_EQ(test::ReadAll(drive.Drive() + u"\\root.txt"), "root");

    wchar_t saved[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(::SetCurrentDirectoryW(W(drive.Drive() + u"\\current")));
    SetVariable(u"EMPTY", u"", u"test");
    const Text d = drive.Drive();
    for (const Text& path : {Text(), Text(u"$EMPTY$"), Text(u"\\"), d, d + u"\\", Text(u"."), d + u"\\current\\.."}) {
        SCOPED_TRACE(ToUtf8(path));
        StatementRun run;
        run.Run(u"Remove Directory", {path});
        run.Run(u"Delete Files Recursive", {path + u"\\*.*"});
        run.Run(u"Delete Files Recursive", {path});
        EXPECT_EQ(test::ReadAll(tree.Path(u"root.txt")), "root");
        EXPECT_EQ(test::ReadAll(tree.Path(u"current\\here.txt")), "here");
        EXPECT_EQ(test::ReadAll(tree.Path(u"current\\sub\\deeper.txt")), "deeper");
    }
    ::SetCurrentDirectoryW(saved);
}

}  // namespace
}  // namespace qiv
