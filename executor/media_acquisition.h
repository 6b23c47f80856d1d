// Media acquisition for web-media setups and offline bundles: before a
// statement that needs files runs, the media folder it names is filled from
// an offline bundle beside the engine, a local copy of the media archive, or
// a download over the mirrors, and the archive is extracted into the engine
// cache. A completion marker (an empty file named by the setup's cache name)
// makes a second call for the same folder free.
//
// A downloaded archive is only extracted when it is vouched for: by the
// required signer when the setup names one, else by the SHA-256 that the
// setup data carries for it ("sha256:<title>" in the web media block), else
// by having been fetched over https://. Extraction goes through a private
// staging folder of the run (SYSTEM, Administrators and the running user
// only), never through a folder every local user can write.
// Portable: includes no OS header. Back-ends:
// executor/win/media_acquisition_win.cpp and executor/media_acquisition_host.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/string_list.h"
#include "core/text.h"
#include "core/worker_thread.h"
#include "executor/worker_wait.h"

namespace qiv {

// ---- What the acquisition hands to the download and the retry dialogs ----

// One download over the mirrors (the web download thread's job): the
// inputs, and the mirror whose download succeeded as the answer.
struct MediaDownloadRequest {
    TStringList Mirrors;
    Text Target;
    Text ProxyServer, ProxyPort, ProxyUser, ProxyPassword;
    Text RequiredSigner;
    Text ProgressPrefix;
    bool Resume = true;
    Text DownloaderDll;
    Text DownloaderData;
    intptr_t Window = 0;
    Text FetchedUrl;  // answer: the URL the file came from
};

// The four proxy texts that the download retry dialog shows and reads back.
struct MediaProxyValues {
    Text Server, Port, User, Password;
};

// Modal results of the retry dialogs.
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;
inline constexpr int kModalYes = 6;
inline constexpr int kModalNo = 7;

// ---- The job records of the two workers ----------------------------------

struct CopyMediaJob : WorkerJob {
    intptr_t Window = 0;
    Text Source;  // folder holding offline\ and mergemod\ (or its child)
    Text Target;  // the media folder
    bool Compress = false;
    bool Result = false;   // main thread
    int32_t Percent = 0;
    Text ProgressText;
    bool Outcome = false;  // worker
};

struct ExtractMediaJob : WorkerJob {
    intptr_t Window = 0;
    Text Archive;
    Text Target;      // the media folder
    Text WorkFolder;  // the staging folder the archive is unpacked into
    bool KeepArchive = false;
    Text Password;
    Text ProgressPrefix;
    bool CopyMode = false;
    bool BadPassword = false;
    bool Result = false;   // main thread
    int32_t Percent = 0;
    Text ProgressText;
    bool Outcome = false;  // worker
};

// The workers, created not yet started.
std::unique_ptr<TThread> NewCopyMedia(std::shared_ptr<CopyMediaJob> job);
std::unique_ptr<TThread> NewExtractMedia(std::shared_ptr<ExtractMediaJob> job);

// ---- The acquisition ------------------------------------------------------

// The web media values that one acquisition works with: the mirror list and
// archive path of the last "Web Media Block", the archive password, the
// downloader library and its data; the resume flag and the proxy texts are
// updated from the retry dialogs.
struct MediaAcquisitionRequest {
    Text Folder;  // the statement's media folder, ending in "\", or "OFFLINE\"
    TStringList Mirrors;
    Text FilePath;  // where a download goes; its name is also a local copy's
    Text Password;
    Text DownloaderDll;
    Text DownloaderData;
    bool* Resume = nullptr;
    MediaProxyValues* Proxy = nullptr;
};

// Fills the media folder of `request` (True when it is in place). Giving up
// raises an Exception whose message is an engine message.
bool AcquireComponentMedia(MediaAcquisitionRequest& request);
// The body of AcquireComponentMedia, without the move of earlier media.
bool AcquireMedia(MediaAcquisitionRequest& request);

// Copies `source` over `target` when their sizes differ (nothing when
// `target` names no drive), the target folder created and compressed as
// the cache setting says.
void CopyFileToCache(const Text& source, const Text& target);

// Every file under `source` to the same place under `target`, moved or
// copied; with `move` the emptied source is removed. False at the first
// failure. The Long form works on "\\?\" paths.
bool MoveMediaTree(const Text& source, const Text& target, bool move);
bool MoveMediaTreeLong(const Text& source, const Text& target, bool move);

// The run's private staging folder for extraction, made on first use with
// an access list for SYSTEM, Administrators and the running user only, and
// emptied before each use. Raises when it cannot be made private, or when
// it is a reparse point.
Text ExtractWorkFolder();

// Whether the downloaded `archive` (the media titled `title`, fetched from
// `fetchedUrl`) may be extracted: the signer decides when `requiredSigner`
// is not empty; else the SHA-256 the setup data carries for the title must
// match; else only an https:// download is accepted.
bool DownloadedMediaAccepted(const Text& archive, const Text& title, const Text& fetchedUrl,
                             const Text& requiredSigner);

// The media state of the run.
struct MediaAcquisitionState {
    Text MediaFolder;          // set by AcquireComponentMedia (DATADIR follows)
    Text PreviousMediaFolder;  // the MediaFolder of the last call
    TStringList RejectedLocalMedia;  // upper-cased paths of local copies not to use
    Text StagingFolder;        // the private staging folder, once made
};
MediaAcquisitionState& MediaState();

// ---- What the acquisition needs of the platform and of its neighbours ----

struct MediaAcquisitionFunctions {
    // The download and the dialogs are other components', wired in by the
    // program's start-up; until then a download fails and every dialog
    // answers as refused.
    // The web download over the mirrors; true when the file arrived (and
    // passed the signer check of the request), FetchedUrl set.
    std::function<bool(MediaDownloadRequest& request)> Download = [](MediaDownloadRequest&) { return false; };
    // Whether the URL-moniker download path is the one in use.
    std::function<bool()> LiteDownloadAvailable = [] { return false; };
    // The download retry dialog with proxy fields: Yes, No or Cancel; the
    // four values are read back.
    std::function<int(MediaProxyValues& values)> ShowProxyDialog = [](MediaProxyValues&) { return kModalNo; };
    // Resume or new copy: OK or Cancel; `resume` the choice.
    std::function<int(bool& resume)> ShowProxyExDialog = [](bool&) { return kModalCancel; };
    // Download again or extract again: OK or Cancel; `download` the choice.
    std::function<int(bool& download)> ShowExtractDialog = [](bool&) { return kModalCancel; };

    std::function<Text(bool perMachine)> EngineCacheFolder;
    std::function<bool(const Text& path)> FileExists;
    std::function<bool(const Text& folder)> DirectoryExists;
    std::function<bool(const Text& folder)> ForceDirectories;
    // The folder's content (and with !contentOnly the folder) removed.
    std::function<void(const Text& folder, bool contentOnly)> DeleteTree;
    std::function<bool(const Text& folder)> RemoveEmptyFolder;
    // Every file under `folder` (all sub-folders), full paths.
    std::function<TStringList(const Text& folder)> ListFiles;
    // The same through the listing of short names, for names the plain
    // file test does not find again.
    std::function<TStringList(const Text& folder)> ListFilesLong;
    // The path's long form in the letter case of its entries.
    std::function<Text(const Text& path)> LongForm;
    // The names of the first-level sub-folders of `folder`.
    std::function<TStringList(const Text& folder)> ListSubFolders;
    std::function<bool(const Text& source, const Text& target)> MoveFile;
    std::function<bool(const Text& source, const Text& target, bool failIfExists)> CopyFile;
    // A hard link on one drive, else a copy.
    std::function<bool(const Text& source, const Text& target, bool failIfExists)> CopyOrHardLink;
    std::function<bool(const Text& path)> DeleteFile;
    std::function<void(const Text& path)> SetNormalAttributes;
    std::function<void(const Text& path, bool on)> SetCompression;
    std::function<uint64_t(const Text& path)> FileSize;
    std::function<bool(const Text& path)> WriteEmptyFile;
    std::function<bool(const Text& path)> IsReparsePoint;
    std::function<bool(const Text& path)> IsFileSigned;
    std::function<bool(const Text& path, const Text& signer)> IsFileSignedBy;
    // The file's SHA-256 as 64 lower-case hexadecimal digits; empty when
    // it cannot be read.
    std::function<Text(const Text& path)> Sha256OfFile;
    // The parent of the run's staging folder and a fresh unique name in it.
    std::function<Text()> StagingParent;
    std::function<Text()> NewUniqueName;
};
MediaAcquisitionFunctions& MediaAcquisitionSystem();
// A digest as lower-case hexadecimal digits (for the back-ends' SHA-256).
Text LowerHexDigest(const uint8_t* bytes, size_t size);
MediaAcquisitionFunctions PlatformMediaAcquisitionCalls();

}  // namespace qiv
