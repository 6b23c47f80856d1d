// The archive library's work folder, in the Wine prefix's real user
// folders.
#include "media/win/archive.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "media/win/archive_internal.h"
#include "tests/media/win/archive_double.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::Double;
using test::ScopedLibraryDouble;

// Runs the preparation of the ZIVUZ folder below the user's local application data and reads back
// three things: the folder on disk, ArchiveUnit().workFolder, and the folders the library double
// was told of. The tests share that one real folder, so a test that needs it missing, or holding a
// planted file, first brings it into that state. Security is checked as SDDL text recorded by
// replaced entries of FileSystemCalls(), except in one test that reads the list back from disk.
// The last test covers preparation put off until the first library call.
Text LocalAppData() {
    wchar_t path[MAX_PATH];
    EXPECT_EQ(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path), S_OK);
    return FromW(path);
}

// The owner and access list of a descriptor in SDDL; empty for none.
Text OwnerAndDaclText(PSECURITY_DESCRIPTOR descriptor) {
    LPWSTR text = nullptr;
    // The null test comes first, so a folder made without attributes is recorded with an empty
    // descriptor text. A failed conversion gives the same empty text.
    if (descriptor == nullptr ||
        !::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr))
        return Text();
    // The system allocates the string on the local heap, so it needs an owner that holds it until
    // the result has been built.
    const UniqueLocalMemory owned(text);
    return FromW(text);
}

// What the folder's creation and a later change of its security were
// handed, recorded on their way to the system.
struct SecurityCalls {
    std::vector<Text> created;  // path and descriptor of each CreateDirectoryW
    std::vector<Text> changed;  // path and descriptor of each SetNamedSecurityInfoW
};

// Each row sets the elevation and whether the folder is already there, then compares the recorded
// calls, the folder on disk and what was handed over.
TEST(InitArchiveWorkFolder, AnElevatedRunMakesTheFolderTheAdministratorsAndSystemsAlone_ViaSeam) {
    const Text folder = LocalAppData() + u"\\ZIVUZ";
    // The owner is Administrators (BA). D:P is a list that takes no entries from the parent
    // folder, and its two entries allow full access (FA) to Administrators and SYSTEM (SY), passed
    // on to files and subfolders by OICI.
    const Text adminOnly = u"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    struct Case {
        const char* what;
        bool elevated;
        bool exists;
        // Matters only in the rows with an existing folder, since the others expect no change of
        // security.
        DWORD setResult;  // of SetNamedSecurityInfoW
        std::vector<Text> created, changed;
        // When false, the double must have been told nothing and workFolder must stay empty.
        bool handedOver;
    };
    // The rows with an existing folder still expect a creation call: making it with the list is
    // tried first, and the change of security follows because the folder was there. The last row
    // expects neither recorded call, yet the folder must exist afterwards.
    const Case cases[] = {
        {"elevated, a missing folder is made with the list", true, false, ERROR_SUCCESS,
         {folder + u" " + adminOnly}, {}, true},
        {"elevated, an existing folder is given owner and list", true, true, ERROR_SUCCESS,
         {folder + u" " + adminOnly}, {folder + u" " + adminOnly}, true},
        {"elevated, a folder that cannot be given them is not handed over", true, true, ERROR_ACCESS_DENIED,
         {folder + u" " + adminOnly}, {folder + u" " + adminOnly}, false},
        {"not elevated, the folder is made as before", false, false, ERROR_SUCCESS, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedLibraryDouble library;
        // Keeps a folder stored by an earlier run from being mistaken for this row's result.
        ArchiveUnit().workFolder.clear();
        PlatformFacts facts = SystemFacts();
        facts.isElevated = [&c] { return c.elevated; };
        ScopedFacts scopedFacts(facts);
        // The entries installed below refer to locals of this row, so the table must get its
        // former entries back when the row ends.
        test::ScopedValue<FileSystemFunctions> restore(FileSystemCalls());
        SecurityCalls seen;
        // Records the call and then passes it on, so the folder really appears and an existing one
        // gives the real failure.
        FileSystemCalls().CreateDirectoryW = [&seen](LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
            seen.created.push_back(FromW(path) + u" " +
                                   OwnerAndDaclText(attributes ? attributes->lpSecurityDescriptor : nullptr));
            return ::CreateDirectoryW(path, attributes);
        };
        // Does not reach the system: the row's result is returned, so a refusal can be shown
        // without a folder that really refuses.
        FileSystemCalls().SetNamedSecurityInfoW = [&seen, &c](LPWSTR name, SE_OBJECT_TYPE type,
                                                              SECURITY_INFORMATION info, PSID owner, PSID, PACL dacl,
                                                              PACL) -> DWORD {
            EXPECT_EQ(type, SE_FILE_OBJECT);
            // The protected flag is what stops entries inherited from the parent folder from
            // staying beside the new list.
            EXPECT_EQ(info, static_cast<SECURITY_INFORMATION>(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                              PROTECTED_DACL_SECURITY_INFORMATION));
            // Owner and list arrive as separate pointers. They are put into one descriptor so that
            // the text has the same form as the one recorded at creation.
            SECURITY_DESCRIPTOR descriptor;
            ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
            ::SetSecurityDescriptorOwner(&descriptor, owner, FALSE);
            ::SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
            // Here protection arrives as a flag beside the list. Without copying it into the
            // control bits the text would begin its list with "D:" instead of "D:P" and never
            // equal adminOnly.
            if (info & PROTECTED_DACL_SECURITY_INFORMATION)
                ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
            seen.changed.push_back(FromW(name) + u" " + OwnerAndDaclText(&descriptor));
            return c.setResult;
        };
        ::DeleteFileW(W(folder + u"\\7z.dll"));
        ::RemoveDirectoryW(W(folder));
        // The file goes before the folder above because RemoveDirectoryW takes only an empty
        // folder. An existing folder is then made without a list of its own.
        if (c.exists) ASSERT_TRUE(::CreateDirectoryW(W(folder), nullptr));

        InitArchiveWorkFolder();
        EXPECT_EQ(seen.created, c.created);
        EXPECT_EQ(seen.changed, c.changed);
        // Holds in the refused row too: the folder stays on disk although it is not handed over.
        EXPECT_TRUE(archive_detail::IsExistingFolder(folder));
        // The security calls get the path without a trailing backslash, the library gets it with
        // one.
        EXPECT_EQ(Double().workFolders, c.handedOver ? std::vector<Text>{folder + u"\\"} : std::vector<Text>{});
        EXPECT_EQ(ArchiveUnit().workFolder, c.handedOver ? folder + u"\\" : Text());
    }
}

TEST(InitArchiveWorkFolder, AnElevatedRunsNewFolderGrantsEveryoneNothing) {
    // Wine keeps a folder's access list in its Unix mode bits: the entries
    // for Administrators and SYSTEM do not read back, but the entry for
    // Everyone that a folder made without a list has does not come back
    // either.
    ScopedLibraryDouble library;
    const Text folder = LocalAppData() + u"\\ZIVUZ";
    ::DeleteFileW(W(folder + u"\\7z.dll"));
    ::RemoveDirectoryW(W(folder));
    // Without elevation the folder would be made without the restricted list, and the check below
    // would mean nothing.
    ASSERT_TRUE(Facts().isElevated()) << "every Wine process is elevated";
    InitArchiveWorkFolder();
    PSECURITY_DESCRIPTOR raw = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(W(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                      nullptr, &raw),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The system allocates the descriptor; raw points into it and is usable only while this owner
    // lives.
    const UniqueLocalMemory descriptor(raw);
    const Text dacl = OwnerAndDaclText(raw);
    // WD is SDDL for Everyone, and the trustee is the last field of an entry, so this text would
    // match (A;OICI;FA;;;WD).
    EXPECT_EQ(dacl.find(u";;;WD)"), Text::npos) << ToUtf8(dacl);
}

TEST(InitArchiveWorkFolder, PreparesZivuzUnderLocalAppDataAndTellsTheLibrary_ViaSeam) {
    ScopedLibraryDouble library;
    // The creation below goes unchecked because an earlier test may have left the folder behind.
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
    // Stops the test if the folder could not be removed, for instance because another file is in
    // it; the run would then prove nothing.
    ASSERT_FALSE(archive_detail::IsExistingFolder(expected));
    InitArchiveWorkFolder();
    EXPECT_TRUE(archive_detail::IsExistingFolder(expected));
}

TEST(InitArchiveWorkFolder, WithoutTheEntryPointTheFolderIsStillPrepared_ViaSeam) {
    ScopedLibraryDouble library;
    // Stands for a library without this function: the folder is still prepared and stored, but
    // nobody is told.
    ArchiveUnit().library.Set7zipDllDirectory = nullptr;
    InitArchiveWorkFolder();
    EXPECT_EQ(ArchiveUnit().workFolder, LocalAppData() + u"\\ZIVUZ\\");
    EXPECT_TRUE(Double().workFolders.empty());
}

TEST(PrepareArchiveWorkFolderOnFirstUse, TheFirstCallIntoTheLibraryPreparesTheFolderOnce_ViaSeam) {
    const Text expected = LocalAppData() + u"\\ZIVUZ\\";
    const TStringList items = [] {
        TStringList list;
        list.Add(u"a.txt");
        return list;
    }();
    struct Case {
        const char* what;
        std::function<bool(Text& error)> call;
    };
    // One row for each wrapper call that must trigger the preparation by itself. The calls go to
    // the double, so the test makes no archive at these paths.
    const Case cases[] = {
        {"create", [](Text& e) { return ArchiveCreate(u"C:\\a.7z", Text(), Text(), 0, 0, e, nullptr, nullptr); }},
        {"delete", [&](Text& e) { return ArchiveDelete(u"C:\\a.7z", Text(), e, &items); }},
        {"extract the items",
         [&](Text& e) { return ArchiveExtract(u"C:\\a.7z", Text(), u"C:\\out", true, false, e, &items); }},
        {"extract the whole archive",
         [](Text& e) { return ArchiveExtract(u"C:\\a.7z", Text(), u"C:\\out", true, false, e, nullptr); }},
        {"test", [](Text& e) { return ArchiveTest(u"C:\\a.7z", Text(), e); }},
        {"list",
         [](Text& e) { return ArchiveList(u"C:\\a.7z", Text(), e, nullptr, nullptr, nullptr, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedLibraryDouble library;
        ArchiveUnit().workFolder.clear();
        // Only arranges for the preparation; the two checks below hold because no wrapper has run
        // yet.
        PrepareArchiveWorkFolderOnFirstUse();
        EXPECT_TRUE(Double().workFolders.empty()) << "nothing is prepared before the first call";
        EXPECT_TRUE(ArchiveUnit().workFolder.empty());

        Text error;
        EXPECT_TRUE(c.call(error)) << ToUtf8(error);
        EXPECT_EQ(Double().workFolders, std::vector<Text>{expected});
        EXPECT_EQ(ArchiveUnit().workFolder, expected);

        // A second preparation would add a second, equal entry to workFolders, so comparing with a
        // one-entry list catches it.
        EXPECT_TRUE(c.call(error)) << ToUtf8(error);
        EXPECT_EQ(Double().workFolders, std::vector<Text>{expected}) << "the folder is prepared once";
    }
}

}  // namespace
}  // namespace qiv
