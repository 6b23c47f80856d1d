/*
 * Prepares and fetches the media that a setup takes from the web. The block statement stores
 * mirrors, archive path and unscrambled value in the global web media state, and later steps build
 * their acquisition request from it, so a block must run before the steps that rely on it. That
 * state also carries proxy values and resume data from one acquisition to the next. A failure
 * either ends the run after a rollback or sets ABORTEDONERROR, which makes the following steps do
 * nothing.
 */
#include "executor/web_media_statements.h"

#include <exception>

#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/native_engine.h"
#include "executor/executor_platform.h"
#include "executor/media_acquisition.h"
#include "executor/statement_conventions.h"
#include "media/web_media.h"

namespace qiv {

StatementOutcome RunWebMediaBlock(ExecutorRun& run) {
    const StatementParams params(run);
    WebMediaState& state = Globals().WebMedia;
    const Text name = params.Raw(1);
    state.Mirrors.SetText(params.Expanded(2));
    state.ArchivePath = IncludeBackslash(Run().MediaFolder) + name + u".7zip";
    Text stored = GetWebMediaValue(Script().WebMediaValues, name);
    // An empty text means that no value was found under the block's name; the "offline" entry then
    // takes its place, still scrambled like the block's own.
    if (stored.empty()) stored = GetWebMediaValue(Script().WebMediaValues, u"offline");
    state.Value = UnscrambleWebMediaValue(stored);
    return StatementOutcome::Next;
}

StatementOutcome RunWebMediaStep(ExecutorRun& run) {
    const int index = run.StatementIndex;
    // Statement indexes count from 1 and the list from 0, so statement 3 reads entry 2. A
    // statement past the end of the list gets an empty folder and so acquires nothing.
    const Text folder = index <= run.MediaFolders->Count() ? (*run.MediaFolders)[index - 1] : Text();
    if (Script().MediaKind != 2 || folder.empty() || TextToBoolean(GetVariable(u"ABORTEDONERROR")))
        return StatementOutcome::Next;
    return AcquireWebMediaComponent(folder);
}

StatementOutcome AcquireWebMediaComponent(const Text& folder) {
    WebMediaState& state = Globals().WebMedia;
    // The acquisition works on a copy of the proxy values through a pointer, while the resume data
    // is handed over as the shared state itself.
    MediaProxyValues proxy{state.ProxyServer, state.ProxyPort, state.ProxyUser, state.ProxyPassword};
    MediaAcquisitionRequest request;
    request.Folder = folder;
    request.Mirrors = state.Mirrors;
    request.FilePath = state.ArchivePath;
    request.Password = state.Value;
    request.DownloaderDll = state.DownloadEngineDll;
    request.DownloaderData = state.DownloadEngineArgument;
    request.Resume = &state.Resume;
    request.Proxy = &proxy;
    Text failure;
    try {
        AcquireComponentMedia(request);
    } catch (...) {
        failure = ExceptionText(std::current_exception());
        // An empty `failure` stands for success below, so an exception without a text must be
        // given one.
        if (failure.empty()) failure = u"Web media failure";
    }
    // Copied back after a failure too, so values changed during the acquisition are there for the
    // next component.
    state.ProxyServer = proxy.Server;
    state.ProxyPort = proxy.Port;
    state.ProxyUser = proxy.User;
    state.ProxyPassword = proxy.Password;
    if (failure.empty()) return StatementOutcome::Next;
    if (!Run().SilentMode) {
        const ScopedTaskbarHold taskbar(true);
        ExecutorPlatform().ShowErrorBox(failure, true);
    }
    if (TextToBoolean(GetVariable(u"ABORTONERROR"))) {
        RollbackNativeChanges();
        return StatementOutcome::EndOfRun;
    }
    SetVariableChecked(u"ABORTEDONERROR", u"TRUE", u"Weblock Abort");
    return StatementOutcome::Next;
}

}  // namespace qiv
