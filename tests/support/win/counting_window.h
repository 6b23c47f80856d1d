// A hidden window of the test thread that counts the WM_APP messages it
// gets: shows which thread's queue a message loop served.
#pragma once

#include <windows.h>

#include "core/win/handle.h"

namespace qiv::test {

class CountingWindow {
public:
    CountingWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &CountingWindow::Proc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QivTestCountingWindow";
        ::RegisterClassW(&windowClass);
        window_.Reset(::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        windowClass.hInstance, nullptr));
        ::SetWindowLongPtrW(window_.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    HWND Get() const { return window_.Get(); }
    int count = 0;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_APP) {
            auto* self = reinterpret_cast<CountingWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self != nullptr) ++self->count;
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    UniqueWindow window_;
};

}  // namespace qiv::test
