// The executor's loop head: before each statement it pumps the window
// messages when 314 ms passed, and re-reads the reserved variables that
// steer the engine (log, silent mode, captions, cache override, date and
// time, language, uninstall link).
// Portable: includes no OS header.
#pragma once

#include "executor/executor_run.h"

namespace qiv {

void RefreshLoopState(ExecutorRun& run);

// The instance bootstrap run again after a cache override was applied. The
// bootstrap is not part of this build yet: this call point does nothing.
void RebootstrapAfterCacheOverride(ExecutorRun& run);

}  // namespace qiv
