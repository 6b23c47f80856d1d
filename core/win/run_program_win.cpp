#include "core/win/run_program_win.h"

#include <windows.h>
#include <shellapi.h>

#include "core/run_state.h"
#include "core/win/application_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv {

int RunAndWait(const Text& file, const Text& params, const Text& folder, bool show, bool wait) {
    FileSystemFunctions& calls = FileSystemCalls();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;  // 0x440
    info.lpVerb = L"open";
    info.lpFile = W(file);
    info.lpParameters = W(params);
    info.lpDirectory = folder.empty() ? nullptr : W(folder);
    info.nShow = show ? SW_SHOW : SW_HIDE;
    if (!calls.ShellExecuteExW(&info)) {
        info.lpVerb = nullptr;
        info.hProcess = nullptr;
        if (!calls.ShellExecuteExW(&info)) return -1;
    }
    // The shell may hand a document to a program that is already running
    // (DDE, a single-instance viewer) and give no process: there is nothing
    // to wait for and no exit code, and the start itself succeeded.
    UniqueKernelHandle process(info.hProcess);
    if (!process) return 0;
    if (wait) WaitProcessEnd(process.Get());
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.Get(), &exitCode);
    return static_cast<int>(exitCode);
}

void WaitProcessEnd(void* process) {
    const bool pump = IsMainThread();
    do {
        if (pump) TApplication::ProcessMessages();
    } while (::WaitForSingleObject(static_cast<HANDLE>(process), 1000) == WAIT_TIMEOUT);
}

void WaitThreadPumping(TThread* thread) {
    if (!Run().SilentMode) {
        Application().HandleMessage();
    } else if (thread != nullptr) {
        thread->WaitFor();
    } else if (!CheckSynchronize()) {
        ::Sleep(10);
    }
}

}  // namespace qiv
