// Win32 back-end of the undo's system calls (engines/native_undo.h). The
// ODBC installer and the assembly cache are bound at run time, each from
// its full path: odbccp32.dll of the system folder (kept loaded), and
// Fusion.dll of the newest .NET Framework folder, else of the system folder
// (loaded for each removal).
#include <windows.h>

#include <fusion.h>

#include "core/file_utils.h"
#include "core/win/handle.h"
#include "core/win/run_program_win.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "engines/native_undo.h"
#include "system/registry.h"

namespace qiv {

namespace {

// INI entries are read into a buffer of this many characters.
constexpr DWORD kIniBufferChars = 266240;

// FUSION_REFCOUNT_OPAQUE_STRING_GUID.
constexpr GUID kOpaqueStringScheme = {0x2ec93463, 0xb0c3, 0x45e1, {0x83, 0x64, 0x32, 0x7e, 0x96, 0xae, 0xa8, 0x56}};
constexpr wchar_t kInstallReferenceData[] = L"Quillantrove";

constexpr TextView kFrameworkKey = u"SOFTWARE\\Microsoft\\.NETFramework";

Text SystemDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    return length == 0 || length > MAX_PATH ? Text() : IncludeBackslash(FromW(buffer));
}

// The folder of the newest .NET Framework whose policy key is present
// (with a trailing backslash); empty without one.
Text NewestFrameworkFolder() {
    Text root;
    uint32_t error = 0;
    if (!RegReadString(kHkeyLocalMachine, Text(kFrameworkKey), u"InstallRoot", error, root)) return Text();
    const struct {
        TextView policy, folder;
    } versions[] = {{u"v4.0", u"v4.0.30319"}, {u"v2.0", u"v2.0.50727"}, {u"v1.1", u"v1.1.4322"}};
    for (const auto& version : versions)
        if (RegKeyExists(kHkeyLocalMachine, Text(kFrameworkKey) + u"\\Policy\\" + Text(version.policy), Text()))
            return IncludeBackslash(root) + Text(version.folder) + u"\\";
    return Text();
}

UniqueModule LoadFusion() {
    for (const Text& folder : {NewestFrameworkFolder(), SystemDirectory()}) {
        if (folder.empty()) continue;
        UniqueModule module = LoadLibraryQuietly(folder + u"Fusion.dll");
        if (module) return module;
    }
    return UniqueModule();
}

bool UninstallFromCache(const Text& assemblyName, const Text& identifier, bool withoutReference) {
    const UniqueModule fusion = LoadFusion();
    using CreateCache = HRESULT WINAPI(IAssemblyCache**, DWORD);
    CreateCache* create = BindProc<CreateCache>(fusion.Get(), "CreateAssemblyCache");
    if (create == nullptr) return false;
    IAssemblyCache* raw = nullptr;
    if (FAILED(create(&raw, 0)) || raw == nullptr) return false;
    const UniqueCom<IAssemblyCache> cache(raw);
    FUSION_INSTALL_REFERENCE reference = {};
    reference.cbSize = sizeof(reference);
    reference.guidScheme = kOpaqueStringScheme;
    reference.szIdentifier = W(identifier);
    reference.szNonCannonicalData = kInstallReferenceData;
    return SUCCEEDED(cache.Get()->UninstallAssembly(0, W(assemblyName),
                                                    withoutReference ? nullptr : &reference, nullptr));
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
