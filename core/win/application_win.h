// The application object: the engine's hidden top-level window on the main
// thread and the message pump around it. The window serves the calls that
// worker threads marshal to the main thread (core/worker_thread.h): the
// wake hook posts WM_NULL to it for every queued call, and its window
// procedure runs CheckSynchronize() on WM_NULL. Workers end by posting
// WM_NULL to Handle() as well, so that a HandleMessage() wait returns.
#pragma once

#include <windows.h>

#include <exception>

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

    // An exception that left a handler of ours while the system dispatched
    // a message to one of the calling thread's windows (AnswerMessage). The
    // first one kept stays until it is raised; a later one is dropped.
    static void KeepException(std::exception_ptr error) noexcept;

    // Raises the calling thread's kept exception, if any, on the caller's
    // stack and forgets it. HandleMessage() and ProcessMessages() call it
    // after every dispatch, and so does every other loop of ours that
    // dispatches, so that the exception reaches the code running the loop.
    static void RaiseKeptException();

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

// Runs `handler`, the work of one of our window procedures, and gives its
// answer. An exception cannot unwind through the system's message dispatch
// that called the procedure: one that leaves `handler` is kept for the
// thread's message loop (TApplication::KeepException) and the message gets
// the window's default answer, `fallback()`.
template <typename Handler, typename Fallback>
auto AnswerMessage(Handler&& handler, Fallback&& fallback) noexcept -> decltype(handler()) {
    try {
        return handler();
    } catch (...) {
        TApplication::KeepException(std::current_exception());
    }
    return fallback();
}

// The process's application object, created by the first call, which the
// start-up road makes on the main thread.
TApplication& Application();

// The application object's window when the object exists, else null; never
// creates it. Worker threads wake the main thread through this: were they
// to create the application, its window would belong to the worker and
// the worker would become the main thread.
HWND ExistingApplicationWindow() noexcept;

}  // namespace qiv
