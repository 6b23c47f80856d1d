// The control-flow statements of the executor: conditions, blocks, loops,
// labels, wizard loops and included scripts.
// Portable: includes no OS header.
#pragma once

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

// True for the control-flow words (the rows of the statement table whose
// role is ControlFlow), compared exactly.
bool IsControlFlowWord(TextView command);

// Runs the control-flow statement at run.StatementIndex.
StatementOutcome RunControlFlowStatement(ExecutorRun& run);

// The condition of the current "If", "Else If", "While" or "Until".
bool EvaluateCondition(ExecutorRun& run);

// Performs a pending skip: leaves the index where the next advance of the
// loop finds the statement that runs next.
void SkipConditionalBlock(ExecutorRun& run);

// Moves the index to the loop statement that matches the current command
// (landing on it, or before it).
void FindMatchingLoopStatement(ExecutorRun& run, bool loop, bool inner);

// The advance inside a wizard loop: sets the index to the statement that
// runs next.
void NavigateWizardLoop(ExecutorRun& run);

// Reads the include information of the statement after the current one and
// saves or restores the control-flow context when its depth differs.
void UpdateIncludeLevel(ExecutorRun& run);

// A dialog of a wizard loop answered `result`: 6 next, 7 back, 2 leave;
// any other result keeps the direction.
void SetWizardDirection(ExecutorRun& run, int result);

// Rebuilds Run().LabelTable as pairs: upper-cased label name, then the
// Label statement's index minus one; disabled Label statements count.
void BuildLabelTable(ExecutorRun& run);

// Clears the chain and wizard-loop state of the control flow (the pending
// skip, the Else-If re-entry, the open chains, the wizard loop); the loop
// stack, the For Each state and the include levels stay.
void ClearChainAndWizardState(ExecutorRun& run);

}  // namespace qiv
