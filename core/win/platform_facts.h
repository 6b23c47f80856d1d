// The few facts about the machine that vary between Windows installations
// and that Wine cannot produce on demand (a standard user, newer builds,
// removable drives). Each has one provider; the engine asks only here, and
// a test replaces a provider to reach a branch.
#pragma once

#include <windows.h>

#include <functional>

#include "core/text.h"
#include "core/windows_version.h"

namespace qiv {

struct PlatformFacts {
    std::function<WindowsVersion()> version;
    std::function<bool()> isElevated;
    std::function<UINT(const Text& rootPath)> driveType;
};

// The providers that query the running system.
PlatformFacts SystemFacts();

// The providers in force for this process.
PlatformFacts& Facts();

// Puts other providers in force for a scope (tests).
class ScopedFacts {
public:
    explicit ScopedFacts(PlatformFacts facts) : saved_(Facts()) { Facts() = std::move(facts); }
    ~ScopedFacts() { Facts() = std::move(saved_); }
    ScopedFacts(const ScopedFacts&) = delete;
    ScopedFacts& operator=(const ScopedFacts&) = delete;

private:
    PlatformFacts saved_;
};

}  // namespace qiv
