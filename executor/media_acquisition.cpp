/*
 * Fills a component's folder beneath the media folder from the offline bundle, a local archive or
 * a download, and throws when that cannot be done. AcquireComponentMedia settles the media folder
 * and passes on to AcquireMedia, which hands the long copying and extracting to worker threads.
 * Worker and caller share one job object: the worker publishes progress and outcome into it, the
 * caller waits and then reads Result. A folder counts as filled only when its marker file exists,
 * so the marker is written last and a folder without it is emptied and filled anew. The state
 * behind MediaState carries the media folders, the staging folder and the rejected local archives
 * from one call to the next.
 */
#include "executor/media_acquisition.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/worker_progress.h"
#include "executor/archive_workers.h"
#include "media/web_media.h"
#include "system/security_objects.h"

namespace qiv {

namespace {

// The watchdogs of the three long steps; their waits answer a cancel here.
constexpr WorkerKind kCopyMediaWorker{u"thzTimer", WorkerProgress::Worker, WatchdogKind::Heartbeat,
                                      kTagCancelAtExtract7ZipTime};
constexpr WorkerKind kExtractMediaWorker{u"thxTimer", WorkerProgress::Worker, WatchdogKind::Heartbeat,
                                         kTagCancelAtExtract7ZipTime};

// What the archive library answers for a wrong password.
constexpr TextView kBadPasswordText = u"The archive cannot be opened: unsupported archive or incorrect password";
// How many times in all an extraction failing with that text is tried.
constexpr int kBadPasswordTries = 10;

bool VariableIsTrue(TextView name) { return TextToBoolean(GetVariable(name)); }
// Read from the variable at each call, so a cancel that arrives while a worker is being waited for
// is seen right after the wait.
bool Cancelled() { return TextEqual(GetVariable(u"QUAV_IsCancelled"), u"TRUE", true); }
bool CompressCache() { return VariableIsTrue(u"QUAV_COMPRESS_INSTALLER_CACHE"); }

// A cache folder made with its parents and compressed as the cache setting
// says.
void MakeCacheFolder(const Text& folder) {
    MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
    system.ForceDirectories(folder);
    if (CompressCache()) system.SetCompression(folder, true);
}

// The content of a folder deleted three times (a file another program has
// just let go of goes on a later pass), the folder itself optionally too.
void EmptyFolder(const Text& folder, bool remove) {
    MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
    for (int pass = 0; pass < 3; ++pass) system.DeleteTree(folder, true);
    if (remove) system.RemoveEmptyFolder(folder);
}

// The empty file that tells a later AcquireMedia that this folder was filled to the end.
Text MarkerPath(const Text& folder) { return IncludeBackslash(folder) + Script().SetupCacheName; }

// Called only after a worker succeeded. The folder is made again first because a failed earlier
// try in AcquireMedia removes it, and the marker needs a folder to be written into.
void CompleteFolder(const Text& folder) {
    MakeCacheFolder(folder);
    MediaAcquisitionSystem().WriteEmptyFile(MarkerPath(folder));
}

// Runs on the calling thread, outside the catch blocks of the workers, so the exception leaves
// AcquireMedia.
[[noreturn]] void GiveUp(const Text& message) { throw Exception(message); }

Text WithoutBackslash(const Text& folder) { return RemoveBackslash(folder); }

Text RelativeTo(const Text& root, const Text& path) {
    const Text base = IncludeBackslash(root);
    if (path.size() >= base.size() && TextEqual(TextView(path).substr(0, base.size()), base, true))
        return path.substr(base.size());
    return ExtractFileName(path);
}

// Carries each listed file over with its path relative to the source. The first file that fails
// ends the run with false; files already carried over stay at the target and the rest stay at the
// source, so a second call can go on with what is left.
bool MoveTree(const Text& source, const Text& target, bool move, bool longPaths) {
    MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
    // Source and target go through the same form, because RelativeTo finds the relative part only
    // when the listed file and the root both have the prefix or both lack it.
    const auto form = [longPaths](const Text& path) { return longPaths ? WithLongPathPrefix(path) : path; };
    const TStringList files = system.ListFiles(form(source));
    for (const Text& file : files.Lines()) {
        const Text relative = RelativeTo(form(source), file);
        const Text dest = IncludeBackslash(form(target)) + relative;
        system.ForceDirectories(ExtractFilePath(dest));
        if (move) {
            // A file already at the destination gives way to the moved one. Its attributes are
            // reset first, since Windows refuses to delete a read-only file.
            system.SetNormalAttributes(dest);
            system.DeleteFile(dest);
            if (!system.MoveFile(file, dest)) return false;
        } else if (!system.CopyOrHardLink(file, dest, false)) {
            return false;
        }
    }
    // Reached only when every file was moved, so emptying the source cannot take a file that has
    // not arrived yet.
    if (move) EmptyFolder(form(source), true);
    return true;
}

// ---- The copy worker -------------------------------------------------------

class TCopyMedia : public TThread {
public:
    // The worker holds its own share of the job, so the job outlives a caller that stopped
    // waiting.
    explicit TCopyMedia(std::shared_ptr<CopyMediaJob> job) : job_(std::move(job)) {}

protected:
    // No exception leaves the thread: whatever Copy throws becomes an outcome of false, and the
    // finishing steps below run in either case.
    void Execute() override {
        CopyMediaJob& job = *job_;
        bool outcome = false;
        try {
            outcome = Copy(job);
        } catch (...) {
            outcome = false;
        }
        job.Publish([&] { job.Outcome = outcome; });
        // Outcome is what the worker reached, Result is what the caller reads. They are kept apart
        // so that a worker finishing after the watchdog ended its job cannot turn the job into a
        // success.
        TThread::Synchronize([&job] {
            if (!job.EndedByWatchdog()) job.Result = job.Outcome;
        });
        // Signalled after Result is set, so a caller released by it reads the final value.
        job.SignalFinished();
        ArchiveWorkerSystem().WakeWindow(job.Window);
    }

private:
    // Collects the files of both parts first, so that the percentage has a total, and then
    // transfers them one by one. A cancel or an ended job is noticed between two files and gives
    // false.
    static bool Copy(CopyMediaJob& job) {
        MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
        job.Publish([] { DlgSetProgress(u"$IGNORE$", 0, 100, 0); });
        Text source = IncludeBackslash(job.Source);
        if (!system.DirectoryExists(source + u"offline") && !system.DirectoryExists(source + u"mergemod"))
            source = IncludeBackslash(ExtractFilePath(RemoveBackslash(source)));
        struct Item {
            Text path, target;
            bool longPaths;
        };
        std::vector<Item> items;
        const Text target = IncludeBackslash(job.Target);
        // The two parts land differently: the content of offline keeps a folder of that name under
        // the target, while the content of mergemod goes straight into the target.
        for (const auto& [part, into] : {std::pair<Text, Text>{u"offline\\", target + u"offline\\"},
                                         std::pair<Text, Text>{u"mergemod\\", target}}) {
            const Text root = source + part;
            if (!system.DirectoryExists(root)) continue;
            // A name that the plain test cannot see again (too long, or not
            // held by the listing's form) switches the part to the listing
            // of short names, used through "\\?\" paths.
            const size_t first = items.size();
            const TStringList files = system.ListFiles(root);
            bool longPaths = false;
            for (const Text& file : files.Lines()) {
                if (!system.FileExists(file)) {
                    longPaths = true;
                    break;
                }
                items.push_back({file, into + RelativeTo(root, file), false});
            }
            if (!longPaths) continue;
            // Drops only what this part added before the switch; otherwise those files would be
            // listed a second time in their long form. Items of the part before it stay.
            items.resize(first);
            const TStringList longFiles = system.ListFilesLong(root);
            for (const Text& file : longFiles.Lines())
                items.push_back(
                    {WithLongPathPrefix(file), WithLongPathPrefix(into + RelativeTo(root, file)), true});
        }
        // When this holds, the source files stay where they are and are copied or hard linked.
        // Otherwise they are moved, with a copy as the second choice when the move fails.
        const bool copyOnly =
            TextEqual(GetSetupSetting(u"CACHESOURCES"), u"TRUE", true) && Script().MediaKind == 2;
        const int count = static_cast<int>(items.size());
        for (int i = 0; i < count; ++i) {
            // With 200 files the first shows 0 + 1 = 1 percent and the last 199 * 100 / 200 + 1 =
            // 100. An empty list never enters the loop, so there is no division by zero.
            int32_t percent = i * 100 / count + 1;
            if (percent > 100) percent = 100;
            if (job.EndedByWatchdog() || TextEqual(GetVariable(u"QUAV_thCancelled"), u"TRUE", true)) return false;
            const Item& item = items[i];
            system.ForceDirectories(ExtractFilePath(item.target));
            const Text text = ExtractFileName(item.path) + u", " + IntToText(percent) + Messages().MsgPercentComplete;
            job.Publish([&] {
                job.Percent = percent;
                job.ProgressText = text;
                DlgSetProgress(text, percent, 100, 0);
            });
            // A file already at the target is left alone and counts towards the progress like a
            // transferred one.
            if (!system.FileExists(item.target)) {
                system.SetNormalAttributes(item.path);
                bool done = copyOnly ? system.CopyOrHardLink(item.path, item.target, true)
                                     : system.MoveFile(item.path, item.target);
                if (!done && !copyOnly) done = system.CopyFile(item.path, item.target, true);
                if (job.Compress) system.SetCompression(item.target, true);
            }
            // The substr(4) takes off the four characters of the "\\?\" prefix. Being visible
            // under either form is enough; a long item visible under neither fails the whole job.
            if (item.longPaths && !system.FileExists(item.target.substr(4)) && !system.FileExists(item.target))
                return false;
            ArchiveWorkerSystem().WakeWindow(job.Window);
        }
        // When set, this variable names a folder that also receives the file named by SFXPATH and
        // SFXFILE, after all the items are through.
        const Text copyWebLock = GetVariable(u"COPYWEBLOCK");
        if (!copyWebLock.empty()) {
            const Text sfx = system.LongForm(GetVariable(u"SFXPATH") + GetVariable(u"SFXFILE"));
            CopyFileToCache(sfx, IncludeBackslash(copyWebLock) + ExtractFileName(sfx));
        }
        return true;
    }

    std::shared_ptr<CopyMediaJob> job_;
};

// ---- The extraction worker -------------------------------------------------

class TExtractMedia : public TThread {
public:
    explicit TExtractMedia(std::shared_ptr<ExtractMediaJob> job) : job_(std::move(job)) {}

protected:
    // Same order as in the copy worker: outcome, then Result, then the signal. The archive is
    // deleted before the signal too, so the caller never goes on while that deletion is still to
    // come.
    void Execute() override {
        ExtractMediaJob& job = *job_;
        bool outcome = false;
        try {
            outcome = Extract(job);
        } catch (...) {
            outcome = false;
        }
        // ExtractWorkFolder makes a new staging folder when the old one no longer exists, so
        // removing it here does not disturb a later try.
        MediaAcquisitionSystem().RemoveEmptyFolder(job.WorkFolder);
        job.Publish([&] { job.Outcome = outcome; });
        TThread::Synchronize([&job] {
            // A failed download stays for the next try (a wrong password
            // or the user's "extract again" works on the same file).
            if (!job.KeepArchive && job.Outcome) MediaAcquisitionSystem().DeleteFile(job.Archive);
            if (!job.EndedByWatchdog()) job.Result = job.Outcome;
        });
        job.SignalFinished();
        ArchiveWorkerSystem().WakeWindow(job.Window);
    }

private:
    // Called by the extraction as it advances. It answers 0 once the job no longer accepts
    // progress or QUAV_thCancelled is set, and 1 otherwise.
    static int32_t Progress(ExtractMediaJob& job, const Text& name, int64_t done, int64_t total) {
        const int32_t percent = ArchiveProgressPercent(done, total);
        const Text text = job.ProgressPrefix + u"\r" + ExtractFileName(name) + u", " + IntToText(percent) +
                          Messages().MsgPercentComplete;
        const bool live = job.Publish([&] {
            job.Percent = percent;
            job.ProgressText = text;
            DlgSetProgress(text, percent, 100, 0);
        });
        ArchiveWorkerSystem().WakeWindow(job.Window);
        return !live || TextEqual(GetVariable(u"QUAV_thCancelled"), u"TRUE", true) ? 0 : 1;
    }

    // One pass of the run operation; false when the job failed. A move that
    // fails twice switches to copying and starts again.
    static bool Extract(ExtractMediaJob& job) {
        MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
        // A restart unpacks the archive again, because the moves of the pass before have already
        // taken files out of the work folder.
        for (;;) {
            system.ForceDirectories(job.Target);
            Text errorText;
            const bool extracted = ArchiveWorkerSystem().Extract(
                job.Archive, job.Password, job.WorkFolder, true, true, errorText,
                [&job](const Text& name, int64_t done, int64_t total) { return Progress(job, name, done, total); });
            // Only this exact text counts as a wrong password. It is published before the failure
            // return, as AcquireMedia reads it to decide whether to try again.
            const bool badPassword = errorText == kBadPasswordText;
            job.Publish([&] { job.BadPassword = badPassword; });
            if (!extracted) return false;

            // Placed after the extraction, so an archive that could not be unpacked is not copied
            // to this folder.
            const Text copyWebLock = GetVariable(u"COPYWEBLOCK");
            if (!copyWebLock.empty())
                CopyFileToCache(job.Archive, IncludeBackslash(copyWebLock) + ExtractFileName(job.Archive));

            const Text title = FileTitle(job.Archive);
            // An archive titled data has one more data folder inside: its files are looked for
            // under WorkFolder\data\data\, those of an archive titled abc under WorkFolder\abc\.
            const Text sub = TextEqual(title, u"data", true) ? Text(u"data\\") : Text();
            const Text unpacked = IncludeBackslash(job.WorkFolder) + title + u"\\";
            const TStringList& table = Script().MediaTable;
            bool restart = false;
            // The table is read in threes: archive title, file path inside the archive,
            // destination folder beneath the target. An incomplete group at the end is ignored:
            // with 7 entries i takes 0 and 3, and at 6 the test 8 < 7 fails.
            for (int i = 0; i + 2 < table.Count() && !restart; i += 3) {
                if (!TextEqual(table[i], title, true)) continue;
                const Text destFolder = IncludeBackslash(job.Target) + table[i + 2];
                system.ForceDirectories(destFolder);
                const Text dest = IncludeBackslash(destFolder) + ExtractFileName(table[i + 1]);
                const Text src = unpacked + sub + table[i + 1];
                system.SetNormalAttributes(dest);
                system.DeleteFile(dest);
                // Copying leaves the source in the work folder, so a file listed twice needs no
                // special care here. Four failed tries end the job.
                if (job.CopyMode) {
                    bool copied = false;
                    for (int attempt = 0; attempt < 4 && !copied; ++attempt)
                        copied = system.CopyFile(src, dest, false);
                    if (!copied) return false;
                    continue;
                }
                if (!system.FileExists(src)) {
                    // The same file listed twice: copied back from where
                    // the first entry moved it.
                    for (const auto& [from, to] : moved_)
                        if (from == LowerCase(src)) system.CopyFile(to, src, false);
                }
                // The second call is the second try; it runs only when the first move failed.
                if (system.MoveFile(src, dest) || system.MoveFile(src, dest)) {
                    moved_.push_back({LowerCase(src), dest});
                } else {
                    // The flag stays set in the job, so the next pass takes the copying branch and
                    // never comes back here: there is at most one restart.
                    job.CopyMode = true;
                    restart = true;
                }
            }
            if (restart) continue;
            // Files that the table does not name go to a folder with the archive's title. If the
            // plain move stops halfway, the long-path move carries on with the files still in the
            // work folder.
            const Text rest = IncludeBackslash(job.Target) + title;
            if (system.DirectoryExists(unpacked) && !MoveMediaTree(unpacked, rest, true) &&
                !MoveMediaTreeLong(unpacked, rest, true))
                return false;
            return true;
        }
    }

    // Source path in lower case, paired with the place the file was moved to. Lookups must lower
    // the case of their path as well. The list is static, so it is shared by all extraction
    // workers.
    static inline std::vector<std::pair<Text, Text>> moved_;
    std::shared_ptr<ExtractMediaJob> job_;
};

// ---- The steps of AcquireMedia ---------------------------------------------

template <class Job>
bool RunMediaJob(const WorkerKind& kind, const std::shared_ptr<Job>& job, std::unique_ptr<TThread> thread) {
    // Set before the thread is handed over, since the worker uses it to wake the window.
    job->Window = DialogRuntime().WizardWindowHandle;
    WaitWorkerJob(kind, job, std::move(thread));
    return job->Result;
}

// A deferred extraction still pending has to end well before the copying starts. When the worker
// fails, the folder is removed, so that no half-filled one remains.
bool CopyOfflineBundle(const Text& folder) {
    if (DeferredExtractionPending() && !WaitDeferredExtraction(false, false)) GiveUp(Messages().MsgCopyFailed);
    MakeCacheFolder(folder);
    auto job = std::make_shared<CopyMediaJob>();
    job->Compress = CompressCache();
    job->Source = IncludeBackslash(Run().ExeFolder) + u"data\\";
    // The media folder itself and not the component's folder, because the worker adds the offline
    // part to the path on its own.
    job->Target = MediaState().MediaFolder;
    if (!RunMediaJob(kCopyMediaWorker, job, NewCopyMedia(job))) {
        EmptyFolder(folder, true);
        GiveUp(Messages().MsgCopyFailed);
    }
    CompleteFolder(folder);
    return true;
}

// The local copy of the archive beside the engine, when there is one that
// may be used; empty otherwise.
Text UsableLocalCopy(const MediaAcquisitionRequest& request) {
    MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
    // The first of the three variables that is not empty decides. The later ones are not tried
    // when the archive is missing in that folder.
    Text folder = GetVariable(u"GPOPATH");
    if (folder.empty()) folder = GetVariable(u"SFXPATH");
    if (folder.empty()) folder = GetVariable(u"EXEDIR");
    const Text local = IncludeBackslash(folder) + ExtractFileName(request.FilePath);
    if (!system.FileExists(local)) return {};
    TStringList& rejected = MediaState().RejectedLocalMedia;
    const Text signer = UnscrambleWebMediaValue(GetWebMediaValue(Script().WebMediaValues, u"quavtfx"));
    // When a signer is named, an archive not signed by it is put on the rejected list, once. The
    // list holds upper-case paths, so each lookup and each addition has to convert its path.
    if (!signer.empty() && !(system.IsFileSigned(local) && system.IsFileSignedBy(local, signer)) &&
        rejected.IndexOf(UpperCase(local)) < 0)
        rejected.Add(UpperCase(local));
    // AcquireMedia adds to the same list when the user asks for a new download, so an archive can
    // be turned down here even though its signature matches.
    return rejected.IndexOf(UpperCase(local)) < 0 ? local : Text();
}

// Downloads until it works or the user gives up; the URL it came from.
Text DownloadMedia(MediaAcquisitionRequest& request, const Text& signer) {
    MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
    // Each round builds its request afresh from the proxy and resume values behind the request's
    // pointers. What the user changes in a dialog is written there, so it applies to the next
    // round and stays with the caller.
    for (;;) {
        MediaDownloadRequest download;
        download.Mirrors = request.Mirrors;
        download.Target = request.FilePath;
        download.ProxyServer = request.Proxy->Server;
        download.ProxyPort = request.Proxy->Port;
        download.ProxyUser = request.Proxy->User;
        download.ProxyPassword = request.Proxy->Password;
        download.RequiredSigner = signer;
        download.Resume = *request.Resume;
        download.Window = DialogRuntime().WizardWindowHandle;
        download.ProgressPrefix = Messages().MsgDownloadingWebMedia + WithoutBackslash(request.Folder);
        download.DownloaderDll = request.DownloaderDll;
        download.DownloaderData = request.DownloaderData;
        if (system.Download(download)) return download.FetchedUrl;
        const bool silent = Run().SilentMode;
        if (system.LiteDownloadAvailable()) {
            bool resume = true;
            // Silent mode is tested first, so no dialog opens then and the first failed download
            // gives up.
            if (silent || system.ShowProxyExDialog(resume) == kModalCancel) GiveUp(Messages().MsgDownloadFailed);
            *request.Resume = resume;
        } else {
            MediaProxyValues values = *request.Proxy;
            // Closing the box (Cancel) asks again like Yes; only No gives up.
            if (silent || system.ShowProxyDialog(values) == kModalNo) GiveUp(Messages().MsgDownloadFailed);
            *request.Proxy = values;
        }
    }
}

}  // namespace

// One state for the whole process, built at the first call. References to it stay valid, and a
// change made through one is seen by all users.
MediaAcquisitionState& MediaState() {
    static MediaAcquisitionState state;
    return state;
}

// The platform's calls are fetched once, at first use. The table is handed out by reference, so an
// entry replaced by a caller applies to later calls as well.
MediaAcquisitionFunctions& MediaAcquisitionSystem() {
    static MediaAcquisitionFunctions table = PlatformMediaAcquisitionCalls();
    return table;
}

// Two digits for each byte, high half first: 0x3A gives 3 and then a. A size of zero gives an
// empty text.
Text LowerHexDigest(const uint8_t* bytes, size_t size) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    Text hex;
    for (size_t i = 0; i < size; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

std::unique_ptr<TThread> NewCopyMedia(std::shared_ptr<CopyMediaJob> job) {
    return std::make_unique<TCopyMedia>(std::move(job));
}
std::unique_ptr<TThread> NewExtractMedia(std::shared_ptr<ExtractMediaJob> job) {
    return std::make_unique<TExtractMedia>(std::move(job));
}

bool MoveMediaTree(const Text& source, const Text& target, bool move) {
    return MoveTree(source, target, move, false);
}
bool MoveMediaTreeLong(const Text& source, const Text& target, bool move) {
    return MoveTree(source, target, move, true);
}

// Does nothing for a target without a drive part. Equal file sizes count as already copied, so
// repeated calls for the same archive do not copy it again; the contents are not compared.
void CopyFileToCache(const Text& source, const Text& target) {
    if (DrivePart(target).empty()) return;
    MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
    if (system.FileSize(source) == system.FileSize(target)) return;
    MakeCacheFolder(ExtractFilePath(target));
    system.CopyFile(source, target, false);
}

// The folder is made once and reused while it exists, but each call empties it, so nothing an
// earlier extraction left in it may still be needed. The returned path ends in a backslash.
Text ExtractWorkFolder() {
    MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
    MediaAcquisitionState& state = MediaState();
    if (state.StagingFolder.empty() || !system.DirectoryExists(state.StagingFolder)) {
        const Text folder = IncludeBackslash(system.StagingParent()) + u"qivmedia-" + system.NewUniqueName() + u"\\";
        // A folder that already bears the new name is refused and not taken over, since its
        // content and access list would not come from here.
        if (system.DirectoryExists(folder) || !system.ForceDirectories(folder))
            throw Exception(Messages().MsgExtractFailed);
        SidBytes user;
        if (!GetProcessUserSid(user)) throw Exception(Messages().MsgExtractFailed);
        // FILE_ALL_ACCESS itself: a generic right in an entry of the folder's
        // own list is not mapped when the folder is opened.
        constexpr uint32_t full = 0x1F01FF;
        const uint8_t inherit = kObjectInheritAce | kContainerInheritAce;
        AceList list;
        // Full access for the local system account (S-1-5-18), the Administrators group
        // (S-1-5-32-544) and the user of this process; the inherit flags pass it on to files and
        // folders made inside.
        for (const SidBytes& sid : {MakeSid(5, {18}), MakeSid(5, {32, 544}), user})
            list.Entries.push_back({kAccessAllowedAceType, inherit, full, sid, {}});
        // The protected flag keeps entries of the parent folder from being inherited, so the list
        // built above is the whole list.
        const uint32_t error = SecuritySystem().WriteNamed(
            RemoveBackslash(folder), kSeFileObject, kDaclSecurityInformation | kProtectedDaclSecurityInformation,
            nullptr, OptionalDacl(list));
        if (error != 0) {
            system.RemoveEmptyFolder(folder);
            throw EOSError(Messages().MsgExtractFailed, error);
        }
        // Remembered only after the access list was written. After a failure the state does not
        // name the new folder, and the next call starts over with another name.
        state.StagingFolder = folder;
    }
    // Tested at each call, also for a reused folder, and before the deletion: through a reparse
    // point both the deletion and the extraction would work in another place.
    if (system.IsReparsePoint(RemoveBackslash(state.StagingFolder))) throw Exception(Messages().MsgExtractFailed);
    system.DeleteTree(state.StagingFolder, true);
    return state.StagingFolder;
}

// Three tests in falling order, of which only the first that applies decides. A required signer
// settles it alone; without one a carried SHA-256 value does; without either, the archive must
// have come over https. A wrong hash is therefore not made good by an https source.
bool DownloadedMediaAccepted(const Text& archive, const Text& title, const Text& fetchedUrl,
                             const Text& requiredSigner) {
    MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
    if (!requiredSigner.empty()) return system.IsFileSigned(archive) && system.IsFileSignedBy(archive, requiredSigner);
    const Text carried =
        UnscrambleWebMediaValue(GetWebMediaValue(Script().WebMediaValues, Text(u"sha256:") + title));
    if (!carried.empty()) {
        const Text actual = system.Sha256OfFile(archive);
        // An empty digest means no comparison could be made, and the archive is refused.
        return !actual.empty() && TextEqual(actual, carried, true);
    }
    return fetchedUrl.size() >= 8 && TextEqual(TextView(fetchedUrl).substr(0, 8), u"https://", true);
}

bool AcquireComponentMedia(MediaAcquisitionRequest& request) {
    // Held until the function returns, so it spans the whole of AcquireMedia with its waits and
    // dialogs.
    const BusyScope busy;
    MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
    MediaAcquisitionState& state = MediaState();
    if (Script().MediaKind == 2) {
        // Worked out again at each call, because ALLUSERS may have changed since the last one and
        // with it the cache folder.
        state.MediaFolder = IncludeBackslash(system.EngineCacheFolder(VariableIsTrue(u"ALLUSERS"))) +
                            Script().SetupCacheName + u"\\";
        Run().MediaFolder = state.MediaFolder;
        SetVariable(u"DATADIR", state.MediaFolder, u"Acquire Component Media");
        // On the first call there is no earlier folder, so the two are made equal and nothing is
        // moved. Later, a changed cache folder draws the subfolders already filled, markers
        // included, over to the new place.
        if (state.PreviousMediaFolder.empty()) state.PreviousMediaFolder = state.MediaFolder;
        if (state.PreviousMediaFolder != state.MediaFolder) {
            const TStringList subs = system.ListSubFolders(state.PreviousMediaFolder);
            for (int i = subs.Count() - 1; i >= 0; --i) {
                MakeCacheFolder(state.MediaFolder);
                MoveMediaTree(IncludeBackslash(state.PreviousMediaFolder) + subs[i], state.MediaFolder + subs[i],
                              true);
            }
            state.PreviousMediaFolder = state.MediaFolder;
        }
    } else if (state.MediaFolder.empty()) {
        // For other kinds of media the folder is set once and then kept.
        state.MediaFolder = IncludeBackslash(Run().ExeFolder) + u"data\\";
    }
    return AcquireMedia(request);
}

// Returns true or throws; there is no return of false. A removal needs no media and ends at once.
bool AcquireMedia(MediaAcquisitionRequest& request) {
    if (VariableIsTrue(u"REMOVE")) return true;
    MediaAcquisitionFunctions& system = MediaAcquisitionSystem();
    MediaAcquisitionState& state = MediaState();
    const Text folder = state.MediaFolder + request.Folder;
    if (system.DirectoryExists(folder)) {
        if (system.FileExists(MarkerPath(folder))) return true;
        // Without the marker an earlier run did not finish, so its files are discarded while the
        // folder itself stays.
        EmptyFolder(folder, false);
    }
    if (request.Folder == u"OFFLINE\\") return CopyOfflineBundle(folder);

    const Text signer = UnscrambleWebMediaValue(GetWebMediaValue(Script().WebMediaValues, u"quavtfx"));
    const Text local = UsableLocalCopy(request);
    if (local.empty()) {
        const Text fetchedUrl = DownloadMedia(request, signer);
        if (!DownloadedMediaAccepted(request.FilePath, FileTitle(request.FilePath), fetchedUrl, signer)) {
            // Deleted before giving up, so that a later attempt does not find the refused file and
            // resume it.
            system.DeleteFile(request.FilePath);
            GiveUp(Text(kMsgUnverifiedMedia));
        }
    }

    MakeCacheFolder(folder);
    // The tenth wrong password makes the test 10 < 10 fail and leads to the dialog. The count is
    // not reset, so when the user then chooses to extract again, one more wrong password leads
    // straight back there.
    int badPasswordTries = 0;
    for (;;) {
        const Text workFolder = ExtractWorkFolder();
        // A new job for each try, so the copy mode, the wrong-password mark and an ending by the
        // watchdog do not carry over.
        auto job = std::make_shared<ExtractMediaJob>();
        job->Password = request.Password;
        job->Archive = local.empty() ? request.FilePath : local;
        // Only a downloaded archive may be deleted after use; a local copy belongs to the place it
        // was found in.
        job->KeepArchive = !local.empty();
        job->Target = state.MediaFolder;
        job->WorkFolder = workFolder;
        job->ProgressPrefix = Messages().MsgExtractingWebMedia + WithoutBackslash(request.Folder);
        // A cancel that came in while the worker succeeded counts as a failure: no marker is
        // written and the folder is removed below.
        if (RunMediaJob(kExtractMediaWorker, job, NewExtractMedia(job)) && !Cancelled()) {
            CompleteFolder(folder);
            return true;
        }
        EmptyFolder(folder, true);
        if (!Cancelled() && job->BadPassword && ++badPasswordTries < kBadPasswordTries) continue;
        if (Cancelled()) GiveUp(Messages().MsgExtractFailed);
        bool download = true;
        if (Run().SilentMode || system.ShowExtractDialog(download) == kModalCancel) {
            // Set before the throw, so that code reading the cancel state afterwards sees the
            // whole run as cancelled.
            SetVariableChecked(u"QUAV_IsCancelled", u"TRUE", u"GrabMediaEx Extract Failure Cancel Trickle");
            GiveUp(Messages().MsgExtractFailed);
        }
        if (download) {
            // Either way the archive just tried is out of the next round: a downloaded one is
            // deleted, a local one is put on the rejected list, which makes UsableLocalCopy answer
            // empty.
            if (local.empty()) system.DeleteFile(request.FilePath);
            else MediaState().RejectedLocalMedia.Add(UpperCase(local));
            *request.Resume = false;
            // Starts from the beginning, with the media folder settled again. When the user chose
            // only to extract again, the loop goes on with the same archive instead.
            return AcquireComponentMedia(request);
        }
    }
}

}  // namespace qiv
