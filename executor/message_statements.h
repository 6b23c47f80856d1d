// The statements that tell the user something: "MessageBox" (a box with a
// fixed set of buttons, drawn as a task dialog from Windows 6 on), "Task
// Dialog" (custom command links, radio buttons, an expandable area, a
// verification box and a footer) and "MessageBalloon" (a balloon at the
// setup's notification-area icon). Nothing is shown and no variable is
// written in a silent run.
//
// Both dialog statements set up the one task dialog of the run
// (dialogs/task_dialog.h): what a statement does not set keeps the value of
// the previous use. A task dialog that cannot be shown answers nothing:
// "Task Dialog" then writes no variable, as in a silent run, and
// "MessageBox" shows the classic box instead.
//
// What the statements need of the system goes through one replaceable
// table; the Win32 back-end is executor/win/message_statements_win.cpp, the
// host back-end executor/message_statements_host.cpp.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/text.h"
#include "dialogs/task_dialog.h"
#include "executor/executor_run.h"

namespace qiv {

// What the balloon statement hands to the tray icon.
struct BalloonSettings {
    Text Title;
    Text Message;
    // The balloon's icon as the tray icon's flag ordinal (1 information,
    // 2 warning, 3 error); empty: the icon of the previous balloon stays.
    std::optional<int> Flags;
    int TimeoutMilliseconds = 0;
    // The icon's tip.
    Text Hint;
};

struct MessageStatementSystemFunctions {
    // The system's major version (6: Windows Vista).
    std::function<int()> WindowsMajorVersion;
    // The classic message box with `style`, owned by the wizard window on
    // screen when `owned`, else without owner; its answer, 0 when it could
    // not be shown.
    std::function<int(const Text& text, const Text& title, uint32_t style, bool owned)> ShowMessageBox;
    // The task dialog of the run.
    std::function<TaskDialogProperties&()> TaskDialog;
    // Shows that dialog modally, owned by the wizard window on screen; false
    // when it cannot be shown (its answers then unchanged).
    std::function<bool()> ExecuteTaskDialog;
    // The tray icon takes the balloon's texts, flags and time-out, becomes
    // visible (raises when the shell refuses it) and takes the tip.
    std::function<void(const BalloonSettings& settings)> PrepareBalloon;
    // The tray icon shows its balloon.
    std::function<void()> ShowBalloon;
    // The taskbar progress state is restored `milliseconds` from now (the
    // pool form's Windows 7 timer); a later call replaces an earlier one.
    std::function<void(int milliseconds)> RestoreTaskbarAfter;
    // The end of the run: the tray icon leaves the notification area when
    // it is there; failures are ignored.
    std::function<void()> HideTrayIcon;
};

// The table in force (the platform's own unless a test replaced entries).
MessageStatementSystemFunctions& MessageStatementSystem();

// 1 title, translated (1); 2 message, translated (2); 3 icon code; 4
// button code; 5 result variable ("OK", "CANCEL", "ABORT", "RETRY",
// "IGNORE", "YES", "NO").
StatementOutcome RunMessageBox(ExecutorRun& run);
// 1 title; 2 content; 3 main icon code; 4 common buttons (pairs); 5 custom
// buttons (pairs); 6 custom button variable; 7 radio buttons (pairs); 8
// radio button variable; 9 expand button caption; 10 expanded text; 11
// verification text; 12 verification variable; 13 footer; 14 footer icon
// code; 15 common button variable. The texts 1, 2, 5, 7, 9, 10, 11 and 13
// are translated (1 to 8).
StatementOutcome RunTaskDialog(ExecutorRun& run);
// 1 title, translated (1); 2 text, translated (2); 3 kind (0 information, 1
// warning, 2 error); 4 display time in seconds.
StatementOutcome RunMessageBalloon(ExecutorRun& run);

// ---- The decisions of the statements, without the system -----------------

// The classic box's style parts for the statement's icon and button codes;
// 0 (no icon, OK alone) for a code outside the table.
uint32_t MessageBoxIconStyle(int iconCode);
uint32_t MessageBoxButtonStyle(int buttonCode);
// The task dialog's main icon for the icon code; empty for a code outside
// 0 to 3 (the icon of the previous use stays).
std::optional<TTaskDialogIcon> MessageBoxTaskIcon(int iconCode);
// The task dialog's common buttons for the button code (Abort, Retry,
// Ignore become Cancel, Retry, Close); none outside the table.
TTaskDialogCommonButtons MessageBoxCommonButtons(int buttonCode);
// The message-box answer for what the task dialog answered: Cancel is
// Abort for button code 0, Close is Ignore; 0 for an answer outside the
// table.
int MessageBoxAnswer(int taskDialogResult, int buttonCode);
// The result text of a message-box answer; empty outside the table.
Text MessageBoxResultText(int answer);

// The icon of a "Task Dialog" icon code: 0 to 4 a standard icon (0 none),
// 5 the program's own icon; anything else leaves the icon as it was.
struct TaskDialogIconChoice {
    bool Changed = false;
    bool ProgramIcon = false;
    TTaskDialogIcon Icon = TTaskDialogIcon::tdiNone;
};
TaskDialogIconChoice TaskDialogIconOf(int code);
// The common buttons of a "Task Dialog" list of pairs (name, "TRUE" to
// show): a name adds Cancel, Retry, Close, Yes or No for each of those
// words it contains (case-sensitive), and OK when it is "Ok" in any case.
TTaskDialogCommonButtons TaskDialogCommonButtons(TextView pairs);
// The result text of a common button's identifier; empty for a custom
// button.
Text TaskDialogResultText(int result);
// The number (from 1) of the custom button whose ModalResult the dialog
// answered.
int CustomButtonNumber(int result);

// The balloon's display time: parameter 4 as an integer held within 10 to
// 30 seconds; 10 when it is not an integer.
int BalloonSeconds(TextView parameter);
// The tray icon's flag ordinal of a balloon kind; empty outside 0 to 2.
std::optional<int> BalloonFlagsOfKind(int kind);

}  // namespace qiv
