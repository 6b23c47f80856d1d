// The system's facts with another Windows version, for tests that reach a
// version's branch through ScopedFacts.
#pragma once

#include <windows.h>

#include "core/win/platform_facts.h"

namespace qiv::test {

inline PlatformFacts FactsWithVersion(DWORD major, DWORD minor) {
    PlatformFacts facts = SystemFacts();
    facts.version = [major, minor] {
        WindowsVersion v;
        v.major = major;
        v.minor = minor;
        return v;
    };
    return facts;
}

}  // namespace qiv::test
