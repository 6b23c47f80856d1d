#include "app/win/run_wrapper_win.h"

#include <exception>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/script_model.h"
#include "core/setup_state.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/win/engine_cache_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/long_paths_win.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

constexpr int kWebMediaMediaKind = 2;
constexpr int kWebMediaDeletePasses = 3;

// Web media that the setup asked not to keep are removed from its cache
// folder; the "OFFLINE" folder stays. Nothing here may fail the run.
void RemoveUncachedWebMedia(const Text& msiPath) noexcept {
    try {
        const Text keep = ExpandSettingTokens(u"#CACHESOURCES#");
        if (keep.empty() || UpperCase(keep) != u"FALSE" || Script().MediaKind != kWebMediaMediaKind) return;
        const Text cache = EngineCacheFolder(EngineCacheUsable(msiPath)) + Script().SetupCacheName + u"\\";
        const TStringList folders = ListFolders(cache, false);
        for (const Text& folder : folders.Lines()) {
            if (TextEqual(ExtractFileName(folder), u"OFFLINE", true)) continue;
            try {
                for (int pass = 0; pass < kWebMediaDeletePasses; ++pass) DeleteTree(folder, true);
                ::RemoveDirectoryW(W(folder));
            } catch (...) {
                // The next folder is still tried.
            }
        }
    } catch (...) {
        // A clean-up that fails leaves the media where they are.
    }
}

// Saves the state file of the run into the setup's cache folder. A save
// that fails is logged and raises.
void SaveRunState(const Text& msiPath) {
    const ExecutorGlobals& globals = Globals();
    if (globals.EngineCacheRemoved) return;
    const Text folder = EngineCacheFolder(EngineCacheUsable(msiPath)) + SetupCacheNameInUse() + u"\\";
    const bool compress = TextToBoolean(GetVariable(u"QUAV_COMPRESS_INSTALLER_CACHE"));
    ::SetFileAttributesW(W(folder), FILE_ATTRIBUTE_HIDDEN);
    SetCompression(folder, compress);

    const Text stateFile = folder + FileTitle(msiPath) + u".dat";
    if (globals.PersistedVariables.Empty() && !globals.ApplyInstallWasCalled) return;
    try {
        const Text stateFolder = ExtractFilePath(stateFile);
        if (!ForceDirectoriesLong(stateFolder)) throw EInOutError(u"Unable to create directory " + stateFolder);
        SetCompression(stateFolder, compress);
        SaveSetupState(stateFile, false, globals.ApplyInstallWasCalled);
    } catch (const std::exception&) {
        LogStateNotSaved(std::current_exception());
        throw;
    }
}

}  // namespace

void RunSetupScript(const ExecutorEntry& executor, ScriptStatements statements, const StatementCallback& callback,
                    const Text& msiPath, bool checkOnly) {
    std::exception_ptr failure;
    try {
        executor(statements, callback, msiPath, checkOnly);
    } catch (...) {
        failure = std::current_exception();
    }
    RemoveUncachedWebMedia(msiPath);
    if (!failure) {
        SaveRunState(msiPath);
        return;
    }
    try {
        SaveRunState(msiPath);
    } catch (...) {
        // The executor's exception is the one the caller reports; the failed
        // save is in the log.
    }
    std::rethrow_exception(failure);
}

}  // namespace qiv
