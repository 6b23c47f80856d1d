// Win32 back-end of the file statements' system table: the files through
// CreateFileW and its kin, the version information of the native engine's
// file facts, the ANSI code page CP_ACP, profile files through
// GetPrivateProfileStringW.
#include <windows.h>

#include <vector>

#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/platform_mode.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "executor/file_statement_system.h"

namespace qiv {

namespace {

// Fills the table through which the file statements reach Win32: existence and attribute checks,
// open files, whole-file reads and writes, ANSI conversion and profile strings. An opened file
// passes as an intptr_t from OpenFile through SeekFile, ReadFile and WriteFile to CloseFile, which
// is due once for each successful open. ReadWhole and WriteWhole open and close handles of their
// own. A failed Win32 call shows as false, 0 or an empty string, without its error code.
constexpr DWORD kIniBufferChars = 26000;

HANDLE AsHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }

bool ReadWhole(const Text& path, std::string& bytes) {
    const UniqueKernelHandle file(
        ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // Any exception from the read becomes false, and bytes then keeps its former content because
    // the assignment never takes place.
    try {
        bytes = ReadOpenFile(file.Get());
    } catch (...) {
        return false;
    }
    return true;
}

// CREATE_ALWAYS empties an existing file before the write, so a write that fails halfway has
// already cost the old content. A short write counts as failure too.
bool WriteWhole(const Text& path, const std::string& bytes) {
    const UniqueKernelHandle file(
        ::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::string ToAnsi(TextView text) {
    // WideCharToMultiByte rejects a length of 0, so empty text must return before the call.
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    // The first call, without a buffer, only measures the bytes needed; the second fills them. As
    // the length is explicit, no terminating null is counted or written.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, W(text), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, W(text), length, bytes.data(), n, nullptr, nullptr);
    return bytes;
}

}  // namespace

FileStatementFunctions PlatformFileStatementCalls() {
    FileStatementFunctions table;
    table.RedirectionOff = [] { DisableFsRedirection(false); };
    table.RedirectionBack = [] { RevertFsRedirection(false); };
    table.FileExists = IsExistingFile;
    table.FolderExists = IsExistingFolder;
    table.IsLink = [](const Text& path) {
        const DWORD attributes = ::GetFileAttributesW(W(path));
        // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
        // pass for a link.
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    };
    table.FileSize = GetFileSize64;
    table.FileVersion = [](const Text& path) { return NativeFileFacts().FileVersion(path); };
    table.OpenFile = [](const Text& path, bool forWriting) -> intptr_t {
        // OPEN_EXISTING creates nothing: writing needs a file that is already there. A writer
        // shares with nobody, a reader only with other readers.
        const HANDLE file = ::CreateFileW(W(path), forWriting ? GENERIC_WRITE : GENERIC_READ,
                                          forWriting ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        return file == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<intptr_t>(file);
    };
    table.SeekFile = [](intptr_t file, int64_t offset) {
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        return ::SetFilePointerEx(AsHandle(file), distance, nullptr, FILE_BEGIN) != FALSE;
    };
    table.ReadFile = [](intptr_t file, void* buffer, uint32_t count, uint32_t& done) {
        DWORD got = 0;
        // At the end of the file ReadFile succeeds with 0 bytes, so the end shows in done and not
        // in the result.
        const bool ok = ::ReadFile(AsHandle(file), buffer, count, &got, nullptr) != FALSE;
        done = got;
        return ok;
    };
    table.WriteFile = [](intptr_t file, const void* data, uint32_t count) {
        DWORD written = 0;
        return ::WriteFile(AsHandle(file), data, count, &written, nullptr) != FALSE;
    };
    table.CloseFile = [](intptr_t file) { ::CloseHandle(AsHandle(file)); };
    table.ReadWholeFile = ReadWhole;
    table.WriteWholeFile = WriteWhole;
    table.AnsiToText = [](std::string_view bytes) { return AnsiToText(bytes); };
    table.TextToAnsi = ToAnsi;
    table.ReadIniString = [](const Text& file, const Text& section, const Text& key) {
        std::vector<wchar_t> buffer(kIniBufferChars, L'\0');
        // A missing file, section or key gives the empty default. The returned count leaves out
        // the terminator, so a longer value is cut to 25999 characters.
        const DWORD n = ::GetPrivateProfileStringW(W(section), W(key), L"", buffer.data(), kIniBufferChars, W(file));
        return FromW(buffer.data(), n);
    };
    table.SetAttributes = [](const Text& path, uint32_t attributes) {
        return ::SetFileAttributesW(W(path), attributes) != FALSE;
    };
    table.RemoveFile = [](const Text& path) { return ::DeleteFileW(W(path)) != FALSE; };
    table.RemoveFolder = [](const Text& path) { return ::RemoveDirectoryW(W(path)) != FALSE; };
    // MoveFileW does not replace an existing target; the rename then fails.
    table.Rename = [](const Text& from, const Text& to) { return ::MoveFileW(W(from), W(to)) != FALSE; };
    return table;
}

}  // namespace qiv
