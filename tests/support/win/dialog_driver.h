// Answering the dialogs that a test makes the code show, as a user would:
// a driver thread waits for the dialog window of this process, reads its
// controls and clicks them with the mouse (button-down and button-up posted
// to the control at its centre), while the test's own thread sits in the
// dialog's modal loop.
#pragma once

#include <windows.h>

#include <functional>
#include <future>
#include <vector>

#include "core/text.h"

namespace qiv::test {

struct ChildWindow {
    HWND window;
    Text className;
    Text text;
    int id;
};

// `window` is a visible dialog window ("#32770") of the process
// `processId`.
bool IsVisibleDialogOf(HWND window, DWORD processId);

// The first visible dialog window ("#32770") of this process other than
// `except`, waited for up to `milliseconds`; null when none came.
HWND WaitForDialog(DWORD milliseconds, HWND except = nullptr);

// Every descendant window of `dialog`, in the order the system lists them.
std::vector<ChildWindow> ChildWindows(HWND dialog);

// The visible descendant of class `className` (ignoring case) whose label,
// as the user reads it (without the "&" of its access key), is `label`,
// else the first whose label starts with it; null when there is none.
HWND FindChild(HWND dialog, const Text& className, const Text& label);

// A control's text without the "&" of its access key.
Text LabelOf(const Text& text);

// The labels of the descendants of class `className`, in order.
std::vector<Text> LabelsOf(HWND dialog, const Text& className);

// The text of a window (WM_GETTEXT, which also reads windows of a thread
// that is busy in a modal loop).
Text WindowTextOf(HWND window);

// A left click as the mouse gives it: button-down and button-up posted to
// `window` at the point (client coordinates), the centre when omitted.
void PostClick(HWND window);
void PostClickAt(HWND window, int x, int y);

// Runs `drive` on a thread of its own with the first dialog that appears
// within `milliseconds` (null when none did); the future ends with it.
std::future<void> DriveNextDialog(std::function<void(HWND dialog)> drive, DWORD milliseconds = 20000);

}  // namespace qiv::test
