// What the runtime keeps for its windows, by window handle, in memory of
// its own. What a window itself carries (its properties, its user data) is
// open to every process of the desktop, to read and to write, so the
// runtime never finds an object or a procedure through it: a window of
// another process that names itself in a message, or that wrote a value
// onto one of ours, finds nothing here.
#pragma once

#include <windows.h>

#include <mutex>
#include <unordered_map>

namespace qiv::ui {

template <class Value>
class WindowTable {
public:
    void Add(HWND window, Value value) {
        const std::lock_guard<std::mutex> lock(mutex_);
        entries_[window] = value;
    }

    void Remove(HWND window) {
        const std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(window);
    }

    // The value added for `window`; Value{} for a window never added (or
    // removed since), and for a handle that now names a window of another
    // process.
    Value Find(HWND window) const {
        if (!window) return Value{};
        Value value{};
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto it = entries_.find(window);
            if (it == entries_.end()) return Value{};
            value = it->second;
        }
        DWORD process = 0;
        if (!::GetWindowThreadProcessId(window, &process) || process != ::GetCurrentProcessId()) return Value{};
        return value;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<HWND, Value> entries_;
};

}  // namespace qiv::ui
