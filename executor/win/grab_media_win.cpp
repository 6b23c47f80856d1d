// Win32 back-end of the web media download thread: the downloader library
// a setup names (its RunTimeDownloadW export), the folders, and WM_NULL to
// the application window.
#include <windows.h>

#include "core/win/application_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "executor/grab_media.h"

namespace qiv {

namespace {

using ProgressCallback = int32_t(WINAPI*)(int32_t percent, const wchar_t* text);
using RunTimeDownloadCall = int32_t WINAPI(int32_t window, const wchar_t* url, const wchar_t* target,
                                           const wchar_t* proxy, const wchar_t* proxyPort, const wchar_t* proxyUser,
                                           const wchar_t* proxyPassword, const wchar_t* data, int32_t resume,
                                           ProgressCallback callback);

// The progress report of the library call running on this thread; its
// callback carries no context, and each download thread makes one call at
// a time.
thread_local const DownloadCallbackCall* currentReport = nullptr;

int32_t WINAPI ReportToThread(int32_t percent, const wchar_t* text) {
    if (!currentReport || !*currentReport) return 1;
    return (*currentReport)(percent, text ? FromW(text) : Text()) ? 1 : 0;
}

class Win32DownloaderLibrary : public DownloaderLibrary {
public:
    Win32DownloaderLibrary(UniqueModule module, RunTimeDownloadCall* call) : module_(std::move(module)), call_(call) {}

    int32_t RunTimeDownload(intptr_t window, const Text& url, const Text& target, const Text& proxy,
                            const Text& proxyPort, const Text& proxyUser, const Text& proxyPassword, const Text& data,
                            bool resume, const DownloadCallbackCall& callback) override {
        const DownloadCallbackCall* outer = currentReport;
        currentReport = &callback;
        const int32_t result = call_(static_cast<int32_t>(window), W(url), W(target), W(proxy), W(proxyPort),
                                     W(proxyUser), W(proxyPassword), W(data), resume ? 1 : 0, ReportToThread);
        currentReport = outer;
        return result;
    }

private:
    UniqueModule module_;
    RunTimeDownloadCall* call_;
};

}  // namespace

GrabMediaFunctions PlatformGrabMediaCalls() {
    GrabMediaFunctions table;
    table.LoadDownloader = [](const Text& path) -> std::unique_ptr<DownloaderLibrary> {
        UniqueModule module = LoadLibraryQuietly(path);
        auto* call = BindProc<RunTimeDownloadCall>(module.Get(), "RunTimeDownloadW");
        if (!call) return nullptr;
        return std::make_unique<Win32DownloaderLibrary>(std::move(module), call);
    };
    table.ForceDirectories = [](const Text& folder) { return ForceDirectoriesLong(folder); };
    // Looked up at each call and never created here (see
    // ExistingApplicationWindow).
    table.WakeApplication = [] {
        if (const HWND application = ExistingApplicationWindow()) ::PostMessageW(application, WM_NULL, 0, 0);
    };
    return table;
}

}  // namespace qiv
