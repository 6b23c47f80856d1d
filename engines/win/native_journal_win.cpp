// Win32 back-end of the undo journals' system calls (engines/native_journal.h).
#include <windows.h>

#include <algorithm>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/win/engine_cache_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/msi_api_win.h"
#include "core/win/os_error.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "engines/native_journal.h"

namespace qiv {

namespace {

// True only when the path exists and is of the kind asked for; a folder does not pass as a file,
// nor a file as a folder.
bool Exists(const Text& path, bool folder) {
    const DWORD attributes = GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

// Replaces the whole content of the file and returns only once it has been flushed; each failure
// raises. Empty content leaves an empty file.
void WriteFlushed(const Text& path, const std::string& bytes) {
    UniqueKernelHandle file(
        CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw EFileStreamError(FormatMessageText(u"Cannot create file \"%s\"", {path}));
    size_t done = 0;
    while (done < bytes.size()) {
        // Pieces of at most 1 MiB keep the count within a DWORD however large the content is: 2.5
        // MiB goes out as 1, 1 and 0.5 MiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        // A successful write of 0 bytes is treated as an error, since the loop would otherwise
        // never end. A short write is fine: the next round continues behind it.
        if (!::WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr) || written == 0)
            throw EFileStreamError(u"Stream write error");
        done += written;
    }
    // Without the flush the data could still sit in the system's cache when the function returns
    // and be lost in a power failure.
    if (!FlushFileBuffers(file.Get())) throw EFileStreamError(u"Stream write error");
}

void Replace(const Text& from, const Text& to) {
    // Write-through makes the call return only after the move has reached the disk. Copying is not
    // allowed as a fallback, so a move to another volume raises.
    ThrowLastErrorIf(!MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

// Tests whether the file can be had alone: with share mode 0 the open fails while another handle
// is using the file. A missing or read-only file gives false too. The handle is closed on return,
// so the answer holds only for that moment.
bool OpenExclusive(const Text& path) {
    UniqueKernelHandle file(CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.Valid();
}

bool MoveAtRestart(const Text& from, const Text& to) {
    // An empty target stands for deletion: Windows removes the file at the next restart.
    if (to.empty()) return MoveFileExW(W(from), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    return MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

// Collects bare names without their folder. Nothing is filtered, so subfolders are listed too, and
// a mask such as C:\x\* also yields "." and "..". False means that the search found nothing or
// could not start.
bool ListFolder(const Text& mask, std::vector<Text>& names) {
    names.clear();
    WIN32_FIND_DATAW found{};
    UniqueFindHandle find(FindFirstFileW(W(mask), &found));
    if (!find) return false;
    do {
        names.push_back(FromW(found.cFileName));
    } while (FindNextFileW(find.Get(), &found));
    return true;
}

// The result tells whether the product's key could be opened, not whether it names a folder: a
// missing default value or one of another type gives true with an empty folder.
bool ReadIdentCache(bool machine, const Text& productCode, Text& folder) {
    folder.clear();
    const Text path = EngineCacheKeyPath(productCode);
    if (path.empty()) return false;
    UniqueRegKey key;
    if (RegOpenKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, W(path), 0, KEY_READ,
                      key.Put()) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    // The null value name addresses the key's default value; this first query only gets its type
    // and size.
    if (RegQueryValueExW(key.Get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return true;
    // The size is in bytes and a registry string may lack its terminating null, so one zeroed
    // character is added: 20 bytes give room for 11 characters. A REG_EXPAND_SZ value is returned
    // with its variables unexpanded.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
        ERROR_SUCCESS)
        folder = FromW(buffer.data());
    return true;
}

}  // namespace

NativeJournalFunctions PlatformNativeJournalCalls() {
    NativeJournalFunctions table;
    table.FileExists = [](const Text& path) { return Exists(path, false); };
    table.FolderExists = [](const Text& folder) { return Exists(folder, true); };
    table.ReadFile = [](const Text& path) { return ReadWholeFile(path); };
    table.WriteFileFlushed = WriteFlushed;
    table.ReplaceFile = Replace;
    table.ForceFolders = [](const Text& folder) { return ForceDirectoriesLong(folder); };
    table.DeleteFile = [](const Text& path) { return DeleteFileW(W(path)) != FALSE; };
    table.SetNormalAttributes = [](const Text& path) {
        return SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL) != FALSE;
    };
    table.OpenExclusive = OpenExclusive;
    table.MoveFile = [](const Text& from, const Text& to) { return MoveFileW(W(from), W(to)) != FALSE; };
    table.MoveAtRestart = MoveAtRestart;
    table.ListFolder = ListFolder;
    table.EngineCacheFolder = [](bool perMachine) { return qiv::EngineCacheFolder(perMachine); };
    table.EngineCacheUsable = [](const Text& packagePath) { return qiv::EngineCacheUsable(packagePath); };
    table.RegisteredEngineCache = [](const Text& product) { return qiv::RegisteredEngineCache(product); };
    table.ReadIdentCache = ReadIdentCache;
    table.MsiQueryProductState = [](const Text& product) -> int32_t { return InstallerProductState(product); };
    table.CodePageToText = [](const std::string& bytes) { return AnsiToText(bytes); };
    table.NewGuid = [] { return NewGuidString(); };
    // Without an owner until the executor connects the wizard window.
    table.BrowseForFolder = [](const Text& title, Text& folder) {
        return qiv::BrowseForFolder(title, Text(), folder, nullptr);
    };
    table.DeferredExtractionPending = [] { return false; };
    return table;
}

}  // namespace qiv
