/*
 * Chooses the registry view and the file-system redirection from two questions: does the process
 * run under WOW64, and is the run in 64-bit mode. Each disable must be paired with a revert on the
 * same thread and with the same force value, because the saved value is thread-local and the flag
 * follows only non-forced calls.
 */
#include "core/win/platform_mode.h"

#include <atomic>

#include "core/run_state.h"
#include "core/win/system_library.h"

namespace qiv {

namespace {

thread_local REGSAM registryViewFlag = 0;

// What Wow64DisableWow64FsRedirection handed back on this thread.
thread_local PVOID redirectionOldValue = nullptr;

// True while the main thread's handlers have switched redirection off.
// Only the non-forced calls, made on the main thread, touch it.
std::atomic<bool> redirectionOff{false};

bool Is64BitMode() { return Run().PlatformName != u"Win32"; }

}  // namespace

bool IsWow64() {
    const auto isWow64Process = Kernel32Api().IsWow64Process;
    if (isWow64Process == nullptr) return false;
    BOOL wow64 = FALSE;
    return isWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

void ApplyRegistryView() {
    if (!IsWow64()) {
        registryViewFlag = 0;
        return;
    }
    registryViewFlag = Is64BitMode() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

void ResetRegistryView() { registryViewFlag = IsWow64() ? KEY_WOW64_32KEY : 0; }

REGSAM RegistryViewFlag() { return registryViewFlag; }

void DisableFsRedirection(bool force) {
    if (!IsWow64() || !Is64BitMode()) return;
    const auto disable = Kernel32Api().Wow64DisableWow64FsRedirection;
    if (disable == nullptr) return;
    // A nested call must stop here: a second disable would replace redirectionOldValue with the
    // value of the already disabled state.
    if (!force && redirectionOff) return;
    PVOID old = nullptr;
    if (!disable(&old)) return;
    redirectionOldValue = old;
    if (!force) redirectionOff = true;
}

void RevertFsRedirection(bool force) {
    if (!IsWow64() || !Is64BitMode()) return;
    const auto revert = Kernel32Api().Wow64RevertWow64FsRedirection;
    if (revert == nullptr) return;
    if (!force && !redirectionOff) return;
    // The flag is cleared only on success, so after a failed revert the next non-forced call can
    // try again.
    if (revert(redirectionOldValue) && !force) redirectionOff = false;
}

}  // namespace qiv
