// The dispatch of a statement: plug-in statements first (names compared
// ignoring case), then the control-flow words, then the command chain in
// its fixed order, compared exactly. A name that nothing matches does
// nothing.
// Portable: includes no OS header.
#pragma once

#include "executor/executor_run.h"

namespace qiv {

// Runs the handler of run.CurrentCommand. A command whose handler is not
// built yet raises ENotSupportedException naming the command.
StatementOutcome DispatchStatement(ExecutorRun& run);

}  // namespace qiv
