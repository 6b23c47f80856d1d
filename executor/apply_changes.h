// "Apply Changes" and "Apply Patch": the main installation step of a
// script. On the native road "Apply Changes" runs the uninstall from the
// journals and the collected statements, reports the outcome, then fills
// or removes the setup's engine cache folder and writes or deletes the
// Add/Remove Programs entry, the Ident.Cache registration, the
// identification tags and instance.dat. "Apply Patch" has nothing to
// apply on the native road and answers "ERROR". The Windows Installer road
// of both statements is not in this build: it raises the executor's
// not-supported error.
//
// The file system and the shell go through one replaceable table: the
// Win32 back-end is executor/win/apply_changes_win.cpp, the host back-end
// executor/apply_changes_host.cpp (the host's file system). The registry
// goes through the registry layer (system/registry.h).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

// The key of the Add/Remove Programs entries (below HKLM or HKCU); an
// entry's name follows it.
inline constexpr TextView kUninstallKeyRoot = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The key of the products' registrations; a product code follows it.
inline constexpr TextView kIdentCacheKeyRoot = u"SOFTWARE\\Tarvenhold\\Quillantrove\\Ident.Cache\\";

struct ApplyChangesFunctions {
    // The engine-cache root (with a trailing backslash) for a per-machine
    // (`perMachine`) or per-user install.
    std::function<Text(bool perMachine)> EngineCacheFolder;
    // The major version GetVersionExW reports.
    std::function<uint32_t()> WindowsMajorVersion;
    std::function<bool(const Text& path)> FileExists;
    std::function<bool(const Text& path)> FolderExists;
    // Creates the folder with its parents; false when it does not exist
    // afterwards.
    std::function<bool(const Text& folder)> ForceFolders;
    // NTFS compression of a folder on or off; failures are silent.
    std::function<void(const Text& path, bool on)> SetCompression;
    // Copies `from` over `to` (whose attributes are made normal first);
    // false when the copy failed.
    std::function<bool(const Text& from, const Text& to)> CopyFile;
    // Creates or replaces the file with `lines`, UTF-8 without byte-order
    // mark, each ended by CR LF; false on failure.
    std::function<bool(const Text& path, const std::vector<Text>& lines)> WriteLines;
    std::function<bool(const Text& path)> DeleteFile;
    // Deletes everything inside `folder` (which stays, empty).
    std::function<void(const Text& folder)> DeleteContent;
    // Removes an empty folder; a failure is ignored.
    std::function<void(const Text& folder)> RemoveFolder;
    std::function<bool(const Text& from, const Text& to)> MoveFile;
    // Schedules a file or an empty folder for deletion at the next restart.
    std::function<void(const Text& path)> DeleteOnReboot;
    // Writes the setup state file at `path` afresh (with the media folder
    // line); raises when it cannot.
    std::function<void(const Text& path)> SaveSetupState;
    // SHChangeNotify(SHCNE_ASSOCCHANGED).
    std::function<void()> AnnounceAssociationChange;
    // The identification tags (system/swid_tags.h) and the deferred
    // extraction (executor/archive_workers.h). An empty entry writes and
    // removes no tags, and counts as an extraction that failed.
    std::function<void()> WriteSwidTags;
    std::function<void()> RemoveSwidTags;
    std::function<bool(bool showCancelMessage, bool honourAbortOnError)> WaitDeferredExtraction;
};

// The table in force (the platform's own unless a test replaced entries).
ApplyChangesFunctions& ApplyChangesSystem();
// The back-end's own calls.
ApplyChangesFunctions PlatformApplyChanges();

// The folder (with a trailing backslash) of the installed copy of this
// setup: the program of the "UninstallString" of TITLE's entry under
// `root`, replaced by the "/p=" folder when that is given; empty when
// neither is there.
Text InstalledCopyFolder(uint32_t root);

// The folder of the installed copy of this setup (with a trailing
// backslash), found by the last "Apply Changes" or "Apply Patch" that
// passed the native gate; empty when there is none.
Text& InstalledSetupFolder();

// Puts the executor's mailbox, wait step, busy flag, dialog window and
// taskbar into the Windows Installer run's tables (engines/msi_run.h,
// engines/msi_ui.h).
void ConnectMsiRun();

// "Apply Changes": parameter 1 the progress dialog of a Windows Installer
// run, 2 the result variable, 3 install, 4 uninstall (both: on the native
// road the uninstall first, then the collected statements, and the run
// counts as an install; neither: an advertisement). "Apply Patch":
// parameter 1 the result variable. The result is "ERROR", "CANCEL",
// "COMPLETE" or "REBOOT" (which also sets REBOOTCOMPUTER).
StatementOutcome RunApplyChanges(ExecutorRun& run);

}  // namespace qiv
