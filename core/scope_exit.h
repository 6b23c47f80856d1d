// Restore-on-exit steps that no handle owner covers (a state put back, a
// flag reset): the action runs on every path out of the scope.
// Portable: includes no OS header.
#pragma once

#include <type_traits>
#include <utility>

namespace qiv {

// Runs `action` when the scope ends, on every path out of it, unless
// Release() was called: for the restore-on-exit steps that no handle owner
// covers (a state put back, a flag reset).
template <class Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) noexcept(std::is_nothrow_move_constructible_v<Action>)
        : action_(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (active_) action_();
    }
    void Release() noexcept { active_ = false; }

private:
    Action action_;
    bool active_ = true;
};

template <class Action>
[[nodiscard]] ScopeExit<Action> MakeScopeExit(Action action) {
    return ScopeExit<Action>(std::move(action));
}

}  // namespace qiv
