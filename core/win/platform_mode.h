// The run's 32-bit or 64-bit mode under WOW64: the registry view that
// registry accesses add to their access mask, and the file-system
// redirection of the calling thread. Run().PlatformName selects the mode:
// every value other than "Win32" is 64-bit mode.
//
// Both settings are per thread. The registry view flag is thread-local so
// that a worker (the native engine's thread) and the main thread cannot
// switch each other's view in the middle of an operation; the value that
// the redirection switch hands back is thread-local because it must come
// back to the revert call of the same thread.
#pragma once

#include <windows.h>

namespace qiv {

// IsWow64Process (bound at run time through Kernel32Api()) reports that
// this process runs under WOW64; false when the entry point is missing or
// the call fails.
bool IsWow64();

// Under WOW64: KEY_WOW64_64KEY in 64-bit mode, else KEY_WOW64_32KEY.
// Outside WOW64: 0. Sets the calling thread's RegistryViewFlag.
void ApplyRegistryView();

// Under WOW64: KEY_WOW64_32KEY; outside WOW64: 0 (the calling thread's flag).
void ResetRegistryView();

// The access-mask bits that registry accesses of the calling thread add:
// 0 until the thread's first view call, then the value it set.
REGSAM RegistryViewFlag();

// Switches the calling thread's file-system redirection off, only under
// WOW64 in 64-bit mode. Force false is for the main thread's statement
// handlers: nested calls do nothing while the main thread's redirection is
// already off. Workers pass Force true on their own thread, which leaves
// the main thread's bookkeeping alone. A missing entry point or a failed
// call changes nothing.
void DisableFsRedirection(bool force);

// Switches it back on, under the same conditions; with Force false only
// when the main thread's redirection was switched off by a non-forced call.
void RevertFsRedirection(bool force);

// Redirection off for a scope: DisableFsRedirection(force) now,
// RevertFsRedirection(force) however the scope ends.
class ScopedFsRedirectionOff {
public:
    explicit ScopedFsRedirectionOff(bool force) : force_(force) { DisableFsRedirection(force_); }
    ~ScopedFsRedirectionOff() { RevertFsRedirection(force_); }
    ScopedFsRedirectionOff(const ScopedFsRedirectionOff&) = delete;
    ScopedFsRedirectionOff& operator=(const ScopedFsRedirectionOff&) = delete;

private:
    bool force_;
};

// The run's registry view for a scope: ApplyRegistryView now,
// ResetRegistryView however the scope ends.
class ScopedRegistryView {
public:
    ScopedRegistryView() { ApplyRegistryView(); }
    ~ScopedRegistryView() { ResetRegistryView(); }
    ScopedRegistryView(const ScopedRegistryView&) = delete;
    ScopedRegistryView& operator=(const ScopedRegistryView&) = delete;
};

}  // namespace qiv
