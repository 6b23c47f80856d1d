// The executor's start section, run once each time StatementExecutor is
// entered, before the first statement: the script check, the run's
// variables and their predefined values, the instance bootstrap, the label
// table, the single-instance marker, the patch start-up, the resume values
// of an earlier restart, the activation properties of the installation
// statements, the language and the command-line overrides.
// Portable: includes no OS header; the machine is reached through the
// executor's platform table.
#pragma once

#include "core/string_list.h"
#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

// How the start section ends.
enum class StartOutcome {
    EnterLoop,  // the loop runs from its test
    Return,     // the executor returns run.Result at once
};

// Values of the run that the start section computes.
struct StartSectionValues {
    // The program folder, with a trailing backslash after the bootstrap.
    Text RootFolder;
    // #MIN_EXTRACT# is "AUTO" and the self-extractor file exists; read by
    // media acquisition. FullExtraction is its negation.
    bool MinimalExtraction = false;
    bool FullExtraction = true;
    // The deferred extraction of the package beside the engine has been
    // made (or was never asked for); set by WaitDeferredExtraction.
    bool DeferredExtractionDone = true;
    // The product code the media checks look for.
    Text MediaCheckProduct;
};
StartSectionValues& StartValues();

// The start section up to the "    <quav>" log line. A failed script check
// without the check-only flag ends the process with exit code 314. Exceptions raised before the
// "    <quav>" log line reach the caller; later ones are reported by the
// executor like a statement's.
StartOutcome InitializeScriptRun(ExecutorRun& run);

// The rest of the start section, run inside the executor's exception
// report: the statement index 0, the root component, the predefined run
// values, the patch start-up, the resume values, the activation
// properties, the language and the command-line overrides, then the pump
// tick and the include depth. Return (with the result True) when the
// user cancelled the language form; the caller then cleans up the run.
StartOutcome PrepareFirstStatement(ExecutorRun& run);

// The Windows Installer properties queued for the installation (name line,
// value line), filled by QueueInstallAction.
TStringList& QueuedInstallProperties();
// Queues the property `name` with `value` for the installation; a hidden
// one (a password) is listed in the package's MsiHiddenProperties, so that
// neither the installer's log nor the setup log shows its value.
void QueueInstallAction(const Text& name, const Text& value, bool hidden = false);
// Appends `name` and then `value` to the persistent install parameters,
// each with its line breaks encoded ("$NEWLINE$").
void RecordInstallParameter(const Text& name, const Text& value);

// The program of an uninstall command (an UninstallString value): its first
// double quote removed and everything from the next one on.
Text UninstallProgram(Text uninstallString);

}  // namespace qiv
