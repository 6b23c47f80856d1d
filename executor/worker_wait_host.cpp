// Host back-end of the worker wait's pumping step: there are no window
// messages, so a step serves the calls marshalled to the main thread, or,
// in a silent run with a thread, waits for the thread as on Windows.
#include <chrono>
#include <thread>

#include "core/run_state.h"
#include "executor/worker_wait.h"

namespace qiv {

std::unique_ptr<WatchdogTimer> PlatformWatchdog(const WorkerKind&) { return std::make_unique<ThreadWatchdogTimer>(); }

void PlatformPumpStep(TThread* thread) {
    if (Run().SilentMode && thread != nullptr) {
        thread->WaitFor();
    } else if (!CheckSynchronize()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace qiv
