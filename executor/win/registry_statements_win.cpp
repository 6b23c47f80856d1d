// Win32 back-end of the registry statements' system table: the calling
// thread's WOW64 registry view.
#include <windows.h>

#include "core/win/platform_mode.h"
#include "executor/registry_statements.h"

namespace qiv {

RegistryStatementSystemFunctions& RegistryStatementSystem() {
    static RegistryStatementSystemFunctions table{
        [] { ApplyRegistryView(); },
        [] { ResetRegistryView(); },
    };
    return table;
}

}  // namespace qiv
