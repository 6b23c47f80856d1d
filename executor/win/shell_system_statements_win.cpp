// Win32 back-end of the shell statements' system table: the main thread's
// WOW64 file-system redirection, the pool form's tray icon, the wizard's
// taskbar overlay and the wizard window itself.
#include <windows.h>

#include "core/win/platform_mode.h"
#include "dialogs/taskbar_state.h"
#include "dialogs/win/pool_components_win.h"
#include "executor/shell_system_statements.h"

namespace qiv {

namespace {

HWND AsWindow(intptr_t window) { return reinterpret_cast<HWND>(window); }

ShellSystemFunctions MakeSystemTable() {
    ShellSystemFunctions table;
    table.DisableFsRedirection = [] { DisableFsRedirection(false); };
    table.RevertFsRedirection = [] { RevertFsRedirection(false); };
    table.ShowTrayIcon = [] { PoolTrayIcon().SetVisible(true); };
    table.SetTrayHint = [](const Text& hint) { PoolTrayIcon().SetHint(hint); };
    table.HideTrayIcon = [] {
        if (ui::TTrayIcon* tray = PoolTrayIconIfMade()) tray->SetVisible(false);
    };
    table.SetTaskbarOverlay = [](bool show) { SetTaskbarOverlay(show, false); };
    table.HideWindow = [](intptr_t window) {
        if (window != 0) ::ShowWindow(AsWindow(window), SW_HIDE);
    };
    table.RestoreWindow = [](intptr_t window) {
        if (window == 0) return;
        const HWND wizard = AsWindow(window);
        ::ShowWindow(wizard, SW_SHOW);
        ::BringWindowToTop(wizard);
        ::SendMessageW(wizard, WM_SYSCOMMAND, SC_RESTORE, 0);
        ::SetForegroundWindow(wizard);
    };
    return table;
}

}  // namespace

ShellSystemFunctions& ShellSystemStatementSystem() {
    static ShellSystemFunctions table = MakeSystemTable();
    return table;
}

}  // namespace qiv
