// The dispatch of a statement: plug-in statements first (names compared
// ignoring case), then the control-flow words, then the command chain in
// its fixed order, compared exactly. A name that nothing matches does
// nothing. The words, the chain and its handlers are the rows of the
// statement table (executor/statement_table.h).
// Portable: includes no OS header.
#pragma once

#include <functional>
#include <vector>

#include "executor/executor_run.h"

namespace qiv {

// Runs the handler of run.CurrentCommand. A command whose handler is not
// built yet raises ENotSupportedException naming the command.
StatementOutcome DispatchStatement(ExecutorRun& run);

// True when a plug-in statement of the script has the name `command`
// (compared ignoring case).
bool IsPluginCommand(TextView command);

// True when the statement `command` cannot change the system: a row marked
// kSystemNeutral (the control-flow words, the check-only names and the
// statements that work on variables, texts and the component lists only)
// or a name without a row; a plug-in statement of that name can.
bool LeavesSystemAlone(TextView command);
// The same for run.CurrentCommand, the command of the run's statement.
bool LeavesSystemAlone(const ExecutorRun& run);

// A statement handler of the command chain.
using StatementHandler = std::function<StatementOutcome(ExecutorRun& run)>;

// The names of the command chain in the order the dispatch compares them.
const std::vector<Text>& CommandChainNames();

// The handler the chain runs for `command` (compared exactly); null for a
// name outside the chain. Names that share a handler answer the same one.
const StatementHandler* FindCommandHandler(TextView command);

// Puts `handler` in place of the handler of `command`, a name of the chain,
// for the object's lifetime (test seam; a shared handler is replaced for
// both of its names). Raises EArgumentException for a name outside it.
class ScopedStatementHandler {
public:
    ScopedStatementHandler(TextView command, StatementHandler handler);
    ~ScopedStatementHandler();
    ScopedStatementHandler(const ScopedStatementHandler&) = delete;
    ScopedStatementHandler& operator=(const ScopedStatementHandler&) = delete;

private:
    StatementHandler* slot_;
    StatementHandler saved_;
};

}  // namespace qiv
