// The statements that end the run: "Terminate Install" and "Terminate with
// Exit Code". Both go to the end section of the run.
// Portable: includes no OS header.
#pragma once

#include "executor/executor_run.h"

namespace qiv {

StatementOutcome RunTerminateInstall(ExecutorRun& run);

// ExitCode := parameter 1 (text form) as an integer; 0 when it is none.
StatementOutcome RunTerminateWithExitCode(ExecutorRun& run);

}  // namespace qiv
