// Host back-end of the undo journals' system calls: the host's file system
// (engine paths with backslashes read as slashes), a file flushed with
// fsync before it is renamed over another. The host has no registry of
// cache folders, no Windows Installer, no restart and no user: those
// entries answer "none".
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/host_path.h"
#include "core/text_helpers.h"
#include "engines/native_journal.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

void WriteFlushed(const Text& path, const std::string& bytes) {
    const int fd = ::open(HostPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw EFileStreamError(FormatMessageText(u"Cannot create file \"%s\"", {path}));
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = written > 0;
        if (ok) done += static_cast<size_t>(written);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) throw EFileStreamError(u"Stream write error");
}

// The engine-cache root of the host: a folder of the temporary folder.
Text HostCacheFolder(bool perMachine) {
    Text folder = (fs::temp_directory_path() / (perMachine ? "qiv-cache-machine" : "qiv-cache-user")).u16string();
    for (char16_t& c : folder)
        if (c == u'/') c = u'\\';
    return folder + u"\\";
}

}  // namespace

NativeJournalFunctions PlatformNativeJournalCalls() {
    NativeJournalFunctions table;
    table.FileExists = [](const Text& path) {
        std::error_code error;
        return fs::is_regular_file(HostPath(path), error);
    };
    table.FolderExists = [](const Text& folder) {
        std::error_code error;
        return !folder.empty() && fs::is_directory(HostPath(folder), error);
    };
    table.ReadFile = [](const Text& path) { return ReadWholeFile(path); };
    table.WriteFileFlushed = WriteFlushed;
    table.ReplaceFile = [](const Text& from, const Text& to) {
        std::error_code error;
        fs::rename(HostPath(from), HostPath(to), error);
        if (error) throw EOSError(u"Cannot rename " + from + u" to " + to, static_cast<uint32_t>(error.value()));
    };
    table.ForceFolders = [](const Text& folder) {
        std::error_code error;
        fs::create_directories(HostPath(folder), error);
        return fs::is_directory(HostPath(folder), error);
    };
    table.DeleteFile = [](const Text& path) {
        std::error_code error;
        return fs::remove(HostPath(path), error);
    };
    table.SetNormalAttributes = [](const Text&) { return true; };
    // The host's files have no share modes: every existing file opens.
    table.OpenExclusive = [](const Text& path) {
        std::error_code error;
        return fs::is_regular_file(HostPath(path), error);
    };
    table.MoveFile = [](const Text& from, const Text& to) {
        std::error_code error;
        if (fs::exists(HostPath(to), error)) return false;
        fs::rename(HostPath(from), HostPath(to), error);
        return !error;
    };
    table.MoveAtRestart = [](const Text&, const Text&) { return false; };
    table.ListFolder = [](const Text& mask, std::vector<Text>& names) {
        names.clear();
        std::error_code error;
        const fs::path folder = HostPath(ExtractFilePath(mask));
        fs::directory_iterator it(folder, error);
        if (error) return false;
        names = {u".", u".."};
        for (; it != fs::directory_iterator(); it.increment(error)) names.push_back(it->path().filename().u16string());
        return true;
    };
    table.EngineCacheFolder = HostCacheFolder;
    table.EngineCacheUsable = [](const Text&) { return false; };
    table.RegisteredEngineCache = [](const Text&) { return Text(); };
    table.ReadIdentCache = [](bool, const Text&, Text& folder) {
        folder.clear();
        return false;
    };
    table.MsiQueryProductState = [](const Text&) { return int32_t{-1}; };
    // The host's stand-in for a system code page: Latin-1.
    table.CodePageToText = [](const std::string& bytes) { return FromAscii(bytes); };
    table.NewGuid = [] {
        static std::mt19937 random{std::random_device{}()};
        GuidFields guid;
        guid.data1 = random();
        guid.data2 = static_cast<uint16_t>(random());
        guid.data3 = static_cast<uint16_t>(random());
        for (uint8_t& byte : guid.data4) byte = static_cast<uint8_t>(random());
        return GuidToText(guid);
    };
    table.DeferredExtractionPending = [] { return false; };
    return table;
}

}  // namespace qiv
