#include "executor/install_state_statements.h"

#include "core/run_state.h"
#include "executor/statement_conventions.h"

namespace qiv {

StatementOutcome RunSet64BitMode(ExecutorRun& run) {
    StatementParams params(run);
    static constexpr TextView kModes[] = {u"Win32", u"ia64", u"x64"};
    for (int n = 1; n <= 3; ++n)
        if (params.Raw(n) == u"TRUE") Run().PlatformName = Text(kModes[n - 1]);
    return StatementOutcome::Next;
}

}  // namespace qiv
