// The queued installation statements of the shell and the system settings:
// "Copy/Move Local Files", "Edit INI File", "Set Environment", "Create
// File Type", "Advertised File Type" and the two shortcut statements
// ("Create Shortcut" and "Advertised Shortcut" share one body). On the
// native road each hands its record to the native engine (the values that
// are no plain parameters go first, in NativeStatementExtras: the engine's
// CommandHeaderList); on the Windows Installer road each turns its
// statement on and queues its run-time values. The shortcut statements also
// queue the shortcut's pin and property jobs (Globals(), core/no_pin_queue.h)
// for the step that runs once the shortcut exists.
// Portable: includes no OS header.
#pragma once

#include <functional>

#include "executor/executor_run.h"

namespace qiv {

StatementOutcome RunCopyMoveLocalFiles(ExecutorRun& run);
StatementOutcome RunEditIniFile(ExecutorRun& run);
StatementOutcome RunSetEnvironment(ExecutorRun& run);
StatementOutcome RunCreateFileType(ExecutorRun& run);
StatementOutcome RunAdvertisedFileType(ExecutorRun& run);
StatementOutcome RunShortcutStatement(ExecutorRun& run);

// What the shortcut statements reach above the executor: the pool form's
// Marechal timer, which works the no-pin queue off (Win32:
// executor/win/shell_statements_win.cpp; the host has no pool form).
struct ShellStatementFunctions {
    std::function<void()> EnableNoPinTimer;
};
ShellStatementFunctions& ShellStatementSystem();
ShellStatementFunctions PlatformShellStatementCalls();

}  // namespace qiv
