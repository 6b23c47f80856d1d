// Media acquisition on real files, the real archive library and a real 7z
// web media archive made by the Linux 7-Zip (disk1.7zip of
// tests/executor/win/fixtures/make-worker-media.sh, with its SHA-256 from
// sha256sum beside it). The web download is another component's: here it is
// a copy of the fixture archive, fetched as if over plain http, so only the
// setup data's checksum can vouch for it. Also the staging folder's access
// list as it is handed to the system, an offline bundle and a local copy.
#include "executor/media_acquisition.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/win/file_utils_win.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "executor/archive_workers.h"
#include "executor/start_section.h"
#include "media/web_media.h"
#include "media/win/archive.h"
#include "media/win/archive_library.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/archive_library.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"
#include "tests/support/win/security_capture.h"

namespace qiv {
namespace {

using test::ScopedValue;

// Drives AcquireComponentMedia over real folders and a real archive, with the download and the
// engine cache folder replaced by lambdas of the fixture. SetUp builds a private tree of setup,
// cache and download folders and fills the variables and script data the acquisition is to work
// from. The acquisition tests then build a request and check which files reached the cache, how
// often the download ran and what became of the archive. The state involved is process-wide, so
// the fixture's scoped members hold the earlier values while a test runs.
constexpr char16_t kCacheName[] = u"{7C0FFEE1-0000-4000-8000-0000000D15C1}";

// False for a missing path and for a folder alike, so a failed check says only that no plain file
// is there.
bool IsFile(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class MediaAcquisitionWin : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = test::LoadBuildArchiveLibrary(ArchiveLibraryApi());
        // A fatal failure here skips the test body, but TearDown still runs, which is why TearDown
        // tests folder_ for being empty before it deletes the tree.
        ASSERT_TRUE(module_);
        InitArchiveWorkFolder();
        fixtures_ = test::BuildPath("worker-media") + u"\\";
        ASSERT_TRUE(IsFile(fixtures_ + u"disk1.7zip")) << ToUtf8(fixtures_);
        // The fresh GUID gives each test its own tree; CreateDirectoryW fails on a folder that
        // already exists, so a fixed name would trip over leftovers.
        folder_ = test::TempFolder() + u"qiv-media-" + NewGuidString() + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr));
        for (const char16_t* sub : {u"setup", u"cache", u"download"})
            ASSERT_TRUE(::CreateDirectoryW(W(folder_ + sub), nullptr));
        // Must come before the SetVariable calls below, or it would wipe what they set.
        ClearVariables();
        for (const char16_t* name : {u"REMOVE", u"ALLUSERS", u"QUAV_COMPRESS_INSTALLER_CACHE", u"QUAV_IsCancelled",
                                     u"QUAV_thCancelled"})
            SetVariable(name, u"FALSE", u"Test");
        for (const char16_t* name : {u"GPOPATH", u"SFXPATH", u"COPYWEBLOCK"}) SetVariable(name, u"", u"Test");
        // The setup folder is given twice, as the variable and as the run's own field; keep the
        // two the same.
        SetVariable(u"EXEDIR", folder_ + u"setup\\", u"Test");
        qiv::Run().ExeFolder = folder_ + u"setup\\";
        // This name turns up in two places of the result: as the folder under the cache and as the
        // marker file inside a finished component.
        Script().SetupCacheName = kCacheName;
        Script().MediaKind = 2;
        Script().MediaTable.Clear();
        Script().WebMediaValues.Clear();
        MediaAcquisitionSystem().EngineCacheFolder = [this](bool) { return folder_ + u"cache\\"; };
        // Stands in for the web download: it copies the fixture archive to the requested target
        // and reports a plain http address. The count rises before the copy, so a failed copy
        // counts as an attempt too. The lambda holds `this` and must not be called after the
        // fixture is gone.
        MediaAcquisitionSystem().Download = [this](MediaDownloadRequest& request) {
            ++downloads_;
            if (!::CopyFileW(W(fixtures_ + u"disk1.7zip"), W(request.Target), FALSE)) return false;
            request.FetchedUrl = u"http://127.0.0.1/disk1.7zip";
            return true;
        };
    }
    void TearDown() override {
        ClearVariables();
        Script().MediaTable.Clear();
        Script().WebMediaValues.Clear();
        Script().MediaKind = 0;
        if (!folder_.empty()) test::DeleteTree(folder_);
        // Read while the test's own state is still in place; state_ goes only when the fixture is
        // destroyed, after TearDown.
        if (!MediaState().StagingFolder.empty()) test::DeleteTree(MediaState().StagingFolder);
    }

    Text Sha256FromFixture() const {
        // Only line ends are stripped, LF or CRLF, so the file has to hold the bare digest without
        // the file name that sha256sum prints after it.
        std::string hex = test::ReadAll(fixtures_ + u"disk1.7zip.sha256");
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
        return FromUtf8(hex);
    }

    MediaAcquisitionRequest Request(const Text& folder) {
        MediaAcquisitionRequest request;
        request.Folder = folder;
        request.Mirrors.Add(u"http://127.0.0.1/disk1.7zip");
        request.FilePath = folder_ + u"download\\disk1.7zip";
        // Points into the fixture, as does Proxy, so a request must not outlive its test.
        request.Resume = &resume_;
        request.Proxy = &proxy_;
        return request;
    }

    Text MediaFolder() const { return folder_ + u"cache\\" + kCacheName + u"\\"; }

    Text fixtures_, folder_;
    int downloads_ = 0;
    bool resume_ = true;
    MediaProxyValues proxy_;
    // The scoped members are initialised before SetUp runs, so they take their copies before SetUp
    // changes anything.
    ScopedValue<ArchiveLibraryFunctions> library_{ArchiveLibraryApi()};
    UniqueModule module_;
    ScopedValue<MediaAcquisitionFunctions> media_{MediaAcquisitionSystem()};
    ScopedValue<MediaAcquisitionState> state_{MediaState(), MediaAcquisitionState{}};
    ScopedValue<StartSectionValues> start_{StartValues()};
    ScopedValue<Text> exeFolder_{qiv::Run().ExeFolder};
    ScopedValue<Text> mediaFolder_{qiv::Run().MediaFolder};
    ScopedValue<bool> silent_{qiv::Run().SilentMode, true};
};

TEST_F(MediaAcquisitionWin, TheSystemHashEqualsSha256sumOfTheArchive) {
    EXPECT_EQ(MediaAcquisitionSystem().Sha256OfFile(fixtures_ + u"disk1.7zip"), Sha256FromFixture());
    // A file that cannot be read gives the empty text rather than an exception.
    EXPECT_TRUE(MediaAcquisitionSystem().Sha256OfFile(folder_ + u"missing.7zip").empty());
}

TEST_F(MediaAcquisitionWin, ADownloadVouchedForByItsChecksumIsExtractedIntoTheCache) {
    // The list is flat, a key followed by its value. The key carries the component's name, disk1,
    // and the digest is stored scrambled.
    Script().WebMediaValues.Add(u"sha256:disk1");
    Script().WebMediaValues.Add(ScrambleWebMediaValue(Sha256FromFixture()));
    // One row of three entries: component, file, destination. It sends disk1's readme.txt to
    // docs\, whereas without a row the file stays under disk1\, as the local copy test shows.
    for (const Text& line : {Text(u"disk1"), Text(u"readme.txt"), Text(u"docs\\")}) Script().MediaTable.Add(line);
    auto request = Request(u"disk1\\");
    ASSERT_TRUE(AcquireComponentMedia(request));
    EXPECT_EQ(downloads_, 1);
    EXPECT_EQ(test::ReadAll(MediaFolder() + u"docs\\readme.txt"), "web media\r\n");
    EXPECT_EQ(test::ReadAll(MediaFolder() + u"disk1\\bin\\tool.dat"),
              test::ReadAll(fixtures_ + u"web\\disk1\\bin\\tool.dat"));
    // The marker file, named after the cache, sits in the component's folder once the media is in
    // place.
    EXPECT_TRUE(IsFile(MediaFolder() + u"disk1\\" + kCacheName));
    EXPECT_FALSE(IsFile(request.FilePath));
    // Nothing is left in the staging folder.
    EXPECT_TRUE(test::FilesIn(MediaState().StagingFolder).empty());

    // The same request again succeeds from the cache: the count stays at 1 although the downloaded
    // archive has been deleted.
    EXPECT_TRUE(AcquireComponentMedia(request));
    EXPECT_EQ(downloads_, 1);
}

TEST_F(MediaAcquisitionWin, AnUnvouchedPlainHttpDownloadIsRefused) {
    // SetUp left WebMediaValues empty, so there is no checksum for disk1 to set against the http
    // address.
    auto request = Request(u"disk1\\");
    EXPECT_THROW(AcquireComponentMedia(request), Exception);
    EXPECT_FALSE(IsFile(MediaFolder() + u"disk1\\readme.txt"));
    // The refused archive is deleted too, so a later attempt cannot pick it up.
    EXPECT_FALSE(IsFile(request.FilePath));
}

TEST_F(MediaAcquisitionWin, ALocalCopyBesideTheSetupIsUsedWithoutADownload) {
    ASSERT_TRUE(::CopyFileW(W(fixtures_ + u"disk1.7zip"), W(folder_ + u"setup\\disk1.7zip"), FALSE));
    auto request = Request(u"disk1\\");
    ASSERT_TRUE(AcquireComponentMedia(request));
    EXPECT_EQ(downloads_, 0);
    EXPECT_EQ(test::ReadAll(MediaFolder() + u"disk1\\readme.txt"), "web media\r\n");
    // Unlike a downloaded archive, a copy beside the setup belongs to the user's media and must
    // survive.
    EXPECT_TRUE(IsFile(folder_ + u"setup\\disk1.7zip"));
}

TEST_F(MediaAcquisitionWin, TheOfflineBundleIsCopiedWithoutADownload) {
    ASSERT_TRUE(ForceDirectoriesLong(folder_ + u"setup\\data\\offline\\pkg"));
    ASSERT_TRUE(ForceDirectoriesLong(folder_ + u"setup\\data\\mergemod"));
    test::WriteAll(folder_ + u"setup\\data\\offline\\pkg\\a.cab", "cab");
    test::WriteAll(folder_ + u"setup\\data\\mergemod\\m.msm", "msm");
    auto request = Request(u"OFFLINE\\");
    ASSERT_TRUE(AcquireComponentMedia(request));
    EXPECT_EQ(downloads_, 0);
    EXPECT_EQ(test::ReadAll(MediaFolder() + u"offline\\pkg\\a.cab"), "cab");
    EXPECT_EQ(test::ReadAll(MediaFolder() + u"m.msm"), "msm");
    EXPECT_TRUE(IsFile(MediaFolder() + u"OFFLINE\\" + kCacheName));
}

// Wine maps file access lists onto Unix modes, so the list is read from the
// system call that writes it (captured, checked by IsValidAcl).
TEST_F(MediaAcquisitionWin, TheStagingFolderAllowsOnlySystemAdministratorsAndTheUser) {
    std::vector<test::CapturedWrite> writes;
    Text folder;
    {
        test::ScopedSecurityCapture capture(writes);
        // Only this call runs under the capture, so the single write expected below is the one
        // that belongs to the work folder.
        folder = ExtractWorkFolder();
    }
    ASSERT_EQ(writes.size(), 1u);
    const test::CapturedWrite& write = writes[0];
    EXPECT_EQ(write.Name, RemoveBackslash(folder));
    EXPECT_EQ(write.Type, SE_FILE_OBJECT);
    // The protected flag keeps entries of the parent folder from being inherited; without it the
    // list could grant more than the three accounts below.
    EXPECT_EQ(write.Flags, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION);
    EXPECT_TRUE(write.ValidAcl);
    std::set<SidBytes> trustees;
    for (const test::CapturedAce& entry : write.Entries) {
        EXPECT_EQ(entry.Type, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(entry.Flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(entry.Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
        trustees.insert(entry.Sid);
    }
    // SY is the local system and BA the built-in administrators. Comparing sets leaves the order
    // of the entries free but fails on any additional account.
    EXPECT_EQ(trustees, (std::set<SidBytes>{test::WellKnownSid(L"SY"), test::WellKnownSid(L"BA"),
                                            test::TokenUserSid()}));
    EXPECT_EQ(folder.find(u"\\quav\\"), Text::npos);
    EXPECT_TRUE(test::FilesIn(folder).empty());
}

}  // namespace
}  // namespace qiv
