// Host back-end of the file statements' system table: the host's file
// system through std::filesystem and stdio, symbolic links as the links,
// Latin-1 as the ANSI code page (every byte one character, characters past
// U+00FF written as "?"), profile files read by the native engine's host
// reader, no version information and no redirection. Attributes: read-only
// is the absence of write permission; the others have no host form.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/host_path.h"
#include "engines/native_undo.h"
#include "executor/file_statement_system.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

// Fills the system table with calls to the host's file system. Paths pass through HostPath, and
// failures come back as false, 0 or an error code that is turned into one of these. An open file
// travels through the table as a stdio stream pointer held in an integer, so a null stream is the
// 0 that StatementFile tests; seek, read, write and close turn it back and need a non-zero handle.
std::FILE* AsFile(intptr_t file) { return reinterpret_cast<std::FILE*>(file); }

bool ReadWhole(const Text& path, std::string& bytes) {
    std::error_code error;
    // A folder is refused here because opening one as a stream can succeed on some hosts. `bytes`
    // keeps its old content on this return and the next.
    if (!fs::is_regular_file(HostPath(path), error)) return false;
    std::ifstream in(HostPath(path), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWhole(const Text& path, const std::string& bytes) {
    std::ofstream out(HostPath(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the state is tested, so that an error in writing buffered data still gives
    // false; the destructor would swallow it. The old content is already gone by then.
    out.flush();
    return static_cast<bool>(out);
}

// Read-only takes the write bit from owner, group and others, but clearing it gives back the
// owner's alone: mode 0664 becomes 0444, then 0644.
bool SetHostAttributes(const Text& path, uint32_t attributes) {
    std::error_code error;
    const fs::path host = HostPath(path);
    if (!fs::exists(host, error)) return false;
    constexpr fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((attributes & kFileAttributeReadOnly) != 0)
        fs::permissions(host, write, fs::perm_options::remove, error);
    else
        fs::permissions(host, fs::perms::owner_write, fs::perm_options::add, error);
    return !error;
}

}  // namespace

FileStatementFunctions PlatformFileStatementCalls() {
    FileStatementFunctions table;
    // Empty functions rather than unset entries: RunWithRedirectionOff calls both unconditionally,
    // and an unset std::function would throw.
    table.RedirectionOff = [] {};
    table.RedirectionBack = [] {};
    table.FileExists = [](const Text& path) {
        std::error_code error;
        const fs::file_status status = fs::status(HostPath(path), error);
        return fs::exists(status) && !fs::is_directory(status);
    };
    table.FolderExists = [](const Text& path) {
        std::error_code error;
        return fs::is_directory(HostPath(path), error);
    };
    table.IsLink = [](const Text& path) {
        std::error_code error;
        return fs::is_symlink(HostPath(path), error);
    };
    table.FileSize = [](const Text& path) -> uint64_t {
        std::error_code error;
        const uint64_t size = fs::file_size(HostPath(path), error);
        return error ? 0 : size;
    };
    table.FileVersion = [](const Text& path) { return NativeFileFacts().FileVersion(path); };
    table.OpenFile = [](const Text& path, bool forWriting) -> intptr_t {
        std::error_code error;
        if (!fs::is_regular_file(HostPath(path), error)) return 0;
        // Both modes need an existing file, and "r+b" keeps its content where "wb" would empty it.
        return reinterpret_cast<intptr_t>(std::fopen(HostPath(path).c_str(), forWriting ? "r+b" : "rb"));
    };
    table.SeekFile = [](intptr_t file, int64_t offset) {
        // An offset past the end is accepted here; a read there then gives `done` 0.
        return offset >= 0 && fseeko(AsFile(file), static_cast<off_t>(offset), SEEK_SET) == 0;
    };
    table.ReadFile = [](intptr_t file, void* buffer, uint32_t count, uint32_t& done) {
        done = static_cast<uint32_t>(std::fread(buffer, 1, count, AsFile(file)));
        // Reaching the end is no failure: 10 bytes asked for with 4 left gives true and `done` 4,
        // so the caller must compare the counts.
        return !std::ferror(AsFile(file));
    };
    table.WriteFile = [](intptr_t file, const void* data, uint32_t count) {
        return std::fwrite(data, 1, count, AsFile(file)) == count;
    };
    table.CloseFile = [](intptr_t file) { std::fclose(AsFile(file)); };
    table.ReadWholeFile = ReadWhole;
    table.WriteWholeFile = WriteWhole;
    table.AnsiToText = [](std::string_view bytes) {
        Text text;
        text.reserve(bytes.size());
        // Through unsigned char, since a signed char would be sign-extended: byte E9 must become
        // U+00E9, not U+FFE9.
        for (const char c : bytes) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        return text;
    };
    table.TextToAnsi = [](TextView text) {
        std::string bytes;
        bytes.reserve(text.size());
        for (const char16_t c : text) bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
        return bytes;
    };
    table.ReadIniString = [](const Text& file, const Text& section, const Text& key) {
        // The buffer of 26000 characters less its terminating zero.
        return NativeUndoSystem().ReadIniString(file, section, key).substr(0, 25999);
    };
    table.SetAttributes = SetHostAttributes;
    table.RemoveFile = [](const Text& path) {
        std::error_code error;
        const fs::path host = HostPath(path);
        // The status of the link itself is tested, so a link to a folder is removed here as well,
        // as is one whose target is missing.
        return !fs::is_directory(fs::symlink_status(host, error)) && fs::remove(host, error);
    };
    table.RemoveFolder = [](const Text& path) {
        std::error_code error;
        const fs::path host = HostPath(path);
        // Links are followed for the test but not by the removal: a link to a folder goes and its
        // target stays. A folder that is not empty makes the removal fail.
        return fs::is_directory(fs::status(host, error)) && fs::remove(host, error);
    };
    table.Rename = [](const Text& from, const Text& to) {
        std::error_code error;
        // A POSIX rename would silently replace an existing file, whereas MoveFileW refuses. A
        // link with a missing target also counts as existing.
        if (fs::exists(fs::symlink_status(HostPath(to), error))) return false;
        fs::rename(HostPath(from), HostPath(to), error);
        return !error;
    };
    return table;
}

}  // namespace qiv
