// Host back-end of the registry statements' system table: the view of the
// in-memory registry, chosen as a 32-bit engine under WOW64 chooses it.
#include "core/run_state.h"
#include "executor/registry_statements.h"
#include "system/registry_host.h"

namespace qiv {

namespace {

constexpr uint32_t kView64 = 0x100;
constexpr uint32_t kView32 = 0x200;

RegistryStatementSystemFunctions MakeHostTable() {
    RegistryStatementSystemFunctions table;
    table.ApplyRegistryView = [] { SetHostRegistryView(Run().PlatformName != u"Win32" ? kView64 : kView32); };
    table.ResetRegistryView = [] { SetHostRegistryView(kView32); };
    return table;
}

}  // namespace

RegistryStatementSystemFunctions& RegistryStatementSystem() {
    static RegistryStatementSystemFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
