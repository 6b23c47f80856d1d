// Host back-end of the shell statements' system table: a system without a
// desktop, whose tray icon and windows go nowhere.
#include "executor/shell_system_statements.h"

namespace qiv {

ShellSystemFunctions& ShellSystemStatementSystem() {
    static ShellSystemFunctions table{
        [] {}, [] {}, [] {}, [](const Text&) {}, [] {}, [](bool) {}, [](intptr_t) {}, [](intptr_t) {},
    };
    return table;
}

}  // namespace qiv
