// The XML files' calls on Windows. A file is replaced by a new one written
// under a temporary name in its own folder and put in its place in one
// step: ReplaceFileW over an existing file (which keeps the old file's
// attributes and security), MoveFileExW where there was none.
#include <windows.h>

#include "core/file_utils.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "system/xml_files.h"

namespace qiv {

namespace {

bool WriteAll(const Text& file, const std::string& bytes) {
    const UniqueKernelHandle handle(
        ::CreateFileW(W(file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return false;
    DWORD written = 0;
    return ::WriteFile(handle.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size() && ::FlushFileBuffers(handle.Get());
}

bool ReplaceWith(const Text& path, const std::string& bytes) {
    Text folder = ExtractFilePath(path);
    if (folder.empty()) folder = u".";
    wchar_t temporary[MAX_PATH + 1] = {};
    if (::GetTempFileNameW(W(folder), L"qiv", 0, temporary) == 0) return false;
    const Text written = FromW(temporary);
    bool placed = WriteAll(written, bytes);
    if (placed) {
        placed = IsExistingFile(path)
                     ? ::ReplaceFileW(W(path), W(written), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                     : ::MoveFileExW(W(written), W(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!placed) ::DeleteFileW(W(written));
    return placed;
}

XmlFileFunctions MakeSystemTable() {
    XmlFileFunctions table;
    table.FileExists = IsExistingFile;
    table.CopyReplacing = [](const Text& from, const Text& to) { return ::CopyFileW(W(from), W(to), FALSE) != FALSE; };
    table.WriteReplacing = ReplaceWith;
    return table;
}

}  // namespace

XmlFileFunctions& XmlFileSystem() {
    static XmlFileFunctions table = MakeSystemTable();
    return table;
}

}  // namespace qiv
