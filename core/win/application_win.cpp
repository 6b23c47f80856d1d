#include "core/win/application_win.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "core/win/os_error.h"
#include "core/worker_thread.h"

namespace qiv {

namespace {

constexpr wchar_t kWindowClass[] = L"QivEngineApplicationWindow";

// Each thread's loop raises what its own windows' handlers left. The
// thread-local slot holds a plain pointer: with this toolchain a thread's
// thread-local storage is freed before the destructors of its thread-local
// objects run, so an object with a destructor there would be destroyed in
// freed memory when a worker thread ends. An exception still kept when its
// thread ends is leaked.
thread_local std::exception_ptr* tKeptException = nullptr;

// The window of the application object while it exists.
std::atomic<HWND> gApplicationWindow{nullptr};

}  // namespace

UniqueWindow CreateHiddenWindow(const wchar_t* windowClass, WNDPROC procedure, TextView what) {
    // Made before the calls, whose error code they would otherwise overwrite.
    const Text notRegistered = u"Cannot register the " + Text(what) + u" window class";
    const Text notCreated = u"Cannot create the " + Text(what) + u" window";
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW registration{};
    registration.cbSize = sizeof(registration);
    registration.lpfnWndProc = procedure;
    registration.hInstance = instance;
    registration.lpszClassName = windowClass;
    ThrowLastErrorIf(::RegisterClassExW(&registration) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS,
                     notRegistered);
    UniqueWindow window(
        ::CreateWindowExW(0, windowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr));
    ThrowLastErrorIf(!window, notCreated);
    return window;
}

TApplication::TApplication() {
    window_ = CreateHiddenWindow(kWindowClass, &TApplication::WindowProc, u"application");
    gApplicationWindow.store(window_.Get());
    SetMainThread(std::this_thread::get_id());
    const HWND handle = window_.Get();
    SetWakeMainThread([handle] { ::PostMessageW(handle, WM_NULL, 0, 0); });
}

TApplication::~TApplication() {
    gApplicationWindow.store(nullptr);
    SetWakeMainThread(nullptr);
}

LRESULT CALLBACK TApplication::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NULL) {
        CheckSynchronize();
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void TApplication::KeepException(std::exception_ptr error) noexcept {
    if (tKeptException != nullptr) return;
    try {
        tKeptException = new std::exception_ptr(std::move(error));
    } catch (...) {
        // Out of memory in a window handler: nothing is left to raise.
    }
}

void TApplication::RaiseKeptException() {
    if (tKeptException == nullptr) return;
    const std::unique_ptr<std::exception_ptr> kept(std::exchange(tKeptException, nullptr));
    std::rethrow_exception(*kept);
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
    } else {
        // Looking at the queue delivered what other threads sent, without
        // a message to wait for after it.
        RaiseKeptException();
        // The queue is empty. A call that ran here may have ended what the
        // caller waits for, so only an idle pass that ran nothing waits; a
        // call queued after this check posts WM_NULL, which ends the wait.
        if (!CheckSynchronize()) ::WaitMessage();
    }
    RaiseKeptException();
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
        RaiseKeptException();  // the rest of the queue waits for a later pass
    }
    if (quitSeen) ::PostQuitMessage(static_cast<int>(quitCode));
    RaiseKeptException();
}

TApplication& Application() {
    static TApplication application;
    return application;
}

HWND ExistingApplicationWindow() noexcept { return gApplicationWindow.load(); }

}  // namespace qiv
