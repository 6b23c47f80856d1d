// A real mouse click for the Windows-side tools that answer a program's
// windows: SendInput moves the pointer and clicks, so the click reaches
// whatever window is under the pointer, as a user's would.
#pragma once

#include <windows.h>

namespace qiv::tools {

// A left click with the mouse at the middle of `control`.
inline void ClickWithMouse(HWND control) {
    RECT r;
    ::GetWindowRect(control, &r);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    const int w = ::GetSystemMetrics(SM_CXSCREEN), h = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT input[3] = {};
    for (INPUT& in : input) in.type = INPUT_MOUSE;
    input[0].mi.dx = (x * 65535 + w / 2) / (w - 1);
    input[0].mi.dy = (y * 65535 + h / 2) / (h - 1);
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(3, input, sizeof(INPUT));
}

}  // namespace qiv::tools
