// The Windows Installer run of the setup's own package: install,
// advertise, repair, removal, or the patch. RunMsiOperation fills the job
// globals, starts the worker TMSIThread and serves the main thread until
// the worker says it has finished. The worker prepares the package, writes
// the source hand-off file (in the user's own temporary folder, readable
// by the user alone, deleted however the run ends), writes the run into
// the setup log, installs the user interface handlers (engines/msi_ui.h),
// builds the property line, runs the package through the installer call
// table (engines/msi_api.h), retrying while another installation runs,
// and carries out the shortcut jobs before and after the change.
//
// What the run needs of the system and of the layers above goes through
// one replaceable table (Win32: engines/win/msi_run_win.cpp; host:
// engines/msi_run_host.cpp; the executor puts in the mailbox, the wait
// step, the dialog window and the shortcut step).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"
#include "core/worker_thread.h"

namespace qiv {

inline constexpr uint32_t kMsiFilterNormal = 0x1B007FFF;
inline constexpr uint32_t kMsiFilterNoFilesInUse = 0x7FDF;
inline constexpr uint32_t kMsiLogMode = 0x3FDF;
inline constexpr uint32_t kMsiLogAppendFlush = 3;
inline constexpr uint32_t kMsiUiNoneSourceResOnly = 0x102;
inline constexpr uint32_t kMsiBusyPauseMs = 3141;

struct MsiJobState {
    Text PackagePath;
    Text VariablesText;
    Text PropertiesText;
    Text ProductCode;
    bool Install = false;
    bool Advertise = false;
    bool Patch = false;
    Text MediaFolder;
    Text PatchSourceFolder;
    Text InstallLocation;
    uintptr_t ParentWindow = 0;
    // Names whose values the setup log shows masked (besides every name
    // holding PASSWORD): the package's MsiHiddenProperties and the
    // properties queued as hidden.
    TStringList HiddenNames;
    // Names of the properties whose values the saved install parameters
    // keep protected; set by the caller before the run, masked in the log.
    TStringList SealedNames;

    // Results; written by the worker and the handlers under `lock`.
    bool RebootNeeded = false;
    bool Failed = false;
    Text ErrorText;
    Text LastMsiMessage;
    std::mutex lock;

    // The worker's own.
    Text PackageFolder;
    Text MediaPackagePath;
    bool NeedsQuotes1 = false;
    bool NeedsQuotes2 = false;
    Text HandOffFile;
    Text Dots;
    // The package was run (no cancel came before it).
    bool PackageRan = false;
};
MsiJobState& MsiJob();

// The executor's source folder, the patch's source ("Apply Patch" sets it
// to the media folder).
Text& MsiSourceFolder();

// The installer's own property names, never written into the hand-off
// file (compared ignoring case).
const TStringList& ReservedMsiProperties();
bool IsReservedMsiProperty(const Text& name);

struct MsiRunFunctions {
    // ---- System ----
    // The short form of a path; empty when there is none.
    std::function<Text(const Text& path)> ShortPathName;
    // The user's own temporary folder, with a trailing backslash.
    std::function<Text()> UserTempFolder;
    // Creates `path` afresh with `bytes`, readable and writable by the
    // current user alone; raises when it cannot.
    std::function<void(const Text& path, const std::string& bytes)> WriteOwnerOnlyFile;
    std::function<bool(const Text& path)> DeleteFile;
    std::function<bool(const Text& path)> FileExists;
    std::function<bool(const Text& path)> FolderExists;
    std::function<bool(const Text& folder)> ForceFolders;
    // Major * 100 + minor of the Windows version (601 = 6.1).
    std::function<uint32_t()> WindowsVersion;
    // Domain\user of the process token; empty when it cannot be told.
    std::function<Text()> UserName;
    // The system's message text of an error code.
    std::function<Text(uint32_t code)> SystemErrorText;
    std::function<void(uint32_t milliseconds)> Sleep;
    // The current date and time in the user's default format.
    std::function<Text()> NowText;
    // The engine cache root (trailing backslash) per machine or per user.
    std::function<Text(bool perMachine)> EngineCacheFolder;

    // ---- The layers above ----
    // The worker mailbox (DlgSetProgress).
    std::function<void(const Text& text, int64_t position, int64_t max, int64_t min)> SetProgress;
    // One step of the wait for `thread` on the main thread.
    std::function<void(TThread* thread)> PumpStep;
    std::function<void(bool busy)> SetWorkerBusy;
    // The window of the dialog on screen (0: none).
    std::function<uintptr_t()> CurrentDialogWindow;
    std::function<Text()> CurrentFolder;
    std::function<void(const Text& folder)> SetCurrentFolder;
    // Main thread: the shortcut jobs with the pin step (`afterRun`: pin
    // what `pins` adds over `earlierPins`; else unpin `earlierPins`).
    std::function<void(bool afterRun, const TStringList& earlierPins, const TStringList& pins)> ShortcutJobs;
};
MsiRunFunctions& MsiRunSystem();
MsiRunFunctions PlatformMsiRun();

// The error text of an installer code: the system text without trailing
// blanks, control characters and periods.
Text MsiErrorText(uint32_t code);

// For 1618: the dots cycled, the mailbox told, the pause, and true when
// the run was cancelled meanwhile. Any other code: true at once.
bool RetryWhileInstallerBusy(uint32_t code);

// The property line of the run (every token followed by one blank).
// `installed`: the product is installed; `advertisedInstance`: its cache
// holds "__ad"; `windowsMajor` for the patch quoting rule.
Text BuildMsiPropertyLine(const MsiJobState& job, bool installed, bool advertisedInstance, uint32_t windowsMajor);
// A value token: NAME=value or NAME="value" (inner quotes doubled).
Text MsiValueToken(TextView name, TextView value, bool quoted);

// The lines of the hand-off file; sets the handlers' SILENT and TITLE.
std::vector<Text> BuildHandOffLines(const MsiJobState& job);
// The lines of the "Applying Changes" block of the setup log (values of
// hidden names masked).
std::vector<Text> BuildApplyingChangesBlock(const MsiJobState& job, const Text& caption, const Text& now);
// A comma text of pairs with the values of hidden names as "********".
Text MaskedPairs(const Text& commaText, const TStringList& hiddenNames);

// Whether the cache of the installed product holds the "__ad" folder.
bool IsAdvertisedInstance(bool advertise);

class TMSIThread : public TThread {
protected:
    void Execute() override;

private:
    void Work();
    void ShortcutStep(bool afterRun, const TStringList* pins);
    uint32_t HandleCode(uint32_t code);
};

// 1 done, 2 done with a restart needed, -1 failed, 0 cancelled.
int8_t RunMsiOperation(bool patch, const Text& packagePath, const Text& dialogFile, const Text& variablesText,
                       const Text& propertiesText, const Text& productCode, bool install, bool advertise,
                       Text& errorText, const Text& installLocation);

// The current user as domain\name; empty when it cannot be told.
Text GetCurrentUserName();

}  // namespace qiv
