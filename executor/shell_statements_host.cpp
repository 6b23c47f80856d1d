// Host back-end of the shortcut statements' entries: the host has no pool
// form, so there is no timer to enable; the queued paths stay queued.
#include "executor/shell_statements.h"

namespace qiv {

ShellStatementFunctions PlatformShellStatementCalls() {
    ShellStatementFunctions table;
    table.EnableNoPinTimer = [] {};
    return table;
}

}  // namespace qiv
