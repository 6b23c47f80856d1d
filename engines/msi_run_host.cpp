// Host back-end of the Windows Installer run: the host's file system, no
// short names, no user account and no system texts; the message boxes
// answer Cancel as an unanswerable question does.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include <sys/stat.h>

#include "core/errors.h"
#include "core/host_path.h"
#include "engines/msi_run.h"
#include "engines/msi_ui.h"

namespace qiv {

// Only the system members are filled. Those for the layers above, from SetProgress to
// ShortcutJobs, stay empty, and calling an empty std::function throws std::bad_function_call, so
// they must be put in before a run uses them.
MsiRunFunctions PlatformMsiRun() {
    MsiRunFunctions table;
    table.ShortPathName = [](const Text&) { return Text(); };
    table.UserTempFolder = [] {
        const char* tmp = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. The result ends in a separator so
        // that a file name can be appended directly: /var/x becomes /var/x/.
        Text folder = FromUtf8(tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
        if (folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
        return folder;
    };
    table.WriteOwnerOnlyFile = [](const Text& path, const std::string& bytes) {
        const std::filesystem::path host = HostPath(path);
        std::error_code ignored;
        // With the old file gone the stream creates a new one, which does not take over the old
        // file's mode.
        std::filesystem::remove(host, ignored);
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        if (!out) throw Exception(u"Cannot create " + path);
        // The mode is set while the file is still empty, ahead of the write below.
        std::filesystem::permissions(host, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     ignored);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw Exception(u"Cannot write " + path);
    };
    table.DeleteFile = [](const Text& path) {
        std::error_code ignored;
        return std::filesystem::remove(HostPath(path), ignored);
    };
    table.FileExists = [](const Text& path) {
        std::error_code ignored;
        return std::filesystem::is_regular_file(HostPath(path), ignored);
    };
    table.FolderExists = [](const Text& path) {
        std::error_code ignored;
        return std::filesystem::is_directory(HostPath(path), ignored);
    };
    table.ForceFolders = [](const Text& folder) {
        std::error_code ignored;
        if (folder.empty()) return false;
        std::filesystem::create_directories(HostPath(folder), ignored);
        // create_directories returns false for a folder that already exists, so the answer comes
        // from looking at the folder afterwards.
        return std::filesystem::is_directory(HostPath(folder), ignored);
    };
    // Stands for version 10.0: 10 * 100 + 0.
    table.WindowsVersion = [] { return 1000u; };
    table.UserName = [] { return Text(); };
    table.SystemErrorText = [](uint32_t) { return Text(); };
    table.Sleep = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    table.NowText = [] { return Text(); };
    table.EngineCacheFolder = [](bool) { return Text(); };
    return table;
}

MsiUiFunctions PlatformMsiUi() {
    MsiUiFunctions table;
    // The two taskbar members stay empty; the handlers test them before each call.
    table.MessageBox = [](uintptr_t, const Text&, const Text&, uint32_t) { return kIdCancel; };
    return table;
}

}  // namespace qiv
