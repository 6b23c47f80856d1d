// The host's write denial; the Windows one is tests/support/win/registry_denial_win.cpp.
#ifndef _WIN32
#include "tests/support/registry_denial.h"

#include "system/registry.h"
#include "system/registry_host.h"

namespace qiv::test {

void DenyRegistryWrites(uint32_t root, const Text& key, bool deny) {
    uint32_t error = 0;
    if (deny) RegWriteString(root, key, u"", u"", error, u"");
    DenyHostRegistryWrites(root, key, deny);
}

}  // namespace qiv::test
#endif
