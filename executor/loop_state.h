// The executor's loop head: before each statement it pumps the window
// messages when 314 ms passed, and re-reads the reserved variables that
// steer the engine (log, silent mode, captions, cache override, date and
// time, language, uninstall link).
//
// It runs before every statement, so it works only on what changed. Its
// variables are resolved once a run; one look at the store's change count
// tells whether any variable was written since the last statement, and
// then one read of their stamps which of them. A derived value is made
// again only when a variable it depends on changed, a value it publishes
// is written again only when the value or the variable changed, and the
// clock is read again only when its second may have turned.
// Portable: includes no OS header.
#pragma once

#include "executor/executor_run.h"

namespace qiv {

void RefreshLoopState(ExecutorRun& run);

// The variable part of a statement's prologue, on the loop head's
// variables: ABORT set from the cancel state (QUAV_IsCancelled); while a
// wizard dialog is on screen, PROGRESSTEXT and PROGRESS pushed to it when
// either differs from what was pushed last.
void PublishPrologueState(ExecutorRun& run);

// The instance bootstrap run again after a cache override was applied. The
// bootstrap is not part of this build yet: this call point does nothing.
void RebootstrapAfterCacheOverride(ExecutorRun& run);

}  // namespace qiv
