#include "core/worker_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "core/errors.h"

namespace qiv {

namespace {

// A call waiting for the main thread. It lives on the stack of the thread
// that queued it, which stays blocked until `done` is set.
struct SyncRequest {
    const std::function<void()>* call = nullptr;
    std::exception_ptr error;
    bool done = false;
};

// The process-wide state of the layer, all of it guarded by `mutex`.
struct SyncLayer {
    std::mutex mutex;
    // The main thread's wait in WaitFor: a call was queued or a thread ended.
    std::condition_variable wake;
    // The queuing threads' wait: a queued call has run.
    std::condition_variable served;
    std::deque<SyncRequest*> queue;
    WakeMainThreadHook wakeHook;
    std::thread::id mainThread = std::this_thread::get_id();
};

SyncLayer& Layer() {
    static SyncLayer layer;
    return layer;
}

}  // namespace

TThread::TThread() { Layer(); }

TThread::~TThread() {
    if (thread_.joinable()) {
        Terminate();
        WaitFor();
    }
}

void TThread::Start() {
    if (thread_.joinable() || finished_.load()) return;
    thread_ = std::thread([this] { Run(); });
}

void TThread::Run() noexcept {
    try {
        Execute();
    } catch (...) {
        fatal_ = std::current_exception();
        fatalMessage_ = ExceptionText(fatal_);
    }
    SyncLayer& layer = Layer();
    {
        // Set under the lock, so that a waiter that has just found the
        // flag clear is already waiting when the notification comes.
        std::lock_guard<std::mutex> lock(layer.mutex);
        finished_.store(true);
    }
    layer.wake.notify_all();
}

int TThread::WaitFor() {
    if (!thread_.joinable()) return returnValue_;
    SyncLayer& layer = Layer();
    const bool serve = IsMainThread();
    {
        std::unique_lock<std::mutex> lock(layer.mutex);
        while (!finished_.load()) {
            if (serve && !layer.queue.empty()) {
                lock.unlock();
                CheckSynchronize();
                lock.lock();
            } else {
                layer.wake.wait(lock);
            }
        }
    }
    thread_.join();
    return returnValue_;
}

void TThread::Synchronize(const std::function<void()>& call) {
    if (IsMainThread()) {
        call();
        return;
    }
    SyncLayer& layer = Layer();
    SyncRequest request;
    request.call = &call;
    WakeMainThreadHook hook;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        layer.queue.push_back(&request);
        hook = layer.wakeHook;
    }
    layer.wake.notify_all();
    if (hook) hook();
    std::unique_lock<std::mutex> lock(layer.mutex);
    layer.served.wait(lock, [&] { return request.done; });
    if (request.error) std::rethrow_exception(request.error);
}

bool CheckSynchronize() {
    if (!IsMainThread()) return false;
    SyncLayer& layer = Layer();
    bool ran = false;
    for (;;) {
        SyncRequest* request = nullptr;
        {
            std::lock_guard<std::mutex> lock(layer.mutex);
            if (layer.queue.empty()) break;
            request = layer.queue.front();
            layer.queue.pop_front();
        }
        std::exception_ptr error;
        try {
            (*request->call)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(layer.mutex);
            request->error = std::move(error);
            request->done = true;  // the request may be gone once the lock is released
        }
        layer.served.notify_all();
        ran = true;
    }
    return ran;
}

WakeMainThreadHook SetWakeMainThread(WakeMainThreadHook hook) {
    SyncLayer& layer = Layer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return std::exchange(layer.wakeHook, std::move(hook));
}

std::thread::id MainThreadId() {
    SyncLayer& layer = Layer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return layer.mainThread;
}

bool IsMainThread() { return MainThreadId() == std::this_thread::get_id(); }

void SetMainThread(std::thread::id id) {
    SyncLayer& layer = Layer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    layer.mainThread = id;
}

}  // namespace qiv
