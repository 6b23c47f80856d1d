/*
 * Saves the variable's value before replacing it and restores it on destruction, so nested scopes
 * for one name must end in reverse order.
 */
#include "tests/support/win/scoped_environment.h"

#include <windows.h>

#include <vector>

#include "core/win/wide.h"

namespace qiv::test {

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const Text& value) : name_(name) {
    // Windows limits a value to 32767 characters, so this holds the longest with its terminator.
    std::vector<wchar_t> buffer(32768);
    const DWORD n = ::GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    had_ = n > 0 && n < buffer.size();
    if (had_) old_.assign(buffer.data(), n);
    ::SetEnvironmentVariableW(name, W(value));
}

ScopedEnvironment::~ScopedEnvironment() { ::SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

}  // namespace qiv::test
