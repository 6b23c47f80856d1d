/*
 * Runs the statements that query or change the installation's own state. Each takes its parameters
 * through StatementParams, acts at once and answers Next. The three queries write "TRUE" or
 * "FALSE" into the variable named by parameter 2, while the mode, instance and download engine
 * statements leave their effect in process-wide state for later steps to read. File and system
 * access goes through function tables, which keeps this code portable.
 */
#include "executor/install_state_statements.h"

#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_permissions.h"
#include "executor/bootstrap.h"
#include "executor/executor_platform.h"
#include "executor/statement_conventions.h"
#include "executor/variable_statements.h"

namespace qiv {

namespace {

// Installed, as the installer's product state reads.
constexpr int32_t kStateInstalled = 5;

auto RedirectionOff() {
    // The caller must keep the returned guard in a named local; a discarded one would revert the
    // redirection at once.
    NativeEngineHostFunctions& host = NativeEngineHost();
    host.DisableFsRedirection(false);
    return MakeScopeExit([&host] { host.RevertFsRedirection(false); });
}

// The path with its extension (after the last "." of the file name)
// replaced.
Text WithExtension(const Text& path, TextView extension) {
    // A dot counts only after the last separator. In "C:\a.b\setup" the dot is at 4 and the last
    // backslash at 6, so nothing is cut and the extension is simply appended.
    const size_t slash = path.find_last_of(u"\\/:");
    const size_t dot = path.rfind(u'.');
    const bool hasExtension = dot != Text::npos && (slash == Text::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + Text(extension);
}

bool IsLocked(const Text& file) {
    if (!ExecutorPlatform().FileExists(file)) return false;
    InstallStateFunctions& system = InstallStateSystem();
    if (system.OpenExclusive(file)) return false;
    // Takes over the file only under NATIVE_OVERRIDE_PERMISSIONS; null
    // when nothing changed.
    const SavedPermissionsPtr saved = OverrideFilePermissions(file, false);
    // Only a file that fails both tries counts as locked. Permissions that were changed are put
    // back before the answer is given, whichever way this second try went.
    const bool opened = system.OpenExclusive(file);
    if (saved) RestorePermissions(saved);
    return !opened;
}

}  // namespace

InstallStateFunctions& InstallStateSystem() {
    static InstallStateFunctions table = PlatformInstallStateCalls();
    return table;
}

StatementOutcome RunSet64BitMode(ExecutorRun& run) {
    StatementParams params(run);
    static constexpr TextView kModes[] = {u"Win32", u"ia64", u"x64"};
    // The loop does not stop at a match: with parameters 1 and 3 both "TRUE", the name is first
    // "Win32" and ends as "x64".
    for (int n = 1; n <= 3; ++n)
        if (params.Raw(n) == u"TRUE") Run().PlatformName = Text(kModes[n - 1]);
    return StatementOutcome::Next;
}

StatementOutcome RunIsFileLocked(ExecutorRun& run) {
    const StatementParams params(run);
    const bool locked = IsLocked(params.RawPath(1));
    WriteResultCreating(params.ResultVariable(2), BoolToText(locked), kTagIsFileLocked);
    return StatementOutcome::Next;
}

StatementOutcome RunIsMsiSetupInstalled(ExecutorRun& run) {
    const StatementParams params(run);
    const bool installed = QueryMsiProductState(params.RawPath(1)) == kStateInstalled;
    WriteResultCreating(params.ResultVariable(2), BoolToText(installed), kTagMsiQueryProductState);
    return StatementOutcome::Next;
}

StatementOutcome RunIsNativeSetupInstalled(ExecutorRun& run) {
    const StatementParams params(run);
    const bool installed = NativeQueryProductState(params.RawPath(1)) == kStateInstalled;
    WriteResultCreating(params.ResultVariable(2), BoolToText(installed), kTagNativeQueryProductState);
    return StatementOutcome::Next;
}

StatementOutcome RunTransformInstance(ExecutorRun& run) {
    if (!TextToBoolean(GetVariable(u"NEWINSTANCE"))) return StatementOutcome::Next;
    // For a package "setup.msi" this looks for "setup.msp" in the same folder; finding it leaves
    // the product's identity unchanged.
    if (ExecutorPlatform().FileExists(WithExtension(run.MsiPath, u".msp"))) return StatementOutcome::Next;
    ScriptModel& script = Script();
    // The new GUIDs and both flags are set before Bootstrap, so that its second run already finds
    // them.
    script.ProductGuid = VariableStatementSystem().NewGuid();
    script.SetupCacheName = VariableStatementSystem().NewGuid();
    Run().NewInstanceRequested = true;
    Run().ComponentIdsRegenerated = false;
    Bootstrap(run.MsiPath);
    return StatementOutcome::Next;
}

StatementOutcome RunSaveFeatureSelections(ExecutorRun& run) {
    // Declared first and so destroyed last: the redirection stays off for the whole save, and is
    // put back even when SaveSetupState raises.
    const auto redirection = RedirectionOff();
    const StatementParams params(run);
    InstallStateSystem().SaveSetupState(params.Expanded(1), true, true);
    return StatementOutcome::Next;
}

StatementOutcome RunLoadFeatureSelections(ExecutorRun& run) {
    const auto redirection = RedirectionOff();
    const StatementParams params(run);
    const Text file = params.Expanded(1);
    if (ExecutorPlatform().FileExists(file)) ExecutorPlatform().LoadSetupState(file, true, false);
    return StatementOutcome::Next;
}

StatementOutcome RunUseDownloadEngine(ExecutorRun& run) {
    const StatementParams params(run);
    WebMediaState& web = Globals().WebMedia;
    // Parameter 1 is only a switch. Its text is stored to be tested for emptiness, then
    // overwritten below by the library path built from parameter 3.
    web.DownloadEngineDll = params.Raw(1);
    if (web.DownloadEngineDll.empty()) {
        web.DownloadEngineArgument.clear();
        return StatementOutcome::Next;
    }
    web.DownloadEngineDll = ExpandPath(ExpandVariables(u"$SUPPORTDIR$\\" + params.Raw(3)));
    web.DownloadEngineArgument = ExpandPath(ExpandVariables(params.Raw(2)));
    return StatementOutcome::Next;
}

}  // namespace qiv
