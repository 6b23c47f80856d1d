// Win32 back-end of the worker wait's pumping step.
#include "core/win/run_program_win.h"
#include "executor/worker_wait.h"

namespace qiv {

void PlatformPumpStep(TThread* thread) { WaitThreadPumping(thread); }

}  // namespace qiv
