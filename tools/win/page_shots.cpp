// page_shots <picture folder> <program> [arguments...]: runs a setup that
// shows wizard pages and takes a picture of each page it shows. Whenever a
// page (a visible TPoolTemplate window of the setup's process) that was
// not seen before has been on screen for a moment, its whole window is
// written to <picture folder>\<n>-<caption>.bmp (n from 1, the caption's
// characters that a file name cannot hold replaced by "_") and its default
// button ("Next", "Finish") is pressed, which a page without an enabled
// one (a progress page) does not need. Prints a line per picture and
//     exit code <n>
// when the setup has ended. Returns 0 then, 1 when the setup could not be
// started, did not end within 120 s of its last page or a picture could
// not be written, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <optional>
#include <string>

#include "core/win/handle.h"
#include "tools/win/command_tail.h"
#include "tools/win/started_program.h"
#include "core/win/wide.h"
#include "tools/win/process_window.h"
#include "tools/win/screen_bitmap.h"

namespace {

constexpr DWORD kSettleMs = 800;      // a new page paints in this time
constexpr DWORD kQuietLimitMs = 120000;



BOOL CALLBACK MatchDefaultButton(HWND window, LPARAM parameter) {
    wchar_t cls[64] = {};
    ::GetClassNameW(window, cls, 64);
    const LONG style = ::GetWindowLongW(window, GWL_STYLE);
    if (lstrcmpiW(cls, L"Button") != 0 || (style & BS_TYPEMASK) != BS_DEFPUSHBUTTON ||
        !::IsWindowVisible(window) || !::IsWindowEnabled(window))
        return TRUE;
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
}

std::wstring Caption(HWND window) {
    wchar_t text[256] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &copied);
    return text;
}

std::wstring FileNamePart(std::wstring text) {
    for (wchar_t& c : text)
        if (c < 32 || std::wcschr(L"\\/:*?\"<>| ", c)) c = L'_';
    return text.empty() ? L"page" : text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: page_shots <picture folder> <program> [arguments...]\n");
        return 2;
    }
    const std::wstring folder = argv[1];
    std::wstring cmd = qiv::tools::SkipArguments(::GetCommandLineW(), 2);
    const std::optional<qiv::tools::StartedProgram> started = qiv::tools::StartProgram(cmd, "page_shots", "setup");
    if (!started) return 1;
    const qiv::UniqueKernelHandle& process = started->process;
    // The mouse off every page: a button under it would be drawn hot.
    ::SetCursorPos(0, 0);

    std::set<HWND> seen;
    int pictures = 0;
    DWORD lastChange = ::GetTickCount();
    while (::WaitForSingleObject(process.Get(), 100) == WAIT_TIMEOUT) {
        HWND page = qiv::tools::ProcessWindow(started->id, L"TPoolTemplate");
        if (!page || seen.count(page)) {
            if (::GetTickCount() - lastChange > kQuietLimitMs) {
                std::fprintf(stderr, "page_shots: no new page and no end for %lu s\n", kQuietLimitMs / 1000);
                ::TerminateProcess(process.Get(), 1);
                return 1;
            }
            continue;
        }
        ::Sleep(kSettleMs);
        if (!::IsWindowVisible(page)) continue;
        seen.insert(page);
        lastChange = ::GetTickCount();
        const std::wstring caption = Caption(page);
        wchar_t number[16];
        std::swprintf(number, 16, L"%d-", ++pictures);
        const std::wstring path = folder + L"\\" + number + FileNamePart(caption) + L".bmp";
        if (!qiv::tools::WriteWindowBitmap(page, qiv::FromW(path.c_str()))) {
            std::fprintf(stderr, "page_shots: cannot write %ls\n", path.c_str());
            ::TerminateProcess(process.Get(), 1);
            return 1;
        }
        std::printf("page %d \"%ls\": %ls\n", pictures, caption.c_str(), path.c_str());
        HWND next = nullptr;
        ::EnumChildWindows(page, MatchDefaultButton, reinterpret_cast<LPARAM>(&next));
        if (next) ::PostMessageW(next, BM_CLICK, 0, 0);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    std::printf("exit code %ld\n", static_cast<long>(static_cast<LONG>(code)));
    return 0;
}
