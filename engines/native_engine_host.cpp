// Host back-end of the native engine's platform entries: the host's file
// system for sizes and listings, the in-memory registry's view switch as a
// 32-bit program under WOW64 has it, no file-system redirection and no
// window messages.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/file_utils.h"
#include "core/host_path.h"
#include "core/run_state.h"
#include "core/wildcard.h"
#include "core/worker_thread.h"
#include "engines/native_engine.h"
#include "system/registry_host.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWow64View64 = 0x100;  // KEY_WOW64_64KEY
constexpr uint32_t kWow64View32 = 0x200;  // KEY_WOW64_32KEY

// The names in `folder`, sorted, so that a listing is the same each time.
std::vector<fs::directory_entry> SortedEntries(const Text& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    // Errors end the loop instead of throwing. A missing folder gives an empty list, and a failure
    // midway keeps the names read until then.
    for (fs::directory_iterator it(HostPath(folder), error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return entries;
}

// `folder` must end with a backslash, because names are appended to it directly. Subfolders are
// walked whatever their names, since `pattern` is applied to file names only. A folder holding
// "a.txt" and "sub\b.txt" lists "sub\b.txt" first, then "a.txt".
void ListInto(const Text& folder, const Text& pattern, bool recurse, TStringList& out) {
    const std::vector<fs::directory_entry> entries = SortedEntries(folder);
    if (recurse) {
        for (const fs::directory_entry& entry : entries)
            if (entry.is_directory())
                ListInto(folder + entry.path().filename().u16string() + u"\\", pattern, true, out);
    }
    for (const fs::directory_entry& entry : entries) {
        const Text name = entry.path().filename().u16string();
        if (entry.is_regular_file() && WildcardMatch(pattern, name)) out.Add(folder + name);
    }
}

}  // namespace

NativeEngineHostFunctions PlatformNativeEngineHost() {
    NativeEngineHostFunctions table;
    // In a silent run one step is the whole wait, as it blocks until the thread ends. Otherwise
    // each step serves marshalled calls and sleeps 10 ms only when CheckSynchronize answers false,
    // so a queue of calls is worked off without pauses and an idle wait does not spin.
    table.PumpStep = [](TThread* thread) {
        if (Run().SilentMode && thread != nullptr) {
            thread->WaitFor();
        } else if (!CheckSynchronize()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    table.ArmWatchdog = [](std::function<bool()>) {};
    table.DisarmWatchdog = [] {};
    table.SetProgress = [](const Text&, int64_t, int64_t, int64_t) {};
    table.SetWorkerBusy = [](bool) {};
    table.ShowCancelledBox = [] {};
    table.BroadcastEnvironmentChange = [] {};
    // No system text is looked up: code 5 gives "System error 5".
    table.SystemErrorMessage = [](uint32_t code) { return u"System error " + IntToText(code); };
    table.FileSize = [](const Text& path) -> uint64_t {
        std::error_code error;
        const uintmax_t size = fs::file_size(HostPath(path), error);
        // On failure file_size returns the largest possible number, so the error must be tested
        // before the size is used.
        return error ? 0 : static_cast<uint64_t>(size);
    };
    table.ListFiles = [](const Text& mask, bool recurse) {
        TStringList files;
        // The mask "C:\in\*.dll" is split into the folder "C:\in\" and the pattern "*.dll".
        ListInto(ExtractFilePath(mask), ExtractFileName(mask), recurse, files);
        return files;
    };
    table.RemoveFolder = [](const Text& folder) {
        std::error_code error;
        // A folder that still has contents is left alone, and the error code overloads keep a
        // missing folder from throwing.
        if (fs::is_empty(HostPath(folder), error) && !error) fs::remove(HostPath(folder), error);
    };
    table.ApplyRegistryView = [] {
        // Any platform name other than "Win32" selects the 64-bit view.
        SetHostRegistryView(qiv::Run().PlatformName == u"Win32" ? kWow64View32 : kWow64View64);
    };
    // Returns to the 32-bit view whatever was set before; no earlier view is saved, so calls do
    // not nest.
    table.ResetRegistryView = [] { SetHostRegistryView(kWow64View32); };
    table.DisableFsRedirection = [](bool) {};
    table.RevertFsRedirection = [](bool) {};
    return table;
}

}  // namespace qiv
