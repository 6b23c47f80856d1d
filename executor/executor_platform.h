// What the executor needs of the platform, behind one replaceable table:
// the message pump, the tick count, the error boxes and the taskbar state.
// The Win32 back-end is executor/win/executor_platform_win.cpp; the host
// back-end (executor/executor_platform_host.cpp) pumps nothing and shows
// no box. Tests replace entries to watch them.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"

namespace qiv {

struct ExecutorPlatformFunctions {
    // Handles every pending window message of the main thread.
    std::function<void()> ProcessMessages;
    // Milliseconds since the system started, wrapping at 2^32.
    std::function<uint32_t()> TickCount;
    // A message box with the error icon and caption WizardCaption(), owned
    // by the wizard window when `ownedByWizard` and one is on screen.
    std::function<void(const Text& text, bool ownedByWizard)> ShowErrorBox;
    // The taskbar progress state (force, error, restore).
    std::function<void(bool force, bool error, bool restore)> SetTaskbarProgressState;
};

// The table in force.
ExecutorPlatformFunctions& ExecutorPlatform();

}  // namespace qiv
