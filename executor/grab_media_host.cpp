// Host back-end of the web media download thread: no downloader library
// loads on the host; folders are those of the host's file system.
#include <filesystem>
#include <system_error>

#include "executor/grab_media.h"

namespace qiv {

GrabMediaFunctions PlatformGrabMediaCalls() {
    GrabMediaFunctions table;
    table.LoadDownloader = [](const Text&) -> std::unique_ptr<DownloaderLibrary> { return nullptr; };
    table.ForceDirectories = [](const Text& folder) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(ToUtf8(folder)), error);
        return !error;
    };
    table.WakeApplication = [] {};
    return table;
}

}  // namespace qiv
