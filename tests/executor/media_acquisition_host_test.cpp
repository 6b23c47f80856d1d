// Media acquisition on the host's file system, through the acquisition's
// table: the download, the signature checks and the retry dialogs are
// doubles, and the archive call of the archive workers is a double that
// unpacks a small "archive" text file (one "path=content" line a file) as
// the library unpacks a 7z archive: into <work folder>\<title>\. The real
// archive library runs under Wine (tests/executor/win/media_acquisition_win_test.cpp).
// Host only: it leans on the host's security store and file links.
#ifndef _WIN32

#include "executor/media_acquisition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/host_path.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/variable_access.h"
#include "executor/archive_workers.h"
#include "executor/executor_platform.h"
#include "executor/start_section.h"
#include "executor/web_media_statements.h"
#include "media/web_media.h"
#include "system/security_objects_host.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using test::ScopedValue;

// Used twice in the cache: as the folder below the engine's cache that holds all component
// folders, and as the name of the marker inside each finished component folder.
constexpr char16_t kCacheName[] = u"{5E1A0C1E-0000-4000-8000-00000000C0DE}";
// The error text that leads to further password tries. The short texts "#1" and "#2" used by other
// tests stand for failures of another kind; "#1" is not retried on the same archive.
constexpr TextView kBadPassword = u"The archive cannot be opened: unsupported archive or incorrect password";

// Gives a host path the backslash form used in variables, requests and function tables, so
// /tmp/x/setup becomes \tmp\x\setup. It never adds a trailing backslash; callers append one where
// a folder needs it.
Text T(const fs::path& path) {
    Text text = path.u16string();
    for (char16_t& c : text)
        if (c == u'/') c = u'\\';
    return text;
}

// The stream is a temporary, so it is flushed and closed before the function returns and the next
// step can read the file at once.
void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as an empty string. Comparing with non-empty content therefore also proves
// that the file exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The function tables, script model and variables are shared by the whole process, so each test
// starts by setting them up and ends by clearing them. The doubles capture this fixture: they take
// their answers from its members and record their calls there, and must not be called once it is
// gone.
class MediaAcquisitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart and the counter keeps the tests of
        // one process apart, so no two running tests share a root folder.
        static std::atomic<int> counter{0};
        root_ = fs::temp_directory_path() / ("qiv-media-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // Process ids are reused, so a folder of the same name may be left from an earlier run
        // that was interrupted.
        fs::remove_all(root_);
        fs::create_directories(root_ / "setup");
        ClearVariables();
        ResetHostSecurity();
        for (const char16_t* name : {u"REMOVE", u"ALLUSERS", u"QUAV_COMPRESS_INSTALLER_CACHE", u"QUAV_IsCancelled",
                                     u"QUAV_thCancelled", u"GPOPATH", u"SFXPATH", u"COPYWEBLOCK", u"ABORTONERROR",
                                     u"ABORTEDONERROR"})
            SetVariable(name, u"FALSE", u"Test");
        // Must follow the loop above, which has just given these three the text FALSE. They have
        // to start empty instead.
        for (const char16_t* name : {u"GPOPATH", u"SFXPATH", u"COPYWEBLOCK"}) SetVariable(name, u"", u"Test");
        SetVariable(u"EXEDIR", T(root_ / "setup") + u"\\", u"Test");
        Script().SetupCacheName = kCacheName;
        // The value with which the web media step does its work; its test shows that 3 makes the
        // step skip.
        Script().MediaKind = 2;
        Script().MediaTable.Clear();
        Script().WebMediaValues.Clear();

        MediaAcquisitionFunctions& media = MediaAcquisitionSystem();
        media.EngineCacheFolder = [this](bool) { return T(root_ / "cache") + u"\\"; };
        media.StagingParent = [this] { return T(root_ / "staging"); };
        // The call is recorded before its result is chosen, so failed downloads are counted too.
        // An empty served_ means failure, and then neither the target nor FetchedUrl is touched.
        // On success FetchedUrl matters as much as the file, because an https address can be what
        // makes a download acceptable.
        media.Download = [this](MediaDownloadRequest& request) {
            downloads_.push_back(request.Target);
            resumes_.push_back(request.Resume);
            if (served_.empty()) return false;
            fs::copy_file(served_, HostPath(request.Target), fs::copy_options::overwrite_existing);
            request.FetchedUrl = fetchedUrl_;
            return true;
        };
        media.LiteDownloadAvailable = [] { return false; };
        media.ShowProxyDialog = [this](MediaProxyValues&) {
            dialogs_.push_back("proxy");
            return kModalNo;
        };
        media.ShowProxyExDialog = [this](bool&) {
            dialogs_.push_back("proxyex");
            return kModalCancel;
        };
        // Each queued answer is one press of OK, with the value saying whether to download
        // instead. Once the queue is empty the dialog is cancelled, so an unexpected retry ends
        // rather than looping.
        media.ShowExtractDialog = [this](bool& download) {
            dialogs_.push_back("extract");
            if (extractAnswers_.empty()) return kModalCancel;
            download = extractAnswers_.front();
            extractAnswers_.erase(extractAnswers_.begin());
            return kModalOk;
        };
        media.IsFileSigned = [this](const Text& path) { return signers_.count(path) != 0; };
        // The count comes first because operator[] on the map would insert an entry for an unknown
        // path, and IsFileSigned would from then on report that file as signed.
        media.IsFileSignedBy = [this](const Text& path, const Text& signer) {
            return signers_.count(path) != 0 && signers_[path] == signer;
        };
        media.SetCompression = [this](const Text& path, bool on) {
            if (on) compressed_.insert(path);
        };
        // The original function is copied before its table entry is replaced. Calling through the
        // table inside the lambda would make it call itself without end.
        const auto force = media.ForceDirectories;
        media.ForceDirectories = [this, force](const Text& folder) {
            // Checked before the real call, since afterwards the folder exists either way.
            if (!fs::exists(HostPath(folder))) created_.insert(folder);
            return force(folder);
        };

        ArchiveWorkerFunctions& archive = ArchiveWorkerSystem();
        // Every try is recorded with its password before the outcome is known, so the size of
        // extracts_ counts failed tries as well. One queued failure is used up per call; only when
        // none is left is the archive really unpacked.
        archive.Extract = [this](const Text& archivePath, const Text& password, const Text& target, bool, bool,
                                 Text& errorText, const ArchiveProgressCall& progress) {
            extracts_.push_back(archivePath);
            passwords_.push_back(password);
            if (!extractFailures_.empty()) {
                errorText = extractFailures_.front();
                extractFailures_.erase(extractFailures_.begin());
                return false;
            }
            std::ifstream in(HostPath(archivePath));
            if (!in) {
                errorText = u"#2";
                return false;
            }
            // With disk1.7zip and the line "bin\app.exe=program" the file becomes
            // <target>/disk1/bin/app.exe.
            const fs::path into = HostPath(target) / HostPath(FileTitle(archivePath));
            std::string line;
            while (std::getline(in, line)) {
                // Splits at the first equals sign, so the content may contain more of them but the
                // path may not.
                const auto eq = line.find('=');
                std::string name = line.substr(0, eq);
                // On the host a backslash is an ordinary character in a name. Without this change
                // "bin\app.exe" would become one oddly named file instead of a file in the folder
                // bin.
                for (char& c : name)
                    if (c == '\\') c = '/';
                WriteFile(into / name, line.substr(eq + 1));
                progress(FromUtf8(name), 1, 1);
            }
            return true;
        };
        archive.WakeWindow = [](intptr_t) {};
        archive.RedirectionOff = [](bool) {};
        archive.RedirectionBack = [](bool) {};
    }

    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not hide the result of the test.
        std::error_code ec;
        fs::remove_all(root_, ec);
        ClearVariables();
        ResetHostSecurity();
        // These script fields have no ScopedValue member below, so they are cleared by hand to
        // keep rows and values from reaching the next test.
        Script().MediaTable.Clear();
        Script().WebMediaValues.Clear();
        Script().MediaKind = 0;
    }

    // An "archive" holding `files` (path inside the archive, content).
    fs::path MakeArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
        std::string text;
        // One line per file, so neither a path nor its content may contain a line break.
        for (const auto& [name, content] : files) text += name + "=" + content + "\n";
        WriteFile(path, text);
        return path;
    }

    // The list holds pairs, the name first and its scrambled value next. Both entries must be
    // added together, or every later pair is read out of step.
    void AddMediaValue(const Text& name, const Text& plain) {
        Script().WebMediaValues.Add(name);
        Script().WebMediaValues.Add(ScrambleWebMediaValue(plain));
    }

    void AddTableRow(const Text& title, const Text& path, const Text& folder) {
        Script().MediaTable.Add(title);
        Script().MediaTable.Add(path);
        Script().MediaTable.Add(folder);
    }

    // A request for `folder` with the archive downloaded to the download folder.
    MediaAcquisitionRequest Request(const Text& folder, const Text& archiveName = u"disk1.7zip") {
        MediaAcquisitionRequest request;
        request.Folder = folder;
        request.Mirrors.Add(u"http://127.0.0.1/disk1.7zip");
        request.FilePath = T(root_ / "download") + u"\\" + archiveName;
        request.Password = u"secret";
        // The request only points at the fixture's members, so it must not outlive the test.
        request.Resume = &resume_;
        request.Proxy = &proxy_;
        // The download double copies straight to FilePath and creates no folders, so the parent
        // has to exist beforehand. The archive itself is not there yet.
        fs::create_directories(root_ / "download");
        return request;
    }

    fs::path MediaFolder() const { return root_ / "cache" / fs::path(std::u16string(kCacheName)); }

    // The served archive of the common case: one file in the media table
    // and one more file that lands under the title's folder.
    void ServeDisk1(const std::string& url = "https://127.0.0.1/disk1.7zip") {
        served_ = MakeArchive(root_ / "server" / "disk1.7zip", {{"bin\\app.exe", "program"}, {"extra.txt", "more"}});
        fetchedUrl_ = FromUtf8(url);
        // Tests that loop call this once per pass. The check keeps the row from being added again,
        // and also leaves a table that a test filled itself as it is.
        if (Script().MediaTable.Empty()) AddTableRow(u"disk1", u"bin\\app.exe", u"disk1\\program\\");
    }

    fs::path root_;
    // Starts as true, so the false that a test finds in resumes_ cannot simply be this starting
    // value.
    bool resume_ = true;
    MediaProxyValues proxy_;
    fs::path served_;
    Text fetchedUrl_;
    std::vector<Text> downloads_, extracts_, passwords_;
    std::vector<bool> resumes_;
    std::vector<Text> extractFailures_;
    std::vector<bool> extractAnswers_;
    std::vector<std::string> dialogs_;
    std::map<Text, Text> signers_;
    std::set<Text> compressed_, created_;

    // Declared after the recorders above and therefore destroyed before them. The tables holding
    // lambdas that refer to this fixture are thus dealt with while the recorders still exist.
    ScopedValue<MediaAcquisitionFunctions> media_{MediaAcquisitionSystem()};
    ScopedValue<ArchiveWorkerFunctions> archive_{ArchiveWorkerSystem()};
    // Starts each test with an empty state, so a local archive rejected in one test is not already
    // rejected in the next.
    ScopedValue<MediaAcquisitionState> state_{MediaState(), MediaAcquisitionState{}};
    ScopedValue<StartSectionValues> start_{StartValues()};
    ScopedValue<Text> exeFolder_{qiv::Run().ExeFolder};
    ScopedValue<Text> mediaFolder_{qiv::Run().MediaFolder};
    // Silent is the default here, so no dialog is expected. Tests about dialogs or error boxes
    // switch it off themselves.
    ScopedValue<bool> silent_{qiv::Run().SilentMode, true};
};

TEST_F(MediaAcquisitionTest, ADownloadedArchiveFillsTheFolderAndItsMarkerMakesTheNextCallFree) {
    ServeDisk1();
    auto request = Request(u"disk1\\");
    EXPECT_TRUE(AcquireComponentMedia(request));
    EXPECT_EQ(ReadFile(MediaFolder() / "disk1" / "program" / "app.exe"), "program");
    EXPECT_EQ(ReadFile(MediaFolder() / "disk1" / "extra.txt"), "more");
    EXPECT_TRUE(fs::exists(MediaFolder() / "disk1" / fs::path(std::u16string(kCacheName))));
    // DATADIR names the cache folder shared by all components, with a trailing backslash, and not
    // the component's own folder.
    EXPECT_EQ(GetVariable(u"DATADIR"), T(MediaFolder()) + u"\\");
    EXPECT_EQ(passwords_, std::vector<Text>{u"secret"});
    // The downloaded archive is gone once it was extracted.
    EXPECT_FALSE(fs::exists(HostPath(request.FilePath)));

    // The same request again. The archive was deleted after the first call, so it is the marker in
    // disk1 and no leftover download that keeps both counts at one.
    EXPECT_TRUE(AcquireComponentMedia(request));
    EXPECT_EQ(downloads_.size(), 1u);
    EXPECT_EQ(extracts_.size(), 1u);
}

TEST_F(MediaAcquisitionTest, AFolderWithoutMarkerIsEmptiedAndFilledAgain) {
    ServeDisk1();
    // The folder exists but has no marker, which is how an interrupted fill looks. Its content
    // cannot be relied on, so it has to be removed rather than added to.
    WriteFile(MediaFolder() / "disk1" / "stale.txt", "from a broken run");
    auto request = Request(u"disk1\\");
    EXPECT_TRUE(AcquireComponentMedia(request));
    EXPECT_FALSE(fs::exists(MediaFolder() / "disk1" / "stale.txt"));
    EXPECT_EQ(ReadFile(MediaFolder() / "disk1" / "program" / "app.exe"), "program");
    EXPECT_EQ(downloads_.size(), 1u);
}

TEST_F(MediaAcquisitionTest, ALocalCopyWithAnotherSignerIsRejectedForTheRunAndTheDownloadUsed) {
    ServeDisk1("http://127.0.0.1/disk1.7zip");
    // The value under this name is the signer that archives must carry. The served address is
    // plain http and there is no checksum, so only the matching signer can make the download
    // acceptable.
    AddMediaValue(u"quavtfx", u"Good Maker");
    const fs::path local = MakeArchive(root_ / "setup" / "disk1.7zip", {{"bin\\app.exe", "local"}});
    auto request = Request(u"disk1\\");
    signers_[T(local)] = u"Someone Else";
    signers_[request.FilePath] = u"Good Maker";
    EXPECT_TRUE(AcquireComponentMedia(request));
    EXPECT_EQ(downloads_, std::vector<Text>{request.FilePath});
    EXPECT_EQ(extracts_, std::vector<Text>{request.FilePath});
    EXPECT_EQ(ReadFile(MediaFolder() / "disk1" / "program" / "app.exe"), "program");
    // Rejected paths are kept in capitals, so the search has to use the same form. IndexOf gives a
    // negative number for a path that is not listed.
    EXPECT_GE(MediaState().RejectedLocalMedia.IndexOf(UpperCase(T(local))), 0);
    EXPECT_TRUE(fs::exists(local));
}

TEST_F(MediaAcquisitionTest, ALocalCopyThatIsAcceptedIsExtractedAndKept) {
    ServeDisk1();
    // The content "local" differs from the served "program", so the extracted file shows which of
    // the two archives was used.
    const fs::path local = MakeArchive(root_ / "setup" / "disk1.7zip", {{"bin\\app.exe", "local"}});
    auto request = Request(u"disk1\\");
    EXPECT_TRUE(AcquireComponentMedia(request));
    EXPECT_TRUE(downloads_.empty());
    EXPECT_EQ(ReadFile(MediaFolder() / "disk1" / "program" / "app.exe"), "local");
    // Unlike a downloaded archive, a copy lying beside the setup belongs to the user and must
    // survive the extraction.
    EXPECT_TRUE(fs::exists(local));
}

TEST_F(MediaAcquisitionTest, DownloadChosenAfterAFailedLocalCopySwitchesToADownload) {
    ServeDisk1();
    const fs::path local = MakeArchive(root_ / "setup" / "disk1.7zip", {{"bin\\app.exe", "local"}});
    // The single failure is used up by the local copy. The dialog then answers with a download,
    // and the second Extract call finds the queue empty and unpacks the served archive.
    extractFailures_ = {u"#1"};
    extractAnswers_ = {true};
    qiv::Run().SilentMode = false;
    auto request = Request(u"disk1\\");
    EXPECT_TRUE(AcquireComponentMedia(request));
    EXPECT_EQ(dialogs_, std::vector<std::string>{"extract"});
    EXPECT_EQ(extracts_, (std::vector<Text>{T(local), request.FilePath}));
    // The download that replaces a failed local copy must start afresh and not continue an earlier
    // file.
    EXPECT_EQ(resumes_, std::vector<bool>{false});
    EXPECT_EQ(ReadFile(MediaFolder() / "disk1" / "program" / "app.exe"), "program");
    EXPECT_GE(MediaState().RejectedLocalMedia.IndexOf(UpperCase(T(local))), 0);
}

TEST_F(MediaAcquisitionTest, AnArchiveTitledDataIsReadFromItsDataSubFolder) {
    // The archive unpacks to data/data/setup.ini in the work folder, while the table row names
    // only setup.ini. The extra data level has to be skipped for this title, and the row's DATA
    // has to match data whatever the case.
    served_ = MakeArchive(root_ / "server" / "data.7zip", {{"data\\setup.ini", "[a]"}});
    fetchedUrl_ = u"https://127.0.0.1/data.7zip";
    AddTableRow(u"DATA", u"setup.ini", u"conf\\");
    auto request = Request(u"data\\", u"data.7zip");
    EXPECT_TRUE(AcquireComponentMedia(request));
    EXPECT_EQ(ReadFile(MediaFolder() / "conf" / "setup.ini"), "[a]");
}

TEST_F(MediaAcquisitionTest, CacheFoldersAreCompressedExactlyWhenTheSettingSaysSo) {
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        // The state and the cache must both go between passes. Otherwise the marker of the first
        // pass would end the second call early and no folder would be created to check.
        MediaState() = MediaAcquisitionState{};
        compressed_.clear();
        created_.clear();
        fs::remove_all(root_ / "cache");
        ServeDisk1();
        SetVariable(u"QUAV_COMPRESS_INSTALLER_CACHE", compress ? u"TRUE" : u"FALSE", u"Test");
        auto request = Request(u"disk1\\");
        ASSERT_TRUE(AcquireComponentMedia(request));
        const Text folder = T(MediaFolder() / "disk1") + u"\\";
        EXPECT_EQ(compressed_.count(folder) != 0, compress);
        // With the setting off, no other folder may have been compressed either, not just the
        // component's.
        if (!compress) EXPECT_TRUE(compressed_.empty());
    }
}

TEST_F(MediaAcquisitionTest, TheOfflineBundleIsCopiedWithoutADownload) {
    qiv::Run().ExeFolder = T(root_ / "setup") + u"\\";
    // The two parts of the bundle go to different places: data\offline keeps its folder name in
    // the cache, while the content of data\mergemod lands directly in the cache folder, so
    // sub\m.msm has no mergemod above it.
    WriteFile(root_ / "setup" / "data" / "offline" / "pkg" / "a.cab", "cab");
    WriteFile(root_ / "setup" / "data" / "mergemod" / "sub" / "m.msm", "msm");
    auto request = Request(u"OFFLINE\\");
    EXPECT_TRUE(AcquireComponentMedia(request));
    EXPECT_EQ(ReadFile(MediaFolder() / "offline" / "pkg" / "a.cab"), "cab");
    EXPECT_EQ(ReadFile(MediaFolder() / "sub" / "m.msm"), "msm");
    // The marker's folder is spelled as in the request, in capitals, although the copied files are
    // under offline. On a host that tells case apart these are two folders.
    EXPECT_TRUE(fs::exists(MediaFolder() / "OFFLINE" / fs::path(std::u16string(kCacheName))));
    EXPECT_TRUE(downloads_.empty());
    EXPECT_TRUE(extracts_.empty());
}

// A listed name that the plain file test does not find again switches its
// part of the bundle to the listing of short names, taken through "\\?\"
// paths; the other part stays on plain paths. A long-path target that is
// found under neither form after its copy ends the copy as failed.
TEST_F(MediaAcquisitionTest, ABundleNameThePlainTestMissesIsCopiedThroughLongPaths) {
    for (const bool targetLost : {false, true}) {
        SCOPED_TRACE(targetLost ? "target lost" : "target kept");
        MediaState() = MediaAcquisitionState{};
        fs::remove_all(root_ / "cache");
        fs::remove_all(root_ / "setup" / "data");
        qiv::Run().ExeFolder = T(root_ / "setup") + u"\\";
        WriteFile(root_ / "setup" / "data" / "offline" / "pkg" / "a.cab", "cab");
        WriteFile(root_ / "setup" / "data" / "offline" / "pkg" / "unseen.cab", "long");
        WriteFile(root_ / "setup" / "data" / "mergemod" / "m.msm", "msm");
        MediaAcquisitionFunctions& media = MediaAcquisitionSystem();
        // The wrappers below call these saved functions, and the end of the pass puts them back.
        const auto exists = media.FileExists;
        const auto move = media.MoveFile;
        const auto list = media.ListFiles;
        std::vector<Text> moves, longListings;
        const auto named = [](const Text& path, TextView name) {
            // The length is tested first because the subtraction would wrap around for a path
            // shorter than the name.
            return path.size() >= name.size() && TextView(path).substr(path.size() - name.size()) == name;
        };
        media.FileExists = [&](const Text& path) {
            // The plain test cannot see the bundle's long name; in the lost
            // case its copy in the cache is found under neither form.
            if (named(path, u"\\data\\offline\\pkg\\unseen.cab") && !HasLongPathPrefix(path)) return false;
            if (targetLost && path.find(u"\\cache\\") != Text::npos && named(path, u"\\unseen.cab")) return false;
            return exists(path);
        };
        // Lists the same files as the plain call and only records that the long listing was asked
        // for.
        media.ListFilesLong = [&](const Text& folder) {
            longListings.push_back(folder);
            return list(folder);
        };
        media.MoveFile = [&](const Text& source, const Text& target) {
            // Notes the file name and the form of both paths, for example "a.cab long long" when
            // source and target both have the long prefix.
            moves.push_back(ExtractFileName(source) + u" " + (HasLongPathPrefix(source) ? u"long" : u"plain") + u" " +
                            (HasLongPathPrefix(target) ? u"long" : u"plain"));
            return move(source, target);
        };
        auto request = Request(u"OFFLINE\\");
        if (!targetLost) {
            EXPECT_TRUE(AcquireComponentMedia(request));
            EXPECT_EQ(ReadFile(MediaFolder() / "offline" / "pkg" / "unseen.cab"), "long");
            EXPECT_EQ(ReadFile(MediaFolder() / "offline" / "pkg" / "a.cab"), "cab");
            EXPECT_EQ(ReadFile(MediaFolder() / "m.msm"), "msm");
        } else {
            try {
                AcquireComponentMedia(request);
                ADD_FAILURE() << "no error raised";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), Messages().MsgCopyFailed);
            }
            // A failed copy leaves no component folder and so no marker; the next call cannot
            // mistake the bundle for a complete one.
            EXPECT_FALSE(fs::exists(MediaFolder() / "OFFLINE"));
        }
        // Exactly one long listing, for the offline part: the hidden name there must not switch
        // the mergemod part too.
        ASSERT_EQ(longListings.size(), 1u);
        EXPECT_TRUE(named(longListings[0], u"\\data\\offline\\"));
        // The order in which a folder is listed is not fixed, so the moves are sorted before they
        // are compared.
        std::sort(moves.begin(), moves.end());
        // The lost target ends the copy before the mergemod part is reached, so m.msm is never
        // moved. Whether a.cab was moved first depends on the listing order, so nothing is said
        // about it.
        if (targetLost) {
            EXPECT_NE(std::find(moves.begin(), moves.end(), u"unseen.cab long long"), moves.end());
            EXPECT_EQ(std::find(moves.begin(), moves.end(), u"m.msm plain plain"), moves.end());
        } else {
            EXPECT_EQ(moves, (std::vector<Text>{u"a.cab long long", u"m.msm plain plain", u"unseen.cab long long"}));
        }
        // The wrappers refer to variables of this pass, so they must leave the table before those
        // variables go. The next pass would otherwise also wrap the old wrappers.
        media.FileExists = exists;
        media.MoveFile = move;
        media.ListFilesLong = list;
    }
}

TEST_F(MediaAcquisitionTest, AWrongPasswordIsTriedTenTimesBeforeGivingUp) {
    // Ten tries is the limit, counting the first. Nine failures still leave the tenth try to
    // succeed, while ten failures use up every try; with twenty the count stays at ten.
    const struct {
        int failures;
        bool acquired;
        size_t extracts;
    } rows[] = {{2, true, 3}, {9, true, 10}, {10, false, 10}, {20, false, 10}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.failures);
        MediaState() = MediaAcquisitionState{};
        fs::remove_all(root_ / "cache");
        extracts_.clear();
        // A failed extraction sets this variable to TRUE, which would carry over from one row to
        // the next.
        SetVariable(u"QUAV_IsCancelled", u"FALSE", u"Test");
        ServeDisk1();
        extractFailures_.assign(r.failures, Text(kBadPassword));
        auto request = Request(u"disk1\\");
        if (r.acquired) {
            EXPECT_TRUE(AcquireComponentMedia(request));
        } else {
            try {
                AcquireComponentMedia(request);
                ADD_FAILURE() << "no error raised";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), Messages().MsgExtractFailed);
            }
        }
        EXPECT_EQ(extracts_.size(), r.extracts);
        // Each try worked on the same downloaded file.
        EXPECT_EQ(std::set<Text>(extracts_.begin(), extracts_.end()).size(), 1u);
        extractFailures_.clear();
    }
}

TEST_F(MediaAcquisitionTest, SilentRefusalsRaiseTheirEngineMessages) {
    const struct {
        const char* what;
        Text folder;
        Text message;
    } rows[] = {
        {"offline copy cancelled", u"OFFLINE\\", Messages().MsgCopyFailed},
        {"download failed", u"disk1\\", Messages().MsgDownloadFailed},
        {"extraction failed", u"disk1\\", Messages().MsgExtractFailed},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        MediaState() = MediaAcquisitionState{};
        fs::remove_all(root_ / "cache");
        SetVariable(u"QUAV_IsCancelled", u"FALSE", u"Test");
        SetVariable(u"QUAV_thCancelled", u"FALSE", u"Test");
        // With nothing to serve, every download fails. Only the extraction row fills it again
        // through ServeDisk1, so its failure comes later, from the queued "#2".
        served_.clear();
        dialogs_.clear();
        qiv::Run().ExeFolder = T(root_ / "setup") + u"\\";
        // The bundle is really there, so the first row fails because of the cancel variable and
        // not because files are missing.
        WriteFile(root_ / "setup" / "data" / "offline" / "a.cab", "cab");
        if (r.message == Messages().MsgCopyFailed) SetVariable(u"QUAV_thCancelled", u"TRUE", u"Test");
        if (r.message == Messages().MsgExtractFailed) {
            ServeDisk1();
            extractFailures_ = {u"#2"};
        }
        auto request = Request(r.folder);
        try {
            AcquireComponentMedia(request);
            ADD_FAILURE() << "no error raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), r.message);
        }
        EXPECT_TRUE(dialogs_.empty());
        // However the call failed, it leaves no component folder behind for a later call to find.
        EXPECT_FALSE(fs::exists(MediaFolder() / HostPath(r.folder)));
        if (r.message == Messages().MsgExtractFailed) EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"TRUE");
    }
}

TEST_F(MediaAcquisitionTest, ADownloadIsOnlyAcceptedWhenSignerChecksumOrHttpsVouchesForIt) {
    const fs::path file = MakeArchive(root_ / "download" / "disk1.7zip", {{"a", "b"}});
    const Text path = T(file);
    const Text sha = MediaAcquisitionSystem().Sha256OfFile(path);
    ASSERT_EQ(sha.size(), 64u);
    signers_[path] = u"Good Maker";
    // The checks rank in order. A required signer decides alone, so a different one is refused
    // even over https. Next a carried checksum decides, again against https if it differs. Only
    // with neither does the address count, and then it must be https; letter case matters in
    // neither checksum nor scheme.
    const struct {
        const char* what;
        Text signer, carried, url;
        bool accepted;
    } rows[] = {
        {"required signer present", u"Good Maker", u"", u"http://h/a", true},
        {"required signer differs", u"Other Maker", u"", u"https://h/a", false},
        {"checksum matches over http", u"", sha, u"http://h/a", true},
        {"checksum in capitals", u"", UpperCase(sha), u"http://h/a", true},
        {"checksum differs over https", u"", Text(64, u'0'), u"https://h/a", false},
        {"https without checksum", u"", u"", u"https://h/a", true},
        {"HTTPS in capitals", u"", u"", u"HTTPS://h/a", true},
        {"plain http without checksum", u"", u"", u"http://h/a", false},
        {"no URL at all", u"", u"", u"", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Cleared for each row, or the checksum of an earlier row would still decide the later
        // ones.
        Script().WebMediaValues.Clear();
        if (!r.carried.empty()) AddMediaValue(u"sha256:disk1", r.carried);
        EXPECT_EQ(DownloadedMediaAccepted(path, u"disk1", r.url, r.signer), r.accepted);
    }
}

TEST_F(MediaAcquisitionTest, AnUncheckedDownloadIsRefusedAndNeverExtracted) {
    ServeDisk1("http://127.0.0.1/disk1.7zip");
    auto request = Request(u"disk1\\");
    try {
        AcquireComponentMedia(request);
        ADD_FAILURE() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Text(kMsgUnverifiedMedia));
    }
    EXPECT_TRUE(extracts_.empty());
    EXPECT_FALSE(fs::exists(HostPath(request.FilePath)));

    // The builder's checksum of the same archive makes it acceptable.
    MediaState() = MediaAcquisitionState{};
    // The address is still plain http, so the checksum alone makes the difference to the first
    // call.
    AddMediaValue(u"sha256:disk1", MediaAcquisitionSystem().Sha256OfFile(T(served_)));
    EXPECT_TRUE(AcquireComponentMedia(request));
    // Counts the second call only, as the refused download never got as far as extraction.
    EXPECT_EQ(extracts_.size(), 1u);
}

TEST_F(MediaAcquisitionTest, TheStagingFolderIsPrivateFreshAndNoReparsePoint) {
    const Text folder = ExtractWorkFolder();
    EXPECT_NE(folder.find(T(root_ / "staging")), Text::npos);
    SecurityReading reading;
    ASSERT_TRUE(HostObjectSecurity(RemoveBackslash(folder), kSeFileObject, reading));
    // A protected list takes no entries from the parent folder, so the rights found here are the
    // complete set.
    EXPECT_TRUE(reading.DaclProtected);
    ASSERT_TRUE(reading.Dacl.has_value());
    std::set<Text> trustees;
    for (const AceEntry& entry : reading.Dacl->Entries) {
        EXPECT_EQ(entry.Type, kAccessAllowedAceType);
        // Both flags make files and folders created inside inherit the same entry, so unpacked
        // content is no more open than the staging folder itself.
        EXPECT_EQ(entry.Flags, kObjectInheritAce | kContainerInheritAce);
        EXPECT_EQ(entry.Mask, 0x1F01FFu);  // FILE_ALL_ACCESS
        trustees.insert(SidToText(entry.Sid));
    }
    // Exactly the local system, the administrators group and the user running the process.
    // Comparing the whole set also shows that nobody else was let in.
    EXPECT_EQ(trustees, (std::set<Text>{u"S-1-5-18", u"S-1-5-32-544", SidToText(HostProcessUserSid())}));

    // Emptied before each use.
    WriteFile(HostPath(folder) / "old.bin", "old");
    EXPECT_EQ(ExtractWorkFolder(), folder);
    EXPECT_TRUE(fs::is_empty(HostPath(folder)));

    // A staging folder swapped for a link is refused.
    fs::remove_all(HostPath(folder));
    fs::create_directories(root_ / "elsewhere");
    // The trailing separator is removed because the link itself has to be created under that name.
    fs::create_directory_symlink(root_ / "elsewhere", HostPath(RemoveBackslash(folder)));
    // Written before the call, so that it would be lost if the folder were emptied through the
    // link before being refused.
    WriteFile(root_ / "elsewhere" / "keep.txt", "keep");
    EXPECT_THROW(ExtractWorkFolder(), Exception);
    EXPECT_TRUE(fs::exists(root_ / "elsewhere" / "keep.txt"));
}

TEST(WebMediaBlock, SetsMirrorsArchivePathAndValueAndASecondBlockReplacesThem) {
    ClearVariables();
    const ScopedValue<TStringList> values(Script().WebMediaValues);
    const ScopedValue<WebMediaState> state(Globals().WebMedia);
    const ScopedValue<Text> folder(qiv::Run().MediaFolder, u"C:\\cache\\{P}\\");
    Script().WebMediaValues.Clear();
    // Pairs of name and scrambled value, as in the fixture. disk1 has no pair of its own and falls
    // back to the one for offline; DISK2 finds disk2 in spite of the capitals.
    for (const Text& line : {Text(u"offline"), ScrambleWebMediaValue(u"bundle pw"), Text(u"disk2"),
                             ScrambleWebMediaValue(u"disk2 pw")})
        Script().WebMediaValues.Add(line);
    const struct {
        Text name, mirrors;
        std::vector<Text> lines;
        Text archive, value;
    } rows[] = {
        {u"disk1", u"http://a/disk1.7zip\r\nhttps://b/disk1.7zip", {u"http://a/disk1.7zip", u"https://b/disk1.7zip"},
         u"C:\\cache\\{P}\\disk1.7zip", u"bundle pw"},
        {u"DISK2", u"http://c/disk2.7zip", {u"http://c/disk2.7zip"}, u"C:\\cache\\{P}\\DISK2.7zip", u"disk2 pw"},
    };
    // The state is not cleared between rows. The second block must leave one mirror, not three,
    // and its own archive path and value.
    for (const auto& r : rows) {
        test::OneStatement statement(u"Web Media Block", {r.name, r.mirrors});
        EXPECT_EQ(RunWebMediaBlock(statement.run), StatementOutcome::Next);
        const WebMediaState& now = Globals().WebMedia;
        EXPECT_EQ(std::vector<Text>(now.Mirrors.Lines()), r.lines);
        EXPECT_EQ(now.ArchivePath, r.archive);
        EXPECT_EQ(now.Value, r.value);
    }
}

TEST_F(MediaAcquisitionTest, TheWebMediaStepReportsAFailureOnceAndThenSkips) {
    qiv::Run().SilentMode = false;
    const ScopedValue<ExecutorPlatformFunctions> platform(ExecutorPlatform());
    const ScopedValue<WebMediaState> state(Globals().WebMedia);
    std::vector<Text> boxes;
    ExecutorPlatform().ShowErrorBox = [&boxes](const Text& text, bool) { boxes.push_back(text); };
    ExecutorPlatform().SetTaskbarProgressState = [](bool, bool, bool) {};
    // The step takes the archive path and mirrors from this global state, where a Web Media Block
    // would have put them. served_ is empty, so every download attempt fails.
    Globals().WebMedia.ArchivePath = T(root_ / "download" / "disk1.7zip");
    Globals().WebMedia.Mirrors.Add(u"http://127.0.0.1/disk1.7zip");
    SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");

    const struct {
        const char* what;
        int mediaKind;
        Text folder;
        size_t downloads;
    } skipped[] = {{"not web media", 3, u"disk1\\", 0}, {"no media folder", 2, u"", 0}};
    for (const auto& r : skipped) {
        SCOPED_TRACE(r.what);
        Script().MediaKind = r.mediaKind;
        test::OneStatement statement(u"Install Files", {});
        statement.mediaFolders.Add(r.folder);
        EXPECT_EQ(RunWebMediaStep(statement.run), StatementOutcome::Next);
        EXPECT_EQ(downloads_.size(), r.downloads);
    }

    Script().MediaKind = 2;
    // The first pass fails, shows the box and sets ABORTEDONERROR. The second sees that variable
    // and returns Next without trying, so one box and one download remain after two passes.
    for (int pass = 0; pass < 2; ++pass) {
        test::OneStatement statement(u"Install Files", {});
        statement.mediaFolders.Add(u"disk1\\");
        EXPECT_EQ(RunWebMediaStep(statement.run), StatementOutcome::Next);
    }
    EXPECT_EQ(boxes, std::vector<Text>{Messages().MsgDownloadFailed});
    EXPECT_EQ(downloads_.size(), 1u);
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");

    // Clearing the variable lets the step try again. With ABORTONERROR set, the same failure ends
    // the run instead of going on, and ABORTEDONERROR stays FALSE.
    SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
    SetVariable(u"ABORTONERROR", u"TRUE", u"Test");
    test::OneStatement statement(u"Install Files", {});
    statement.mediaFolders.Add(u"disk1\\");
    EXPECT_EQ(RunWebMediaStep(statement.run), StatementOutcome::EndOfRun);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"FALSE");
}

}  // namespace
}  // namespace qiv

#endif
