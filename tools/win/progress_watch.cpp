// progress_watch <program> [arguments...]: runs a setup and reads the
// position of the progress bar on its wizard page while it runs. Every
// 20 ms the first visible progress bar (msctls_progress32) of a visible
// page (TPoolTemplate window) of the setup's process is asked for its
// position (PBM_GETPOS) and range (PBM_GETRANGE); a read the page does not
// answer within 500 ms is skipped (printed once as "no answer at <ms>"
// until it answers again); every change is printed as
//     position <pos> of <low>..<high> at <ms>
// (milliseconds since the start) and, when the setup has ended,
//     exit code <n>
// Returns 0 then, 1 when the setup could not be started or did not end
// within 120 s, 2 on a usage error.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/win/handle.h"
#include "tools/win/command_tail.h"
#include "tools/win/process_window.h"
#include "tools/win/started_program.h"

namespace {

constexpr DWORD kPollMs = 20;
constexpr DWORD kLimitMs = 120000;

BOOL CALLBACK MatchProgressBar(HWND window, LPARAM parameter) {
    wchar_t cls[64] = {};
    ::GetClassNameW(window, cls, 64);
    if (lstrcmpiW(cls, PROGRESS_CLASSW) != 0 || !::IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
}

// A message whose answer is a plain number; false when the window did not
// answer within 500 ms (busy, hung or gone).
bool Ask(HWND window, UINT message, WPARAM wParam, long& answer) {
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window, message, wParam, 0, SMTO_ABORTIFHUNG, 500, &result)) return false;
    answer = static_cast<long>(static_cast<LRESULT>(result));
    return true;
}

}  // namespace

int wmain(int argc, wchar_t**) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: progress_watch <program> [arguments...]\n");
        return 2;
    }
    const std::wstring cmd = qiv::tools::SkipArguments(::GetCommandLineW(), 1);
    const std::optional<qiv::tools::StartedProgram> started =
        qiv::tools::StartProgram(cmd, "progress_watch", "setup");
    if (!started) return 1;
    const qiv::UniqueKernelHandle& process = started->process;
    const DWORD start = ::GetTickCount();
    long last = -1, lastLow = -1, lastHigh = -1;
    bool answering = true;
    while (::WaitForSingleObject(process.Get(), kPollMs) == WAIT_TIMEOUT) {
        if (::GetTickCount() - start > kLimitMs) {
            std::fprintf(stderr, "progress_watch: the setup did not end within %lu s\n", kLimitMs / 1000);
            ::TerminateProcess(process.Get(), 1);
            return 1;
        }
        HWND page = qiv::tools::ProcessWindow(started->id, L"TPoolTemplate");
        if (!page) continue;
        HWND bar = nullptr;
        ::EnumChildWindows(page, MatchProgressBar, reinterpret_cast<LPARAM>(&bar));
        if (!bar) continue;
        long position = 0, low = 0, high = 0;
        if (!Ask(bar, PBM_GETPOS, 0, position) || !Ask(bar, PBM_GETRANGE, TRUE, low) ||
            !Ask(bar, PBM_GETRANGE, FALSE, high)) {
            if (answering) std::printf("no answer at %lu\n", ::GetTickCount() - start);
            answering = false;
            continue;
        }
        answering = true;
        if (position == last && low == lastLow && high == lastHigh) continue;
        last = position, lastLow = low, lastHigh = high;
        std::printf("position %ld of %ld..%ld at %lu\n", position, low, high, ::GetTickCount() - start);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    std::printf("ended at %lu\n", ::GetTickCount() - start);
    std::printf("exit code %ld\n", static_cast<long>(static_cast<LONG>(code)));
    return 0;
}
