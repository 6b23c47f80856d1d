// The service, ODBC, assembly and library statements. Queued ones follow
// the queued installation pattern (executor/native_statements.h): "Install
// Assembly", "Control Service", "Configure Service", "Configure Service
// Failure", "Install Service", "Create ODBC DSN", "Install ODBC Driver".
// Acting at once: "Accelerate Windows Installer", the .NET tool runs
// ("Generate Native Images", "Run .NET Installer Class", "Register
// Assembly"), "Register Library" and "Remove Assemblies".
// Portable: includes no OS header.
#pragma once

#include "executor/executor_run.h"

namespace qiv {

// "Install Assembly": header, web media step; queues parameter 3 (the
// target folder).
StatementOutcome RunInstallAssembly(ExecutorRun& run);
// "Control Service", "Configure Service": the translated service name
// (parameter 1) is the native record's head and the first queued value;
// "Control Service" also queues parameter 2 (the start argument).
StatementOutcome RunControlService(ExecutorRun& run);
StatementOutcome RunConfigureService(ExecutorRun& run);
// "Configure Service Failure": service name, reboot message and the
// command (quoted program and its arguments, or parameter 10 alone when it
// is empty or "[~]").
StatementOutcome RunConfigureServiceFailure(ExecutorRun& run);
// "Install Service": header, names and descriptions, dependencies joined
// by "$NULL$"; the account password is queued for the package but
// recorded in InstallParameters only protected for the machine.
StatementOutcome RunInstallService(ExecutorRun& run);
// "Create ODBC DSN": only the activation on the Windows Installer road.
StatementOutcome RunCreateOdbcDsn(ExecutorRun& run);
// "Install ODBC Driver": header, web media step; queues parameter 4 (the
// driver folder).
StatementOutcome RunInstallOdbcDriver(ExecutorRun& run);

// "Accelerate Windows Installer": MSIFASTINSTALL := 1, 2, 4 for parameters
// 1, 2, 3 that are true, queued and recorded.
StatementOutcome RunAccelerateWindowsInstaller(ExecutorRun& run);

// The .NET tool runs: the version 4 tool, then version 2 when it does not
// answer 0, then version 1.1 (its answer not looked at); with the
// file-system redirection off.
StatementOutcome RunGenerateNativeImages(ExecutorRun& run);
StatementOutcome RunDotNetInstallerClass(ExecutorRun& run);
StatementOutcome RunRegisterAssembly(ExecutorRun& run);

// "Register Library": RegisterLibrary(path(1), parameter 2) with the
// redirection off and the registry view applied; "TRUE"/"FALSE" into the
// variable parameter 3 names.
StatementOutcome RunRegisterLibrary(ExecutorRun& run);

// "Remove Assemblies": the assemblies of the setup's package removed with
// the carried version 4.0 tool, then the version 2.0 one, then the
// framework's own version 1.1 tool, each only while the one before did not
// answer 0.
StatementOutcome RunRemoveAssemblies(ExecutorRun& run);

// For "Register Assembly": a display name (no folder part) looked up in the
// global assembly cache folders, version 2 layout before version 4; the
// first existing file, or the name unchanged.
Text FindAssemblyInCache(const Text& displayName);

}  // namespace qiv
