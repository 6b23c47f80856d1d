// Statements about the installation's own state and mode.
// Portable: includes no OS header.
#pragma once

#include "executor/executor_run.h"

namespace qiv {

// "Set 64 Bit Mode": parameters 1, 2 and 3 as written, each compared with
// "TRUE" exactly, select "Win32", "ia64" and "x64" in that order (the last
// match wins; no match keeps the mode). Later statements and the native
// engine apply the mode themselves: registry view and file-system
// redirection under WOW64.
StatementOutcome RunSet64BitMode(ExecutorRun& run);

}  // namespace qiv
