// The native engine's file transfers and the system calls of the
// file-installing operations: a copy with progress (or a hard link in its
// place), a move with progress, file attributes, the registration
// programs, and the cache road of assemblies. The calls sit behind one
// replaceable table: Win32 engines/win/native_copy_win.cpp, host
// engines/native_copy_host.cpp (the host's file system, no links across
// folders it does not own, no programs); tests replace entries to watch
// them or to make them fail.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"

namespace qiv {

class TNativeThread;

// Called during a copy or move with the bytes transferred so far; answers
// kCopyProgressContinue or kCopyProgressCancel (the transfer then fails).
using NativeCopyProgressRoutine = std::function<uint32_t(uint64_t totalTransferred)>;
inline constexpr uint32_t kCopyProgressContinue = 0;
inline constexpr uint32_t kCopyProgressCancel = 1;

// CopyFileExW flags, and the move flag the interpreter passes.
inline constexpr uint32_t kCopyFailIfExists = 0x1;
inline constexpr uint32_t kCopyRestartable = 0x2;
inline constexpr uint32_t kMoveCopyAllowed = 0x2;

struct NativeFileCallsTable {
    // CopyFileExW(source, target, progress, cancel, flags): false with the
    // system error code on failure (also when cancelled).
    std::function<bool(const Text& source, const Text& target, const NativeCopyProgressRoutine& progress,
                       const int32_t* cancel, uint32_t flags, uint32_t& error)>
        CopyWithProgress;
    // CopyFileW with overwriting allowed.
    std::function<bool(const Text& source, const Text& target, uint32_t& error)> PlainCopy;
    // MoveFileWithProgressW.
    std::function<bool(const Text& source, const Text& target, const NativeCopyProgressRoutine& progress,
                       uint32_t flags, uint32_t& error)>
        MoveWithProgress;
    // CreateHardLinkW(target, source).
    std::function<bool(const Text& target, const Text& source, uint32_t& error)> CreateHardLink;
    // SetFileAttributesW.
    std::function<bool(const Text& path, uint32_t attributes, uint32_t& error)> SetAttributes;
    // ForceDirectories: the folder chain; false with the error code.
    std::function<bool(const Text& folder, uint32_t& error)> ForceFolders;
    // The calling thread's last system error code (GetLastError).
    std::function<uint32_t()> LastError;
    // The folder of the current user's profile, with a trailing backslash.
    std::function<Text()> UserProfileFolder;

    // The system folder as the calling thread sees it now (with a trailing
    // backslash): with the redirection off under a 64-bit platform, the
    // 64-bit one.
    std::function<Text()> SystemFolder;
    // Runs `program` with `parameters` in `folder`, hidden, and waits for
    // it; false when it could not be started.
    std::function<bool(const Text& program, const Text& parameters, const Text& folder)> RunAndWait;
    // An executable COM server started with "/regserver" (not waited for);
    // false when it could not be started. Unset: not registered.
    std::function<bool(const Text& file)> RegisterExeServer;
    // The file's image is built for a processor other than 32-bit x86.
    // Unset: every image counts as a 32-bit one.
    std::function<bool(const Text& file)> IsNonX86Executable;
    // Installs an assembly into the global assembly cache with `reference`
    // as its installation reference; `force` replaces a newer one. Unset:
    // every installation fails.
    std::function<bool(const Text& assembly, const Text& reference, bool force)> InstallAssembly;
};

// The table in force, and the back-end's own calls.
NativeFileCallsTable& NativeFileCalls();
NativeFileCallsTable PlatformNativeFileCalls();

// A hard link may stand in for a copy: NATIVE_HARDLINK is "TRUE" (any
// case), both paths lie on one drive, and the source lies in the engine's
// own per-machine cache folder or the target lies in the user's profile
// folder. A link elsewhere would let whoever can write the source change
// the installed file later.
bool HardLinkAllowed(const Text& source, const Text& target);

// Copies `source` to `target` with `progress` (a hard link when
// HardLinkAllowed, its size counted at once through ProgressStep), then
// resets the target's attributes to normal. False with the system error
// code when the copy failed or was cancelled.
bool NativeCopyFile(const Text& source, const Text& target, const NativeCopyProgressRoutine& progress,
                    uint32_t copyFlags, const int32_t* cancel, TNativeThread& thread, uint32_t& error);
// Moves `source` to `target` with `progress` (MoveFileWithProgressW).
bool NativeMoveFile(const Text& source, const Text& target, const NativeCopyProgressRoutine& progress, uint32_t flags,
                    uint32_t& error);

}  // namespace qiv
