// The web media download thread: one media archive fetched over the
// media's mirrors, in their order, through a downloader library the setup
// names or through the engine's own download (media/http_download.h); what
// arrived must carry the required signer when one is set. The media
// acquisition fills the job and waits for it with RunGrabMedia.
//
// Portable: includes no OS header. The downloader library, the folders and
// the window wake-up are a back-end (executor/win/grab_media_win.cpp,
// executor/grab_media_host.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/string_list.h"
#include "core/text.h"
#include "core/worker_thread.h"
#include "executor/worker_wait.h"
#include "media/http_download.h"

namespace qiv {

// The job: the acquisition fills the inputs before the start; the worker
// publishes Outcome and FetchedUrl; Result is set on the main thread just
// before the job reads as finished.
struct GrabMediaJob : WorkerJob {
    TThread* Thread = nullptr;  // the running TGrabMedia (main thread)
    intptr_t Window = 0;        // woken with WM_NULL by the downloads
    TStringList Mirrors;        // URLs, tried in order
    Text Target;
    Text ProxyServer;
    Text ProxyPort;
    Text ProxyUser;
    Text ProxyPassword;
    Text RequiredSigner;  // empty: no check
    Text ProgressPrefix;  // first line of the progress text
    bool Resume = false;
    Text DownloaderDll;  // empty: none
    Text DownloaderData;
    bool Result = false;   // main thread
    bool Outcome = false;  // worker
    Text FetchedUrl;       // the mirror whose download succeeded; empty otherwise
};

// The watchdog timer and cancel tag of the download thread.
inline constexpr WorkerKind kGrabMediaWorker{u"thyTimer", WorkerProgress::Worker, WatchdogKind::Heartbeat,
                                             kTagGrabMediaExExtractFailureCancelTrickle};

// Main thread: runs the job's TGrabMedia and waits for it, keeping the
// interface alive (a cancel arms the thyTimer watchdog); answers Result.
// The cancel protocol is the caller's.
bool RunGrabMedia(const std::shared_ptr<GrabMediaJob>& job);

// The worker, created not yet started.
std::unique_ptr<TThread> NewGrabMedia(std::shared_ptr<GrabMediaJob> job);

// ---- The platform ---------------------------------------------------------

// A loaded downloader library; freed when destroyed.
class DownloaderLibrary {
public:
    virtual ~DownloaderLibrary() = default;
    // RunTimeDownloadW: 0 = success. `callback` gets (Percent, Text) and
    // answers whether to go on.
    virtual int32_t RunTimeDownload(intptr_t window, const Text& url, const Text& target, const Text& proxy,
                                    const Text& proxyPort, const Text& proxyUser, const Text& proxyPassword,
                                    const Text& data, bool resume, const DownloadCallbackCall& callback) = 0;
};

struct GrabMediaFunctions {
    // The library at `path` with its RunTimeDownloadW export; null when
    // either is missing.
    std::function<std::unique_ptr<DownloaderLibrary>(const Text& path)> LoadDownloader;
    // The engine's own download (HttpDownloadFile).
    std::function<bool(const Text& url, const Text& target, const Text& proxy, const Text& proxyPort,
                       const Text& proxyUser, const Text& proxyPassword, bool resume,
                       const DownloadCallbackCall& callback)>
        Download;
    std::function<bool(const Text& file)> IsFileSigned;
    std::function<bool(const Text& file, const Text& signer)> IsFileSignedBy;
    std::function<bool(const Text& folder)> ForceDirectories;
    // WM_NULL to the application window.
    std::function<void()> WakeApplication;
};
GrabMediaFunctions& GrabMediaSystem();
GrabMediaFunctions PlatformGrabMediaCalls();

}  // namespace qiv
