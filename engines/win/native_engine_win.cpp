// Win32 back-end of the native engine's platform entries. The executor
// replaces the wait-loop entries (pumping step, watchdog, mailbox, busy
// flag, cancel box) with its own when a run starts.
#include <windows.h>

#include "core/win/file_utils_win.h"
#include "core/win/os_error.h"
#include "core/win/platform_mode.h"
#include "core/win/run_program_win.h"
#include "core/win/wide.h"
#include "engines/native_engine.h"

namespace qiv {

NativeEngineHostFunctions PlatformNativeEngineHost() {
    NativeEngineHostFunctions table;
    table.PumpStep = [](TThread* thread) { WaitThreadPumping(thread); };
    table.ArmWatchdog = [](std::function<bool()>) {};
    table.DisarmWatchdog = [] {};
    table.SetProgress = [](const Text&, int64_t, int64_t, int64_t) {};
    table.SetWorkerBusy = [](bool) {};
    table.ShowCancelledBox = [] {};
    table.BroadcastEnvironmentChange = [] {
        static const wchar_t kEnvironment[] = L"Environment";
        // A message that carries a pointer is only ever sent, never posted
        // or sent without waiting (SendNotifyMessageW fails for it); a
        // window that does not answer is waited for 5 s at most.
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kEnvironment),
                              SMTO_ABORTIFHUNG, 5000, &result);
    };
    table.SystemErrorMessage = [](uint32_t code) { return SystemErrorText(code); };
    table.FileSize = [](const Text& path) { return GetFileSize64(path); };
    table.ListFiles = [](const Text& mask, bool recurse) { return ListFiles(mask, recurse); };
    table.RemoveFolder = [](const Text& folder) { ::RemoveDirectoryW(W(folder)); };
    table.ApplyRegistryView = [] { ApplyRegistryView(); };
    table.ResetRegistryView = [] { ResetRegistryView(); };
    table.DisableFsRedirection = [](bool force) { DisableFsRedirection(force); };
    table.RevertFsRedirection = [](bool force) { RevertFsRedirection(force); };
    return table;
}

}  // namespace qiv
