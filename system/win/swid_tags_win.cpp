// The tags' file-system calls on Windows: the common application data
// folder from the shell, folders through the long-path folder chain, and
// the tag written through one handle that replaces any file of the name.
#include <windows.h>
#include <shlobj.h>

#include "core/path_text.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "system/swid_tags.h"

namespace qiv {

namespace {

Text CommonAppData() {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return Text();
    buffer[MAX_PATH] = L'\0';
    return AddBackslash(FromW(buffer));
}

bool WriteNewFile(const Text& file, const std::string& bytes) {
    const UniqueKernelHandle handle(
        ::CreateFileW(W(file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return false;
    DWORD written = 0;
    return ::WriteFile(handle.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

SwidTagFunctions MakeSystemTable() {
    SwidTagFunctions table;
    table.CommonAppDataFolder = CommonAppData;
    table.ForceFolder = [](const Text& folder) {
        if (!folder.empty()) ForceDirectoriesLong(folder);
    };
    table.FolderExists = [](const Text& folder) { return IsExistingFolder(folder); };
    table.WriteFile = WriteNewFile;
    table.DeleteFile = [](const Text& file) { ::DeleteFileW(W(file)); };
    table.RemoveEmptyFolder = [](const Text& folder) { ::RemoveDirectoryW(W(folder)); };
    return table;
}

}  // namespace

SwidTagFunctions& SwidTagSystem() {
    static SwidTagFunctions table = MakeSystemTable();
    return table;
}

}  // namespace qiv
