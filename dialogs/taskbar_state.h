// The taskbar button of the wizard window: its progress bar state, its
// progress value and its overlay icon, and the requests that the pool form
// applies again once the wizard window is made anew.
//
// The logic (which state a PROGRESSMODE gives, the forced pause or error
// around message boxes and the PROGRESSMODE saved meanwhile, the
// remembered requests) is here; the button itself is a TaskbarButton of
// the platform (dialogs/win/taskbar_list_win.h over the shell's taskbar
// list). Without one every call leaves the taskbar alone. Taskbar calls
// never raise: a failing one leaves the button as it was.
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace qiv {

// The progress states of a taskbar button, as the shell numbers them.
inline constexpr int kTaskbarIndeterminate = 1;
inline constexpr int kTaskbarNormal = 2;
inline constexpr int kTaskbarError = 4;
inline constexpr int kTaskbarPaused = 8;

// The state a PROGRESSMODE value gives (compared case-sensitively):
// "MARQUEE" indeterminate, "ERROR" error, "PAUSE" paused, anything else
// normal.
int TaskbarStateOfMode(TextView progressMode);

// The wizard window's taskbar button, as far as the system has one.
class TaskbarButton {
public:
    virtual ~TaskbarButton() = default;
    // Makes the taskbar list when there is none yet; true when its
    // progress and overlay calls are available (Windows 7 and later).
    virtual bool Ready() = 0;
    virtual void SetProgressState(int state) = 0;
    virtual void SetProgressValue(uint64_t completed, uint64_t total) = 0;
    // The overlay icon with its description, or none.
    virtual void SetOverlay(bool show, const Text& description) = 0;
};

// The button in force; null (the default) leaves the taskbar alone.
TaskbarButton*& ActiveTaskbarButton();

// The remembered requests.
struct TaskbarRequests {
    bool overlay = false;
    bool force = false;
    bool error = false;
    bool modeSaved = false;
    Text savedMode;
};
TaskbarRequests& RememberedTaskbarRequests();

// With `reapply` the remembered request is applied again, else `show` is
// remembered. Shown: the overlay icon with TITLE as its description;
// otherwise none.
void SetTaskbarOverlay(bool show, bool reapply);

// With `reapply` `force` and `error` are the remembered request, else they
// are remembered. Force: the current PROGRESSMODE is saved unless one is
// saved already, and PROGRESSMODE := "ERROR" (error) or "PAUSE". Not
// force: PROGRESSMODE := the saved value (empty when none) and the saved
// value is forgotten. Then the button's state follows PROGRESSMODE.
// PROGRESSMODE is written straight into the store, without a setter tag.
void SetTaskbarProgressState(bool force, bool error, bool reapply);

}  // namespace qiv
