// The application object: the engine's hidden top-level window on the main
// thread and the message pump around it. The window serves the calls that
// worker threads marshal to the main thread (core/worker_thread.h): the
// wake hook posts WM_NULL to it for every queued call, and its window
// procedure runs CheckSynchronize() on WM_NULL. Workers end by posting
// WM_NULL to Handle() as well, so that a HandleMessage() wait returns.
#pragma once

#include <windows.h>

#include "core/text.h"
#include "core/win/handle.h"

namespace qiv {

class TApplication {
public:
    // Creates the window on the calling thread, which becomes the main
    // thread, and installs the wake hook. Raises EOSError when the window
    // cannot be created.
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The hidden window.
    HWND Handle() const noexcept { return window_.Get(); }

    // Handles exactly one message of the main thread's queue. When the queue
    // is empty it runs the idle step, CheckSynchronize(), and, when that ran
    // no call, waits for the next message (WaitMessage). A WM_QUIT taken
    // here sets Terminated(). Main thread only.
    void HandleMessage();

    // Handles every message pending on the calling thread's queue. A WM_QUIT
    // ends the pass and is posted again afterwards, so that the caller's
    // own loop still sees it. Usable on any thread; it neither needs nor
    // creates the application object.
    static void ProcessMessages();

    // A WM_QUIT was taken by HandleMessage().
    bool Terminated() const noexcept { return terminated_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    UniqueWindow window_;
    bool terminated_ = false;
};

// A top-level window that is never shown (message-only windows miss the
// system's broadcasts), of the class `windowClass`, registered with
// `procedure` by the first call. Raises EOSError "Cannot register the
// <what> window class" or "Cannot create the <what> window".
UniqueWindow CreateHiddenWindow(const wchar_t* windowClass, WNDPROC procedure, TextView what);

// The process's application object, created by the first call, which the
// start-up road makes on the main thread.
TApplication& Application();

}  // namespace qiv
