// The start-up and finalisation of the engine's own modules, run by the
// program entry in both roles of the process (the request mode of the
// out-of-process extraction and the setup run).
#pragma once

namespace qiv {

// First thing in the process, on the main thread before any other thread
// exists: the DLL search-path hardening (InitSafeDllPath), the error boxes
// switched off (InitErrorBoxes), the engine folders with the temporary
// folder created (InitEngineFolders) and the executor's process-wide lists
// and variable store (InitExecutorGlobals). Every step runs once, so a
// second call changes nothing.
void StartUpUnits();

// At an ordinary process end, on the main thread: the finalisations in the
// reverse order (FinalizeExecutorGlobals, FinalizeEngineFolders,
// FinalizeSafeDllPath). An immediate termination skips it. A second call
// changes nothing.
void FinalizeUnits();

}  // namespace qiv
