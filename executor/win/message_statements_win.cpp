// Win32 back-end of the message statements' system table: the classic box,
// the pool form's task dialog and tray icon, and the one-shot timer that
// gives the taskbar its state back after a balloon.
#include <windows.h>

#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "dialogs/win/pool_components_win.h"
#include "executor/executor_platform.h"
#include "executor/message_statements.h"

namespace qiv {

namespace {

// Fills the system table of the message statements and runs the timer that resets the taskbar
// after a balloon. The table is built at the first MessageStatementSystem call and shared by
// reference from then on. PrepareBalloon sets up the pool's tray icon, ShowBalloon shows the hint
// and HideTrayIcon hides the icon. The timer's id is kept in one static, 0 meaning none pending;
// having no window, the timer fires only while its thread dispatches messages.
UINT_PTR& TaskbarRestoreTimer() {
    static UINT_PTR timer = 0;
    return timer;
}

void CALLBACK TaskbarRestoreFired(HWND, UINT, UINT_PTR, DWORD) {
    ::KillTimer(nullptr, TaskbarRestoreTimer());
    // SetTimer repeats until killed, and a cleared id keeps RestoreTaskbarAfter from killing a
    // timer that is gone.
    TaskbarRestoreTimer() = 0;
    ExecutorPlatform().SetTaskbarProgressState(false, false, false);
}

void RestoreTaskbarAfter(int milliseconds) {
    UINT_PTR& timer = TaskbarRestoreTimer();
    // A later balloon replaces the pending reset: after 5000 and then 3000 milliseconds are asked
    // for, only the second timer fires.
    if (timer != 0) ::KillTimer(nullptr, timer);
    timer = ::SetTimer(nullptr, 0, static_cast<UINT>(milliseconds), TaskbarRestoreFired);
}

void PrepareBalloon(const BalloonSettings& settings) {
    ui::TTrayIcon& tray = PoolTrayIcon();
    tray.SetBalloonHint(settings.Message);
    tray.SetBalloonTitle(settings.Title);
    if (settings.Flags) tray.SetBalloonFlags(static_cast<ui::TBalloonFlags>(*settings.Flags));
    tray.SetBalloonTimeout(settings.TimeoutMilliseconds);
    tray.SetVisible(true);
    tray.SetHint(settings.Hint);
}

void HideTrayIcon() {
    ui::TTrayIcon* tray = PoolTrayIconIfMade();
    // Uses the icon only if it was already made, so hiding never creates one.
    if (tray == nullptr || !tray->Visible()) return;
    try {
        tray->SetVisible(false);
    } catch (...) {
        // The run ends either way.
    }
}

MessageStatementSystemFunctions MakeSystemTable() {
    MessageStatementSystemFunctions table;
    table.WindowsMajorVersion = [] { return static_cast<int>(Facts().version().major); };
    table.ShowMessageBox = [](const Text& text, const Text& title, uint32_t style, bool owned) {
        return ::MessageBoxW(owned ? WizardOwnerWindow() : nullptr, W(text), W(title), style);
    };
    table.TaskDialog = []() -> TaskDialogProperties& { return PoolTaskDialog(); };
    table.ExecuteTaskDialog = [] { return PoolTaskDialog().Execute(WizardOwnerWindow()); };
    table.PrepareBalloon = PrepareBalloon;
    table.ShowBalloon = [] { PoolTrayIcon().ShowBalloonHint(); };
    table.RestoreTaskbarAfter = RestoreTaskbarAfter;
    table.HideTrayIcon = HideTrayIcon;
    return table;
}

}  // namespace

MessageStatementSystemFunctions& MessageStatementSystem() {
    static MessageStatementSystemFunctions table = MakeSystemTable();
    return table;
}

}  // namespace qiv
