// Host back-end of the web download: the files of the host's file system,
// and no HTTP client (every exchange fails without an answer; tests put a
// client of their own in the table).
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "media/http_download.h"

namespace qiv {

namespace {

std::filesystem::path PathOf(const Text& path) { return std::filesystem::path(ToUtf8(path)); }

// Writes blocks one after another from the position OpenTarget has set. Destroying the object
// closes the stream, which is what GetFile relies on when it resets its pointer.
class HostDownloadFile : public DownloadFile {
public:
    explicit HostDownloadFile(std::fstream stream) : stream_(std::move(stream)) {}
    bool Write(const char* data, size_t length) override {
        stream_.write(data, static_cast<std::streamsize>(length));
        // A stream that has failed stays failed, so later writes answer false too.
        return static_cast<bool>(stream_);
    }

private:
    std::fstream stream_;
};

}  // namespace

HttpDownloadFunctions PlatformHttpDownloadCalls() {
    HttpDownloadFunctions table;
    table.Exchange = [](const HttpRequest&, HttpAnswer& answer, const std::function<bool(const HttpAnswer&)>&,
                        const std::function<bool(const char*, size_t)>&) {
        // Status 0 gets HttpRoad past its HEAD check; the GET then fails on the false result.
        answer = HttpAnswer();
        return false;
    };
    table.FileSize = [](const Text& path) -> int64_t {
        std::error_code error;
        const auto size = std::filesystem::file_size(PathOf(path), error);
        // The error overload does not throw; a missing file becomes -1.
        return error ? -1 : static_cast<int64_t>(size);
    };
    table.OpenTarget = [](const Text& path, int64_t offset) -> std::unique_ptr<DownloadFile> {
        const auto where = PathOf(path);
        std::error_code error;
        // resize_file and the in-and-out open mode below both need an existing file, so an empty
        // one is created first.
        if (!std::filesystem::exists(where, error)) std::ofstream(where, std::ios::binary).close();
        // Drops the bytes from offset on; with offset 0 the file is emptied.
        std::filesystem::resize_file(where, static_cast<uintmax_t>(offset), error);
        if (error) return nullptr;
        // Opening with out alone would truncate the file and lose the part kept for a resume.
        std::fstream stream(where, std::ios::binary | std::ios::in | std::ios::out);
        if (!stream) return nullptr;
        stream.seekp(offset);
        return std::make_unique<HostDownloadFile>(std::move(stream));
    };
    table.NewTemporaryFile = [] {
        std::random_device random;
        const auto name = "qiv-" + std::to_string(random()) + "-" + std::to_string(random()) + ".tmp";
        return FromUtf8((std::filesystem::temp_directory_path() / name).string());
    };
    table.DeleteFile = [](const Text& path) {
        std::error_code error;
        // remove also answers false when there was nothing to delete.
        return std::filesystem::remove(PathOf(path), error);
    };
    table.ForceDirectories = [](const Text& folder) {
        std::error_code error;
        std::filesystem::create_directories(PathOf(folder), error);
        // create_directories returns false for a folder that already exists, so success is judged
        // by the error code.
        return !error;
    };
    table.CopyFile = [](const Text& from, const Text& to) {
        std::error_code error;
        // Without this option an existing target makes the copy fail.
        return std::filesystem::copy_file(PathOf(from), PathOf(to),
                                          std::filesystem::copy_options::overwrite_existing, error);
    };
    table.WakeWindow = [](intptr_t) {};
    return table;
}

}  // namespace qiv
