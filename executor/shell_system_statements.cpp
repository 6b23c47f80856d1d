/*
 * Carries out the media centre, tray and refresh statements on the spot. The two media centre
 * statements build their registry keys from the identifier, leave early when it is empty, and do
 * their work inside InRunView. The tray statement moves the wizard window and keeps WizardInTray
 * in the dialog state in step with it. Failures of the registry work or the tray icon do not stop
 * the run.
 */
#include "executor/shell_system_statements.h"

#include <exception>

#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/variable_access.h"
#include "dialogs/dialog_runtime.h"
#include "engines/native_engine.h"
#include "executor/apply_changes.h"
#include "executor/registry_statements.h"
#include "executor/statement_conventions.h"
#include "system/registry.h"

namespace qiv {

namespace {

constexpr uint32_t kMediaCenterTimeStamp = 141509460;

// `work` with the redirection off and the run's registry view, both put
// back however it ends; whatever it raises is swallowed.
template <class Work>
void InRunView(Work work) {
    ShellSystemFunctions& system = ShellSystemStatementSystem();
    RegistryStatementSystemFunctions& view = RegistryStatementSystem();
    system.DisableFsRedirection();
    view.ApplyRegistryView();
    // The guard stands outside the try block, so view and redirection are restored after a caught
    // exception as well, in the reverse order of their setting.
    const auto restore = MakeScopeExit([&] {
        view.ResetRegistryView();
        system.RevertFsRedirection();
    });
    try {
        work();
    } catch (const std::exception&) {
        // The media centre entry is a courtesy: the run goes on.
    }
}

// The comparison is exact: "true" or "1" counts as off.
bool Switch(const StatementParams& params, int n) { return params.Expanded(n) == u"TRUE"; }

// The tray icon on show with TITLE as its tip and the taskbar overlay;
// false when the icon could not be made visible.
bool ShowTrayIcon() {
    ShellSystemFunctions& system = ShellSystemStatementSystem();
    try {
        system.ShowTrayIcon();
    } catch (const std::exception&) {
        return false;
    }
    // Tip and overlay are set only once the icon is visible; a refused icon leaves both untouched.
    system.SetTrayHint(GetVariable(u"TITLE"));
    system.SetTaskbarOverlay(true);
    return true;
}

void BringWizardBack() {
    DialogRuntimeState& dialogs = DialogRuntime();
    ShellSystemStatementSystem().RestoreWindow(dialogs.WizardWindowHandle);
    dialogs.WizardInTray = false;
}

}  // namespace

StatementOutcome RunCreateMediaCenter(ExecutorRun& run) {
    // All parameters are read before InRunView, so paths are resolved before this statement
    // changes the redirection.
    StatementParams params(run);
    const Text program = params.Path(1);
    const Text context = params.Expanded(2);
    const Text image = params.Path(3);
    const Text id = params.Expanded(4);
    const Text title = params.Translated(5);
    if (id.empty()) return StatementOutcome::Next;
    InRunView([&] {
        uint32_t error = 0;
        const Text none;
        // The first write under each key decides whether to go on. If this one fails, nothing
        // reaches the start menu key; if the "AppId" write fails, the application key just written
        // stays. The results of the later writes are not looked at.
        if (!RegWriteString(kHkeyLocalMachine, kMediaCenterApplications + id, u"Title", none, error, title)) return;
        const Text entry = kMediaCenterStartMenu + id;
        if (!RegWriteString(kHkeyLocalMachine, entry, u"AppId", none, error, id)) return;
        RegWriteString(kHkeyLocalMachine, entry, u"Title", none, error, title);
        RegWriteString(kHkeyLocalMachine, entry, u"Run", none, error, program);
        // Context and image are optional: when empty, the value is left out rather than written
        // empty.
        if (!context.empty()) RegWriteString(kHkeyLocalMachine, entry, u"Context", none, error, context);
        if (!image.empty()) RegWriteString(kHkeyLocalMachine, entry, u"ImageUrl", none, error, image);
        RegWriteDWord(kHkeyLocalMachine, entry, u"TimeStamp", none, error, kMediaCenterTimeStamp);
    });
    return StatementOutcome::Next;
}

StatementOutcome RunDeleteMediaCenter(ExecutorRun& run) {
    StatementParams params(run);
    const Text id = params.Expanded(1);
    if (id.empty()) return StatementOutcome::Next;
    InRunView([&id] {
        const Text none;
        // The start menu entry goes before the application it refers to, the reverse of creation.
        // Each key is tested by itself, so a half-made entry is removed too.
        for (const Text& key : {kMediaCenterStartMenu + id, kMediaCenterApplications + id}) {
            uint32_t error = 0;
            if (RegKeyExists(kHkeyLocalMachine, key, none)) RegRemoveKey(kHkeyLocalMachine, key, error, none);
        }
    });
    return StatementOutcome::Next;
}

// The switches are not exclusive and act in order: with 1 and 3 both "TRUE" the wizard is hidden
// and brought back, and the icon stays.
StatementOutcome RunSystemTray(ExecutorRun& run) {
    StatementParams params(run);
    ShellSystemFunctions& system = ShellSystemStatementSystem();
    const bool silent = Run().SilentMode;
    // A silent run hides the wizard without an icon. Otherwise the icon must appear first, or the
    // user would have no way back to the hidden window.
    if (Switch(params, 1) && (silent || ShowTrayIcon())) {
        DialogRuntimeState& dialogs = DialogRuntime();
        system.HideWindow(dialogs.WizardWindowHandle);
        dialogs.WizardInTray = true;
    }
    if (Switch(params, 2) && !silent) ShowTrayIcon();
    if (Switch(params, 3)) BringWizardBack();
    if (Switch(params, 4)) {
        try {
            system.HideTrayIcon();
        } catch (const std::exception&) {
            // The icon stays; the wizard comes back all the same.
        }
        // The overlay is cleared even when hiding the icon failed.
        system.SetTaskbarOverlay(false);
        BringWizardBack();
    }
    return StatementOutcome::Next;
}

StatementOutcome RunRefreshShell(ExecutorRun&) {
    ApplyChangesSystem().AnnounceAssociationChange();
    // The flag is cleared after the announcement, so it stays set if that raises.
    NativeJob().FileTypesChanged = false;
    return StatementOutcome::Next;
}

}  // namespace qiv
