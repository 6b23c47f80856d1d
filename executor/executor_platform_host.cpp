// Host back-end of the executor's platform table: no windows, so nothing
// to pump and no box to show; the clock and the folders are the host's.
#include <chrono>
#include <ctime>
#include <filesystem>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setup_state.h"
#include "core/host_path.h"
#include "core/text_file.h"
#include "core/variable_access.h"
#include "executor/executor_platform.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

// Engine paths use backslashes; the host's file system wants slashes.
// The single-instance marker this process holds.
Text& HeldMarker() {
    // Empty while no marker is held. The take and delete entries share this one text through the
    // returned reference.
    static Text path;
    return path;
}

CivilDateTime HostNow() {
    const auto clock = std::chrono::system_clock::now();
    const std::time_t now = std::chrono::system_clock::to_time_t(clock);
    std::tm local{};
    localtime_r(&now, &local);
    CivilDateTime when;
    // The C library counts years from 1900 and months and weekdays from 0, so 124, 0 and 1 (a
    // Monday in January) become 2024, 1 and 2. The date formatter relies on this numbering when it
    // indexes the name tables.
    when.Year = local.tm_year + 1900;
    when.Month = local.tm_mon + 1;
    when.Day = local.tm_mday;
    when.DayOfWeek = local.tm_wday + 1;
    when.Hour = local.tm_hour;
    when.Minute = local.tm_min;
    when.Second = local.tm_sec;
    // Uses the same clock reading as the seconds, so both belong to one moment; 1700000000123 ms
    // since the epoch gives 123.
    when.Millisecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.time_since_epoch()).count() % 1000);
    return when;
}

// Wildcard match of a file name: "*" any run, "?" one character; letter
// case ignored as the Windows file system does.
bool MatchesPattern(TextView name, TextView pattern) {
    // A used-up pattern matches only a used-up name, so "setup" does not match "setup.ini".
    if (pattern.empty()) return name.empty();
    if (pattern[0] == u'*') {
        // Tries each suffix, the empty one included, so "ab*" also matches "ab". For "a.txt" and
        // "*.txt", i = 0 fails on "a" against "." and i = 1 leaves ".txt", which matches.
        for (size_t i = 0; i <= name.size(); ++i)
            if (MatchesPattern(name.substr(i), pattern.substr(1))) return true;
        return false;
    }
    if (name.empty()) return false;
    if (pattern[0] != u'?' && !TextEqual(name.substr(0, 1), pattern.substr(0, 1), true)) return false;
    return MatchesPattern(name.substr(1), pattern.substr(1));
}

ExecutorPlatformFunctions MakeHostTable() {
    // ShowLanguageChoice gets no function here, so a caller has to test that entry before calling
    // it; an empty std::function throws when called.
    ExecutorPlatformFunctions table;
    table.ProcessMessages = [] {};
    table.TickCount = [] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        // The cast keeps the low 32 bits, which gives the wrap at 2^32. Unsigned differences stay
        // right across it: 5 - 4294967290 is 11.
        return static_cast<uint32_t>(ms.count());
    };
    table.ShowErrorBox = [](const Text&, bool) {};
    table.SetTaskbarProgressState = [](bool, bool, bool) {};
    table.WizardOnScreen = [] { return false; };
    table.PushDialogProgress = [](const Text&, int64_t) {};
    table.Now = HostNow;
    // ProcessDateTimeFormats keeps the first answer, so replacing this entry after that call
    // changes nothing there.
    table.SystemDateTimeFormats = [] { return DateTimeFormats{}; };
    table.ForceDirectoriesRecorded = [](const Text& folder, TStringList& created) {
        FolderCalls calls;
        calls.createFolder = [](const Text& f) {
            std::error_code ec;
            // create_directory returns false without an error when the folder already exists, so
            // true means this call made it.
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
        // remove does not recurse: a folder that still has contents stays, and the error ends in
        // ec.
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
    // The host runs one setup process at a time: a marker counts as held
    // only while this process holds it; one left by a run that was killed
    // is taken over.
    table.TakeSingleInstanceMarker = [](const Text& path) {
        // A second take of the same path in this process is refused until the delete entry clears
        // the held path.
        if (HeldMarker() == path) return false;
        try {
            TextWriter(false).SaveToFile(path);
        } catch (const Exception&) {
        }
        // Reached after a failed write too, so a marker that cannot be created still counts as
        // taken.
        HeldMarker() = path;
        return true;
    };
    // Put together from the run state at each call; the operating system is not asked.
    table.ProgramPath = [] { return Run().ExeFolder + Run().SetupBaseName + u".exe"; };
    table.RegisteredOwner = [](Text& owner, Text& organization) {
        owner.clear();
        organization.clear();
    };
    table.GlassEnabled = [] { return false; };
    table.DarkTheme = [] { return false; };
    table.Windows11 = [] { return false; };
    table.ListFiles = [](const Text& folder, const Text& pattern) {
        TStringList names;
        std::error_code ec;
        // With the error code, a missing or unreadable folder gives an end iterator, so the loop
        // does not run and the list is empty.
        for (const fs::directory_entry& entry : fs::directory_iterator(HostPath(folder), ec)) {
            if (!entry.is_regular_file(ec)) continue;
            const Text name = entry.path().filename().u16string();
            if (MatchesPattern(name, pattern)) names.Add(name);
        }
        return names;
    };
    table.FolderExists = [](const Text& path) {
        std::error_code ec;
        return fs::is_directory(HostPath(path), ec);
    };
    // The host has no registry: no resume values and no installed product.
    table.DeleteResumeValues = [](const Text&) {};
    table.InstalledUninstallString = [](const Text&) { return Text(); };
    // Reads the variable at each call, so a later change of OVERRIDECACHE takes effect; the common
    // flag makes no difference.
    table.EngineCacheFolder = [](bool) { return GetVariable(u"OVERRIDECACHE"); };
    table.EngineCacheUsable = [](const Text&) { return true; };
    table.RunsAsAdministrator = [] { return false; };
    table.DefaultInstallRoot = [] { return Text(); };
    table.LoadSetupState = [](const Text& path, bool selectionsOnly, bool skipSizes) {
        std::error_code ec;
        // Without a state file the current setup state is left untouched.
        if (!fs::is_regular_file(HostPath(path), ec)) return;
        TextReader reader = TextReader::FromFile(HostPath(path).u16string());
        ReadSetupState(reader, selectionsOnly, skipSizes);
    };
    table.RegisteredCacheFolder = [](bool, const Text&, Text& folder) {
        folder.clear();
        return false;
    };
    // -1 differs from 5, the installed state, so no product counts as installed.
    table.QueryProductState = [](const Text&) { return -1; };
    table.IsSamePackageCode = [](const Text&, const Text&) { return false; };
    table.MsiQueryProductState = [](const Text&) { return -1; };
    table.NativeLogsExist = [](const Text&) { return false; };
    table.DeleteSingleInstanceMarker = [] {
        // Clearing first lets this process take a marker again even when the file cannot be
        // removed. The path below is built from the current run and script state, not from the
        // held text.
        HeldMarker().clear();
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
    // Built once, at the first call. The reference is to the table itself, so an entry replaced
    // through it stays in force for every later caller.
    static ExecutorPlatformFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
