// System libraries that the engine binds by name at run time. Each library
// has one table of the entry points the engine uses; the table is bound
// once, from the system folder only, and a test may replace its entries.
// A missing library or entry point leaves the entry empty, and callers
// answer failure for it.
#pragma once

#include <windows.h>

#include "core/text.h"
#include "core/win/handle.h"

namespace qiv {

// Loads the library at the full `path` with the system's box for a missing
// file switched off for the call (the previous error mode comes back
// afterwards) and the floating-point environment restored after the call,
// since some libraries change it while they load. Empty on failure.
UniqueModule LoadLibraryQuietly(const Text& path, DWORD flags = 0);

// Loads a DLL from the system folder by its full path (LoadLibraryQuietly,
// its own dependencies searched from there too); empty on failure.
UniqueModule LoadSystemLibrary(const wchar_t* fileName);

template <class Fn>
Fn* BindProc(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// kernel32 entry points that older Windows versions lack.
struct Kernel32Functions {
    UINT(WINAPI* GetSystemWow64DirectoryW)(LPWSTR buffer, UINT size) = nullptr;
    BOOL(WINAPI* IsWow64Process)(HANDLE process, PBOOL wow64) = nullptr;
    // WOW64 file-system redirection of the calling thread.
    BOOL(WINAPI* Wow64DisableWow64FsRedirection)(PVOID* oldValue) = nullptr;
    BOOL(WINAPI* Wow64RevertWow64FsRedirection)(PVOID oldValue) = nullptr;
    // DLL search-path and process hardening.
    BOOL(WINAPI* SetDefaultDllDirectories)(DWORD directoryFlags) = nullptr;
    BOOL(WINAPI* SetDllDirectoryW)(LPCWSTR pathName) = nullptr;
    BOOL(WINAPI* SetSearchPathMode)(DWORD flags) = nullptr;
    BOOL(WINAPI* SetProcessDEPPolicy)(DWORD flags) = nullptr;
};

Kernel32Functions& Kernel32Api();

// version.dll, loaded from the system folder for the life of the process.
struct VersionFunctions {
    UniqueModule Module;
    DWORD(WINAPI* GetFileVersionInfoSizeW)(LPCWSTR file, LPDWORD handle) = nullptr;
    BOOL(WINAPI* GetFileVersionInfoW)(LPCWSTR file, DWORD handle, DWORD size, LPVOID data) = nullptr;
    BOOL(WINAPI* VerQueryValueW)(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) = nullptr;
};

const VersionFunctions& VersionApi();

}  // namespace qiv
