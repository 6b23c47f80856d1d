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
#include "engines/plugin_calls.h"
#include "executor/archive_workers.h"
#include "executor/bootstrap.h"
#include "executor/executor_platform.h"
#include "executor/start_section.h"
#include "executor/statement_conventions.h"
#include "executor/web_media_statements.h"
#include "executor/worker_wait.h"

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

// The DLL of a statement with a media folder, for the media kinds other
// than web media: when it is not in the media folder, the deferred
// extraction of a minimal extraction may still bring it; otherwise the
// sources are missing, which ends the run under ABORTONERROR.
void EnsureMediaPlugin(const Text& dllPath) {
    if (FileThere(dllPath)) return;
    if (StartValues().MinimalExtraction && WaitDeferredExtraction(true, true)) return;
    if (TextToBoolean(GetVariable(u"ABORTONERROR"))) throw Exception(Messages().MsgSourcesNotFound);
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
        dllPath = BootstrapState().SavedMediaFolder + mediaFolder + params.Raw(2);
        if (Script().MediaKind != 2) EnsureMediaPlugin(dllPath);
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
