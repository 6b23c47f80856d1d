#include "executor/run_ending.h"

#include "core/errors.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "executor/statement_conventions.h"

namespace qiv {

StatementOutcome RunTerminateInstall(ExecutorRun&) { return StatementOutcome::EndOfRun; }

StatementOutcome RunTerminateWithExitCode(ExecutorRun& run) {
    try {
        Run().ExitCode = StrToInt(StatementParams(run).Expanded(1));
    } catch (const std::exception&) {
        Run().ExitCode = 0;
    }
    return StatementOutcome::EndOfRun;
}

}  // namespace qiv
