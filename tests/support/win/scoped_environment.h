// An environment variable of the test process set for a scope: its former
// value comes back afterwards, or it is removed when it had none.
#pragma once

#include <string>

#include "core/text.h"

namespace qiv::test {

class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const Text& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::wstring name_;
    bool had_ = false;
    std::wstring old_;
};

}  // namespace qiv::test
