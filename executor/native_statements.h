// The queued installation statements: a statement that changes the system
// is handed either to the native engine (NATIVE_ENGINE true), which runs
// or collects it, or to the setup's Windows Installer package, which holds
// the same statement and is told through package properties that it was
// reached ("A" + header = "TRUE") and what its parameters hold at run time
// ("P" + header + "_" + n).
// Portable: includes no OS header.
#pragma once

#include <span>

#include "executor/executor_run.h"

namespace qiv {

// Puts the executor's wait-loop entries into the native engine's table:
// the pumping step and the "spoolTimer" watchdog of the worker wait, the
// worker mailbox, WorkerBusy and the "Setup cancelled" box. Called at the
// start of every run.
void ConnectNativeEngine();

// A parameter that the Windows Installer road queues, in the order of the
// queued numbers n = 1, 2, ...
struct QueuedParameter {
    int Parameter;
    // Queued only when its text as written holds "$".
    bool OnlyWithReference;
};

// The pattern both roads share: the native road's runner (a False answer
// ends the run), or the header, the statement's flag, "A" + H and the
// queued parameters.
StatementOutcome RunQueuedInstallation(ExecutorRun& run, std::span<const QueuedParameter> queued);

// The Windows Installer road's turning on of the statement: its line of
// InstallStatementFlags, and "A" + header = "TRUE" (queued and recorded).
void ActivateInstallerStatement(ExecutorRun& run, const Text& header);
// The run-time value of the statement's n-th queued parameter, "P" +
// header + "_" + n (queued and recorded).
void QueueInstallerValue(const Text& header, int n, const Text& value);

// "Write Registry": parameters 3 (key), 4 (value name) and 5 (data) are
// queued, each only when written with a variable reference.
StatementOutcome RunWriteRegistry(ExecutorRun& run);

// "Create Folder" and "Delete Files": parameter 1 (the folder) is queued.
StatementOutcome RunCreateFolder(ExecutorRun& run);
StatementOutcome RunDeleteFiles(ExecutorRun& run);

// "Install Files": the statement's command header opens its record on the
// native road (NativeStatementExtras, the engine's CommandHeaderList), so
// that the engine finds its files in the file table; the Windows Installer
// road queues parameter 3 (the target folder). The web media step of
// setups with web media is not part of this build.
StatementOutcome RunInstallFiles(ExecutorRun& run);

}  // namespace qiv
