// The shell statements that act at once on the executor's thread: "Create
// Media Center" and "Delete Media Center" (the product's entry among the
// media centre's extensibility applications and its start-menu category,
// under HKEY_LOCAL_MACHINE in the run's registry view, with the file-system
// redirection off; every failure is swallowed), "System Tray" (the wizard
// into the notification area and back) and "Refresh Shell" (the shell told
// that file associations changed). None writes a result variable.
//
// What the statements need of the system goes through one replaceable
// table; the Win32 back-end is executor/win/shell_system_statements_win.cpp,
// the host back-end executor/shell_system_statements_host.cpp. The
// registry view is the registry statements' (executor/registry_statements.h)
// and the shell notification the one Apply Changes sends
// (executor/apply_changes.h).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

struct ShellSystemFunctions {
    // The main thread's file-system redirection off, and back on.
    std::function<void()> DisableFsRedirection;
    std::function<void()> RevertFsRedirection;
    // The pool form's tray icon made visible (raises when the shell
    // refuses it), given its tip, and hidden again (raises alike).
    std::function<void()> ShowTrayIcon;
    std::function<void(const Text& hint)> SetTrayHint;
    std::function<void()> HideTrayIcon;
    // The taskbar overlay shown, or cleared.
    std::function<void(bool show)> SetTaskbarOverlay;
    // The wizard window (0: none) hidden, and shown, brought to the top,
    // restored and made the foreground window.
    std::function<void(intptr_t window)> HideWindow;
    std::function<void(intptr_t window)> RestoreWindow;
};

// The table in force (the platform's own unless a test replaced entries).
ShellSystemFunctions& ShellSystemStatementSystem();

// The media centre's keys below HKEY_LOCAL_MACHINE.
inline constexpr char16_t kMediaCenterApplications[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Applications\\";
inline constexpr char16_t kMediaCenterStartMenu[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Categories\\Start Menu\\";

// 1 program to run (path), 2 context text, 3 image URL or file (path), 4
// application identifier (the key name), 5 title (translated). An empty
// identifier writes nothing: it would name the shared keys themselves.
StatementOutcome RunCreateMediaCenter(ExecutorRun& run);
// 1 application identifier: both of its keys removed; nothing for an empty
// identifier.
StatementOutcome RunDeleteMediaCenter(ExecutorRun& run);
// Four switches, each in force only when it reads exactly "TRUE", in this
// order: 1 the tray icon shown (not in a silent run) and the wizard hidden
// into the tray; 2 the tray icon shown only; 3 the wizard back from the
// tray; 4 the tray icon removed and the wizard back.
StatementOutcome RunSystemTray(ExecutorRun& run);
// The shell told that file associations changed; FileTypesChanged cleared.
StatementOutcome RunRefreshShell(ExecutorRun& run);

}  // namespace qiv
