// Worker threads and the calls they marshal to the main thread.
//
// Every long action of the engine runs on a TThread of its own: the creator
// fills the worker's job fields, calls Start() and then waits in a loop that
// keeps the main thread serving messages and marshalled calls. A worker
// hands results back (and sets its finished flag) through Synchronize(),
// which queues a call for the main thread and blocks until the main thread
// has run it. The main thread runs the queue in CheckSynchronize(); every
// queued call also fires the wake hook, which on Windows posts WM_NULL to
// the application window so that a message wait returns.
//
// Portable: includes no OS header.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include "core/text.h"

namespace qiv {

class TThread {
public:
    TThread();
    // A thread that is still running is asked to terminate and waited for.
    // That is a last resort: Execute() of a derived class may still use the
    // derived members, which are gone by then, so an owner waits for its
    // worker (WaitFor) before it destroys it.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Runs Execute() on a new thread. A thread starts once; later calls do
    // nothing.
    void Start();

    // Asks Execute() to stop; it sees the request through Terminated().
    void Terminate() noexcept { terminated_.store(true); }
    bool Terminated() const noexcept { return terminated_.load(); }

    // True once Execute() has returned (or raised).
    bool Finished() const noexcept { return finished_.load(); }

    // Waits until the thread has ended and answers its return value. On the
    // main thread the wait keeps running the calls that workers marshal,
    // so a worker that Synchronizes while the main thread waits for it
    // completes; it sleeps until a call is queued or a thread ends. A
    // thread that was never started answers at once. One caller at a time.
    int WaitFor();

    // The exception that escaped Execute(): none (null) when it returned
    // normally. Read after WaitFor() or once Finished() is true.
    std::exception_ptr FatalException() const { return fatal_; }
    // Its message: the message of a qiv::Exception, the what() of any other
    // std::exception, empty for other thrown values and when there is none.
    const Text& FatalExceptionMessage() const { return fatalMessage_; }

    // Runs `call` on the main thread and returns when it has run. Called
    // on the main thread, it runs `call` at once. An exception raised by
    // `call` is raised again on the calling thread.
    static void Synchronize(const std::function<void()>& call);

protected:
    // The worker's run operation.
    virtual void Execute() = 0;

    // The value WaitFor() answers (0 unless Execute() sets another).
    void SetReturnValue(int value) noexcept { returnValue_ = value; }

private:
    void Run() noexcept;

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    int returnValue_ = 0;
    std::exception_ptr fatal_;
    Text fatalMessage_;
};

// Runs every call that is queued for the main thread, in the order queued,
// including calls queued while it runs. Answers whether it ran any. Only
// the main thread serves the queue: on another thread it runs nothing and
// answers false.
bool CheckSynchronize();

// The hook that wakes the main thread, called on the queuing thread each
// time a call is queued (after the call is in the queue). Answers the hook
// it replaces; an empty hook wakes nothing.
using WakeMainThreadHook = std::function<void()>;
WakeMainThreadHook SetWakeMainThread(WakeMainThreadHook hook);

// The main thread: the thread that first used this layer, unless set
// explicitly (the application object claims the thread that creates it).
bool IsMainThread();
std::thread::id MainThreadId();
void SetMainThread(std::thread::id id);

}  // namespace qiv
