// "Restart Applications": the applications that hold given files are shut
// down through the Restart Manager (engines/restart_manager.h) on the
// worker thread TRestartThread, the session number kept in a script
// variable; a later call with the same variable restarts them.
// Portable: includes no OS header.
#pragma once

#include <memory>

#include "core/text.h"
#include "core/worker_thread.h"
#include "executor/executor_run.h"
#include "executor/worker_wait.h"

namespace qiv {

// The restart worker's job, filled before the thread starts and read once
// it is finished.
struct RestartJob : WorkerJob {
    // One file a line, already expanded.
    Text Files;
    // True: shut down and keep the session; false: restart a kept one.
    bool Shutdown = false;
    bool Force = false;
    // In: the name of the variable that holds the session (restart). Out:
    // the session number as decimal text, or "ERROR" (shutdown).
    Text Result;
    // The platform of the run when the statement started.
    Text Platform;
};

// The worker: created not yet started; the statement's wait starts it.
class TRestartThread : public TThread {
public:
    explicit TRestartThread(std::shared_ptr<RestartJob> job);

protected:
    void Execute() override;

private:
    std::shared_ptr<RestartJob> job_;
};

// The Restart Manager's status callback of a job: the bar moves to the
// percentage and the texts stay.
void RestartProgressCallback(RestartJob& job, uint32_t percentComplete);

StatementOutcome RunRestartApplications(ExecutorRun& run);

}  // namespace qiv
