// The journals' file helpers against the prefix's real files and registry:
// files in use moved aside or left for deletion at restart (the pending
// renames of the session manager), the numbering of the restart move
// files, the RunOnce registration, and the installation test over the
// Ident.Cache key, the journals and the archive library.
#include "engines/native_journal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/case_map.h"
#include "core/variable_access.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "system/registry.h"
#include "tests/support/scoped_value.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

using test::ScopedVariable;
using Items = std::vector<Text>;

std::string Show(TextView t) { return ToUtf8(t); }

constexpr wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

// The entries of the pending renames: source, target, source, target ...
Items PendingRenames() {
    // The first call passes no buffer and only learns the size in bytes. A missing value ends here
    // with an empty list, which the callers treat like a list without a match.
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
        return {};
    // The two extra characters are zeroed and leave room beyond the reported size. The second call
    // overwrites size with the bytes it copied, so the count below covers the data and not the
    // spare room.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ, nullptr,
                     buffer.data(), &size) != ERROR_SUCCESS)
        return {};
    Items entries;
    const size_t count = size / sizeof(wchar_t);
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        if (buffer[i] != L'\0') continue;
        entries.push_back(FromW(buffer.data() + start, i - start));
        start = i + 1;
    }
    // The value ends with an empty string after the last target.
    while (entries.size() % 2 != 0 && entries.back().empty()) entries.pop_back();
    return entries;
}

// The target scheduled for `source` (a path without "\??\"); false when
// none is.
bool ScheduledTarget(const Text& source, Text& target) {
    // The first matching source wins. When there is no match, target keeps what the caller put in
    // it, so true with an empty target (a deletion) can be told from nothing scheduled.
    const Items entries = PendingRenames();
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (TextEqual(entries[i], u"\\??\\" + source, true)) {
            target = entries[i + 1];
            return true;
        }
    }
    return false;
}

// Removes the pending renames whose source lies in `folder`.
void ForgetPendingRenames(const Text& folder) {
    const Items entries = PendingRenames();
    std::wstring kept;
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (UpperCase(entries[i]).find(UpperCase(folder)) != Text::npos) continue;
        // Source and target are copied as a pair, each with its own NUL. An empty target thus
        // survives as a single NUL; leaving it out would shift the later pairs and turn sources
        // into targets.
        for (size_t k = i; k < i + 2; ++k) {
            kept.append(W(entries[k]));
            kept.push_back(L'\0');
        }
    }
    // This NUL closes the multi-string. When no pair is kept it is the whole value, since the
    // value is rewritten here and not deleted.
    kept.push_back(L'\0');
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, key.Put()) != ERROR_SUCCESS) return;
    RegSetValueExW(key.Get(), kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                   static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
}


class NativeJournalWin : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the tick count keep the folder apart from those of other runs.
        // CreateDirectoryW fails on an existing folder, so a clash stops the test at the
        // assertion.
        folder_ = test::TempFolder() + u"qiv-journal-win-" + IntToText(GetCurrentProcessId()) + u"-" +
                  IntToText(static_cast<int64_t>(GetTickCount())) + u"\\";
        ASSERT_TRUE(CreateDirectoryW(W(folder_), nullptr));
    }
    void TearDown() override {
        // The pending renames are machine-wide and outlive the process, so entries for this folder
        // would otherwise wait there until the next restart.
        ForgetPendingRenames(folder_);
        test::DeleteTree(folder_);
    }
    Text folder_;
    // Tests assign their own functions to the table that NativeJournalSystem() returns, and this
    // member guards it for the life of the fixture. Those functions capture locals or the fixture
    // itself, so they must not be called after the test.
    test::ScopedValue<NativeJournalFunctions> system_{NativeJournalSystem()};
};

TEST_F(NativeJournalWin, UnusedFileIsDeletedAndMissingFileIsNoMatter) {
    const Text path = folder_ + u"free.txt";
    test::WriteAll(path, "x");
    // DeleteFileW refuses a read-only file, so the helper has to deal with the attribute before
    // the deletion can work.
    ASSERT_TRUE(SetFileAttributesW(W(path), FILE_ATTRIBUTE_READONLY));
    // Starting from true shows that the helper itself writes false, rather than leaving the flag
    // alone.
    bool moved = true;
    SavedPermissionsPtr permissions;
    // The result tells whether the file still stands at its path. It is false after a deletion,
    // for a file that was not there and, in a later test, after a move aside; moved tells that
    // last case apart.
    EXPECT_FALSE(DeleteOrMoveAside(path, true, moved, permissions));
    EXPECT_FALSE(moved);
    EXPECT_EQ(GetFileAttributesW(W(path)), INVALID_FILE_ATTRIBUTES) << "a read-only file is deleted too";
    EXPECT_FALSE(DeleteOrMoveAside(path, true, moved, permissions));
    EXPECT_FALSE(moved);
}

// A file held open without sharing can be neither deleted nor moved: it
// stays in place (the caller then leaves it for deletion at restart).
TEST_F(NativeJournalWin, FileHeldWithoutSharingStaysInPlace) {
    const Text path = folder_ + u"held.txt";
    test::WriteAll(path, "x");
    // Share mode 0 is what blocks both deletion and renaming. The handle closes when the test body
    // ends, before TearDown deletes the folder.
    UniqueKernelHandle holder(
        CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.Valid());
    for (const bool moveIfLocked : {false, true}) {
        bool moved = true;
        SavedPermissionsPtr permissions;
        EXPECT_TRUE(DeleteOrMoveAside(path, moveIfLocked, moved, permissions)) << moveIfLocked;
        EXPECT_FALSE(moved);
    }
    EXPECT_NE(GetFileAttributesW(W(path)), INVALID_FILE_ATTRIBUTES);
    // A failed move must not leave a numbered file behind either.
    EXPECT_EQ(GetFileAttributesW(W(path + u".0")), INVALID_FILE_ATTRIBUTES);
}

// A loaded library cannot be deleted but can be moved: it goes to the
// first free ".N" name, which is left for deletion at restart.
TEST_F(NativeJournalWin, LoadedLibraryIsMovedAsideToTheNextFreeNumber) {
    const Text library = test::BuildPath("qiv.lib");
    const Text path = folder_ + u"held.dll";
    ASSERT_TRUE(CopyFileW(W(library), W(path), FALSE)) << Show(library);
    // With ".0" taken, the move has to go on to ".1", and the content check below shows that the
    // existing file was not overwritten.
    test::WriteAll(path + u".0", "taken");
    const HMODULE module = LoadLibraryW(W(path));
    ASSERT_NE(module, nullptr);
    bool moved = false;
    SavedPermissionsPtr permissions;
    EXPECT_TRUE(DeleteOrMoveAside(path, false, moved, permissions)) << "in use, not to be moved";
    EXPECT_FALSE(moved);
    EXPECT_FALSE(DeleteOrMoveAside(path, true, moved, permissions));
    EXPECT_TRUE(moved);
    EXPECT_EQ(GetFileAttributesW(W(path)), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(W(path + u".1")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(test::ReadAll(path + u".0"), "taken");
    // A value that no schedule would hold, so that the empty target checked below must come from
    // the registry.
    Text target = u"unset";
    EXPECT_TRUE(ScheduledTarget(path + u".1", target));
    EXPECT_EQ(target, u"") << "scheduled for deletion";
    // The moved file is still mapped as a loaded image, and TearDown could not delete it before
    // the library is freed.
    FreeLibrary(module);
}

TEST_F(NativeJournalWin, RenameOnRebootSchedulesDeletionOrReplacement) {
    const Text old = folder_ + u"old.dll";
    const Text replacement = folder_ + u"move.0";
    test::WriteAll(old, "old");
    test::WriteAll(replacement, "new");
    // An empty second argument asks for deletion, which is stored as an empty target.
    EXPECT_TRUE(RenameOnReboot(old, Text()));
    Text target = u"unset";
    ASSERT_TRUE(ScheduledTarget(old, target));
    EXPECT_EQ(target, u"");

    // The earlier deletion of old stays in the list, so old is now the source of one pair and the
    // target of a later one. The lookup goes by source and finds the right pair.
    EXPECT_TRUE(RenameOnReboot(replacement, old));
    ASSERT_TRUE(ScheduledTarget(replacement, target));
    // The stored target carries a prefix before the path, so the test looks for the path inside it
    // instead of comparing for equality.
    EXPECT_NE(UpperCase(target).find(UpperCase(old)), Text::npos) << Show(target);
    EXPECT_EQ(test::ReadAll(old), "old") << "nothing moves before the restart";

    EXPECT_FALSE(RenameOnReboot(Text(), Text())) << "a failed scheduling is told";
}

TEST_F(NativeJournalWin, RebootMoveFilesAreNumberedInTheRevisionFolder) {
    ScopedVariable revision(u"REVISIONCODE", u"{REVISION}");
    ScopedVariable allUsers(u"ALLUSERS", u"TRUE");
    std::vector<bool> asked;
    // Records which cache is asked for. The paths expected below begin with the folder returned
    // here, so they also prove that the function was called and that asked is not empty.
    NativeJournalSystem().EngineCacheFolder = [&](bool perMachine) {
        asked.push_back(perMachine);
        return folder_ + u"cache\\";
    };
    const Text revisionFolder = folder_ + u"cache\\{REVISION}\\";
    EXPECT_EQ(RevisionCacheFolder(), revisionFolder);
    EXPECT_NE(GetFileAttributesW(W(revisionFolder)), INVALID_FILE_ATTRIBUTES) << "created";
    EXPECT_EQ(NewRebootMoveFile(), revisionFolder + u"move.0");
    test::WriteAll(revisionFolder + u"move.2", "");
    // Each call leaves an empty file that claims its number. With 0 claimed and 2 written by the
    // test, the next call fills the gap at 1, and the one after it skips 2 and gives 3.
    EXPECT_EQ(NewRebootMoveFile(), revisionFolder + u"move.1");
    EXPECT_EQ(NewRebootMoveFile(), revisionFolder + u"move.3");
    for (const Text name : {u"move.0", u"move.1", u"move.3"}) EXPECT_EQ(test::ReadAll(revisionFolder + name), "");
    EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](bool machine) { return machine; }));
}

// ---- RunOnce registration ---------------------------------------------------

constexpr TextView kRunOnce = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

Items RunOnceNames(uint32_t root) {
    Text names;
    RegListValueNames(root, Text(kRunOnce), names, Text());
    TStringList list;
    list.SetText(names);
    return list.Lines();
}

TEST_F(NativeJournalWin, RegisterAtNextLogonWritesOneRunOnceValue) {
    // An empty or FALSE ALLUSERS registers for the current user, TRUE for the machine. An .exe is
    // started itself with /regserver, whatever the case of its extension, while .dll and .ocx
    // files go through the given regsvr32.
    const struct {
        Text allUsers;
        uint32_t root;
        Text file;
        Text command;
    } cases[] = {
        {u"", kHkeyCurrentUser, u"C:\\x\\lib.dll", u"C:\\windows\\regsvr32.exe \"C:\\x\\lib.dll\" /s"},
        {u"FALSE", kHkeyCurrentUser, u"C:\\x\\Server.EXE", u"\"C:\\x\\Server.EXE\" /regserver"},
        {u"TRUE", kHkeyLocalMachine, u"C:\\x\\control.ocx", u"C:\\windows\\regsvr32.exe \"C:\\x\\control.ocx\" /s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.file));
        ScopedVariable allUsers(u"ALLUSERS", c.allUsers);
        // The value name is generated, so the new value is found by comparing the names before and
        // after the call.
        const Items before = RunOnceNames(c.root);
        RegisterAtNextLogon(u"C:\\windows\\regsvr32.exe", c.file);
        Items added;
        for (const Text& name : RunOnceNames(c.root))
            if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].size(), 8u);
        EXPECT_EQ(added[0].find_first_not_of(u"0123456789ABCDEF"), Text::npos) << Show(added[0]);
        uint32_t error = 0;
        Text command;
        EXPECT_TRUE(RegReadString(c.root, Text(kRunOnce), added[0], error, command));
        EXPECT_EQ(command, c.command);
        // The value would run at the next logon if it stayed, and TearDown does not touch RunOnce.
        EXPECT_TRUE(RegRemoveValue(c.root, Text(kRunOnce), added[0], Text(), error));
    }
}

// ---- Installation present -------------------------------------------------

constexpr TextView kIdentCache = u"SOFTWARE\\Tarvenhold\\Quillantrove\\Ident.Cache\\";

TEST_F(NativeJournalWin, NativeInstallNeedsTheIdentCacheKeyAndTheArchiveLibrary) {
    Text pid = IntToText(GetCurrentProcessId());
    // Pads the process id to the twelve digits of a GUID's last group: 1234 becomes 000000001234.
    // A process id has at most ten decimal digits, so the subtraction cannot go below zero. The
    // code thus differs between test processes running at once.
    pid.insert(0, 12 - pid.size(), u'0');
    const Text product = u"{5A6B7C8D-0000-4000-8000-" + pid + u"}";
    ScopedVariable productCode(u"PRODUCTCODE", product);
    ScopedVariable revisionCode(u"REVISIONCODE", u"{REVISION}");
    // Both the user's and the machine's cache resolve to the test folder.
    NativeJournalSystem().EngineCacheFolder = [this](bool) { return folder_; };
    NativeJournalSystem().EngineCacheUsable = [](const Text&) { return false; };
    const Text revisionFolder = folder_ + u"{REVISION}";
    ASSERT_TRUE(CreateDirectoryW(W(revisionFolder), nullptr));
    // The revision folder was just created empty, so this call, with true, has to create the
    // journals for the checks below.
    ASSERT_TRUE(NativeLogsExist(revisionFolder + u"\\" + product, true));
    const Text key = Text(kIdentCache) + product;
    auto removeKeys = [&] {
        uint32_t error = 0;
        for (uint32_t root : {kHkeyCurrentUser, kHkeyLocalMachine}) {
            RegRemoveValue(root, key, Text(), Text(), error);
            RegRemoveKey(root, key, error, Text());
        }
    };
    // Clears what an earlier process with the same id may have left. Errors are ignored, as the
    // keys are normally absent.
    removeKeys();
    uint32_t error = 0;

    EXPECT_FALSE(IsNativeInstallPresent()) << "no Ident.Cache key";
    ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, key, Text(), Text(), error, revisionFolder));
    EXPECT_FALSE(IsNativeInstallPresent()) << "no qiv.lib beside the journals, and no machine key";
    // An empty file is enough: the test depends on the library being there, not on its content.
    test::WriteAll(revisionFolder + u"\\qiv.lib", "");
    EXPECT_TRUE(IsNativeInstallPresent());
    // The argument names no real product, yet the answer is 5: while the native installation is
    // present, the code passed in does not matter.
    EXPECT_EQ(QueryProductState(u"{NOT-ASKED}"), 5);

    // Without the library the user's key no longer suffices, as shown above, so the next answers
    // depend on the machine's key.
    ASSERT_TRUE(DeleteFileW(W(revisionFolder + u"\\qiv.lib")));
    // The folder "other" is never created; it is enough that the recorded path ends in this
    // revision's name.
    ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, key, Text(), Text(), error, folder_ + u"other\\{REVISION}"));
    EXPECT_TRUE(IsNativeInstallPresent()) << "the machine's value names this revision";
    ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, key, Text(), Text(), error, folder_ + u"{OTHER}"));
    EXPECT_FALSE(IsNativeInstallPresent());
    EXPECT_EQ(QueryProductState(product), -1) << "not installed through Windows Installer either";
    // TearDown removes the folder and its pending renames but not these keys.
    removeKeys();
}

}  // namespace
}  // namespace qiv
