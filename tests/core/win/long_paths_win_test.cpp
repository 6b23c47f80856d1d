// The long-path unit against the Wine prefix: the file test through
// "\\?\", the short-name listing (Wine makes hashed 8.3 names, so expected
// names are checked by mapping them back with GetLongPathNameW, never
// taken from a literal), shell folders, item identifier lists, the
// program's parameters and the temporary folder. A volume without short
// names and missing libraries or entry points are reached through
// FileSystemCalls() and LongPathLibraries() (..._ViaSeam).
#include "core/win/long_paths_win.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/win/command_line_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/core/win/temp_tree.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/scoped_environment.h"

namespace qiv {
namespace {

struct ScopedBindings : test::ScopedValue<LongPathBindings> {
    ScopedBindings() : ScopedValue(LongPathLibraries()) {}
};

struct ScopedFileSystemCalls : test::ScopedValue<FileSystemFunctions> {
    ScopedFileSystemCalls() : ScopedValue(FileSystemCalls()) {}
};

using test::TempTree;

std::string Show(TextView t) { return ToUtf8(t); }

Text LongFormOf(const Text& path) {
    wchar_t buffer[2048];
    const DWORD n = ::GetLongPathNameW(W(path), buffer, 2048);
    return n > 0 && n < 2048 ? FromW(buffer, n) : Text();
}

TEST(LongPathFileExistsWin, FilesOnlyAbsolutePathsAnyLength) {
    TempTree tree;
    const Text file = tree.File(u"f.txt");
    tree.Folder(u"d");
    Text deepFolder = tree.Root();
    while (deepFolder.size() < 280) deepFolder += u"\\a-folder-with-a-long-name";
    ASSERT_TRUE(ForceDirectoriesLong(deepFolder));
    const Text deepFile = deepFolder + u"\\file-beyond-the-classic-limit.txt";
    {
        UniqueKernelHandle f(::CreateFileW(W(u"\\\\?\\" + deepFile), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                           nullptr));
        ASSERT_TRUE(f.Valid());
    }
    ASSERT_GT(deepFile.size(), 260u);
    struct Case {
        Text path;
        bool exists;
    };
    const Case cases[] = {
        {file, true},
        {deepFile, true},
        {u"\\\\?\\" + file, true},
        {tree.Path(u"d"), false},
        {tree.Path(u"missing.txt"), false},
        {u"f.txt", false},  // relative: the prefix does not take it, even in the file's own folder
    };
    wchar_t saved[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    ::SetCurrentDirectoryW(W(tree.Root()));
    for (const auto& c : cases) EXPECT_EQ(LongPathFileExists(c.path), c.exists) << Show(c.path);
    ::SetCurrentDirectoryW(saved);
}

TEST(ListFilesExWin, FolderPlusShortNameSubfoldersFirst) {
    TempTree tree;
    const Text longName = tree.File(u"a long file name.txt");
    const Text plainName = tree.File(u"short.txt");
    const Text polish = tree.File(u"\u0142\u00F3d\u017A file.txt");
    tree.Folder(u"sub");
    const Text inSub = tree.File(u"sub\\inner file with blanks.txt");
    tree.Folder(u"hidden", FILE_ATTRIBUTE_HIDDEN);
    const Text inHidden = tree.File(u"hidden\\h.txt");
    tree.File(u"other.log");

    const TStringList all = ListFilesEx(tree.Path(u"*.txt"), true);
    ASSERT_EQ(all.Count(), 5);
    std::set<Text> longForms;
    for (const Text& entry : all.Lines()) {
        // The entry's folder is the mask's (or a subfolder's) long folder;
        // its name is an 8.3 name of the file.
        const Text name = ExtractFileName(entry);
        EXPECT_LE(name.size(), 12u) << Show(entry);
        EXPECT_EQ(name.find(u' '), Text::npos) << Show(entry);
        EXPECT_TRUE(ExtractFilePath(entry) == tree.Root() + u"\\" || ExtractFilePath(entry) == tree.Path(u"sub\\") ||
                    ExtractFilePath(entry) == tree.Path(u"hidden\\"))
            << Show(entry);
        longForms.insert(LongFormOf(entry));
    }
    EXPECT_EQ(longForms, (std::set<Text>{longName, plainName, polish, inSub, inHidden}));
    // A name that is already 8.3 is its own short name.
    EXPECT_NE(all.IndexOf(plainName), -1);
    // Subfolder files before the folder's own.
    int lastSub = -1, firstOwn = all.Count();
    for (int i = 0; i < all.Count(); ++i) {
        if (ExtractFilePath(all[i]) == tree.Root() + u"\\")
            firstOwn = std::min(firstOwn, i);
        else
            lastSub = std::max(lastSub, i);
    }
    EXPECT_LT(lastSub, firstOwn);

    EXPECT_EQ(ListFilesEx(tree.Path(u"*.txt"), false).Count(), 3);
    EXPECT_TRUE(ListFilesEx(tree.Path(u"missing\\*.txt"), true).Empty());
}

TEST(ListFilesExWin, VolumeWithoutShortNamesGivesOemSafeLongNames_ViaSeam) {
    TempTree tree;
    tree.File(u"\u0142\u00F3d\u017A file.txt");
    tree.File(u"\u00E9t\u00E9.txt");
    ScopedFileSystemCalls restore;
    // A volume that keeps no short names: the system answers the long path.
    FileSystemCalls().GetShortPathNameW = [](LPCWSTR path, LPWSTR out, DWORD size) -> DWORD {
        const DWORD n = static_cast<DWORD>(wcslen(path));
        if (out == nullptr || size <= n) return n + 1;
        wcscpy(out, path);
        return n;
    };
    std::set<Text> names;
    const TStringList listed = ListFilesEx(tree.Path(u"*.txt"), false);
    for (const Text& entry : listed.Lines()) {
        EXPECT_EQ(ExtractFilePath(entry), tree.Root() + u"\\");
        names.insert(ExtractFileName(entry));
    }
    // Code page 437 holds ó and é, not ł and ź.
    ASSERT_EQ(::GetOEMCP(), 437u);
    EXPECT_EQ(names, (std::set<Text>{u"?\u00F3d? file.txt", u"\u00E9t\u00E9.txt"}));
}

TEST(GetShellFolderPathWin, ShortFormOfTheFolder) {
    Text path = u"unchanged";
    ASSERT_TRUE(GetShellFolderPath(CSIDL_PROGRAM_FILES, path));
    wchar_t longForm[MAX_PATH];
    ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, longForm), S_OK);
    EXPECT_NE(path, FromW(longForm));
    EXPECT_EQ(path.find(u' '), Text::npos) << Show(path);
    EXPECT_EQ(LongFormOf(path), FromW(longForm));

    // CSIDL_PROFILES: E_INVALIDARG under Wine; the path stays.
    path = u"unchanged";
    EXPECT_FALSE(GetShellFolderPath(0x3E, path));
    EXPECT_EQ(path, u"unchanged");
}

TEST(GetShellFolderPathWin, MissingLibraryOrFunction_ViaSeam) {
    struct Case {
        const wchar_t* library;
        const char* function;
    };
    const Case cases[] = {{L"qiv-no-such-library.dll", "SHGetFolderPathW"}, {L"shfolder.dll", "QivNoSuchFunction"}};
    for (const auto& c : cases) {
        ScopedBindings restore;
        LongPathLibraries().shellFolderLibrary = c.library;
        LongPathLibraries().shellFolderFunction = c.function;
        Text path = u"unchanged";
        EXPECT_FALSE(GetShellFolderPath(CSIDL_PROGRAM_FILES, path)) << c.function;
        EXPECT_EQ(path, u"unchanged");
    }
}

TEST(GetParamStrWin, ProgramPathParametersAndBeyond) {
    const Text self = GetParamStr(0);
    EXPECT_TRUE(IsExistingFile(self)) << Show(self);
    EXPECT_TRUE(TextEqual(ExtractFileName(self), u"core_win_tests.exe", true)) << Show(self);
    const std::vector<Text> params = ProcessParameters();
    for (size_t i = 1; i < params.size(); ++i) EXPECT_EQ(GetParamStr(static_cast<int>(i)), params[i]);
    EXPECT_EQ(GetParamStr(static_cast<int>(params.size())), u"");
    EXPECT_EQ(GetParamStr(-1), u"");
}

// An item identifier list of a path, owned by the test.
class OwnedIdList {
public:
    explicit OwnedIdList(const Text& path) : list_(::ILCreateFromPathW(W(path))) {}
    ~OwnedIdList() { ::ILFree(list_); }
    OwnedIdList(const OwnedIdList&) = delete;
    OwnedIdList& operator=(const OwnedIdList&) = delete;
    PCIDLIST_ABSOLUTE Get() const { return list_; }

private:
    PIDLIST_ABSOLUTE list_;
};

TEST(PathFromIDListWin, FoldersAsTheyAreOtherItemsInShortForm) {
    TempTree tree;
    const Text folder = tree.Folder(u"a folder with blanks");
    const Text file = tree.File(u"a folder with blanks\\a long document name.txt");
    OwnedIdList folderList(folder), fileList(file);
    ASSERT_NE(folderList.Get(), nullptr);
    ASSERT_NE(fileList.Get(), nullptr);

    char16_t buffer[MAX_PATH + 1];
    EXPECT_TRUE(PathFromIDList(folderList.Get(), buffer, MAX_PATH + 1));
    EXPECT_EQ(Text(buffer), folder);

    // A file is no existing folder: the path is rebuilt from its short form.
    EXPECT_TRUE(PathFromIDList(fileList.Get(), buffer, MAX_PATH + 1));
    const Text rebuilt(buffer);
    EXPECT_EQ(rebuilt.find(u' '), Text::npos) << Show(rebuilt);
    EXPECT_EQ(LongFormOf(rebuilt), file);

    // The copy is bounded by the caller's buffer.
    char16_t small[6];
    PathFromIDList(folderList.Get(), small, 6);
    EXPECT_EQ(Text(small), folder.substr(0, 5));
}

TEST(PathFromIDListWin, ShellWithoutTheFunction_ViaSeam) {
    TempTree tree;
    const Text file = tree.File(u"doc.txt");
    OwnedIdList list(file);
    ScopedBindings restore;
    LongPathLibraries().pathFromIdListFunction = "QivNoSuchFunction";
    char16_t buffer[MAX_PATH + 1] = u"stale";
    EXPECT_FALSE(PathFromIDList(list.Get(), buffer, MAX_PATH + 1));
    EXPECT_EQ(Text(buffer), u"");
}

TEST(GetTempFolderWin, LongFormWithOneTrailingBackslash) {
    TempTree tree;
    const Text folder = tree.Folder(u"temporary files of the test");
    const Text shortForm = ShortPathText(folder);
    ASSERT_NE(shortForm, folder);
    const Text cases[] = {shortForm, shortForm + u"\\", folder};
    for (const Text& tmp : cases) {
        test::ScopedEnvironment scoped(L"TMP", tmp);
        EXPECT_EQ(GetTempFolder(), folder + u"\\") << Show(tmp);
    }
    EXPECT_EQ(GetTempFolder().back(), u'\\');
}

}  // namespace
}  // namespace qiv
