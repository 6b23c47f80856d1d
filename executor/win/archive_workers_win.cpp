// Win32 back-end of the archive workers: the wrappers of media/win/archive.h
// with a progress callback that reaches the calling worker's report, the
// folders of the file system, and WM_NULL to wake the windows.
#include <windows.h>

#include "core/win/application_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/platform_mode.h"
#include "core/win/wide.h"
#include "executor/archive_workers.h"
#include "media/win/archive.h"

namespace qiv {

namespace {

// The report of the archive call running on this thread; the library's
// callback carries no context of its own, and each worker makes one call
// at a time on its own thread.
thread_local const ArchiveProgressCall* currentProgress = nullptr;

int32_t WINAPI ProgressToWorker(const wchar_t* name, int64_t done, int64_t total) {
    if (!currentProgress) return 1;
    return (*currentProgress)(name ? FromW(name) : Text(), done, total);
}

// `currentProgress` set for one call.
class ProgressScope {
public:
    explicit ProgressScope(const ArchiveProgressCall& progress) : outer_(currentProgress) {
        currentProgress = &progress;
    }
    ~ProgressScope() { currentProgress = outer_; }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    const ArchiveProgressCall* outer_;
};

}  // namespace

ArchiveWorkerFunctions PlatformArchiveWorkerCalls() {
    ArchiveWorkerFunctions table;
    table.Test = [](const Text& archive, const Text& password, Text& errorText, const ArchiveProgressCall& progress) {
        const ProgressScope scope(progress);
        return ArchiveTest(archive, password, errorText, ProgressToWorker);
    };
    table.Extract = [](const Text& archive, const Text& password, const Text& targetFolder, bool flag,
                       bool overwriteAll, Text& errorText, const ArchiveProgressCall& progress) {
        const ProgressScope scope(progress);
        return ArchiveExtract(archive, password, targetFolder, flag, overwriteAll, errorText, nullptr,
                              ProgressToWorker);
    };
    table.Create = [](const Text& archive, const Text& password, const Text& switches, int32_t formatCode,
                      int32_t modeCode, Text& errorText, TStringList& secondFiles, TStringList& firstFiles,
                      const ArchiveProgressCall& progress) {
        const ProgressScope scope(progress);
        return ArchiveCreate(archive, password, switches, formatCode, modeCode, errorText, &secondFiles,
                             &firstFiles, ProgressToWorker);
    };
    table.Delete = [](const Text& archive, const Text& password, Text& errorText, const TStringList& files,
                      const ArchiveProgressCall& progress) {
        const ProgressScope scope(progress);
        return ArchiveDelete(archive, password, errorText, &files, ProgressToWorker);
    };
    table.List = [](const Text& archive, const Text& password, Text& errorText, TStringList& names) {
        return ArchiveList(archive, password, errorText, &names, nullptr, nullptr, nullptr, nullptr);
    };
    table.ForceDirectories = [](const Text& folder) { return ForceDirectoriesLong(folder); };
    table.DirectoryExists = [](const Text& folder) {
        const DWORD attributes = ::GetFileAttributesW(W(folder));
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    };
    table.RedirectionOff = DisableFsRedirection;
    table.RedirectionBack = RevertFsRedirection;
    // Posted, not sent: a worker never waits for a window of the main
    // thread, which may itself be waiting for the worker. The table may be
    // made on a worker (the first caller makes it), so the application
    // window is looked up at each call and never created here; a silent run
    // that has none waits in steps and needs no wake.
    table.WakeWindow = [](intptr_t window) {
        if (window != 0) ::PostMessageW(reinterpret_cast<HWND>(window), WM_NULL, 0, 0);
        if (const HWND application = ExistingApplicationWindow()) ::PostMessageW(application, WM_NULL, 0, 0);
    };
    return table;
}

}  // namespace qiv
