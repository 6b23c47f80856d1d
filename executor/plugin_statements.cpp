#include "executor/plugin_statements.h"

#include <memory>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/worker_progress.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/plugin_calls.h"
#include "executor/apply_changes.h"
#include "executor/archive_workers.h"
#include "executor/bootstrap.h"
#include "executor/executor_platform.h"
#include "executor/start_section.h"
#include "executor/statement_conventions.h"
#include "executor/web_media_statements.h"
#include "executor/worker_wait.h"
#include "system/registry.h"
#include "system/system_info.h"

namespace qiv {

namespace {

// The plug-in worker's job as a worker statement's job record: every report
// and the answer of the worker go through the record's lock, so nothing of
// a worker that its watchdog ended reaches the store or the record.
class PluginWorkerJob : public WorkerJob, public PluginJob {
public:
    void ReportProgress(const Text& text, int32_t position) override {
        Publish([&] { DlgSetProgress(text, position, 100, 1); });
    }
    void StoreResult(const Text& result) override {
        Publish([&] { Result = result; });
    }
    void SignalFinished() override { WorkerJob::SignalFinished(); }
};

Text StatementMediaFolder(const ExecutorRun& run) {
    const int index = run.StatementIndex - 1;
    if (index < 0 || index >= run.MediaFolders->Count()) return {};
    return (*run.MediaFolders)[index];
}

bool FileThere(const Text& path) { return ExecutorPlatform().FileExists(path); }

bool HoldsMarker(const Text& folder) { return !folder.empty() && FileThere(folder + NativeSourceMarkerName()); }

// MediaFolder and SavedMediaFolder := `folder`.
void UseMediaFolder(const Text& folder) {
    Run().MediaFolder = folder;
    BootstrapState().SavedMediaFolder = folder;
}

// The entry of the installed copy is per machine when ALLUSERS is true and
// always on Windows 9x.
uint32_t InstalledEntryRoot() {
    const bool windows9x = SystemInfoSystem().Version().platformId == kPlatformWindows9x;
    return TextToBoolean(GetVariable(u"ALLUSERS")) || windows9x ? kHkeyLocalMachine : kHkeyCurrentUser;
}

// A patch's DLL lies with the installed copy of the setup, or in MediaFolder
// when the media marker says that is complete. Without either the media
// folders stay as they are: an empty one would turn the DLL's path into one
// relative to the current folder.
void UseInstalledCopy() {
    Text& installed = InstalledSetupFolder();
    installed = InstalledCopyFolder(InstalledEntryRoot());
    if (HoldsMarker(Run().MediaFolder)) installed = Run().MediaFolder;
    if (!installed.empty()) UseMediaFolder(installed);
}

// Asks for the setup's sources, owned by the wizard with the taskbar
// progress paused, until the user cancels or a folder holds the media
// marker directly or in "data\": the media folder found, else empty.
Text AskForSources() {
    const auto& browse = NativeJournalSystem().BrowseForFolder;
    while (browse) {
        Text chosen;
        ScopedTaskbarHold paused(false);
        const bool picked = browse(Messages().MsgLocateSources, chosen);
        paused.Restore();
        if (!picked || chosen.empty()) return Text();
        const Text folder = IncludeBackslash(chosen);
        if (HoldsMarker(folder)) return folder;
        if (HoldsMarker(folder + u"data\\")) return folder + u"data\\";
    }
    return Text();
}

// The DLL of a statement with a media folder, for the media kinds other
// than web media: a patch looks with its installed copy first; a DLL still
// missing may come with the deferred extraction of a minimal extraction, or
// else from the sources the user locates. Sources not found end the run
// under ABORTONERROR.
Text LocateMediaPlugin(const Text& mediaFolder, const Text& dllName) {
    const auto pathIn = [&] { return BootstrapState().SavedMediaFolder + mediaFolder + dllName; };
    Text dllPath = pathIn();
    if (Script().MediaKind == 3 && !FileThere(dllPath)) {
        UseInstalledCopy();
        dllPath = pathIn();
    }
    if (FileThere(dllPath)) return dllPath;
    const bool minimal = StartValues().MinimalExtraction;
    if (minimal && WaitDeferredExtraction(true, true)) return dllPath;
    const Text found = Run().SilentMode || minimal ? Text() : AskForSources();
    if (!found.empty()) {
        UseMediaFolder(found);
        return pathIn();
    }
    if (TextToBoolean(GetVariable(u"ABORTONERROR"))) throw Exception(Messages().MsgSourcesNotFound);
    return dllPath;
}

}  // namespace

Text MissingPluginMessage() {
    return u"Unable to load plug-in library. Please rebuild your project and make sure all required plug-ins are "
           u"installed.\r\rAction skipped";
}

StatementOutcome RunPluginStatement(ExecutorRun& run) {
    StatementParams params(run);
    const Text mediaFolder = StatementMediaFolder(run);
    Text dllPath;
    if (mediaFolder.empty()) {
        dllPath = Run().SupportDir + ExtractFileName(params.Raw(2));
    } else {
        // The web media of the statement are acquired first.
        const StatementOutcome media = RunWebMediaStep(run);
        if (media != StatementOutcome::Next) return media;
        dllPath = Script().MediaKind == 2 ? BootstrapState().SavedMediaFolder + mediaFolder + params.Raw(2)
                                          : LocateMediaPlugin(mediaFolder, params.Raw(2));
    }

    auto job = std::make_shared<PluginWorkerJob>();
    job->DllPath = dllPath;
    job->VariablesText = ExportVariables();
    job->ParameterText = params.Raw(1);

    if (!FileThere(dllPath)) {
        if (!Run().SilentMode) {
            ScopedTaskbarHold hold(false);
            ExecutorPlatform().ShowErrorBox(MissingPluginMessage(), true);
        }
        return StatementOutcome::Next;
    }

    job->WindowHandle = static_cast<int32_t>(DialogRuntime().WizardWindowHandle);
    // The Windows Installer plug-in from Windows 7 on switches nothing.
    NativeEngineHostFunctions& host = NativeEngineHost();
    const bool switchView = !(IsMsiExecPlugin(dllPath) && PluginCallSystem().IsWindows7OrLater());
    if (switchView) {
        host.DisableFsRedirection(false);
        host.ApplyRegistryView();
    }
    const auto restore = MakeScopeExit([&] {
        if (switchView) {
            host.ResetRegistryView();
            host.RevertFsRedirection(false);
        }
    });
    bool cancelled = false;
    const StatementOutcome outcome =
        RunWorker(kPluginWorker, job, std::make_unique<TScriptThread>(job), cancelled);
    if (outcome == StatementOutcome::EndOfRun) return outcome;

    // The worker has finished, or its watchdog ended the job and no write
    // of the worker reaches it any more.
    const Text result = job->Result;
    if (result.empty()) {
        if (TextToBoolean(GetVariable(u"ABORTONERROR"))) throw Exception(Messages().MsgGeneralFailure);
        return StatementOutcome::Next;
    }
    ImportVariables(result);
    return StatementOutcome::Next;
}

}  // namespace qiv
