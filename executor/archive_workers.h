// The archive workers: extracting or testing, creating and deleting from
// an archive on a worker thread while the statement keeps the interface
// alive (the worker template of executor/worker_wait.h), and the deferred
// extraction of the setup's own self-extracting package.
// Portable: includes no OS header; the archive calls are a back-end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/string_list.h"
#include "core/text.h"
#include "core/worker_thread.h"
#include "executor/worker_wait.h"

namespace qiv {

// Unpacks the self-extractor's archive (SfxPath) beside the engine when the
// setup was built for deferred extraction and that has not happened yet in
// this run. True at once when it already succeeded or when a "data\" or
// "offline\" folder lies beside the engine. `showCancelMessage`: a cancel
// shows the cancel message box (not in a silent run, not after an abort on
// error); `honourAbortOnError`: a failure rolls back (ABORTONERROR) or sets
// ABORTEDONERROR.
bool WaitDeferredExtraction(bool showCancelMessage, bool honourAbortOnError);

// Whether the deferred extraction is still to be made in this run: the
// setup was started for it (MIN_EXTRACT "AUTO" with the package there) and
// WaitDeferredExtraction has not succeeded yet.
bool DeferredExtractionPending();

// ---- The job records ------------------------------------------------------
//
// The creator fills the inputs, the worker publishes Outcome, ErrorText,
// Percent and ProgressText, and a call marshalled to the main thread sets
// Result from Outcome just before the job reads as finished.

struct ArchiveJobCommon : WorkerJob {
    // The window that gets WM_NULL on each progress report (the wizard's).
    intptr_t Window = 0;
    Text Archive;
    Text Password;
    bool Result = false;  // main thread
    Text ErrorText;
    int32_t Percent = 0;
    Text ProgressText;
    bool Outcome = false;  // worker
};

struct DirectExtractJob : ArchiveJobCommon {
    Text TargetFolder;
    bool Flag = true;
    bool OverwriteAll = false;
    // Tests the archive instead: no folder is made, nothing is written.
    bool TestOnly = false;
};

struct DirectCompressJob : ArchiveJobCommon {
    Text Switches;
    // "|"-separated file lists (ParseArchiveFileList).
    Text FirstFiles;
    Text SecondFiles;
    int32_t FormatCode = 0;
    int32_t ModeCode = 0;
};

struct DirectDeleteJob : ArchiveJobCommon {
    Text Files;  // "|"-separated (ParseArchiveFileList)
};

// ---- The creators ---------------------------------------------------------
//
// Each runs its job (inputs filled; Window is set here to the wizard's
// window) on its worker with file-system redirection off: WorkerBusy set,
// the wait pumping messages, a cancel (QUAV_IsCancelled) asking the worker
// to stop and arming the kind's watchdog. They answer the job's Result,
// its ErrorText holding the library's error text when false. The cancel
// protocol is the caller's: a statement sets its result first and then
// looks at IsCancelRequested().

bool RunDirectExtract(const std::shared_ptr<DirectExtractJob>& job);
bool RunDirectCompress(const std::shared_ptr<DirectCompressJob>& job);
bool RunDirectDelete(const std::shared_ptr<DirectDeleteJob>& job);

// The workers themselves, created not yet started (RunWorker starts them).
std::unique_ptr<TThread> NewDirectExtractMedia(std::shared_ptr<DirectExtractJob> job);
std::unique_ptr<TThread> NewDirectCompressMedia(std::shared_ptr<DirectCompressJob> job);
std::unique_ptr<TThread> NewDirectDeleteMedia(std::shared_ptr<DirectDeleteJob> job);

// ---- Rules shared by the workers ------------------------------------------

// A file-list text as a list: entries separated by "|", an entry in double
// quotes taken whole, and blanks outside quotes separating entries too.
void ParseArchiveFileList(TextView text, TStringList& list);

// The percentage of a progress report: done * 100 div total + 1, at most
// 100; a total of 0 reads as finished (100).
int32_t ArchiveProgressPercent(int64_t done, int64_t total);

// ---- The archive calls ----------------------------------------------------

// A progress report of the library: the current item's name, bytes done
// and total; answers 0 to stop the call, else 1.
using ArchiveProgressCall = std::function<int32_t(const Text& name, int64_t done, int64_t total)>;

// What the workers need of the platform; tests replace entries. The
// archive entries are the wrappers of media/win/archive.h with the
// worker's progress and the default other callbacks: true on success,
// false with the error text set.
struct ArchiveWorkerFunctions {
    std::function<bool(const Text& archive, const Text& password, Text& errorText,
                       const ArchiveProgressCall& progress)>
        Test;
    std::function<bool(const Text& archive, const Text& password, const Text& targetFolder, bool flag,
                       bool overwriteAll, Text& errorText, const ArchiveProgressCall& progress)>
        Extract;
    std::function<bool(const Text& archive, const Text& password, const Text& switches, int32_t formatCode,
                       int32_t modeCode, Text& errorText, TStringList& secondFiles, TStringList& firstFiles,
                       const ArchiveProgressCall& progress)>
        Create;
    std::function<bool(const Text& archive, const Text& password, Text& errorText, const TStringList& files,
                       const ArchiveProgressCall& progress)>
        Delete;
    // The names of the archive's entries, in the archive's order (the
    // listing of the archive library, without sizes, times or attributes).
    std::function<bool(const Text& archive, const Text& password, Text& errorText, TStringList& names)> List;
    // Makes the folder with its parents (false when it cannot be made).
    std::function<bool(const Text& folder)> ForceDirectories;
    std::function<bool(const Text& folder)> DirectoryExists;
    // File-system redirection off and back, for the calling thread.
    std::function<void(bool force)> RedirectionOff;
    std::function<void(bool force)> RedirectionBack;
    // WM_NULL to `window` (when not 0) and to the application window.
    std::function<void(intptr_t window)> WakeWindow;
};
ArchiveWorkerFunctions& ArchiveWorkerSystem();
// The back-end's calls (executor/win/archive_workers_win.cpp, or
// executor/archive_workers_host.cpp, which has no archive library).
ArchiveWorkerFunctions PlatformArchiveWorkerCalls();

}  // namespace qiv
