// settingwatch <program> [arguments...]: keeps a top-level window while the
// program runs and counts the WM_SETTINGCHANGE broadcasts for
// "Environment" that reach it. Prints
//     exit code <n>
//     environment broadcasts <count>
// and returns 0; 1 when the program could not be started, 2 on a usage
// error.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/win/handle.h"
#include "tools/win/command_tail.h"
#include "tools/win/started_program.h"

namespace {

int environmentBroadcasts = 0;

LRESULT CALLBACK WatchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTINGCHANGE && lParam != 0 &&
        std::wstring(reinterpret_cast<const wchar_t*>(lParam)) == L"Environment")
        ++environmentBroadcasts;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: settingwatch <program> [arguments...]\n");
        return 2;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WatchProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QivSettingWatch";
    ::RegisterClassW(&windowClass);
    const qiv::UniqueWindow window(::CreateWindowExW(0, L"QivSettingWatch", L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                                     nullptr, nullptr, windowClass.hInstance, nullptr));
    const std::optional<qiv::tools::StartedProgram> started =
        qiv::tools::StartProgram(qiv::tools::SkipArguments(::GetCommandLineW(), 1), "settingwatch", "program");
    if (!started) return 1;
    HANDLE process = started->process.Get();
    // Sent messages are handled while the wait runs.
    while (::MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) Pump();
    // Broadcasts the program sent at its very end.
    for (int i = 0; i < 20; ++i) {
        ::Sleep(10);
        Pump();
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    std::printf("exit code %lu\nenvironment broadcasts %d\n", static_cast<unsigned long>(code), environmentBroadcasts);
    return 0;
}
