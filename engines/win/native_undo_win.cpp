// Win32 back-end of the undo's system calls (engines/native_undo.h). The
// ODBC installer and the assembly cache are bound at run time, each from
// its full path: odbccp32.dll of the system folder (kept loaded), and
// Fusion.dll of the newest .NET Framework folder, else of the system folder
// (through the .NET calls' table, loaded for each removal).
#include <windows.h>

#include "core/file_utils.h"
#include "core/win/handle.h"
#include "core/win/run_program_win.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "engines/dotnet_assemblies.h"
#include "engines/native_undo.h"

namespace qiv {

namespace {

// INI entries are read into a buffer of this many characters.
constexpr DWORD kIniBufferChars = 266240;

Text SystemDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    return length == 0 || length > MAX_PATH ? Text() : IncludeBackslash(FromW(buffer));
}

// The assembly cache of the newest framework (TAssemblyCacheInfo), else
// that of the system folder's Fusion.dll.
bool UninstallFromCache(const Text& assemblyName, const Text& identifier, bool withoutReference) {
    TAssemblyCacheInfo cache;
    if (!cache.HasCache()) {
        const Text system = SystemDirectory();
        if (!system.empty()) cache.Cache = DotNetSystem().OpenAssemblyCache(system + u"Fusion.dll");
    }
    return cache.UninstallAssembly(assemblyName, identifier, withoutReference);
}

bool ConfigDataSource(uint16_t request, const Text& driver, const std::u16string& attributes) {
    using ConfigDsn = BOOL WINAPI(HWND, WORD, LPCWSTR, LPCWSTR);
    // Kept loaded for the life of the process.
    static const UniqueModule odbc = LoadLibraryQuietly(SystemDirectory() + u"odbccp32.dll");
    ConfigDsn* config = BindProc<ConfigDsn>(odbc.Get(), "SQLConfigDataSourceW");
    if (config == nullptr) return false;
    // The attribute pairs end with two NULs: the whole buffer is passed.
    return config(nullptr, request, W(driver), W(attributes.data())) != FALSE;
}

ServiceHandle OwnService(SC_HANDLE handle, uint32_t& code) {
    if (handle == nullptr) {
        code = ::GetLastError();
        return ServiceHandle();
    }
    return ServiceHandle(handle, [](void* open) { ::CloseServiceHandle(static_cast<SC_HANDLE>(open)); });
}

}  // namespace

NativeUndoFunctions PlatformNativeUndoCalls() {
    NativeUndoFunctions table;
    table.LastFileError = [] { return static_cast<uint32_t>(::GetLastError()); };
    table.RemoveFolder = [](const Text& folder, uint32_t& code) {
        if (::RemoveDirectoryW(W(folder))) return true;
        code = ::GetLastError();
        return false;
    };
    table.SystemFolder = [](bool wide) {
        if (!wide) {
            // Under WOW64 the 32-bit system folder has a name of its own.
            UINT(WINAPI* const wow64Folder)(LPWSTR, UINT) = Kernel32Api().GetSystemWow64DirectoryW;
            wchar_t buffer[MAX_PATH + 1] = {};
            if (wow64Folder != nullptr) {
                const UINT length = wow64Folder(buffer, MAX_PATH);
                if (length != 0 && length <= MAX_PATH) return IncludeBackslash(FromW(buffer));
            }
        }
        return SystemDirectory();
    };
    table.RunAndWait = [](const Text& program, const Text& parameters, const Text& folder) {
        return static_cast<int32_t>(RunAndWait(program, parameters, folder, false, true));
    };
    table.UninstallAssembly = UninstallFromCache;
    table.OpenServiceManager = [](uint32_t& code) {
        return OwnService(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), code);
    };
    table.OpenService = [](const ServiceHandle& manager, const Text& name, uint32_t& code) {
        return OwnService(::OpenServiceW(static_cast<SC_HANDLE>(manager.get()), W(name), SERVICE_ALL_ACCESS),
                          code);
    };
    table.DeleteService = [](const ServiceHandle& service, uint32_t& code) {
        if (::DeleteService(static_cast<SC_HANDLE>(service.get()))) return true;
        code = ::GetLastError();
        return false;
    };
    table.SqlConfigDataSource = ConfigDataSource;
    table.ReadIniString = [](const Text& file, const Text& section, const Text& key) {
        std::wstring buffer(kIniBufferChars, L'\0');
        const DWORD length =
            ::GetPrivateProfileStringW(W(section), W(key), nullptr, buffer.data(), kIniBufferChars, W(file));
        return FromW(buffer.data(), length);
    };
    table.WriteIniString = [](const Text& file, const Text& section, const Text& key,
                              const std::optional<Text>& value, uint32_t& code) {
        if (::WritePrivateProfileStringW(W(section), W(key), value ? W(*value) : nullptr, W(file)))
            return true;
        code = ::GetLastError();
        return false;
    };
    return table;
}

}  // namespace qiv
