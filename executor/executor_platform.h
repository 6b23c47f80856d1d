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

    // Deletes the single-instance marker (TempBaseDir + SetupCacheName +
    // ".qiv"); failures are ignored.
    std::function<void()> DeleteSingleInstanceMarker;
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
