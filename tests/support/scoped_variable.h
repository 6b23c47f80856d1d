// A script variable set for a test's scope (straight into the store, no
// setter tag), then put back as it was, or removed when it did not exist.
#pragma once

#include "core/text.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"

namespace qiv::test {

class ScopedVariable {
public:
    ScopedVariable(TextView name, TextView value) : name_(name) {
        had_ = TryGetVariable(name_, saved_);
        ScriptVariables().SetItem(name_, value);
    }
    ~ScopedVariable() {
        if (had_) {
            ScriptVariables().SetItem(name_, saved_);
        } else {
            DeleteVariable(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    Text name_;
    Text saved_;
    bool had_ = false;
};

}  // namespace qiv::test
