// Host back-end of media acquisition: the host's file system, SHA-256
// through nettle; no download, no signatures and no dialogs (tests replace
// those entries).
#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <nettle/sha2.h>
#include <unistd.h>

#include "core/host_path.h"
#include "core/text_helpers.h"
#include "executor/media_acquisition.h"

namespace qiv {

namespace fs = std::filesystem;

namespace {

// Turns a host path into the engine's backslash form, so /tmp/a.cab comes out as \tmp\a.cab. It is
// the way back from HostPath, which the entries below apply to the paths they receive.
Text FromHostPath(const fs::path& path) {
    Text text = path.u16string();
    for (char16_t& c : text)
        if (c == u'/') c = u'\\';
    return text;
}

}  // namespace

MediaAcquisitionFunctions PlatformMediaAcquisitionCalls() {
    // Entries with a default in the header (the download and the dialogs) keep it. An entry
    // without one must be filled here, because calling an empty std::function throws
    // std::bad_function_call.
    MediaAcquisitionFunctions table;
    table.EngineCacheFolder = [](bool) { return FromHostPath(fs::temp_directory_path()) + u"\\"; };
    table.FileExists = [](const Text& path) {
        std::error_code ec;
        return fs::is_regular_file(HostPath(path), ec);
    };
    table.DirectoryExists = [](const Text& folder) {
        std::error_code ec;
        return fs::is_directory(HostPath(folder), ec);
    };
    table.ForceDirectories = [](const Text& folder) {
        std::error_code ec;
        fs::create_directories(HostPath(folder), ec);
        // create_directories returns false for a folder that already exists, so the answer comes
        // from looking at the folder afterwards.
        return fs::is_directory(HostPath(folder), ec);
    };
    table.DeleteTree = [](const Text& folder, bool contentOnly) {
        std::error_code ec;
        const fs::path root = HostPath(folder);
        if (!contentOnly) {
            fs::remove_all(root, ec);
            return;
        }
        for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
    };
    table.RemoveEmptyFolder = [](const Text& folder) {
        std::error_code ec;
        // fs::remove would also delete a plain file, hence the folder test first; a failed
        // is_empty reads as false and keeps the folder.
        return fs::is_directory(HostPath(folder), ec) && fs::is_empty(HostPath(folder), ec) &&
               fs::remove(HostPath(folder), ec);
    };
    table.ListFiles = [](const Text& folder) {
        TStringList files;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(HostPath(folder), ec))
            if (entry.is_regular_file(ec)) files.Add(FromHostPath(entry.path()));
        return files;
    };
    table.ListFilesLong = table.ListFiles;
    table.LongForm = [](const Text& path) { return path; };
    table.ListSubFolders = [](const Text& folder) {
        TStringList names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(HostPath(folder), ec))
            if (entry.is_directory(ec)) names.Add(entry.path().filename().u16string());
        return names;
    };
    table.MoveFile = [](const Text& source, const Text& target) {
        std::error_code ec;
        // On POSIX, rename silently replaces an existing file, so a taken target is refused
        // beforehand.
        if (fs::exists(HostPath(target), ec)) return false;
        fs::rename(HostPath(source), HostPath(target), ec);
        return !ec;
    };
    table.CopyFile = [](const Text& source, const Text& target, bool failIfExists) {
        std::error_code ec;
        // With none, copy_file reports an existing target as an error and the entry answers false.
        const auto options = failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
        return fs::copy_file(HostPath(source), HostPath(target), options, ec) && !ec;
    };
    table.CopyOrHardLink = table.CopyFile;
    table.DeleteFile = [](const Text& path) {
        std::error_code ec;
        return fs::remove(HostPath(path), ec);
    };
    table.SetNormalAttributes = [](const Text&) {};
    table.SetCompression = [](const Text&, bool) {};
    table.FileSize = [](const Text& path) -> uint64_t {
        std::error_code ec;
        const auto size = fs::file_size(HostPath(path), ec);
        // A failed size query counts as 0 bytes, the same as an empty file, so 0 does not prove
        // that the file exists.
        return ec ? 0 : size;
    };
    table.WriteEmptyFile = [](const Text& path) { return static_cast<bool>(std::ofstream(HostPath(path))); };
    table.IsReparsePoint = [](const Text& path) {
        std::error_code ec;
        // is_symlink looks at the link itself, whereas DirectoryExists follows it; a link to a
        // folder therefore answers true to both.
        return fs::is_symlink(HostPath(path), ec);
    };
    table.IsFileSigned = [](const Text&) { return false; };
    table.IsFileSignedBy = [](const Text&, const Text&) { return false; };
    table.Sha256OfFile = [](const Text& path) -> Text {
        std::ifstream in(HostPath(path), std::ios::binary);
        if (!in) return {};
        sha256_ctx context;
        sha256_init(&context);
        char buffer[65536];
        // A short last block sets the stream's fail state, so gcount decides whether it is still
        // hashed. A file of 100000 bytes gives 65536, then 34464, then 0, which ends the loop.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
            sha256_update(&context, static_cast<size_t>(in.gcount()), reinterpret_cast<const uint8_t*>(buffer));
        uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&context, sizeof digest, digest);
        return LowerHexDigest(digest, sizeof digest);
    };
    table.StagingParent = [] { return FromHostPath(fs::temp_directory_path()); };
    table.NewUniqueName = [] {
        // The counter is shared by all calls in the process, and the process number sets parallel
        // runs apart: process 4711 gets 4711-1, then 4711-2.
        static std::atomic<int> counter{0};
        return IntToText(static_cast<int64_t>(::getpid())) + u"-" + IntToText(++counter);
    };
    return table;
}

}  // namespace qiv
