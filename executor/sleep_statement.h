// "Sleep": waits a number of milliseconds on a worker thread (TSleep), so
// that the wizard stays alive meanwhile; a cancel ends the wait through the
// sleep watchdog within its interval however long the sleep is.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <memory>

#include "core/worker_thread.h"
#include "executor/executor_run.h"
#include "executor/worker_wait.h"

namespace qiv {

struct SleepJob : WorkerJob {
    int32_t Milliseconds = 0;
};

// The time a sleep of `milliseconds` waits: a negative number waits
// nothing (as a count of the system's unsigned milliseconds it would be a
// wait of weeks, for ever in a silent run).
uint32_t SleepDuration(int32_t milliseconds);

// The worker: sleeps SleepDuration(Milliseconds), then says it is done.
std::unique_ptr<TThread> NewSleepThread(std::shared_ptr<SleepJob> job);

// "Sleep": parameter 1 the milliseconds, as written (not expanded); a text
// that is no integer raises EConvertError. No result.
StatementOutcome RunSleep(ExecutorRun& run);

}  // namespace qiv
