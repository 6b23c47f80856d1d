#include "core/win/application_win.h"

#include <windows.h>

#include <thread>

#include "core/win/os_error.h"
#include "core/worker_thread.h"

namespace qiv {

namespace {

constexpr wchar_t kWindowClass[] = L"QivEngineApplicationWindow";

}  // namespace

TApplication::TApplication() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &TApplication::WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    ThrowLastErrorIf(::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS,
                     u"Cannot register the application window class");
    // Top-level (not message-only), never shown.
    window_.Reset(::CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr));
    ThrowLastErrorIf(!window_, u"Cannot create the application window");
    SetMainThread(std::this_thread::get_id());
    const HWND handle = window_.Get();
    SetWakeMainThread([handle] { ::PostMessageW(handle, WM_NULL, 0, 0); });
}

TApplication::~TApplication() { SetWakeMainThread(nullptr); }

LRESULT CALLBACK TApplication::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NULL) {
        CheckSynchronize();
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void TApplication::HandleMessage() {
    MSG msg;
    if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            terminated_ = true;
        } else {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        return;
    }
    // The queue is empty. A call that ran here may have ended what the
    // caller waits for, so only an idle pass that ran nothing waits; a call
    // queued after this check posts WM_NULL, which ends the wait.
    if (CheckSynchronize()) return;
    ::WaitMessage();
}

void TApplication::ProcessMessages() {
    bool quitSeen = false;
    WPARAM quitCode = 0;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quitSeen = true;
            quitCode = msg.wParam;
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (quitSeen) ::PostQuitMessage(static_cast<int>(quitCode));
}

TApplication& Application() {
    static TApplication application;
    return application;
}

}  // namespace qiv
