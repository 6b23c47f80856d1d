#include "archive/win/loaded_module_win.h"

#include "core/win/handle.h"

namespace qiv {

std::optional<FileIdentity> IdentityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

bool IsModuleOfFile(HMODULE module, const FileIdentity& checked) {
    wchar_t name[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(module, name, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) return false;
    // No access is needed for the identity, and every sharing mode lets
    // the file open beside the loader's and the checker's handles.
    UniqueKernelHandle file(::CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && IdentityOf(file.Get()) == checked;
}

}  // namespace qiv
