// The control-flow statements of the executor: conditions, blocks, loops,
// labels, wizard loops and included scripts.
// Portable: includes no OS header.
#pragma once

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

// True for the control-flow words, compared exactly: "Web Media Block",
// "Return from Include Script", "If", "Else If", "While", "Until", "Wend",
// "Repeat", "For Each", "Next", "Break", "Continue", "Wizard Loop",
// "GoTo Label", "End", "Else".
bool IsControlFlowWord(TextView command);

// Runs the control-flow statement at run.StatementIndex.
StatementOutcome RunControlFlowStatement(ExecutorRun& run);

}  // namespace qiv
