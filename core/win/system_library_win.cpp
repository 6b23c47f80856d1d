/*
 * Loads DLLs by full path and fills tables of function pointers looked up by name.
 * LoadSystemLibrary builds a path in the system folder and hands it to LoadLibraryQuietly, which
 * does the loading. VersionApi goes through both, while Kernel32Api looks its functions up in a
 * module that is already mapped. Each table is a function-local static: the first call fills it
 * and later calls return the same object.
 */
#include "core/win/system_library.h"

#include <cfenv>
#include <string>

#include "core/win/wide.h"

namespace qiv {

UniqueModule LoadSystemLibrary(const wchar_t* fileName) {
    wchar_t dir[MAX_PATH + 1];
    const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a result of MAX_PATH or
    // more means `dir` holds no path.
    if (n == 0 || n >= MAX_PATH) return UniqueModule();
    std::wstring path(dir, n);
    if (path.back() != L'\\') path += L'\\';
    path += fileName;
    // The altered search path is defined only for an absolute path, which the steps above have
    // built.
    return LoadLibraryQuietly(FromW(path.c_str()), LOAD_WITH_ALTERED_SEARCH_PATH);
}

UniqueModule LoadLibraryQuietly(const Text& path, DWORD flags) {
    std::fenv_t floatingPoint;
    std::fegetenv(&floatingPoint);
    const UINT previousMode = ::SetErrorMode(SEM_NOOPENFILEERRORBOX);
    UniqueModule module(::LoadLibraryExW(W(path), nullptr, flags));
    ::SetErrorMode(previousMode);
    // Runs whether or not the load succeeded, so the caller's rounding mode and exception masks
    // come back either way.
    std::fesetenv(&floatingPoint);
    return module;
}

Kernel32Functions& Kernel32Api() {
    static Kernel32Functions table = [] {
        Kernel32Functions t;
        // kernel32 is mapped into every process; it is never freed.
        HMODULE k = ::GetModuleHandleW(L"kernel32.dll");
        using Wow64Dir = UINT WINAPI(LPWSTR, UINT);
        using IsWow64 = BOOL WINAPI(HANDLE, PBOOL);
        t.GetSystemWow64DirectoryW = BindProc<Wow64Dir>(k, "GetSystemWow64DirectoryW");
        t.IsWow64Process = BindProc<IsWow64>(k, "IsWow64Process");
        using DisableRedirection = BOOL WINAPI(PVOID*);
        using RevertRedirection = BOOL WINAPI(PVOID);
        t.Wow64DisableWow64FsRedirection =
            BindProc<DisableRedirection>(k, "Wow64DisableWow64FsRedirection");
        t.Wow64RevertWow64FsRedirection =
            BindProc<RevertRedirection>(k, "Wow64RevertWow64FsRedirection");
        using FlagsCall = BOOL WINAPI(DWORD);
        using PathCall = BOOL WINAPI(LPCWSTR);
        t.SetDefaultDllDirectories = BindProc<FlagsCall>(k, "SetDefaultDllDirectories");
        t.SetDllDirectoryW = BindProc<PathCall>(k, "SetDllDirectoryW");
        t.SetSearchPathMode = BindProc<FlagsCall>(k, "SetSearchPathMode");
        t.SetProcessDEPPolicy = BindProc<FlagsCall>(k, "SetProcessDEPPolicy");
        return t;
    }();
    return table;
}

const VersionFunctions& VersionApi() {
    static const VersionFunctions table = [] {
        VersionFunctions t;
        // If the load fails, `m` is null and BindProc leaves the three pointers null. On success
        // the table keeps the module, so the pointers stay valid as long as the table does.
        t.Module = LoadSystemLibrary(L"version.dll");
        const HMODULE m = t.Module.Get();
        t.GetFileVersionInfoSizeW = BindProc<DWORD WINAPI(LPCWSTR, LPDWORD)>(m, "GetFileVersionInfoSizeW");
        t.GetFileVersionInfoW = BindProc<BOOL WINAPI(LPCWSTR, DWORD, DWORD, LPVOID)>(m, "GetFileVersionInfoW");
        t.VerQueryValueW = BindProc<BOOL WINAPI(LPCVOID, LPCWSTR, LPVOID*, PUINT)>(m, "VerQueryValueW");
        return t;
    }();
    return table;
}

}  // namespace qiv
