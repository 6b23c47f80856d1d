// "Run Program" and "Run Program As": another program started on a worker
// thread, the wait loop pushing the progress meanwhile. "Run Program" runs
// the light-mode worker TRunApp (executor/run_ending.h) in the program's
// folder; "Run Program As" runs TRunAs, which starts the program plainly,
// as another user, de-elevated or elevated (engines/process_launch.h).
// Both write the exit code, -1 or -7 to -11 when the program did not start
// and -314 after a cancel, as decimal text.
// Portable: includes no OS header. The current folder and the redirection
// are entries of a table (executor/run_statements_host.cpp,
// executor/win/run_statements_win.cpp).
#pragma once

#include <functional>
#include <memory>

#include "core/text.h"
#include "core/worker_thread.h"
#include "engines/process_launch.h"
#include "executor/executor_run.h"
#include "executor/worker_wait.h"

namespace qiv {

struct RunStatementFunctions {
    // The process's current folder, and a change of it (false when it fails).
    std::function<Text()> currentFolder;
    std::function<bool(const Text& folder)> setCurrentFolder;
    // The calling thread's file-system redirection off and back (`force`
    // on the worker's own thread).
    std::function<void(bool force)> redirectionOff;
    std::function<void(bool force)> redirectionBack;
};
RunStatementFunctions& RunStatementSystem();
// The platform's table.
RunStatementFunctions PlatformRunStatements();

// The job of TRunAs: the request's fields are the inputs, ExitCode the
// result (RunAsByRoad's answer).
struct RunAsJob : WorkerJob {
    RunAsRequest Request;
    int32_t ExitCode = 0;
};

// TRunAs: redirection off on its thread, RunAsByRoad, redirection back,
// ExitCode published, finished.
std::unique_ptr<TThread> NewRunAsThread(std::shared_ptr<RunAsJob> job);

// "Run Program": 1 program, 2 hidden, 3 parameters, 4 wait, 5 result.
StatementOutcome RunRunProgram(ExecutorRun& run);
// "Run Program As": 1 program, 2 working folder, 3 parameters, 4 window
// state (a number), 5 user or marker, 6 password, 7 domain, 8 result,
// 9 wait, 10 environment lines. User, password and domain are texts
// (expanded once, no path treatment), so a "$" or a doubled backslash of a
// password stays as written.
StatementOutcome RunRunProgramAs(ExecutorRun& run);

}  // namespace qiv
