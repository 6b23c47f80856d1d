/*
 * Finds the folder that holds a product's copy of the setup, and loads or saves the state file in
 * it. The root comes from the script's override, then from a registry value whose last component
 * matches the cache name, then from the shell folders. Product codes pass a path-component check
 * before they become part of a registry key. Shell-folder lookups and the write and rename of a
 * save go through one shared table of calls. A save builds its content in memory, stages it in a
 * second file and renames that over the old one.
 */
#include "core/win/engine_cache_win.h"

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setup_state.h"
#include "core/text_file.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/platform_facts.h"
#include "core/win/process_token_win.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

Text ShellFolder(int csidl) {
    wchar_t buffer[MAX_PATH + 1] = {};
    // A failure becomes the empty text, which EngineCacheFolder takes as the sign to try its next
    // folder.
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return Text();
    buffer[MAX_PATH] = L'\0';
    return RemoveBackslash(FromW(buffer));
}

// The default value of `subKey` below `root`, read-only. False when the key
// does not open; a key without a text default value gives the empty text.
bool ReadDefaultValue(HKEY root, const Text& subKey, Text& value) {
    value.clear();
    UniqueRegKey key;
    if (::RegOpenKeyExW(root, W(subKey), 0, KEY_READ, key.Put()) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and learns only the type and the byte size. The key has
    // opened by now, so the exits below return true with whatever value holds; for the machine's
    // key, RegisteredCacheValue then lets even an empty value replace the user's.
    if (::RegQueryValueExW(key.Get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return true;
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return true;
    // The registry counts bytes: a size of 10 gives 10 / 2 + 1 = 6 units, of which the second
    // query is offered 5, so the last one stays zero.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    if (::RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got) !=
        ERROR_SUCCESS)
        return true;
    // Registry strings may be stored with or without a terminating zero, so the length comes from
    // the bytes read. A zero left at the end would make the later comparison with the cache name
    // fail.
    value = FromW(buffer.data(), std::min<size_t>(got / sizeof(wchar_t), buffer.size() - 1));
    while (!value.empty() && value.back() == u'\0') value.pop_back();
    return true;
}

// The registered cache folder of `product`: the user's value when its key
// opens and names an existing folder; otherwise the machine's value when
// that key opens; otherwise whatever the user's key gave. A per-machine
// run reads the machine's value alone. No product code, or one that is not
// a single path component, gives the empty text, and so does any failure.
Text RegisteredCacheValue(const Text& product) {
    try {
        const Text subKey = EngineCacheKeyPath(product);
        if (subKey.empty()) return Text();
        Text value;
        const bool userKeyOpened = !PerMachineRun() && ReadDefaultValue(HKEY_CURRENT_USER, subKey, value);
        if (!userKeyOpened || !IsExistingFolder(value)) {
            Text machineValue;
            // Read into a separate text because ReadDefaultValue clears its output before it opens
            // the key; reading straight into value would lose the user's folder when the machine's
            // key does not open.
            if (ReadDefaultValue(HKEY_LOCAL_MACHINE, subKey, machineValue)) value = std::move(machineValue);
        }
        return value;
    } catch (...) {
        return Text();
    }
}

// Writes `bytes` to path + ".dat" and renames that over `path`.
void ReplaceFileContent(const Text& path, const std::string& bytes) {
    // The suffix is added to the full name, so setup.dat is staged as setup.dat.dat in the same
    // folder and the rename stays on one volume.
    const Text staged = path + u".dat";
    EngineCacheFunctions& calls = EngineCacheCalls();
    {
        UniqueKernelHandle file(
            ::CreateFileW(W(staged), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) throw EFileStreamError(FormatMessageText(u"Cannot create file \"%s\"", {staged}));
        bool written = true;
        size_t done = 0;
        while (written && done < bytes.size()) {
            // Each call is given at most 1 << 20 bytes (1 MiB), so 2.5 MiB takes three full
            // writes. A call that succeeds but writes nothing counts as a failure, since the loop
            // would otherwise not end.
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, DWORD{1} << 20));
            DWORD count = 0;
            written = calls.WriteFile(file.Get(), bytes.data() + done, chunk, &count) && count > 0;
            done += count;
        }
        // Flushed before the rename, so that the old file is not replaced by data still waiting in
        // the system's cache. The handle shares nothing, so it must be closed before the file can
        // be deleted or renamed.
        written = written && ::FlushFileBuffers(file.Get());
        file.Reset();
        if (!written) {
            ::DeleteFileW(W(staged));
            throw EFileStreamError(u"Stream write error");
        }
    }
    if (!calls.MoveFileExW(W(staged), W(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Taken before DeleteFileW, which may overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        ::DeleteFileW(W(staged));
        RaiseOSError(error);
    }
}

}  // namespace

EngineCacheFunctions SystemEngineCacheCalls() {
    EngineCacheFunctions f;
    f.SpecialFolder = ShellFolder;
    f.WriteFile = [](HANDLE file, const void* data, DWORD size, DWORD* written) {
        return ::WriteFile(file, data, size, written, nullptr);
    };
    f.MoveFileExW = [](LPCWSTR existing, LPCWSTR target, DWORD flags) {
        return ::MoveFileExW(existing, target, flags);
    };
    return f;
}

EngineCacheFunctions& EngineCacheCalls() {
    // Built on first use and handed out by reference, so a function assigned into it serves later
    // lookups and saves too.
    static EngineCacheFunctions calls = SystemEngineCacheCalls();
    return calls;
}

bool PerMachineRun() { return TextToBoolean(GetVariable(u"ALLUSERS")); }

std::vector<HKEY> PathLookupHives() {
    if (PerMachineRun()) return {HKEY_LOCAL_MACHINE};
    return {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
}

Text EngineCacheKeyPath(const Text& product) {
    // The component check keeps a code containing a backslash from naming a deeper key. Testing
    // for empty first lets a setup without a product code skip the check and its log line.
    if (product.empty() || !AcceptPathComponent(u"Product code", product)) return Text();
    return Text(kEngineCacheKey) + product;
}

Text UninstallKeyPath(const Text& title) {
    if (title.empty() || !AcceptPathComponent(u"Uninstall key title", title)) return Text();
    return u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + title;
}

Text SetupCacheNameInUse() {
    return Script().MediaKind == 3 ? Run().PatchCacheName : Script().SetupCacheName;
}

Text EngineCacheFolder(bool common) {
    const Text override = GetVariable(kStateOverrideCache);
    if (!override.empty()) return override;

    const Text registered = RemoveBackslash(RegisteredCacheValue(Script().ProductGuid));
    if (!registered.empty() && ExtractFileName(registered) == Script().SetupCacheName) {
        const Text parent = IncludeBackslash(ExtractFilePath(registered));
        if (!parent.empty()) return parent;
    }

    EngineCacheFunctions& calls = EngineCacheCalls();
    Text folder = calls.SpecialFolder(common ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA);
    // Only the per-user lookup has this second choice; a common lookup without an answer goes
    // straight to the desktop's parent, where C:\Home\Desktop gives C:\Home\Application Data\.
    if (!common && folder.empty()) folder = calls.SpecialFolder(CSIDL_APPDATA);
    if (!folder.empty()) return IncludeBackslash(folder);
    return ExtractFilePath(RemoveBackslash(calls.SpecialFolder(CSIDL_DESKTOP))) + u"Application Data\\";
}

bool EngineCacheUsable(const Text& packagePath) {
    // For cache name Prod and package C:\Temp\Setup.msi this is the per-user root followed by
    // Prod\Setup.dat.
    const Text userStateFile =
        EngineCacheFolder(false) + SetupCacheNameInUse() + u"\\" + FileTitle(packagePath) + u".dat";
    if (!IsExistingFile(userStateFile)) return true;
    return !IsEngineCacheFolder(ExtractFilePath(packagePath)).empty();
}

Text IsEngineCacheFolder(const Text& folder) {
    const Text base = IncludeBackslash(folder);
    // The listing below is made only for a folder that has the library file. There, setup.dat
    // counts only with setup.exe, setup.res and setup.par beside it; other state files are passed
    // over.
    if (base.empty() || !IsExistingFolder(base) || !IsExistingFile(base + u"qiv.lib")) return Text();
    const TStringList stateFiles = ListFiles(base + u"*.dat", false);
    for (const Text& file : stateFiles.Lines()) {
        const Text stem = base + FileTitle(file);
        if (IsExistingFile(stem + u".exe") && IsExistingFile(stem + u".res") && IsExistingFile(stem + u".par"))
            return file;
    }
    return Text();
}

Text RegisteredEngineCache(const Text& product) {
    const Text value = RegisteredCacheValue(product);
    return value.empty() ? Text() : value + product;
}

bool RunsAsAdministrator() {
    if (!IsAdministratorsMember()) return false;
    const PlatformFacts& facts = Facts();
    // Before version 6.0 membership alone decides; from 6.0 on a member may run without elevation,
    // so the process itself must be elevated as well.
    return !facts.version().AtLeast(6, 0) || facts.isElevated();
}

Text DefaultInstallRoot() {
    EngineCacheFunctions& calls = EngineCacheCalls();
    if (RunsAsAdministrator()) return IncludeBackslash(calls.SpecialFolder(CSIDL_PROGRAM_FILES));
    // Without its trailing backslash, C:\Home\Documents has the parent C:\Home\; with it, the
    // folder itself would come back.
    return IncludeBackslash(ExtractFilePath(RemoveBackslash(calls.SpecialFolder(CSIDL_PERSONAL))));
}

bool ForceDirectoriesRecorded(const Text& folder, TStringList& created) {
    FolderCalls calls;
    // FileSystemCalls() is asked each time a folder is made, so the function in force at that
    // moment is used.
    calls.createFolder = [](const Text& dir) { return FileSystemCalls().CreateDirectoryW(W(dir), nullptr) != FALSE; };
    calls.folderExists = [](const Text& dir) { return IsExistingFolder(dir); };
    return ForceDirectoriesRecordedWith(folder, created, calls);
}

void LoadSetupState(const Text& path, bool selectionsOnly, bool skipSizes) {
    Text file = path;
    if (!IsExistingFile(file)) {
        // Selections are taken from path alone, so this return must stay ahead of the search for a
        // cache in the same folder.
        if (selectionsOnly) return;
        file = IsEngineCacheFolder(ExtractFilePath(path));
        if (file.empty()) return;
    }
    TextReader in = TextReader::FromFile(file);
    ReadSetupState(in, selectionsOnly, skipSizes);
}

void SaveSetupState(const Text& path, bool omitMediaFolder, bool freshFile) {
    // The new content is gathered here first and only ReplaceFileContent writes to disk, so an
    // exception while reading or formatting leaves the file at path as it was.
    TextWriter out(false);
    if (freshFile) {
        WriteSetupState(out, omitMediaFolder ? Text() : ShortPathText(Run().MediaFolder));
    } else {
        if (!IsExistingFile(path)) return;
        TextReader old = TextReader::FromFile(path);
        WriteUpdatedSetupState(old, out);
    }
    ReplaceFileContent(path, out.Bytes());
}

}  // namespace qiv
