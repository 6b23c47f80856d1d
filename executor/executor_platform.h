// What the executor needs of the platform, behind one replaceable table:
// the message pump, the tick count, the error boxes, the taskbar state, the
// wizard's progress, the clock and the locale's date and time formats, the
// folder chain of a cache override and the uninstall link of the run.
// The Win32 back-end is executor/win/executor_platform_win.cpp; the host
// back-end (executor/executor_platform_host.cpp) pumps nothing and shows
// no box. Tests replace entries to watch them.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/string_list.h"
#include "core/text.h"
#include "executor/date_time_format.h"

namespace qiv {

struct ExecutorRun;

struct ExecutorPlatformFunctions {
    // Handles every pending window message of the main thread.
    std::function<void()> ProcessMessages;
    // Milliseconds since the system started, wrapping at 2^32.
    std::function<uint32_t()> TickCount;
    // A message box with the error icon and caption WizardCaption(), owned
    // by the wizard window when `ownedByWizard` and one is on screen.
    std::function<void(const Text& text, bool ownedByWizard)> ShowErrorBox;
    // The taskbar progress state (force, error, restore).
    std::function<void(bool force, bool error, bool restore)> SetTaskbarProgressState;

    // True while a wizard dialog is on screen (its window handle is not 0).
    std::function<bool()> WizardOnScreen;
    // Pushes the progress text and position (of 0 .. 100) to the wizard
    // dialog and runs one worker-wait pumping step.
    std::function<void(const Text& text, int64_t position)> PushDialogProgress;

    // The local date and time now.
    std::function<CivilDateTime()> Now;
    // The user locale's date and time formats.
    std::function<DateTimeFormats()> SystemDateTimeFormats;

    // Creates the folder chain of `folder`, recording each created folder,
    // parent first; false when a level cannot be created.
    std::function<bool(const Text& folder, TStringList& created)> ForceDirectoriesRecorded;
    // Removes one empty folder; failures are ignored.
    std::function<void(const Text& folder)> RemoveFolder;
    // True when `path` names an existing file.
    std::function<bool(const Text& path)> FileExists;

    // The uninstall link of the run and the engine-cache folder it lives in
    // (with its trailing backslash); empty texts when they cannot be found.
    std::function<void(Text& uninstallLink, Text& engineCache)> UninstallLink;

    // Takes the single-instance marker file at `path` and holds it open
    // until DeleteSingleInstanceMarker, so that no other run can delete it.
    // A marker that exists but can be deleted has no holder (its run was
    // killed) and is taken over. False only when another run holds it; a
    // marker that cannot be created for any other reason counts as taken.
    std::function<bool(const Text& path)> TakeSingleInstanceMarker;
    // Lets go of the marker this run holds and deletes the single-instance
    // marker (TempBaseDir + SetupCacheName + ".qiv"); failures are ignored.
    std::function<void()> DeleteSingleInstanceMarker;

    // ---- Start section ------------------------------------------------

    // The program file's full path.
    std::function<Text()> ProgramPath;
    // The registered owner and organization of the system.
    std::function<void(Text& owner, Text& organization)> RegisteredOwner;
    // The value of GLASS: desktop composition, or visual styles on
    // Windows 6 and later.
    std::function<bool()> GlassEnabled;
    // The user's apps use the dark theme.
    std::function<bool()> DarkTheme;
    // The system is Windows 11 (build 22000 or later).
    std::function<bool()> Windows11;
    // The names (without folder) of the files in `folder` that match the
    // wildcard `pattern`, in listing order; no sub-folders.
    std::function<TStringList(const Text& folder, const Text& pattern)> ListFiles;
    // True when `path` names an existing folder.
    std::function<bool(const Text& path)> FolderExists;
    // Deletes the value `name` under HKCU, then HKLM, of both the RunOnce
    // and the Run key (created when missing); every failure is ignored.
    std::function<void(const Text& name)> DeleteResumeValues;
    // The "UninstallString" of the uninstall key of `title`, HKCU else
    // HKLM; empty when neither has it.
    std::function<Text(const Text& title)> InstalledUninstallString;
    // The language form of a non-silent run: `items` listed, `selected`
    // preselected, shown modally. False when the user cancelled; otherwise
    // `selected` is the chosen item. Empty on the host: the preselected
    // item stands.
    std::function<bool(const TStringList& items, int& selected)> ShowLanguageChoice;

    // ---- Instance bootstrap (engine cache, Windows Installer) ------------

    std::function<Text(bool common)> EngineCacheFolder;
    std::function<bool(const Text& packagePath)> EngineCacheUsable;
    std::function<bool()> RunsAsAdministrator;
    std::function<Text()> DefaultInstallRoot;
    std::function<void(const Text& path, bool selectionsOnly, bool skipSizes)> LoadSetupState;
    // The registered engine-cache folder of `product` under HKLM
    // (`machine`) or HKCU; false when its key does not open.
    std::function<bool(bool machine, const Text& product, Text& folder)> RegisteredCacheFolder;
    // The installation state of a product (5: installed).
    std::function<int(const Text& product)> QueryProductState;
    // The installed product's package code equals `packageCode`.
    std::function<bool(const Text& product, const Text& packageCode)> IsSamePackageCode;
    // MsiQueryProductStateW of the product.
    std::function<int(const Text& product)> MsiQueryProductState;
    // Complete undo logs of the native engine exist under the base name.
    std::function<bool(const Text& baseName)> NativeLogsExist;
    // True when the setup's own media were removed during the run.
    std::function<bool()> SetupMediaRemoved;
    // The end of a run whose media are gone, before the process ends: the
    // engine cache marked and the state saved there, the script lists
    // freed and the support folder removed, with their log lines.
    std::function<void(ExecutorRun& run)> FinishWithRemovedMedia;
};

// The table in force.
ExecutorPlatformFunctions& ExecutorPlatform();

}  // namespace qiv
