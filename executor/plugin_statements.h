// The plug-in statements: statements whose command names the setup data
// lists as plug-in calls. Each runs a DLL of the setup on the plug-in
// worker (engines/plugin_calls.h), which reads every script variable and
// the statement's parameter text and answers variables to set.
// Portable: includes no OS header.
#pragma once

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

// The plug-in statement of run.CurrentCommand: parameter 1 the plug-in's
// own parameter text (handed over raw), parameter 2 the DLL's file name,
// relative to the statement's media folder; without a media folder only
// its file name counts, in the support folder. A patch looks for a missing
// DLL with its installed copy; still missing, the DLL comes with the
// deferred extraction or from the sources the user locates (not in a
// silent run), and sources not found raise "Original setup sources
// required ..." under ABORTONERROR. A DLL that is not there is
// reported (unless silent) with "Unable to load plug-in library. ..." and
// the statement is skipped. The answer's variables are imported; an empty
// answer under ABORTONERROR raises "General setup failure".
StatementOutcome RunPluginStatement(ExecutorRun& run);

// The text of the box for a missing plug-in library.
Text MissingPluginMessage();

}  // namespace qiv
