// Win32 back-end of the worker wait's pumping step and watchdog timers.
#include "core/win/run_program_win.h"
#include "executor/worker_wait.h"

namespace qiv {

void PlatformPumpStep(TThread* thread) { WaitThreadPumping(thread); }

std::unique_ptr<WatchdogTimer> PlatformWatchdog(const WorkerKind&) { return std::make_unique<ThreadWatchdogTimer>(); }

}  // namespace qiv
