// Host back-end of the executor's platform table: no windows, so nothing
// to pump and no box to show; the clock and the folders are the host's.
#include <chrono>
#include <ctime>
#include <filesystem>

#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setup_state.h"
#include "executor/executor_platform.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

// Engine paths use backslashes; the host's file system wants slashes.
fs::path HostPath(const Text& path) {
    Text p = path;
    for (char16_t& c : p)
        if (c == u'\\') c = u'/';
    return fs::path(p);
}

CivilDateTime HostNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CivilDateTime when;
    when.Year = local.tm_year + 1900;
    when.Month = local.tm_mon + 1;
    when.Day = local.tm_mday;
    when.DayOfWeek = local.tm_wday + 1;
    when.Hour = local.tm_hour;
    when.Minute = local.tm_min;
    when.Second = local.tm_sec;
    return when;
}

ExecutorPlatformFunctions MakeHostTable() {
    ExecutorPlatformFunctions table;
    table.ProcessMessages = [] {};
    table.TickCount = [] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<uint32_t>(ms.count());
    };
    table.ShowErrorBox = [](const Text&, bool) {};
    table.SetTaskbarProgressState = [](bool, bool, bool) {};
    table.WizardOnScreen = [] { return false; };
    table.PushDialogProgress = [](const Text&, int64_t) {};
    table.Now = HostNow;
    table.SystemDateTimeFormats = [] { return DateTimeFormats{}; };
    table.ForceDirectoriesRecorded = [](const Text& folder, TStringList& created) {
        FolderCalls calls;
        calls.createFolder = [](const Text& f) {
            std::error_code ec;
            return fs::create_directory(HostPath(f), ec) && !ec;
        };
        calls.folderExists = [](const Text& f) {
            std::error_code ec;
            return fs::is_directory(HostPath(f), ec);
        };
        return ForceDirectoriesRecordedWith(folder, created, calls);
    };
    table.RemoveFolder = [](const Text& folder) {
        std::error_code ec;
        fs::remove(HostPath(folder), ec);
    };
    table.FileExists = [](const Text& path) {
        std::error_code ec;
        return fs::is_regular_file(HostPath(path), ec);
    };
    table.UninstallLink = [](Text& link, Text& cache) {
        link.clear();
        cache.clear();
    };
    table.DeleteSingleInstanceMarker = [] {
        std::error_code ec;
        fs::remove(HostPath(Run().TempBaseDir + Script().SetupCacheName + u".qiv"), ec);
    };
    // The host runs no setup from removable media.
    table.SetupMediaRemoved = [] { return false; };
    table.FinishWithRemovedMedia = [](ExecutorRun&) {};
    return table;
}

}  // namespace

ExecutorPlatformFunctions& ExecutorPlatform() {
    static ExecutorPlatformFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
