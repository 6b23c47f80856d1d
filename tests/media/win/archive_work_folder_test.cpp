// The archive library's work folder, in the Wine prefix's real user
// folders.
#include "media/win/archive.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "core/win/wide.h"
#include "media/win/archive_internal.h"
#include "tests/media/win/archive_double.h"

namespace qiv {
namespace {

using test::Double;
using test::ScopedLibraryDouble;

Text LocalAppData() {
    wchar_t path[MAX_PATH];
    EXPECT_EQ(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path), S_OK);
    return FromW(path);
}

TEST(InitArchiveWorkFolder, PreparesZivuzUnderLocalAppDataAndTellsTheLibrary_ViaSeam) {
    ScopedLibraryDouble library;
    const Text expected = LocalAppData() + u"\\ZIVUZ\\";
    // A 7z.dll planted there beforehand is removed.
    ::CreateDirectoryW(W(expected), nullptr);
    archive_detail::WriteFileBytes(expected + u"7z.dll", "planted");

    InitArchiveWorkFolder();
    EXPECT_EQ(ArchiveUnit().workFolder, expected);
    EXPECT_TRUE(archive_detail::IsExistingFolder(expected));
    EXPECT_FALSE(archive_detail::IsExistingFile(expected + u"7z.dll"));
    EXPECT_EQ(Double().workFolders, std::vector<Text>{expected});
}

TEST(InitArchiveWorkFolder, CreatesTheFolderWhenMissing_ViaSeam) {
    ScopedLibraryDouble library;
    const Text expected = LocalAppData() + u"\\ZIVUZ\\";
    ::DeleteFileW(W(expected + u"7z.dll"));
    ::RemoveDirectoryW(W(expected));
    ASSERT_FALSE(archive_detail::IsExistingFolder(expected));
    InitArchiveWorkFolder();
    EXPECT_TRUE(archive_detail::IsExistingFolder(expected));
}

TEST(InitArchiveWorkFolder, WithoutTheEntryPointTheFolderIsStillPrepared_ViaSeam) {
    ScopedLibraryDouble library;
    ArchiveUnit().library.Set7zipDllDirectory = nullptr;
    InitArchiveWorkFolder();
    EXPECT_EQ(ArchiveUnit().workFolder, LocalAppData() + u"\\ZIVUZ\\");
    EXPECT_TRUE(Double().workFolders.empty());
}

}  // namespace
}  // namespace qiv
