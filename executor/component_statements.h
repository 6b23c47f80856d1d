// The statements that read and change the component model
// (engines/components.h): "Get Component Space", "Get Component State",
// "Set Component State", "Set Component Space", "Set Component Choice",
// "Set Component Visibility", "Delete Component" and "Define Component".
// They act at once on the executor's thread and never fail visibly: a
// component name that is not defined makes them do nothing.
//
// Parameter 1 is the component name in the translated text form. Result
// variables are written with the first result convention; an empty result
// name makes the statement do nothing at all, not even its lookup.
// Portable: includes no OS header.
#pragma once

#include "executor/executor_run.h"

namespace qiv {

// 1 name (empty: the space all selected components need); 2 result.
StatementOutcome RunGetComponentSpace(ExecutorRun& run);
// 1 name; 2 result: "TRUE" or "FALSE" (a deleted component reads "FALSE").
StatementOutcome RunGetComponentState(ExecutorRun& run);
// 1 name; 2 selected.
StatementOutcome RunSetComponentState(ExecutorRun& run);
// 1 name; 2 size in bytes: the component's size entry replaced or added.
StatementOutcome RunSetComponentSpace(ExecutorRun& run);
// 1 name; 2 the user may change the choice (false locks the component).
StatementOutcome RunSetComponentChoice(ExecutorRun& run);
// 1 name; 2 visible (false hides the component).
StatementOutcome RunSetComponentVisibility(ExecutorRun& run);
// 1 name: the component is listed as deleted.
StatementOutcome RunDeleteComponent(ExecutorRun& run);
// 1 name; 2 initial selection; 3 description (translated text).
StatementOutcome RunDefineComponent(ExecutorRun& run);

}  // namespace qiv
