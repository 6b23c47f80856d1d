// The file utilities against real trees in the Wine prefix: folder chains,
// hard links and copies across drives (Z: is the Linux root), sizes above
// 4 GiB, UNC paths (a share mapped under the prefix's dosdevices\unc), tree
// deletion with read-only files, held files and Unix symbolic links, the
// listings, deletion at restart, the folder pickers and shell starts.
//
// Branches that Wine cannot produce (a first attempt that fails, an
// access-denied delete, a shell start without a process, no screen) are
// reached by replacing entries of FileSystemCalls() (..._ViaSeam); file
// ACLs are not verifiable under Wine, so the security writes of the
// take-over are captured there instead of read back.
#include "core/win/file_utils_win.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "tests/core/win/temp_tree.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/scoped_environment.h"
#include "tests/support/win/version_facts.h"

namespace qiv {
namespace {

struct ScopedFileSystemCalls : test::ScopedValue<FileSystemFunctions> {
    ScopedFileSystemCalls() : ScopedValue(FileSystemCalls()) {}
};

using test::Exists;
using test::FactsWithVersion;
using test::ReadAll;
using test::TempTree;

std::string Show(TextView t) { return ToUtf8(t); }

bool EndsWith(const Text& text, TextView suffix) {
    return text.size() >= suffix.size() && TextView(text).substr(text.size() - suffix.size()) == suffix;
}

BY_HANDLE_FILE_INFORMATION FileInfo(const Text& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    UniqueKernelHandle file(::CreateFileW(W(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file) ::GetFileInformationByHandle(file.Get(), &info);
    return info;
}

bool SameFile(const Text& a, const Text& b) {
    const auto x = FileInfo(a), y = FileInfo(b);
    return x.nFileIndexLow == y.nFileIndexLow && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && (x.nFileIndexLow | x.nFileIndexHigh) != 0;
}

// The same folder as Wine's Z: drive sees it (the Linux root).
Text OnDriveZ(const Text& windowsPath) {
    return u"Z:" + ReplaceAll(FromUtf8(test::UnixPathOf(windowsPath)), u"/", u"\\");
}

// The names in a folder ("." and ".." left out).
std::set<Text> Entries(const Text& folder) {
    std::set<Text> out;
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileW(W(folder + u"\\*"), &data));
    if (!find) return out;
    do {
        const Text name = FromW(data.cFileName);
        if (name != u"." && name != u"..") out.insert(name);
    } while (::FindNextFileW(find.Get(), &data));
    return out;
}

std::set<Text> AsSet(const TStringList& list) { return std::set<Text>(list.Lines().begin(), list.Lines().end()); }

int IndexOf(const TStringList& list, const Text& line) {
    const auto& lines = list.Lines();
    const auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

// A share \\<server>\<share> of Wine's UNC namespace (a link under the
// prefix's dosdevices\unc) onto a folder of the test, removed at the end.
class ScopedUncShare {
public:
    ScopedUncShare(const Text& folder, const std::string& server, const std::string& share) {
        const char* prefix = std::getenv("WINEPREFIX");
        if (prefix == nullptr) return;
        const std::string dir = std::string(prefix) + "/dosdevices/unc/" + server;
        link_ = dir + "/" + share;
        ok_ = test::RunUnix("mkdir -p " + test::ShellQuoted(dir) + " && ln -sfn " +
                            test::ShellQuoted(test::UnixPathOf(folder)) + " " + test::ShellQuoted(link_)) == 0;
        unc_ = u"\\\\" + FromUtf8(server) + u"\\" + FromUtf8(share);
    }
    ~ScopedUncShare() {
        if (!link_.empty()) test::RunUnix("rm -f " + test::ShellQuoted(link_));
    }
    ScopedUncShare(const ScopedUncShare&) = delete;
    ScopedUncShare& operator=(const ScopedUncShare&) = delete;
    bool Ok() const { return ok_; }
    const Text& Unc() const { return unc_; }

private:
    std::string link_;
    Text unc_;
    bool ok_ = false;
};

// ---- Folders -------------------------------------------------------------

TEST(CreateDirectoryLongWin, CreatesRealFoldersBeyondThePathLimit) {
    TempTree tree;
    Text deep = tree.Root();
    while (deep.size() < 300) deep += u"\\level-with-a-long-name";
    ASSERT_TRUE(ForceDirectoriesLong(deep));
    EXPECT_TRUE(IsExistingFolder(u"\\\\?\\" + deep));
    EXPECT_TRUE(CreateDirectoryLong(deep));  // exists: true as well
}

TEST(CreateDirectoryLongWin, RetriesThroughTheLongForm_ViaSeam) {
    TempTree tree;
    ScopedFileSystemCalls restore;
    std::vector<Text> asked;
    const auto real = SystemFileSystemCalls().CreateDirectoryW;
    // The plain form is refused, as a long path is without long-path
    // support; the "\\?\" form reaches the real call.
    FileSystemCalls().CreateDirectoryW = [&](LPCWSTR path, LPSECURITY_ATTRIBUTES sa) -> BOOL {
        asked.push_back(FromW(path));
        if (!HasLongPathPrefix(FromW(path))) {
            ::SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
        return real(path, sa);
    };
    const Text chain = tree.Path(u"one\\two\\three");
    ASSERT_TRUE(ForceDirectoriesLong(chain));
    EXPECT_TRUE(IsExistingFolder(chain));
    EXPECT_EQ(asked, (std::vector<Text>{tree.Path(u"one"), u"\\\\?\\" + tree.Path(u"one"), tree.Path(u"one\\two"),
                                        u"\\\\?\\" + tree.Path(u"one\\two"), chain, u"\\\\?\\" + chain}));

    // Both creations refused: true only because the folder is there.
    FileSystemCalls().CreateDirectoryW = [](LPCWSTR, LPSECURITY_ATTRIBUTES) -> BOOL {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    };
    EXPECT_TRUE(CreateDirectoryLong(chain));
    EXPECT_FALSE(CreateDirectoryLong(tree.Path(u"never")));
}

TEST(ForceDirectoriesLongWin, ChainsRootsAndBlockedLevels) {
    TempTree tree;
    EXPECT_TRUE(ForceDirectoriesLong(tree.Path(u"a\\b\\c\\")));
    EXPECT_TRUE(IsExistingFolder(tree.Path(u"a\\b\\c")));
    EXPECT_TRUE(ForceDirectoriesLong(u"C:\\"));
    // A file where a level should be: that level and the ones below fail.
    tree.File(u"blocker");
    EXPECT_FALSE(ForceDirectoriesLong(tree.Path(u"blocker\\x\\y")));
    EXPECT_FALSE(Exists(tree.Path(u"blocker\\x")));
    EXPECT_THROW(ForceDirectoriesLong(u""), EInOutErrorCode);
}

// ---- Short names, links, sizes, free space --------------------------------

TEST(ShortPathNameWin, ShortFormOfRealNamesAndTheLongPathForMissingOnes) {
    TempTree tree;
    const Text file = tree.File(u"a rather long file name.text");
    char16_t buffer[600];
    const uint32_t n = ShortPathName(file, buffer, 600);
    const Text shortForm(buffer, n);
    EXPECT_LT(shortForm.size(), file.size());
    EXPECT_EQ(shortForm.find(u' '), Text::npos) << Show(shortForm);
    wchar_t longForm[600];
    const DWORD m = ::GetLongPathNameW(W(shortForm), longForm, 600);
    EXPECT_EQ(FromW(longForm, m), file);
    EXPECT_EQ(ShortPathText(file), shortForm);

    // Nothing there: both calls fail and the long path is the answer.
    const Text missing = tree.Path(u"not there at all.txt");
    EXPECT_EQ(ShortPathName(missing, buffer, 600), missing.size());
    EXPECT_EQ(Text(buffer), missing);
    char16_t small[8] = u"unused";
    EXPECT_EQ(ShortPathName(missing, small, 8), missing.size() + 1);
    EXPECT_EQ(Text(small), u"unused");
}

TEST(ShortPathNameWin, RetriesThroughTheLongForm_ViaSeam) {
    TempTree tree;
    const Text file = tree.File(u"another long file name.text");
    ScopedFileSystemCalls restore;
    const auto real = SystemFileSystemCalls().GetShortPathNameW;
    FileSystemCalls().GetShortPathNameW = [&](LPCWSTR path, LPWSTR out, DWORD size) -> DWORD {
        if (!HasLongPathPrefix(FromW(path))) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        return real(path, out, size);
    };
    const Text shortForm = ShortPathText(file);
    ASSERT_TRUE(HasLongPathPrefix(shortForm)) << Show(shortForm);
    wchar_t longForm[600];
    // (Wine maps short names back only without the prefix.)
    const DWORD m = ::GetLongPathNameW(W(shortForm.substr(4)), longForm, 600);
    EXPECT_EQ(FromW(longForm, m), file);
}

TEST(CopyOrHardLinkFileWin, HardLinkOnOneDriveCopyAcrossDrives) {
    TempTree tree;
    const Text source = tree.File(u"source.txt", "source content");
    struct Case {
        const char* name;
        Text target;
        bool failIfExists;
        const char* existingContent;  // nullptr: no target beforehand
        bool result;
        DWORD error;
        bool linked;
        std::string contentAfter;
    };
    const Text zRoot = OnDriveZ(tree.Root());
    ASSERT_FALSE(zRoot.empty());
    const Case cases[] = {
        {"same drive, new", tree.Path(u"link1.txt"), true, nullptr, true, 0, true, "source content"},
        {"same drive, exists, fail", tree.Path(u"old1.txt"), true, "old", false, ERROR_ALREADY_EXISTS, false, "old"},
        {"same drive, exists, replace", tree.Path(u"old2.txt"), false, "old", true, 0, false, "source content"},
        {"other drive, new", zRoot + u"\\copy1.txt", true, nullptr, true, 0, false, "source content"},
        {"other drive, exists, fail", zRoot + u"\\old3.txt", true, "old", false, ERROR_FILE_EXISTS, false, "old"},
    };
    for (const auto& c : cases) {
        if (c.existingContent != nullptr) {
            UniqueKernelHandle f(::CreateFileW(W(c.target), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            DWORD written = 0;
            ::WriteFile(f.Get(), c.existingContent, static_cast<DWORD>(strlen(c.existingContent)), &written, nullptr);
        }
        ::SetLastError(0);
        const bool result = CopyOrHardLinkFile(source, c.target, c.failIfExists);
        const DWORD error = ::GetLastError();
        EXPECT_EQ(result, c.result) << c.name;
        if (!c.result) {
            EXPECT_EQ(error, c.error) << c.name;
        }
        EXPECT_EQ(ReadAll(c.target), c.contentAfter) << c.name;
        EXPECT_EQ(SameFile(source, c.target), c.linked) << c.name;
    }
    EXPECT_EQ(FileInfo(source).nNumberOfLinks, 2u);
}

TEST(ExistenceTestsWin, FilesFoldersAndFolderLinks) {
    TempTree tree, outside;
    const Text file = tree.File(u"f.txt");
    const Text folder = tree.Folder(u"d");
    outside.File(u"t.txt");
    ASSERT_TRUE(test::MakeUnixLink(outside.Root(), tree.Path(u"link")));
    struct Case {
        Text path;
        bool isFile;
        bool isFolder;
    };
    const Case cases[] = {
        {file, true, false},
        {folder, false, true},
        {folder + u"\\", false, true},
        {tree.Path(u"link"), false, true},
        {tree.Path(u"link\\t.txt"), true, false},
        {tree.Path(u"missing"), false, false},
        {u"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsExistingFile(c.path), c.isFile) << Show(c.path);
        EXPECT_EQ(IsExistingFolder(c.path), c.isFolder) << Show(c.path);
    }
}

TEST(GetFileSize64Win, SizesAbove4GiBMasksFoldersAndUncPaths) {
    TempTree tree;
    tree.File(u"five.txt", "12345");
    const Text big = tree.File(u"big.bin", "");
    {
        UniqueKernelHandle f(::CreateFileW(W(big), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        LARGE_INTEGER end;
        end.QuadPart = 5368709123LL;  // 5 GiB + 3, sparse on the Linux side
        ASSERT_TRUE(::SetFilePointerEx(f.Get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(f.Get()));
    }
    tree.Folder(u"sub");
    ScopedUncShare share(tree.Root(), "qivfu", "share");
    ASSERT_TRUE(share.Ok());
    struct Case {
        Text path;
        uint64_t size;
    };
    const Case cases[] = {
        {tree.Path(u"five.txt"), 5},
        {big, 5368709123ull},
        {u"\\\\?\\" + tree.Path(u"five.txt"), 5},
        {tree.Path(u"f*.txt"), 5},
        {tree.Path(u"sub"), 0},
        {tree.Path(u"missing.txt"), 0},
        // "\\?\\\server..." is refused; the "\\?\UNC\" retry finds it.
        {share.Unc() + u"\\five.txt", 5},
        {share.Unc() + u"\\big.bin", 5368709123ull},
        {share.Unc() + u"\\missing.txt", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFileSize64(c.path), c.size) << Show(c.path);
}

TEST(ReadWholeFileWin, EveryByteUnderItsSharingOrTheOpenError) {
    TempTree tree;
    std::string large(200 * 1024 + 7, '\0');  // more than one read
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const Text largeFile = tree.File(u"large.bin", large);
    const Text emptyFile = tree.File(u"empty.bin", "");
    const Text heldFile = tree.File(u"held.txt", "held\r\nlines");
    // A writer that lets others read and write keeps held.txt open.
    const UniqueKernelHandle writer(::CreateFileW(W(heldFile), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer.Valid());
    const Text missingFile = tree.Path(u"missing.txt");
    struct Case {
        const char* name;
        Text path;
        FileSharing sharing;
        std::string bytes;
        Text error;  // empty when the read succeeds
    };
    const Case cases[] = {
        {"large file", largeFile, FileSharing::ReadWrite, large, u""},
        {"large file, writes denied", largeFile, FileSharing::ReadOnly, large, u""},
        {"empty file", emptyFile, FileSharing::ReadOnly, "", u""},
        {"file held by a writer", heldFile, FileSharing::ReadWrite, "held\r\nlines", u""},
        {"file held by a writer, writes denied", heldFile, FileSharing::ReadOnly, "",
         u"Cannot open file \"" + heldFile + u"\""},
        {"missing file", missingFile, FileSharing::ReadWrite, "", u"Cannot open file \"" + missingFile + u"\""},
    };
    for (const Case& c : cases) {
        try {
            const std::string bytes = ReadWholeFile(c.path, c.sharing);
            EXPECT_TRUE(c.error.empty()) << c.name << ": read although it should fail";
            EXPECT_EQ(bytes.size(), c.bytes.size()) << c.name;
            EXPECT_TRUE(bytes == c.bytes) << c.name;
        } catch (const EFileStreamError& e) {
            EXPECT_EQ(e.Message(), c.error) << c.name;
        }
    }
}

TEST(DriveFreeSpaceWin, FreeBytesOfTheDrivePartOnly) {
    TempTree tree;
    ULARGE_INTEGER cAvailable{}, total{}, free{};
    ASSERT_TRUE(::GetDiskFreeSpaceExW(L"C:\\", &cAvailable, &total, &free));
    // A path that does not exist still names its drive.
    const uint64_t viaDeepPath = DriveFreeSpace(tree.Path(u"no\\such\\folder\\file.txt"));
    const uint64_t tolerance = 256ull << 20;
    EXPECT_GT(viaDeepPath, 0u);
    EXPECT_LT(viaDeepPath > cAvailable.QuadPart ? viaDeepPath - cAvailable.QuadPart
                                                : cAvailable.QuadPart - viaDeepPath,
              tolerance);
    ScopedUncShare share(tree.Root(), "qivfu", "space");
    ASSERT_TRUE(share.Ok());
    EXPECT_GT(DriveFreeSpace(share.Unc() + u"\\no\\such\\file"), 0u);
    EXPECT_EQ(DriveFreeSpace(u"relative\\file.txt"), 0u);
    // A drive letter that is not mapped.
    const DWORD drives = ::GetLogicalDrives();
    for (int letter = 25; letter >= 3; --letter) {
        if ((drives & (1u << letter)) == 0) {
            const Text path = Text(1, static_cast<char16_t>(u'A' + letter)) + u":\\x";
            EXPECT_EQ(DriveFreeSpace(path), 0u) << Show(path);
            break;
        }
    }
}

// ---- Tree deletion -------------------------------------------------------

// Every deletion call made, with its path and answer, passed on to the
// system; the security calls are recorded too (and answered by the system
// unless a test replaces them).
struct DeletionRecorder {
    struct Call {
        const char* what;
        Text path;
        bool ok;
    };
    std::vector<Call> calls;
    std::vector<Text> securityWrites;

    void Install() {
        FileSystemFunctions& f = FileSystemCalls();
        const FileSystemFunctions real = SystemFileSystemCalls();
        f.DeleteFileW = [this, real](LPCWSTR p) {
            const BOOL ok = real.DeleteFileW(p);
            const DWORD e = ::GetLastError();
            calls.push_back({"delete", FromW(p), ok != FALSE});
            ::SetLastError(e);
            return ok;
        };
        f.RemoveDirectoryW = [this, real](LPCWSTR p) {
            const BOOL ok = real.RemoveDirectoryW(p);
            const DWORD e = ::GetLastError();
            calls.push_back({"rmdir", FromW(p), ok != FALSE});
            ::SetLastError(e);
            return ok;
        };
        f.SetNamedSecurityInfoW = [this](LPWSTR name, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL,
                                         PACL) -> DWORD {
            securityWrites.push_back(FromW(name));
            return ERROR_SUCCESS;
        };
    }
    const Call* Find(const char* what, const Text& suffix) const {
        for (const auto& c : calls)
            if (std::string(c.what) == what && EndsWith(c.path, suffix)) return &c;
        return nullptr;
    }
    // Calls whose path lies inside `folder` (below it, not the folder itself).
    size_t CallsBelow(const Text& folder) const {
        size_t n = 0;
        for (const auto& c : calls)
            if (c.path.find(folder + u"\\") != Text::npos) ++n;
        return n;
    }
};

// A tree with nested folders, read-only, hidden and system files, a
// read-only folder, and a Unix symbolic link "link" to a folder outside it.
// The link's target holds files: Wine's RemoveDirectoryW on a link to an
// empty folder removes the target folder itself (a Wine fault), while on a
// link to a folder with content it fails with ERROR_DIR_NOT_EMPTY and
// leaves both alone.
struct LinkedTree {
    TempTree tree;
    TempTree outside;
    LinkedTree() {
        tree.File(u"top.txt", "top");
        tree.File(u"readonly.txt", "ro", FILE_ATTRIBUTE_READONLY);
        tree.File(u"hidden.sys", "hs", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        tree.Folder(u"nested");
        tree.Folder(u"nested\\deeper");
        tree.File(u"nested\\deeper\\inner.txt", "inner", FILE_ATTRIBUTE_READONLY);
        tree.File(u"nested\\n.txt", "n");
        tree.Folder(u"rodir");
        tree.File(u"rodir\\r.txt", "r");
        ::SetFileAttributesW(W(tree.Path(u"rodir")), FILE_ATTRIBUTE_READONLY);
        outside.File(u"keep.txt", "keep me");
        outside.Folder(u"sub");
        outside.File(u"sub\\keep2.txt", "keep me too", FILE_ATTRIBUTE_READONLY);
        EXPECT_TRUE(test::MakeUnixLink(outside.Root(), tree.Path(u"link")));
    }
    void ExpectOutsideUntouched() const {
        EXPECT_EQ(ReadAll(outside.Path(u"keep.txt")), "keep me");
        EXPECT_EQ(ReadAll(outside.Path(u"sub\\keep2.txt")), "keep me too");
        EXPECT_EQ(Entries(outside.Root()), (std::set<Text>{u"keep.txt", u"sub"}));
        EXPECT_EQ(::GetFileAttributesW(W(outside.Path(u"sub\\keep2.txt"))) & FILE_ATTRIBUTE_READONLY,
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
};

TEST(DeleteTreeWin, ContentsOnlyEmptiesTheTreeAndRemovesLinksAsLinks) {
    LinkedTree fixture;
    ScopedFileSystemCalls restore;
    DeletionRecorder recorder;
    recorder.Install();

    DeleteTree(fixture.tree.Root(), true);

    EXPECT_TRUE(IsExistingFolder(fixture.tree.Root()));
    // The link itself was asked to go, once, and nothing inside it was touched.
    const Text linkPath = u"\\\\?\\" + fixture.tree.Path(u"link");
    const auto* linkRemoval = recorder.Find("rmdir", u"\\link");
    ASSERT_NE(linkRemoval, nullptr);
    EXPECT_EQ(linkRemoval->path, linkPath);
    EXPECT_EQ(recorder.CallsBelow(linkPath), 0u);
    fixture.ExpectOutsideUntouched();
    // Everything else is gone; the link stays exactly when its removal
    // failed (under Wine: ERROR_DIR_NOT_EMPTY, see LinkedTree).
    const std::set<Text> left = Entries(fixture.tree.Root());
    EXPECT_EQ(left, linkRemoval->ok ? std::set<Text>{} : std::set<Text>{u"link"});
    // Plain deletion sufficed everywhere: nothing was taken over.
    EXPECT_TRUE(recorder.securityWrites.empty());
}

TEST(DeleteTreeWin, NotContentsOnlyDeletesOnlyTheFolderOwnFiles) {
    LinkedTree fixture;
    DeleteTree(fixture.tree.Root() + u"\\", false);
    EXPECT_EQ(Entries(fixture.tree.Root()), (std::set<Text>{u"nested", u"rodir", u"link"}));
    EXPECT_EQ(ReadAll(fixture.tree.Path(u"nested\\deeper\\inner.txt")), "inner");
    EXPECT_EQ(ReadAll(fixture.tree.Path(u"rodir\\r.txt")), "r");
    fixture.ExpectOutsideUntouched();
}

TEST(DeleteTreeWin, FolderThatIsALinkIsNeverEntered) {
    for (bool contentsOnly : {true, false}) {
        TempTree tree, outside;
        outside.File(u"keep.txt", "keep me");
        outside.File(u"more.txt", "more");
        ASSERT_TRUE(test::MakeUnixLink(outside.Root(), tree.Path(u"link")));
        DeleteTree(tree.Path(u"link"), contentsOnly);
        EXPECT_EQ(ReadAll(outside.Path(u"keep.txt")), "keep me") << contentsOnly;
        EXPECT_EQ(ReadAll(outside.Path(u"more.txt")), "more") << contentsOnly;
    }
}

TEST(DeleteTreeWin, AFolderCannotBeSwappedForALinkAfterItsListing_ViaSeam) {
    // The tree's folder "victim" is a plain folder when the deletion lists
    // it. Then, in each case, the test tries to put a Unix link to a folder
    // outside in its place:
    // - before the deletion looks at it: the test swaps it when the
    //   deletion opens it. Wine's handle follows such a link, so the seam
    //   answers for that handle what Windows answers for a junction opened
    //   without following it;
    // - right after that look, before it is emptied: the test tries to
    //   rename it away, to put the link where it was.
    // Either way nothing outside is touched.
    enum class Attack { SwapBeforeTheLook, RenameAfterTheLook };
    const struct {
        const char* name;
        Attack attack;
    } cases[] = {
        {"swapped before the look", Attack::SwapBeforeTheLook},
        {"renamed after the look", Attack::RenameAfterTheLook},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree, outside;
        outside.File(u"keep.txt", "keep me");
        tree.File(u"top.txt");
        tree.Folder(u"victim");
        tree.File(u"victim\\v.txt");
        const Text victim = tree.Path(u"victim");
        const std::string victimUnix = tree.UnixRoot() + "/victim";
        const std::string plantLink =
            "ln -s " + test::ShellQuoted(outside.UnixRoot()) + " " + test::ShellQuoted(victimUnix);

        ScopedFileSystemCalls restore;
        const FileSystemFunctions real = SystemFileSystemCalls();
        HANDLE victimHandle = INVALID_HANDLE_VALUE;
        bool attacked = false;
        bool renamed = false;
        FileSystemFunctions& f = FileSystemCalls();
        f.CreateFileW = [&](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                            DWORD flags, HANDLE templateFile) {
            const bool isVictim = !attacked && EndsWith(FromW(path), u"\\victim");
            if (isVictim && c.attack == Attack::SwapBeforeTheLook) {
                attacked = true;
                EXPECT_EQ(test::RunUnix("rm -rf " + test::ShellQuoted(victimUnix) + " && " + plantLink), 0);
            }
            const HANDLE h = real.CreateFileW(path, access, share, security, disposition, flags, templateFile);
            if (isVictim) victimHandle = h;
            return h;
        };
        f.GetFileInformationByHandleEx = [&](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
            const BOOL ok = real.GetFileInformationByHandleEx(file, kind, info, size);
            if (!ok || file != victimHandle || kind != FileAttributeTagInfo) return ok;
            if (c.attack == Attack::SwapBeforeTheLook) {
                auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(info);
                tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
                tag->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
            } else if (!attacked) {
                attacked = true;
                renamed = ::MoveFileW(W(victim), W(victim + u".moved")) != FALSE;
                if (renamed) EXPECT_EQ(test::RunUnix(plantLink), 0);
            }
            return ok;
        };

        DeleteTree(tree.Root(), true);

        EXPECT_TRUE(attacked);
        EXPECT_FALSE(renamed) << "a folder about to be emptied cannot be renamed";
        EXPECT_EQ(ReadAll(outside.Path(u"keep.txt")), "keep me");
        EXPECT_FALSE(Exists(tree.Path(u"top.txt")));
    }
}

TEST(DeleteTreeWin, HeldFilesStayWithTheirFoldersAndTheRestGoes) {
    struct Case {
        const char* name;
        DWORD share;
        bool goneWhileHeld;  // nobody's DeleteTree call removed it yet
        bool goneAfterClose;
    };
    // Without delete sharing the file cannot be deleted, nor opened for
    // deletion on close (ERROR_SHARING_VIOLATION both times): it stays, and
    // with it its folder. With delete sharing the deletion is accepted and
    // completes when the holder closes the file.
    const Case cases[] = {
        {"no sharing", 0, false, false},
        {"delete sharing", FILE_SHARE_DELETE | FILE_SHARE_READ, false, true},
    };
    for (const auto& c : cases) {
        TempTree tree;
        tree.File(u"a.txt");
        tree.Folder(u"sub");
        const Text held = tree.File(u"sub\\held.txt", "held");
        tree.File(u"sub\\b.txt");
        tree.Folder(u"other");
        tree.File(u"other\\c.txt");
        {
            UniqueKernelHandle holder(::CreateFileW(W(held), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder.Valid()) << c.name;
            ::SetLastError(0);
            DeleteTree(tree.Root(), true);
            EXPECT_EQ(Exists(held), !c.goneWhileHeld) << c.name;
            EXPECT_TRUE(IsExistingFolder(tree.Path(u"sub"))) << c.name;
            EXPECT_FALSE(Exists(tree.Path(u"sub\\b.txt"))) << c.name;
            EXPECT_FALSE(Exists(tree.Path(u"a.txt"))) << c.name;
            EXPECT_FALSE(Exists(tree.Path(u"other"))) << c.name;
        }
        EXPECT_EQ(!Exists(held), c.goneAfterClose) << c.name;
        // Once nothing holds it, the next call empties the folder.
        DeleteTree(tree.Root(), true);
        EXPECT_TRUE(IsExistingFolder(tree.Root())) << c.name;
        EXPECT_TRUE(Entries(tree.Root()).empty()) << c.name;
    }
}

TEST(DeleteTreeWin, HeldFileAmongTheFolderOwnFiles) {
    TempTree tree;
    const Text held = tree.File(u"held.txt", "held");
    tree.File(u"free.txt");
    tree.Folder(u"sub");
    UniqueKernelHandle holder(::CreateFileW(W(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.Valid());
    DeleteTree(tree.Root(), false);
    EXPECT_EQ(Entries(tree.Root()), (std::set<Text>{u"held.txt", u"sub"}));
}

TEST(DeleteTreeWin, EmptyFolderArgumentDoesNothing) {
    TempTree tree;
    tree.File(u"stay.txt");
    wchar_t saved[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    ::SetCurrentDirectoryW(W(tree.Root()));
    EXPECT_NO_THROW(DeleteTree(u"", true));
    EXPECT_NO_THROW(DeleteTree(u"", false));
    ::SetCurrentDirectoryW(saved);
    EXPECT_TRUE(Exists(tree.Path(u"stay.txt")));
}

// ---- Taking over files that refuse deletion ------------------------------

std::vector<BYTE> TokenUserSid() {
    UniqueKernelHandle token;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put());
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    ::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size);
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

Text SidText(const std::vector<BYTE>& sid) {
    LPWSTR text = nullptr;
    ::ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text);
    UniqueLocalMemory owner(text);
    return FromW(text);
}

std::vector<BYTE> SidBytes(PSID sid) {
    if (sid == nullptr) return {};
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

struct AceRecord {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    std::vector<BYTE> sid;
};

// What one SetNamedSecurityInfoW call would have written.
struct SecurityWrite {
    Text path;
    SECURITY_INFORMATION info;
    std::vector<BYTE> owner;
    std::vector<AceRecord> aces;
};

std::vector<AceRecord> AcesOf(PACL acl) {
    std::vector<AceRecord> out;
    if (acl == nullptr) return out;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* raw = nullptr;
        if (!::GetAce(acl, i, &raw)) continue;
        const auto* header = static_cast<ACE_HEADER*>(raw);
        // Allowed and denied entries share one layout.
        const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        out.push_back({header->AceType, header->AceFlags, ace->Mask, SidBytes(const_cast<DWORD*>(&ace->SidStart))});
    }
    return out;
}

// The security of every object as this fake reads it: owned by the
// Administrators group, the test's user denied everything, Administrators
// allowed everything. Writes are captured, not made.
struct SecurityFake {
    std::vector<SecurityWrite> writes;
    Text sddl;

    explicit SecurityFake(const std::vector<BYTE>& user)
        : sddl(u"O:BAD:(D;;FA;;;" + SidText(user) + u")(A;;FA;;;BA)") {}

    void Install() {
        FileSystemFunctions& f = FileSystemCalls();
        f.GetNamedSecurityInfoW = [this](LPCWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID* owner, PSID*,
                                         PACL* dacl, PACL*, PSECURITY_DESCRIPTOR* descriptor) -> DWORD {
            PSECURITY_DESCRIPTOR sd = nullptr;
            if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl), SDDL_REVISION_1, &sd, nullptr))
                return ::GetLastError();
            BOOL defaulted = FALSE, present = FALSE;
            ::GetSecurityDescriptorOwner(sd, owner, &defaulted);
            ::GetSecurityDescriptorDacl(sd, &present, dacl, &defaulted);
            *descriptor = sd;
            return ERROR_SUCCESS;
        };
        f.SetNamedSecurityInfoW = [this](LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner,
                                         PSID, PACL dacl, PACL) -> DWORD {
            EXPECT_EQ(type, SE_FILE_OBJECT);
            writes.push_back({FromW(name), info, SidBytes(owner), AcesOf(dacl)});
            return ERROR_SUCCESS;
        };
    }
    std::vector<const SecurityWrite*> For(TextView suffix) const {
        std::vector<const SecurityWrite*> out;
        for (const auto& w : writes)
            if (EndsWith(w.path, suffix)) out.push_back(&w);
        return out;
    }
};

// The take-over of `path` as captured: first the owner (the token's user),
// then the access list: the user allowed everything with `aceFlags`, no
// denial of the user left, the Administrators entry kept.
void ExpectTakenOver(const SecurityFake& fake, TextView suffix, const std::vector<BYTE>& user, BYTE aceFlags) {
    const auto writes = fake.For(suffix);
    ASSERT_EQ(writes.size(), 2u) << Show(suffix);
    EXPECT_EQ(writes[0]->info, static_cast<SECURITY_INFORMATION>(OWNER_SECURITY_INFORMATION));
    EXPECT_EQ(writes[0]->owner, user);
    EXPECT_EQ(writes[1]->info, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
    bool userAllowed = false, adminsKept = false;
    for (const auto& ace : writes[1]->aces) {
        if (ace.sid == user) {
            EXPECT_EQ(ace.type, ACCESS_ALLOWED_ACE_TYPE) << "no denial of the user may stay";
            EXPECT_EQ(ace.mask, static_cast<ACCESS_MASK>(GENERIC_ALL));
            EXPECT_EQ(ace.flags, aceFlags);
            userAllowed = true;
        } else {
            adminsKept = adminsKept || (ace.type == ACCESS_ALLOWED_ACE_TYPE && ace.mask == FILE_ALL_ACCESS);
        }
    }
    EXPECT_TRUE(userAllowed);
    EXPECT_TRUE(adminsKept);
}

TEST(DeleteTreeWin, AccessDeniedFilesAndFoldersAreTakenOverByTheTokenUser_ViaSeam) {
    TempTree tree;
    tree.File(u"secret.txt");
    tree.File(u"plain.txt");
    tree.Folder(u"lockedDir");
    tree.File(u"lockedDir\\inner.txt");
    const std::vector<BYTE> user = TokenUserSid();
    ASSERT_FALSE(user.empty());
    // The environment names another account: it must not be the one used.
    test::ScopedEnvironment otherName(L"USERNAME", u"Administrator");

    ScopedFileSystemCalls restore;
    SecurityFake security(user);
    security.Install();
    const FileSystemFunctions real = SystemFileSystemCalls();
    int secretDenials = 0, folderDenials = 0;
    FileSystemCalls().DeleteFileW = [&](LPCWSTR p) -> BOOL {
        if (EndsWith(FromW(p), u"\\secret.txt") && secretDenials++ == 0) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return real.DeleteFileW(p);
    };
    FileSystemCalls().RemoveDirectoryW = [&](LPCWSTR p) -> BOOL {
        if (EndsWith(FromW(p), u"\\lockedDir") && folderDenials++ == 0) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return real.RemoveDirectoryW(p);
    };

    DeleteTree(tree.Root(), true);

    EXPECT_TRUE(IsExistingFolder(tree.Root()));
    EXPECT_TRUE(Entries(tree.Root()).empty());
    ExpectTakenOver(security, u"\\secret.txt", user, 0);
    ExpectTakenOver(security, u"\\lockedDir", user, CONTAINER_INHERIT_ACE);
    // What could be deleted plainly was not taken over.
    EXPECT_TRUE(security.For(u"\\plain.txt").empty());
    EXPECT_TRUE(security.For(u"\\inner.txt").empty());
    EXPECT_EQ(security.writes.size(), 4u);
}

TEST(DeleteTreeWin, HardLinksAndFolderLinksAreNeverTakenOver_ViaSeam) {
    TempTree tree, outside;
    const Text other = outside.File(u"other-name.txt", "shared content");
    ASSERT_TRUE(::CreateHardLinkW(W(tree.Path(u"linked.txt")), W(other), nullptr));
    outside.Folder(u"target");
    outside.File(u"target\\t.txt", "target file");
    ASSERT_TRUE(test::MakeUnixLink(outside.Path(u"target"), tree.Path(u"dirlink")));

    ScopedFileSystemCalls restore;
    SecurityFake security(TokenUserSid());
    security.Install();
    const FileSystemFunctions real = SystemFileSystemCalls();
    FileSystemCalls().DeleteFileW = [&](LPCWSTR p) -> BOOL {
        if (EndsWith(FromW(p), u"\\linked.txt")) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return real.DeleteFileW(p);
    };
    FileSystemCalls().RemoveDirectoryW = [&](LPCWSTR p) -> BOOL {
        if (EndsWith(FromW(p), u"\\dirlink")) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return real.RemoveDirectoryW(p);
    };

    DeleteTree(tree.Root(), true);

    EXPECT_TRUE(security.writes.empty());
    // The denied name goes through the delete-on-close open; the file's
    // other name keeps its content.
    EXPECT_FALSE(Exists(tree.Path(u"linked.txt")));
    EXPECT_EQ(ReadAll(other), "shared content");
    EXPECT_EQ(FileInfo(other).nNumberOfLinks, 1u);
    EXPECT_EQ(ReadAll(outside.Path(u"target\\t.txt")), "target file");
    EXPECT_EQ(Entries(tree.Root()), (std::set<Text>{u"dirlink"}));
}

TEST(TakeOwnershipWin, RealSecurityCallsAndTheirFailures) {
    TempTree tree;
    const Text file = tree.File(u"mine.txt", "mine");
    EXPECT_TRUE(TakeOwnership(file));
    EXPECT_TRUE(TakeOwnership(tree.Root()));
    // The file is still the test's to read and delete.
    EXPECT_EQ(ReadAll(file), "mine");
    EXPECT_TRUE(::DeleteFileW(W(file)));

    ::SetLastError(0);
    EXPECT_FALSE(TakeOwnership(tree.Path(u"missing.txt")));
    EXPECT_NE(::GetLastError(), 0u);
}

TEST(TakeOwnershipWin, WriteFailureAnswersFalseWithItsCode_ViaSeam) {
    TempTree tree;
    const Text file = tree.File(u"f.txt");
    ScopedFileSystemCalls restore;
    SecurityFake security(TokenUserSid());
    security.Install();
    FileSystemCalls().SetNamedSecurityInfoW = [](LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL,
                                                 PACL) -> DWORD { return ERROR_PRIVILEGE_NOT_HELD; };
    ::SetLastError(0);
    EXPECT_FALSE(TakeOwnership(file));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
}

// ---- Deletion at restart ---------------------------------------------------

const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";

// The raw REG_MULTI_SZ of the pending renames: pairs of source and target,
// where an empty target (an empty item inside the list) deletes the source.
std::vector<wchar_t> PendingRenamesRaw(bool& present) {
    UniqueRegKey key;
    present = false;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) return {};
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::vector<wchar_t> data(size / sizeof(wchar_t), L'\0');
    ::RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size);
    present = true;
    return data;
}

std::vector<Text> Items(const std::vector<wchar_t>& raw) {
    std::vector<Text> out;
    Text item;
    // Every item ends with a zero; one more zero ends the list.
    const size_t end = !raw.empty() && raw.back() == L'\0' ? raw.size() - 1 : raw.size();
    for (wchar_t c : std::vector<wchar_t>(raw.begin(), raw.begin() + end)) {
        if (c == L'\0') {
            out.push_back(item);
            item.clear();
        } else {
            item.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Puts the pending renames back as they were before the test.
class ScopedPendingRenames {
public:
    ScopedPendingRenames() : saved_(PendingRenamesRaw(present_)) {}
    ~ScopedPendingRenames() {
        UniqueRegKey key;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, key.Put()) != ERROR_SUCCESS) return;
        if (!present_) {
            ::RegDeleteValueW(key.Get(), L"PendingFileRenameOperations");
            return;
        }
        ::RegSetValueExW(key.Get(), L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                         reinterpret_cast<const BYTE*>(saved_.data()),
                         static_cast<DWORD>(saved_.size() * sizeof(wchar_t)));
    }
    ScopedPendingRenames(const ScopedPendingRenames&) = delete;
    ScopedPendingRenames& operator=(const ScopedPendingRenames&) = delete;

private:
    bool present_ = false;
    std::vector<wchar_t> saved_;
};

TEST(DeleteOnRebootWin, SchedulesTheFileForDeletion) {
    TempTree tree;
    ScopedPendingRenames restore;
    const Text file = tree.File(u"at-restart.txt");
    DeleteOnReboot(file);
    bool present = false;
    const std::vector<Text> pending = Items(PendingRenamesRaw(present));
    const auto it = std::find(pending.begin(), pending.end(), u"\\??\\" + file);
    ASSERT_NE(it, pending.end());
    ASSERT_NE(it + 1, pending.end());
    EXPECT_EQ(*(it + 1), u"");  // no new name: deleted
    EXPECT_TRUE(Exists(file));  // nothing happens before the restart
}

// ---- Listings ----------------------------------------------------------------

struct ListingTree {
    TempTree tree;
    ListingTree() {
        tree.File(u"a.txt");
        tree.File(u"b.log");
        tree.File(u"h.txt", "h", FILE_ATTRIBUTE_HIDDEN);
        tree.Folder(u"sub1");
        tree.File(u"sub1\\c.txt");
        tree.Folder(u"sub1\\deep");
        tree.File(u"sub1\\deep\\d.txt");
        tree.Folder(u"sub1\\hid2", FILE_ATTRIBUTE_HIDDEN);
        tree.File(u"sub1\\hid2\\g.txt");
        tree.Folder(u"sub2");
        tree.File(u"sub2\\e.txt");
        tree.Folder(u"hid", FILE_ATTRIBUTE_HIDDEN);
        tree.File(u"hid\\f.txt");
        tree.Folder(u"sys", FILE_ATTRIBUTE_SYSTEM);
        tree.File(u"sys\\s.txt");
    }
    Text P(TextView relative) const { return tree.Path(relative); }
};

TEST(ListFoldersWin, VisibleFoldersDeeperOnesFirst) {
    ListingTree t;
    EXPECT_EQ(AsSet(ListFolders(t.tree.Root(), false)), (std::set<Text>{t.P(u"sub1"), t.P(u"sub2")}));
    const TStringList all = ListFolders(t.tree.Root() + u"\\", true);
    EXPECT_EQ(AsSet(all), (std::set<Text>{t.P(u"sub1"), t.P(u"sub1\\deep"), t.P(u"sub2")}));
    EXPECT_LT(IndexOf(all, t.P(u"sub1\\deep")), IndexOf(all, t.P(u"sub1")));
    EXPECT_TRUE(ListFolders(t.P(u"missing"), true).Empty());
}

TEST(ListFilesWin, SubfolderFilesFirstHiddenFoldersSkipped) {
    ListingTree t;
    EXPECT_EQ(AsSet(ListFiles(t.P(u"*.txt"), false)), (std::set<Text>{t.P(u"a.txt"), t.P(u"h.txt")}));
    const TStringList all = ListFiles(t.P(u"*.txt"), true);
    EXPECT_EQ(AsSet(all), (std::set<Text>{t.P(u"a.txt"), t.P(u"h.txt"), t.P(u"sub1\\c.txt"),
                                          t.P(u"sub1\\deep\\d.txt"), t.P(u"sub2\\e.txt")}));
    EXPECT_LT(IndexOf(all, t.P(u"sub1\\deep\\d.txt")), IndexOf(all, t.P(u"sub1\\c.txt")));
    for (const Text& own : {t.P(u"a.txt"), t.P(u"h.txt")}) {
        EXPECT_GT(IndexOf(all, own), IndexOf(all, t.P(u"sub1\\c.txt")));
        EXPECT_GT(IndexOf(all, own), IndexOf(all, t.P(u"sub2\\e.txt")));
    }
    EXPECT_TRUE(ListFiles(t.P(u"missing\\*.txt"), true).Empty());
}

TEST(ListFilesWWin, FirstLevelTakesHiddenFoldersAndLongPaths) {
    ListingTree t;
    const std::set<Text> expected = {t.P(u"a.txt"),       t.P(u"h.txt"),           t.P(u"sub1\\c.txt"),
                                     t.P(u"sub1\\deep\\d.txt"), t.P(u"sub2\\e.txt"), t.P(u"hid\\f.txt"),
                                     t.P(u"sys\\s.txt")};
    const TStringList all = ListFilesW(t.P(u"*.txt"), true);
    // sub1\hid2 is a level deeper, where ListFiles skips hidden folders.
    EXPECT_EQ(AsSet(all), expected);
    EXPECT_LT(IndexOf(all, t.P(u"hid\\f.txt")), IndexOf(all, t.P(u"a.txt")));

    std::set<Text> prefixed;
    for (const Text& p : expected) prefixed.insert(u"\\\\?\\" + p);
    EXPECT_EQ(AsSet(ListFilesW(u"\\\\?\\" + t.P(u"*.txt"), true)), prefixed);
    EXPECT_EQ(AsSet(ListFilesW(t.P(u"*.log"), false)), (std::set<Text>{t.P(u"b.log")}));
    EXPECT_TRUE(ListFilesW(t.P(u"missing\\*.txt"), true).Empty());
}

// ---- Folder picker -------------------------------------------------------------

// The first top-level window activated on the picker thread, seen by a
// CBT hook of that thread itself, so that the test thread never has to
// enumerate another thread's windows while they are being made.
std::atomic<HWND> g_pickerDialog{nullptr};

LRESULT CALLBACK PickerHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND w = reinterpret_cast<HWND>(wParam);
        HWND expected = nullptr;
        if (::GetAncestor(w, GA_ROOT) == w) g_pickerDialog.compare_exchange_strong(expected, w);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Runs BrowseForFolder on its own thread and lets `drive` act on the
// dialog window once it is shown.
template <class Drive>
bool Browse(const Text& title, const Text& initial, Text& path, Drive drive) {
    g_pickerDialog = nullptr;
    bool chosen = false;
    path = u"stale";
    std::thread picker([&] {
        HHOOK hook = ::SetWindowsHookExW(WH_CBT, PickerHook, nullptr, ::GetCurrentThreadId());
        chosen = BrowseForFolder(title, initial, path, nullptr);
        if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    });
    HWND dialog = nullptr;
    for (int i = 0; i < 600 && dialog == nullptr; ++i) {
        ::Sleep(50);
        dialog = g_pickerDialog.load();
    }
    EXPECT_NE(dialog, nullptr) << "no dialog";
    if (dialog != nullptr) {
        ::Sleep(500);
        drive(dialog);
    }
    picker.join();
    return chosen;
}

TEST(BrowseForFolderWin, FileDialogInFolderMode) {
    TempTree tree;
    const Text chosenFolder = tree.Folder(u"picked");
    ScopedFacts facts(FactsWithVersion(10, 0));
    Text path;
    EXPECT_FALSE(Browse(u"QIV pick", tree.Root(), path, [](HWND w) { ::PostMessageW(w, WM_COMMAND, IDCANCEL, 0); }));
    EXPECT_EQ(path, u"");
    const bool chosen = Browse(u"QIV pick", tree.Root(), path, [&](HWND w) {
        // The file-name field takes the folder; then the dialog's OK button.
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(::GetDlgItem(w, 1152), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(chosenFolder)),
                              SMTO_ABORTIFHUNG, 10000, &ignored);
        ::PostMessageW(::GetDlgItem(w, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, chosenFolder);
}

TEST(BrowseForFolderWin, ShellBrowserBeforeVersionSix) {
    TempTree tree;
    ScopedFacts facts(FactsWithVersion(5, 1));
    Text path;
    EXPECT_FALSE(Browse(u"QIV old pick", tree.Root(), path, [](HWND w) { ::PostMessageW(w, WM_COMMAND, IDCANCEL, 0); }));
    EXPECT_EQ(path, u"");
    // The tree is rooted at the initial folder, which is selected at first.
    EXPECT_TRUE(Browse(u"QIV old pick", tree.Root(), path, [](HWND w) { ::PostMessageW(w, WM_COMMAND, IDOK, 0); }));
    EXPECT_EQ(path, tree.Root());
}

TEST(ScreenDpiWin, ScreenAndNoScreen_ViaSeam) {
    const int dpi = ScreenDpi();
    EXPECT_GT(dpi, 0);
    {
        ScopedFileSystemCalls restore;
        FileSystemCalls().GetDC = [](HWND) -> HDC { return nullptr; };
        EXPECT_EQ(ScreenDpi(), -1);  // without a screen device context
    }
    EXPECT_EQ(ScreenDpi(), dpi);
}

}  // namespace
}  // namespace qiv
