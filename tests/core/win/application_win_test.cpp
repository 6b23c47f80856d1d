// The application window and its message pump, and the wait loop in which
// the main thread waits for a worker: real windows and threads under Wine.
#include "core/win/application_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "core/run_state.h"
#include "core/win/run_program_win.h"
#include "core/worker_thread.h"
#include "tests/support/win/counting_window.h"

namespace qiv {
namespace {

constexpr auto kDeadlockLimit = std::chrono::seconds(60);

// Ends the test program with a message when the scope has not been left
// within kDeadlockLimit, so that a deadlock fails the suite instead of
// hanging it (nothing could end the stuck main thread).
class DeadlockGuard {
public:
    explicit DeadlockGuard(const char* name)
        : watcher_([this, name] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!left_.wait_for(lock, kDeadlockLimit, [this] { return done_; })) {
                  std::fprintf(stderr, "%s: did not end within %d s (deadlock)\n", name,
                               static_cast<int>(kDeadlockLimit.count()));
                  std::_Exit(3);
              }
          }) {}
    ~DeadlockGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        left_.notify_all();
        watcher_.join();
    }
    DeadlockGuard(const DeadlockGuard&) = delete;
    DeadlockGuard& operator=(const DeadlockGuard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable left_;
    bool done_ = false;
    std::thread watcher_;
};

class ScopedSilentMode {
public:
    explicit ScopedSilentMode(bool silent) : saved_(Run().SilentMode) { Run().SilentMode = silent; }
    ~ScopedSilentMode() { Run().SilentMode = saved_; }
    ScopedSilentMode(const ScopedSilentMode&) = delete;
    ScopedSilentMode& operator=(const ScopedSilentMode&) = delete;

private:
    bool saved_;
};

using test::CountingWindow;

// Empties the test thread's queue, WM_QUIT included.
void DrainQueue() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT) ::DispatchMessageW(&msg);
    }
}

// A worker as the engine's workers are: some marshalled progress calls,
// then the completion step, a marshalled call that sets the finished flag,
// followed by WM_NULL to the application window.
class CompletingWorker : public TThread {
public:
    bool finished = false;          // main thread only
    std::vector<int> progress;      // main thread only
    bool progressOnMainThread = true;

    ~CompletingWorker() override { WaitFor(); }

protected:
    void Execute() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the creator is in its loop by now
        for (int i = 0; i < 50; ++i) {
            Synchronize([this, i] {
                progress.push_back(i);
                progressOnMainThread = progressOnMainThread && IsMainThread();
            });
        }
        Synchronize([this] { finished = true; });
        ::PostMessageW(Application().Handle(), WM_NULL, 0, 0);
    }
};

TEST(ApplicationWin, HiddenTopLevelWindowOfTheMainThread) {
    const HWND window = Application().Handle();
    ASSERT_TRUE(::IsWindow(window));
    EXPECT_FALSE(::IsWindowVisible(window));
    EXPECT_EQ(::GetAncestor(window, GA_PARENT), ::GetDesktopWindow());  // not a message-only window
    EXPECT_EQ(::GetWindowThreadProcessId(window, nullptr), ::GetCurrentThreadId());
    EXPECT_TRUE(IsMainThread());
}

TEST(ApplicationWin, HandleMessageHandlesOneMessageAndWaitsForWmNull) {
    DeadlockGuard guard("HandleMessage");
    Application();
    DrainQueue();
    CountingWindow counter;
    ::PostMessageW(counter.Get(), WM_APP, 0, 0);
    ::PostMessageW(counter.Get(), WM_APP, 0, 0);
    Application().HandleMessage();
    EXPECT_EQ(counter.count, 1);
    Application().HandleMessage();
    EXPECT_EQ(counter.count, 2);

    // With the queue empty it waits until a message comes.
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        posted = true;
        ::PostMessageW(Application().Handle(), WM_NULL, 0, 0);
    });
    Application().HandleMessage();
    EXPECT_TRUE(posted.load());
    poster.join();
}

TEST(ApplicationWin, ProcessMessagesHandlesAllPendingAndPostsWmQuitAgain) {
    Application();
    DrainQueue();
    CountingWindow counter;
    for (int i = 0; i < 3; ++i) ::PostMessageW(counter.Get(), WM_APP, 0, 0);
    ::PostQuitMessage(4);
    TApplication::ProcessMessages();
    EXPECT_EQ(counter.count, 3);
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST(ApplicationWin, HandleMessageTakesWmQuitAsTheEndOfTheApplication) {
    Application();
    DrainQueue();
    ::PostQuitMessage(0);
    Application().HandleMessage();
    EXPECT_TRUE(Application().Terminated());
    MSG msg;
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST(WaitThreadPumpingWin, WorkerCompletionEndsTheWaitLoop) {
    Application();
    struct Case {
        const char* name;
        bool silent;
        bool passThread;
    };
    const Case cases[] = {
        {"pumping messages", false, true},
        {"silent, waiting for the thread", true, true},
        {"silent, without a thread", true, false},
        {"pumping messages, without a thread", false, false},
    };
    for (const auto& c : cases) {
        DrainQueue();
        ScopedSilentMode silent(c.silent);
        DeadlockGuard guard(c.name);
        CompletingWorker worker;
        worker.Start();
        int passes = 0;
        while (!worker.finished) {
            WaitThreadPumping(c.passThread ? &worker : nullptr);
            ++passes;
        }
        worker.WaitFor();
        EXPECT_EQ(worker.progress.size(), 50u) << c.name;
        EXPECT_TRUE(worker.progressOnMainThread) << c.name;
        if (c.silent && c.passThread) {
            EXPECT_EQ(passes, 1) << c.name;  // one wait for the whole thread
        }
    }
    DrainQueue();
}

}  // namespace
}  // namespace qiv
