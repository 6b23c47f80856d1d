// The application window and its message pump, and the wait loop in which
// the main thread waits for a worker: real windows and threads under Wine.
#include "core/win/application_win.h"

#include <windows.h>
#include <intrin.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/win/run_program_win.h"
#include "core/win/wide.h"
#include "core/worker_thread.h"
#include "tests/support/win/counting_window.h"
#include "tests/support/win/process.h"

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

// A hidden window whose procedure goes through AnswerMessage as ours do:
// WM_APP raises EConvertError "raised <wParam>" while wParam is not 0 and
// is otherwise counted; its answer is 1, the fallback's kFallbackAnswer.
class RaisingWindow {
public:
    static constexpr LRESULT kFallbackAnswer = 7;

    RaisingWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &RaisingWindow::Proc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QivTestRaisingWindow";
        ::RegisterClassW(&windowClass);
        window_.Reset(::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        windowClass.hInstance, nullptr));
        ::SetWindowLongPtrW(window_.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    HWND Get() const { return window_.Get(); }
    int counted = 0;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return AnswerMessage(
            [&]() -> LRESULT {
                if (message != WM_APP) return ::DefWindowProcW(window, message, wParam, lParam);
                if (wParam != 0) throw EConvertError(u"raised " + FromUtf8(std::to_string(wParam)));
                ++reinterpret_cast<RaisingWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA))->counted;
                return 1;
            },
            [] { return kFallbackAnswer; });
    }
    UniqueWindow window_;
};

// Runs `loop` and gives the text of the EConvertError it raised; nothing
// when it raised none. Another exception fails the test where it leaves.
template <typename Loop>
std::optional<std::string> ConvertErrorOf(Loop loop) {
    try {
        loop();
    } catch (const EConvertError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

void RunHandleMessage() { Application().HandleMessage(); }

TEST(HandlerExceptionWin, ArrivesAtTheLoopOnceTheSystemsDispatchHasReturned) {
    Application();
    struct Case {
        const char* name;
        bool send;        // sent from this thread's code, else posted
        bool fromThread;  // sent from another thread, delivered while the loop looks at the queue
        void (*loop)();
    };
    const Case cases[] = {
        {"posted, HandleMessage", false, false, &RunHandleMessage},
        {"posted, ProcessMessages", false, false, &TApplication::ProcessMessages},
        {"sent from our code, HandleMessage", true, false, &RunHandleMessage},
        {"sent from our code, ProcessMessages", true, false, &TApplication::ProcessMessages},
        {"sent from a worker, HandleMessage", true, true, &RunHandleMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeadlockGuard guard(c.name);
        DrainQueue();
        RaisingWindow window;
        LRESULT answer = 0;
        std::thread sender;
        if (c.fromThread) {
            sender = std::thread([&] { answer = ::SendMessageW(window.Get(), WM_APP, 42, 0); });
        } else if (c.send) {
            answer = ::SendMessageW(window.Get(), WM_APP, 42, 0);
        } else {
            ::PostMessageW(window.Get(), WM_APP, 42, 0);
        }
        std::optional<std::string> raised;
        for (int pass = 0; pass < 1000 && !raised; ++pass) raised = ConvertErrorOf(c.loop);
        if (sender.joinable()) sender.join();
        EXPECT_EQ(raised, std::optional<std::string>("raised 42"));
        if (c.send) EXPECT_EQ(answer, RaisingWindow::kFallbackAnswer);

        // Raised once; the window and the loop go on.
        ::PostMessageW(window.Get(), WM_APP, 0, 0);
        EXPECT_EQ(ConvertErrorOf(&TApplication::ProcessMessages), std::nullopt);
        EXPECT_EQ(window.counted, 1);
        EXPECT_EQ(::SendMessageW(window.Get(), WM_APP, 0, 0), 1);
    }
    DrainQueue();
}

TEST(HandlerExceptionWin, TheFirstOfTwoIsKeptAndTheRestOfTheQueueWaits) {
    Application();
    DrainQueue();
    RaisingWindow window;
    // Both raise before any loop of ours gets back.
    EXPECT_EQ(::SendMessageW(window.Get(), WM_APP, 1, 0), RaisingWindow::kFallbackAnswer);
    EXPECT_EQ(::SendMessageW(window.Get(), WM_APP, 2, 0), RaisingWindow::kFallbackAnswer);
    EXPECT_EQ(ConvertErrorOf(&TApplication::ProcessMessages), std::optional<std::string>("raised 1"));
    EXPECT_EQ(ConvertErrorOf(&TApplication::ProcessMessages), std::nullopt);

    // A pass ends with the message whose handler raised.
    ::PostMessageW(window.Get(), WM_APP, 3, 0);
    ::PostMessageW(window.Get(), WM_APP, 0, 0);
    EXPECT_EQ(ConvertErrorOf(&TApplication::ProcessMessages), std::optional<std::string>("raised 3"));
    EXPECT_EQ(window.counted, 0);
    EXPECT_EQ(ConvertErrorOf(&TApplication::ProcessMessages), std::nullopt);
    EXPECT_EQ(window.counted, 1);
    DrainQueue();
}

// ---- Threads that end --------------------------------------------------

// The role of a child run of this program; empty in the test run itself.
constexpr wchar_t kThreadEndChild[] = L"QIV_APPLICATION_CHILD";
constexpr DWORD kHeapFreeCheck = 0x20;  // FLG_HEAP_ENABLE_FREE_CHECK: freed blocks are filled

// The system's heap options for the runs of this program started while it
// lives (the image's entry under Image File Execution Options).
class ScopedImageHeapFlags {
public:
    explicit ScopedImageHeapFlags(DWORD flags) {
        const Text self = test::SelfPath();
        key_ = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\" +
               self.substr(self.rfind(u'\\') + 1);
        UniqueRegKey key;
        EXPECT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(key_), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                    nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(::RegSetValueExW(key.Get(), L"GlobalFlag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags),
                                   sizeof(flags)),
                  ERROR_SUCCESS);
    }
    ~ScopedImageHeapFlags() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(key_), KEY_WOW64_64KEY, 0); }
    ScopedImageHeapFlags(const ScopedImageHeapFlags&) = delete;
    ScopedImageHeapFlags& operator=(const ScopedImageHeapFlags&) = delete;

private:
    Text key_;
};

// Worker threads that pump their own windows' messages, one of them ending
// with a handler's exception still kept, end without touching freed memory.
// The child runs with freed heap blocks filled, where a thread's state
// destroyed after its storage was released faults.
TEST(HandlerExceptionWin, WorkerThreadsThatKeptAnExceptionEndCleanly) {
    ScopedImageHeapFlags flags(kHeapFreeCheck);
    EXPECT_EQ(test::RunTestChild(kThreadEndChild, "end", "ThreadEndChild.*"), 0);
}

// A fault ends the child at once, with its code, and starts no debugger.
LONG WINAPI EndWithFaultCode(EXCEPTION_POINTERS* fault) {
    ::TerminateProcess(::GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

TEST(ThreadEndChild, PumpingThreadsEnd) {
    if (test::TestChildRole(kThreadEndChild) != "end") GTEST_SKIP() << "child role";
    ::SetUnhandledExceptionFilter(EndWithFaultCode);
    // The process's global flags (PEB offset 0x68): the option must have
    // reached this run, or it shows nothing.
    const auto* peb = reinterpret_cast<const BYTE*>(__readfsdword(0x30));
    ASSERT_NE(*reinterpret_cast<const DWORD*>(peb + 0x68) & kHeapFreeCheck, 0u);
    for (int round = 0; round < 8; ++round) {
        std::thread([round] {
            RaisingWindow window;
            ::SendMessageW(window.Get(), WM_APP, 1, 0);
            EXPECT_EQ(ConvertErrorOf(&TApplication::ProcessMessages), std::optional<std::string>("raised 1"));
            if (round % 2 == 0) ::SendMessageW(window.Get(), WM_APP, 2, 0);  // still kept at the end
        }).join();
        std::thread([] { TApplication::ProcessMessages(); }).join();
    }
}

}  // namespace
}  // namespace qiv
