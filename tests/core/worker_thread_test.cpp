/*
 * Checks how worker threads hand calls to the main thread, report results and exceptions, and stop
 * on request. Tests that marshal calls run inside RunAsMainThread, which appoints a fresh thread
 * as the main one; its WaitFor or CheckSynchronize then runs what the workers pass to Synchronize.
 * Synchronize holds the worker until its call has run, so results written by such calls need no
 * lock. FunctionThread turns a lambda into a worker whose return value comes out of WaitFor, and
 * ScopedWakeHook lets a test count the wakes.
 */
#include "core/worker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace qiv {
namespace {

constexpr auto kDeadlockLimit = std::chrono::seconds(60);

// Runs `scenario` on a thread of its own that is the main thread while it
// runs. A scenario that has not ended within kDeadlockLimit is taken for a
// deadlock: the program stops with a message (nothing could end the stuck
// threads safely), so the test fails instead of hanging.
void RunAsMainThread(const char* name, const std::function<void()>& scenario) {
    // Read before the runner starts, because the runner overwrites it.
    const std::thread::id saved = MainThreadId();
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread runner([&] {
        SetMainThread(std::this_thread::get_id());
        // An exception leaving a thread function would end the whole program through
        // std::terminate, so it is turned into a test failure here and the promise is still
        // fulfilled.
        try {
            scenario();
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
        done.set_value();
    });
    // The timed wait comes before the join because join has no time limit of its own.
    if (ended.wait_for(kDeadlockLimit) != std::future_status::ready) {
        std::fprintf(stderr, "%s: did not end within %d s (deadlock)\n", name,
                     static_cast<int>(kDeadlockLimit.count()));
        // _Exit runs no destructors. A normal return would destroy a runner that is still
        // joinable, which calls std::terminate.
        std::_Exit(3);
    }
    runner.join();
    SetMainThread(saved);
}

// A worker whose run operation is a function of the worker itself.
class FunctionThread : public TThread {
public:
    explicit FunctionThread(std::function<int(FunctionThread&)> body) : body_(std::move(body)) {}
    // The wait belongs here and not in the base class: body_ is destroyed before the base
    // destructor runs.
    ~FunctionThread() override { WaitFor(); }  // body_ is used until the thread ends

protected:
    // When the body throws, SetReturnValue is not reached, and WaitFor answers 0.
    void Execute() override { SetReturnValue(body_(*this)); }

private:
    std::function<int(FunctionThread&)> body_;
};

// Puts a wake hook in force for a scope.
class ScopedWakeHook {
public:
    // SetWakeMainThread hands back the hook it replaces, which the destructor puts in force again.
    // Nested scopes therefore have to end in reverse order.
    explicit ScopedWakeHook(WakeMainThreadHook hook) : saved_(SetWakeMainThread(std::move(hook))) {}
    ~ScopedWakeHook() { SetWakeMainThread(std::move(saved_)); }
    // A copy would put the saved hook back a second time.
    ScopedWakeHook(const ScopedWakeHook&) = delete;
    ScopedWakeHook& operator=(const ScopedWakeHook&) = delete;

private:
    WakeMainThreadHook saved_;
};

TEST(TThreadTest, CallsMarshalledWhileTheMainThreadWaitsRunThereInOrder) {
    struct Case {
        int workers;
        int callsEach;
    };
    // Both cases marshal 2000 calls in total, once from a single worker and once from four
    // competing ones.
    for (const Case c : {Case{1, 2000}, Case{4, 500}}) {
        RunAsMainThread("marshalled calls during WaitFor", [&] {
            // Touched only by the marshalled calls, i.e. on the main thread.
            std::vector<std::vector<int>> seen(c.workers);
            bool allOnMain = true;
            // Declared after seen and allOnMain, so the workers are waited for and destroyed while
            // the data their calls write to still exists.
            std::vector<std::unique_ptr<FunctionThread>> workers;
            for (int w = 0; w < c.workers; ++w) {
                // The worker number is captured by value, since the loop variable has changed or
                // is gone by the time the body runs.
                workers.push_back(std::make_unique<FunctionThread>([&, w](FunctionThread&) {
                    for (int i = 0; i < c.callsEach; ++i) {
                        TThread::Synchronize([&, w, i] {
                            seen[w].push_back(i);
                            allOnMain = allOnMain && IsMainThread();
                        });
                    }
                    return 100 + w;
                }));
            }
            for (auto& worker : workers) worker->Start();
            // Waiting for the first worker serves the calls of all of them.
            for (int w = 0; w < c.workers; ++w) {
                EXPECT_EQ(workers[w]->WaitFor(), 100 + w);
                EXPECT_TRUE(workers[w]->Finished());
            }
            // Comparing with 0, 1, 2 up to callsEach - 1 finds a call that is lost, doubled or out
            // of order within one worker. The order between workers is left open.
            std::vector<int> expected(c.callsEach);
            std::iota(expected.begin(), expected.end(), 0);
            for (int w = 0; w < c.workers; ++w) EXPECT_EQ(seen[w], expected) << "worker " << w;
            EXPECT_TRUE(allOnMain);
            EXPECT_FALSE(CheckSynchronize());  // nothing left behind
        });
    }
}

TEST(TThreadTest, SynchronizeOnTheMainThreadRunsAtOnce) {
    RunAsMainThread("inline synchronize", [] {
        int wakes = 0;
        ScopedWakeHook hook([&] { ++wakes; });
        std::thread::id ranOn;
        TThread::Synchronize([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        // A call made on the main thread bypasses the queue, so there is nothing to wake for and
        // nothing left to serve.
        EXPECT_EQ(wakes, 0);
        EXPECT_FALSE(CheckSynchronize());
        // Its exception comes straight out.
        EXPECT_THROW(TThread::Synchronize([] { throw EConvertError(u"inline"); }), EConvertError);
    });
}

TEST(TThreadTest, ExceptionOfAMarshalledCallIsRaisedAgainInTheWorker) {
    RunAsMainThread("exception of a marshalled call", [] {
        Text caught;
        std::thread::id thrownOn;
        FunctionThread worker([&](FunctionThread&) {
            try {
                TThread::Synchronize([&] {
                    thrownOn = std::this_thread::get_id();
                    throw EConvertError(u"'x' is not a valid integer value");
                });
            } catch (const EConvertError& e) {
                caught = e.Message();
            }
            return 0;
        });
        worker.Start();
        worker.WaitFor();
        // The call threw on this thread, although the worker caught the exception.
        EXPECT_EQ(thrownOn, std::this_thread::get_id());
        EXPECT_EQ(caught, u"'x' is not a valid integer value");
        // The body handled the exception itself, so none escaped Execute.
        EXPECT_EQ(worker.FatalException(), nullptr);
    });
}

TEST(TThreadTest, ExceptionEscapingExecuteIsKept) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        Text message;
        bool isEngineException;
    };
    // The text of a standard exception is read as UTF-8: the bytes C3 A4 become the single
    // character U+00E4. A thrown int carries no text, so its message is empty.
    const Case cases[] = {
        {"engine exception", [] { throw EInOutError(u"Read beyond end of file"); }, u"Read beyond end of file", true},
        {"standard exception", [] { throw std::runtime_error("runtime \xC3\xA4"); }, u"runtime \u00E4", false},
        {"other thrown value", [] { throw 7; }, u"", false},
    };
    for (const auto& c : cases) {
        FunctionThread worker([&](FunctionThread&) -> int {
            c.raise();
            return 1;
        });
        worker.Start();
        // The throw skips the return of 1, which leaves the result at 0.
        EXPECT_EQ(worker.WaitFor(), 0) << c.name;
        EXPECT_TRUE(worker.Finished()) << c.name;
        ASSERT_NE(worker.FatalException(), nullptr) << c.name;
        EXPECT_EQ(worker.FatalExceptionMessage(), c.message) << c.name;
        bool engineException = false;
        try {
            // Throwing the kept exception again is how its type is found out: only an engine
            // exception lands in the first handler.
            std::rethrow_exception(worker.FatalException());
        } catch (const Exception&) {
            engineException = true;
        } catch (...) {
        }
        EXPECT_EQ(engineException, c.isEngineException) << c.name;
    }
    FunctionThread clean([](FunctionThread&) { return 5; });
    clean.Start();
    EXPECT_EQ(clean.WaitFor(), 5);
    EXPECT_EQ(clean.FatalException(), nullptr);
    EXPECT_TRUE(clean.FatalExceptionMessage().empty());
}

TEST(TThreadTest, TerminateIsSeenByTheRunningWorker) {
    RunAsMainThread("terminate", [] {
        std::promise<bool> running;
        std::future<bool> terminatedAtStart = running.get_future();
        FunctionThread worker([&](FunctionThread& self) {
            // Reported before the loop, so that Terminate cannot come before the worker has looked
            // at its flag once.
            running.set_value(self.Terminated());
            int passes = 0;
            while (!self.Terminated()) {
                ++passes;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return passes;
        });
        worker.Start();
        EXPECT_FALSE(terminatedAtStart.get());
        // Certain at this point, because only Terminate ends the worker's loop.
        EXPECT_FALSE(worker.Finished());
        worker.Terminate();
        worker.WaitFor();
        EXPECT_TRUE(worker.Terminated());
        EXPECT_TRUE(worker.Finished());
    });
}

TEST(TThreadTest, WakeHookFiresOncePerQueuedCallAfterQueuing) {
    RunAsMainThread("wake hook", [] {
        constexpr int kCalls = 200;
        std::mutex mutex;
        std::condition_variable woken;
        int wakes = 0;
        // The hook runs on the worker's side while this thread waits, hence the lock around wakes.
        // The counter ran needs none: it changes only inside CheckSynchronize on this thread.
        ScopedWakeHook hook([&] {
            std::lock_guard<std::mutex> lock(mutex);
            ++wakes;
            woken.notify_all();
        });
        int ran = 0;
        FunctionThread worker([&](FunctionThread&) {
            for (int i = 0; i < kCalls; ++i) TThread::Synchronize([&] { ++ran; });
            return 0;
        });
        worker.Start();
        // The main thread serves only when woken. A wake for a call that has
        // not run yet always finds that call in the queue (one pass may run
        // the worker's next call too, queued meanwhile).
        bool checkedOtherThread = false;
        while (ran < kCalls) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The condition also catches a wake that came before the wait began. If a pass
                // runs call 2 before its wake arrives, ran is 2 and wakes 1; waiting then goes on
                // until the third wake.
                woken.wait(lock, [&] { return wakes > ran; });
            }
            if (!checkedOtherThread) {
                // Another thread does not serve the queue.
                checkedOtherThread = true;
                bool otherRan = true;
                // Joined at once, so otherRan can be read without a lock. The worker is still held
                // in its first call, which is why ran stays 0.
                std::thread([&] { otherRan = CheckSynchronize(); }).join();
                EXPECT_FALSE(otherRan);
                EXPECT_EQ(ran, 0);
            }
            const int before = ran;
            EXPECT_TRUE(CheckSynchronize()) << "after call " << before;
            // Greater rather than exactly one more, since a pass may serve several calls.
            EXPECT_GT(ran, before);
        }
        worker.WaitFor();
        std::lock_guard<std::mutex> lock(mutex);
        // Calls served ahead of their wake still get one, so the count matches exactly once the
        // worker has ended.
        EXPECT_EQ(wakes, kCalls);
    });
}

}  // namespace
}  // namespace qiv
