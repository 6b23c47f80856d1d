// The native installation engine as the statement executor sees it: the
// engine-wide job state, the option variables, the two runners that the
// executor's installation statements call, the rollback of the cancel
// path, and the table through which the engine reaches what lies above it
// (the wait loop's pumping step, the watchdog timer, the worker mailbox,
// the "Setup cancelled" box) and the system (registry view, file-system
// redirection, file sizes and listings, system error texts, the
// environment broadcast).
//
// The engine itself: engines/native_spooler.h (the single entry that
// collects or runs a statement), engines/native_thread.h (the worker
// thread and its operations).
// Portable: includes no OS header.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

class TThread;
class TNativeThread;

// ---- The engine's job state -----------------------------------------------

// One record for the whole process, shared by the spooler, the native
// thread and "Apply Changes". The thread writes Result, ErrorText,
// RebootRequired and FileTypesChanged while the main thread waits for it;
// Finished is set on the main thread.
struct NativeJobState {
    // The thread of the last run (kept until the next run replaces it).
    std::shared_ptr<TNativeThread> Thread;
    // Sum of the cost estimates of the collected statements; only grows.
    uint64_t SpoolCost = 0;
    std::atomic<bool> Finished{false};
    // 1 success, 0 failed or cancelled, -1 an exception ended the work.
    int32_t Result = 0;
    // "General setup failure" with Result -1.
    Text ErrorText;
    // Bytes of the file being copied already reported, and the last step.
    uint64_t CopyLastTransferred = 0;
    uint64_t CopyDelta = 0;
    // A file was scheduled for replacement at the next restart.
    bool RebootRequired = false;
    // A file type was registered.
    bool FileTypesChanged = false;
    // The journal folder (with a trailing backslash) that the appends of
    // this run's operations had to create; empty when there is none. An
    // uninstall or rollback from those journals removes it again.
    Text CreatedJournalFolder;
};
NativeJobState& NativeJob();

// ---- What the engine needs from above and from the system -----------------

struct NativeEngineHostFunctions {
    // Main thread: one step of the wait for `thread` (null: wait for none,
    // just serve messages and marshalled calls).
    std::function<void(TThread* thread)> PumpStep;
    // Main thread: arms the native thread's watchdog ("spoolTimer"); each
    // time it fires it makes `fire`, which answers whether it stays armed.
    std::function<void(std::function<bool()> fire)> ArmWatchdog;
    std::function<void()> DisarmWatchdog;
    // The worker mailbox (DlgSetProgress).
    std::function<void(const Text& text, int64_t position, int64_t max, int64_t min)> SetProgress;
    // The wait-loop flag of every worker's creator (WorkerBusy).
    std::function<void(bool busy)> SetWorkerBusy;
    // Main thread: the "Setup cancelled" box with the error icon, owned by
    // the wizard window, the taskbar in its error state while it shows.
    std::function<void()> ShowCancelledBox;

    // Main thread: WM_SETTINGCHANGE "Environment" sent to every top-level
    // window.
    std::function<void()> BroadcastEnvironmentChange;
    // The system's text for an error code.
    std::function<Text(uint32_t code)> SystemErrorMessage;
    // The size of a file, 0 when it is not found.
    std::function<uint64_t(const Text& path)> FileSize;
    // The files (not folders) matching `mask`, full paths; with `recurse`
    // the files of the subfolders first.
    std::function<TStringList(const Text& mask, bool recurse)> ListFiles;
    // Removes an empty folder; a failure is ignored.
    std::function<void(const Text& folder)> RemoveFolder;
    // The calling thread's registry view of the run's platform, and back.
    std::function<void()> ApplyRegistryView;
    std::function<void()> ResetRegistryView;
    // The calling thread's file-system redirection off, and back on.
    std::function<void(bool force)> DisableFsRedirection;
    std::function<void(bool force)> RevertFsRedirection;
};
// The table in force: the platform's defaults, with the entries of the
// executor put in by ConnectNativeEngine (executor/native_statements.h).
NativeEngineHostFunctions& NativeEngineHost();
// The back-end's defaults (engines/native_engine_host.cpp,
// engines/win/native_engine_win.cpp). The pumping step serves marshalled
// calls, the watchdog and the mailbox do nothing.
NativeEngineHostFunctions PlatformNativeEngineHost();

// ---- Options ---------------------------------------------------------------

// DELAYUNTIL_APPLYCHANGES is "TRUE" (any case): statements are collected
// until "Apply Changes".
bool IsDelayUntilApplyChanges();
// NATIVE_ROLLBACK is not "FALSE" (any case) and no earlier Apply Install
// is on record.
bool IsNativeRollbackEnabled();

// ---- The executor's entries ------------------------------------------------

// A native installation statement: its media fetched first when it
// installs files now, then collected or run; a False answer (the run was
// cancelled and ABORTONERROR is true) rolls back when that is allowed.
bool RunNativeInstallStatement(const Text& command, const std::vector<const TStringList*>& parameterLists,
                               const TStringList& statementList, int32_t statementIndex);
// Replays the collected statements; False rolls back as above.
bool RunDelayedNativeInstalls(const std::vector<const TStringList*>& parameterLists,
                              const TStringList& statementList);

// Undoes the native changes recorded so far in this run, when the native
// engine is on and native rollback is allowed. Called by the cancel
// protocol when the user cancelled and ABORTONERROR is true.
void RollbackNativeChanges();

}  // namespace qiv
