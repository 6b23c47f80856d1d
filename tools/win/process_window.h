// Finding a window of a program that a Windows-side tool started.
#pragma once

#include <windows.h>

#include <cwchar>

namespace qiv::tools {

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    HWND found = nullptr;
};

inline BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t cls[64] = {};
    ::GetClassNameW(window, cls, 64);
    if (owner != search.processId || !::IsWindowVisible(window) || std::wcscmp(cls, search.className) != 0)
        return TRUE;
    search.found = window;
    return FALSE;
}

// The first visible top-level window of the process `processId` whose class
// is `className`; null when there is none (yet).
inline HWND ProcessWindow(DWORD processId, const wchar_t* className) {
    WindowSearch search{processId, className};
    ::EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace qiv::tools
