/*
 * Wraps a run of the setup script with its closing work, and builds a light-mode program file.
 * RunSetupScript calls the executor, then removes web media that are not to be kept, then saves
 * the run's state, whether or not the executor threw. BuildLightModeSetup works apart from that:
 * it joins this program's stub and the given file into a staged file, then swaps it in by
 * renaming.
 */
#include "core/win/run_wrapper_win.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/script_model.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/win/engine_cache_win.h"
#include "core/win/engine_image.h"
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
        // Media are deleted only on an explicit "FALSE", in any letter case; an empty or other
        // value keeps them.
        if (keep.empty() || UpperCase(keep) != u"FALSE" || Script().MediaKind != kWebMediaMediaKind) return;
        const Text cache = EngineCacheFolder(EngineCacheUsable(msiPath)) + Script().SetupCacheName + u"\\";
        const TStringList folders = ListFolders(cache, false);
        for (const Text& folder : folders.Lines()) {
            if (TextEqual(ExtractFileName(folder), u"OFFLINE", true)) continue;
            try {
                // The passes run without a look at the result; an exception ends them for this
                // folder only.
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

// Saves the state file of the run into the setup's cache folder.
void SaveRunState(const Text& msiPath) {
    const ExecutorGlobals& globals = Globals();
    // Without the engine cache there is no place for the state, and going on could create the
    // folder again.
    if (globals.EngineCacheRemoved) return;
    const Text folder = EngineCacheFolder(EngineCacheUsable(msiPath)) + SetupCacheNameInUse() + u"\\";
    const bool compress = TextToBoolean(GetVariable(u"QUAV_COMPRESS_INSTALLER_CACHE"));
    ::SetFileAttributesW(W(folder), FILE_ATTRIBUTE_HIDDEN);
    SetCompression(folder, compress);

    const Text stateFile = folder + FileTitle(msiPath) + u".dat";
    // A run that has no persisted variables and never called the install step leaves no state
    // file, though the folder's attributes and compression are already set by now.
    if (globals.PersistedVariables.Empty() && !globals.ApplyInstallWasCalled) return;
    const Text stateFolder = ExtractFilePath(stateFile);
    if (!ForceDirectoriesLong(stateFolder)) return;
    SetCompression(stateFolder, compress);
    SaveSetupState(stateFile, false, globals.ApplyInstallWasCalled);
}

// Copies up to `limit` bytes from `source` to `target`; with `exact`, a
// source that ends before `limit` bytes is an error.
void CopyBytes(HANDLE source, HANDLE target, uint64_t limit, bool exact) {
    std::vector<char> buffer(64 * 1024);
    uint64_t copied = 0;
    while (copied < limit) {
        // The last block is cut to what is left of the limit: 150000 bytes are read as 65536,
        // 65536 and 18928.
        const DWORD want = static_cast<DWORD>(std::min<uint64_t>(buffer.size(), limit - copied));
        DWORD got = 0;
        if (!::ReadFile(source, buffer.data(), want, &got, nullptr)) throw EFileStreamError(u"Stream read error");
        if (got == 0) break;
        DWORD written = 0;
        // A short write counts as a failure too, or the target would silently miss bytes.
        if (!::WriteFile(target, buffer.data(), got, &written, nullptr) || written != got)
            throw EFileStreamError(u"Stream write error");
        copied += got;
    }
    if (exact && copied < limit) throw EFileStreamError(u"Stream read error");
}

UniqueKernelHandle OpenForReading(const Text& path) {
    UniqueKernelHandle file(
        ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw EFileStreamError(FormatMessageText(u"Cannot open file \"%s\"", {path}));
    return file;
}

// Writes the new program to `staged`; `created` tells whether this call
// created that file. Every handle is closed on return.
void WriteLightModeProgram(const Text& file, const Text& staged, bool& created) {
    const UniqueKernelHandle program = OpenForReading(GetParamStr(0));
    // CREATE_NEW refuses an existing file. created is then still false, so the caller does not
    // delete a file that this call did not make.
    const UniqueKernelHandle target(
        ::CreateFileW(W(staged), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target) throw EFileStreamError(FormatMessageText(u"Cannot create file \"%s\"", {staged}));
    created = true;
    // The stub must be complete, so a program file shorter than the stub size is an error; the
    // payload below is simply copied to its end.
    CopyBytes(program.Get(), target.Get(), GetStubSize(::GetModuleHandleW(nullptr)), true);
    const UniqueKernelHandle payload = OpenForReading(file);
    CopyBytes(payload.Get(), target.Get(), std::numeric_limits<uint64_t>::max(), false);
}

}  // namespace

void RunSetupScript(const ExecutorEntry& executor, TStringList& commands, TStringList& guids, TStringList& flags,
                    TStringList& mediaFolders, std::vector<const TStringList*>& parameterLists,
                    const StatementCallback& callback, const Text& msiPath, bool checkOnly) {
    // The exception is held back so that the closing work runs first, and is rethrown at the end.
    std::exception_ptr failure;
    try {
        executor(commands, guids, flags, mediaFolders, parameterLists, callback, msiPath, checkOnly);
    } catch (...) {
        failure = std::current_exception();
    }
    RemoveUncachedWebMedia(msiPath);
    if (!failure) {
        // After a successful run, an exception from saving the state does reach the caller.
        SaveRunState(msiPath);
        return;
    }
    try {
        SaveRunState(msiPath);
    } catch (...) {
        // The executor's exception is the one the caller reports.
    }
    std::rethrow_exception(failure);
}

RunWrapperFunctions SystemRunWrapperCalls() {
    RunWrapperFunctions f;
    f.MoveFileW = [](LPCWSTR existing, LPCWSTR target) { return ::MoveFileW(existing, target); };
    return f;
}

RunWrapperFunctions& RunWrapperCalls() {
    // Filled on first use; an entry replaced through the reference stays in force for later calls.
    static RunWrapperFunctions calls = SystemRunWrapperCalls();
    return calls;
}

bool BuildLightModeSetup(const Text& file) {
    // For "setup.exe" the new program is staged as "setup.exe.to" and the original is kept as
    // "setup.exe.nox". The original is not touched until the staged file is complete and closed.
    const Text staged = file + u".to";
    const Text kept = file + u".nox";
    bool created = false;
    try {
        WriteLightModeProgram(file, staged, created);
    } catch (const std::exception&) {
        if (created) ::DeleteFileW(W(staged));
        return false;
    }
    RunWrapperFunctions& calls = RunWrapperCalls();
    // MoveFileW does not overwrite, so an existing ".nox" file makes this step fail with the
    // original still in place.
    if (!calls.MoveFileW(W(file), W(kept))) {
        ::DeleteFileW(W(staged));
        return false;
    }
    if (!calls.MoveFileW(W(staged), W(file))) {
        // The original already has its kept name here, so it is moved back to leave the caller's
        // file under its own name.
        calls.MoveFileW(W(kept), W(file));
        ::DeleteFileW(W(staged));
        return false;
    }
    return true;
}

}  // namespace qiv
