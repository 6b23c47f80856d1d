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

// The control-flow words, each a row of the statement table.
enum class ControlWord {
    WebMediaBlock, ReturnFromInclude, If, ElseIf, While, Until, Wend, Repeat, ForEach, Next, Break, Continue,
    WizardLoop, GoToLabel, End, Else,
};

// Runs the control-flow statement at run.StatementIndex, whose command is
// the word `word`.
StatementOutcome RunControlWord(ExecutorRun& run, ControlWord word);

// The handler of one word's row.
template <ControlWord word>
StatementOutcome RunControlWordOf(ExecutorRun& run) {
    return RunControlWord(run, word);
}

// The condition of the current "If", "Else If", "While" or "Until":
// ConditionHolds of its parameters (translated while the run has a
// language), with its variable and its right operand's references
// resolved once for the statement.
bool EvaluateCondition(ExecutorRun& run);

// A condition from its texts: operator "5" asks whether the variable
// `left` exists; the others compare the expanded value of the variable
// that `left` names ($NAME$ or NAME) with the expanded `right` ("0" equal,
// "1" contains, "2" greater, "3" contains ignoring case, "4" equal
// ignoring ASCII case, "6" newer version; integers compare as numbers for
// "0" to "4"; any other operator does not hold). `negate` turns it round.
bool ConditionHolds(TextView left, TextView op, TextView right, bool negate);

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
