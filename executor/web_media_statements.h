// The "Web Media Block" statement, which sets the web media context for the
// statements after it, and the web media step that an installation or
// plug-in statement of a web-media setup runs before its own work.
// Portable: includes no OS header.
#pragma once

#include "executor/executor_run.h"

namespace qiv {

// "Web Media Block": parameter 1 the block's name, 2 the mirror list (one
// URL a line, variables expanded). The archive path becomes the media
// folder + name + ".7zip"; the value is the block's own stored value, else
// the "offline" one, unscrambled.
StatementOutcome RunWebMediaBlock(ExecutorRun& run);

// The web media step of the current statement: for a web-media setup
// (media kind 2) and a statement with a media folder, unless
// ABORTEDONERROR is true, its media are acquired with the web media state.
// A failure shows its message (unless silent); under ABORTONERROR the
// native changes are rolled back and the answer is EndOfRun, else
// ABORTEDONERROR becomes "TRUE" and the answer is Next, as it is when
// nothing failed.
// The media of the component folder `folder` (such as "OFFLINE\") fetched
// with the run's web-media settings. A failure is shown (unless silent);
// under ABORTONERROR the native changes are rolled back and the run ends,
// otherwise ABORTEDONERROR becomes "TRUE" and the run goes on.
StatementOutcome AcquireWebMediaComponent(const Text& folder);
StatementOutcome RunWebMediaStep(ExecutorRun& run);

}  // namespace qiv
