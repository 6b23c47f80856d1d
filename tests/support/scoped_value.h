// A value of the process (a replaceable call table, a run-state field)
// changed for a test's scope and put back afterwards.
#pragma once

#include <utility>

namespace qiv::test {

template <class T>
class ScopedValue {
public:
    // Saves `target`; it is restored when the scope ends.
    explicit ScopedValue(T& target) : target_(target), saved_(target) {}
    // The same, with `value` in force meanwhile.
    ScopedValue(T& target, T value) : target_(target), saved_(target) { target_ = std::move(value); }
    ~ScopedValue() { target_ = std::move(saved_); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& target_;
    T saved_;
};

}  // namespace qiv::test
