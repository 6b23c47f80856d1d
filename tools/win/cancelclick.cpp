// cancelclick <target folder> <files> <program> [arguments...]: runs a
// setup that shows a wizard page with a "Cancel" button while it installs
// into <target folder>, and cancels it the way a user does. As soon as the
// folder holds at least <files> files (counted below it, every 20 ms) the
// mouse is moved onto the Cancel button of the setup's visible page and
// clicked (real mouse input through SendInput, so the click reaches the
// window under the pointer); the question that follows is answered with a
// mouse click on its Yes button, and every later message box of the setup
// with a click on its OK button. Counting goes on until the box after the
// question has been answered: the setup reports the cancel once its copy
// thread has ended, and from then on the folders are the rollback's (a
// folder held open by the count could not be removed). Prints
//     clicked at <n> files
//     box "<text>"                      (each box, in order)
//     most files <n>                    (the largest count seen)
//     exit code <n>
// and returns 0 then; 1 when the setup could not be started, no page with
// an enabled Cancel button came within 60 s of the count being reached, or
// the setup did not end within 120 s of the click; 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "core/win/handle.h"
#include "tools/win/command_tail.h"
#include "tools/win/mouse_click.h"
#include "tools/win/process_window.h"
#include "tools/win/started_program.h"

namespace {

using qiv::tools::ClickWithMouse;

constexpr DWORD kPollMs = 20;
constexpr DWORD kPageLimitMs = 60000;
constexpr DWORD kEndLimitMs = 120000;

// The files below `folder` (its sub-folders too); 0 when it is not there.
long CountFiles(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const qiv::UniqueFindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search.Valid()) return 0;
    long count = 0;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            ++count;
        } else if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0) {
            count += CountFiles(folder + L"\\" + found.cFileName);
        }
    } while (::FindNextFileW(search.Get(), &found));
    return count;
}


BOOL CALLBACK MatchCancel(HWND window, LPARAM parameter) {
    wchar_t cls[64] = {}, text[64] = {};
    ::GetClassNameW(window, cls, 64);
    ::GetWindowTextW(window, text, 64);
    if (lstrcmpiW(cls, L"Button") != 0 || std::wcscmp(text, L"Cancel") != 0 || !::IsWindowVisible(window) ||
        !::IsWindowEnabled(window))
        return TRUE;
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
}

// The enabled "Cancel" button of `page`; null when it has none.
HWND CancelButton(HWND page) {
    HWND found = nullptr;
    if (page) ::EnumChildWindows(page, MatchCancel, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::wstring BoxText(HWND box) {
    wchar_t text[1024] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 1024);
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 4 || std::wcstol(argv[2], nullptr, 10) <= 0) {
        std::fprintf(stderr, "usage: cancelclick <target folder> <files> <program> [arguments...]\n");
        return 2;
    }
    const std::wstring target = argv[1];
    const long threshold = std::wcstol(argv[2], nullptr, 10);
    std::wstring cmd = qiv::tools::SkipArguments(::GetCommandLineW(), 3);
    const std::optional<qiv::tools::StartedProgram> started = qiv::tools::StartProgram(cmd, "cancelclick", "setup");
    if (!started) return 1;
    const qiv::UniqueKernelHandle& process = started->process;
    auto giveUp = [&process](const char* why) {
        std::fprintf(stderr, "cancelclick: %s\n", why);
        ::TerminateProcess(process.Get(), 1);
        return 1;
    };

    long most = 0;
    int answered = 0;
    bool clicked = false;
    DWORD reached = 0, clickedAt = 0;
    while (::WaitForSingleObject(process.Get(), kPollMs) == WAIT_TIMEOUT) {
        const long files = answered < 2 ? CountFiles(target) : 0;
        if (files > most) most = files;
        if (!clicked) {
            if (files < threshold) continue;
            if (!reached) reached = ::GetTickCount();
            HWND cancel = CancelButton(qiv::tools::ProcessWindow(started->id, L"TPoolTemplate"));
            if (!cancel) {
                if (::GetTickCount() - reached > kPageLimitMs) return giveUp("no page with a Cancel button");
                continue;
            }
            ClickWithMouse(cancel);
            clicked = true;
            clickedAt = ::GetTickCount();
            std::printf("clicked at %ld files\n", files);
            continue;
        }
        if (::GetTickCount() - clickedAt > kEndLimitMs) return giveUp("the setup did not end after the cancel");
        HWND box = qiv::tools::ProcessWindow(started->id, L"#32770");
        if (!box) continue;
        // The box paints and takes the focus before it is answered.
        ::Sleep(200);
        HWND button = ::GetDlgItem(box, answered > 0 ? IDOK : IDYES);
        if (!button) continue;
        std::printf("box \"%ls\"\n", BoxText(box).c_str());
        ClickWithMouse(button);
        ++answered;
        // Gone before the next look; a click that missed is made again.
        for (int i = 0; i < 250 && ::IsWindow(box) && ::IsWindowVisible(box); ++i) ::Sleep(kPollMs);
    }
    if (!clicked) std::printf("no click: the setup ended first\n");
    std::printf("most files %ld\n", most);
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    std::printf("exit code %ld\n", static_cast<long>(static_cast<LONG>(code)));
    return 0;
}
