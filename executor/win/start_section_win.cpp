/*
 * Supplies the Windows entries that the start section calls through the executor's platform table,
 * each one a small query or action on files, the registry, the theme or the installer.
 * AddStartSectionEntries is the way in: it stores the helpers of the unnamed namespace and thin
 * forwarding lambdas in the table it is given. The queries report failure as an empty text or
 * false, so a missing key or API reads as "not there". State that outlasts a call is the held
 * marker handle and the bound theme functions. The marker is to be taken before it is released,
 * and RegisteredOwner changes the run's platform name for a moment.
 */
#include "executor/win/start_section_win.h"

#include <windows.h>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/win/engine_cache_win.h"
#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "core/win/engine_image.h"
#include "engines/native_journal.h"
#include "ui/win/set_language.h"

namespace qiv {

namespace {

// The marker file of this run, open without delete or write sharing: no
// other run can take it or delete it while this process lives, and the
// system closes it when the process ends in any way.
UniqueKernelHandle& HeldMarker() {
    static UniqueKernelHandle handle;
    return handle;
}

// False means just one thing: another open handle, even one of this process, conflicts with the
// requested access. Any other failure, such as a missing folder, answers true with no marker held.
// A file left over from an earlier run is no obstacle, because OPEN_ALWAYS opens it as it is.
bool TakeMarker(const Text& path) {
    HANDLE raw = CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
    HeldMarker().Reset(raw);
    return true;
}

void ReleaseMarker() {
    // The handle has to be closed first: it was opened without delete sharing, so DeleteFileW
    // would fail while it is still open.
    HeldMarker().Reset();
    DeleteFileW(W(Run().TempBaseDir + Script().SetupCacheName + u".qiv"));
}

// A text value of an open key; empty when it is missing or no text.
Text ReadText(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    // The size is in bytes and registry text may be stored without a terminator, so one extra zero
    // character is kept: 10 bytes give 5 + 1 = 6 characters. The second query may fill only the
    // first 10 bytes; if the value has grown since, it fails and the text is empty.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return {};
    return FromW(data.c_str());
}

bool OpenKey(HKEY root, const Text& path, REGSAM access, UniqueRegKey& key) {
    return RegOpenKeyExW(root, W(path), 0, access, key.Put()) == ERROR_SUCCESS;
}

// True only for a 32-bit process on 64-bit Windows; a system without the function answers false.
bool UnderWow64() {
    BOOL wow64 = FALSE;
    if (Kernel32Api().IsWow64Process == nullptr) return false;
    return Kernel32Api().IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// The owner and organization the system was registered to, read from the
// 64-bit view on a 64-bit system (the platform name says x64 meanwhile).
void RegisteredOwner(Text& owner, Text& organization) {
    owner.clear();
    organization.clear();
    const bool wow64 = UnderWow64();
    const Text saved = Run().PlatformName;
    if (wow64) Run().PlatformName = u"x64";
    UniqueRegKey key;
    // Without the 64-bit flag, a 32-bit process would be redirected to the 32-bit branch of
    // SOFTWARE.
    if (OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                KEY_READ | (wow64 ? KEY_WOW64_64KEY : 0), key)) {
        owner = ReadText(key.Get(), L"RegisteredOwner");
        organization = ReadText(key.Get(), L"RegisteredOrganization");
    }
    Run().PlatformName = saved;
}

// A null pointer marks a function that could not be bound, so callers test each one before the
// call.
struct ThemeFunctions {
    HRESULT(WINAPI* DwmIsCompositionEnabled)(BOOL* enabled) = nullptr;
    BOOL(WINAPI* IsAppThemed)() = nullptr;
    BOOL(WINAPI* IsThemeActive)() = nullptr;
};

// The libraries bound here stay loaded for the life of the process: freeing
// them (and what they brought in) when the process ends only costs time.
ThemeFunctions& ThemeApi() {
    static const HMODULE dwm = LoadSystemLibrary(L"dwmapi.dll").Release();
    static const HMODULE uxtheme = LoadSystemLibrary(L"uxtheme.dll").Release();
    // Must stay below the two module handles, since its initializer reads them.
    static ThemeFunctions table = [] {
        ThemeFunctions t;
        t.DwmIsCompositionEnabled = BindProc<HRESULT WINAPI(BOOL*)>(dwm, "DwmIsCompositionEnabled");
        t.IsAppThemed = BindProc<BOOL WINAPI()>(uxtheme, "IsAppThemed");
        t.IsThemeActive = BindProc<BOOL WINAPI()>(uxtheme, "IsThemeActive");
        return t;
    }();
    return table;
}

// Composition alone is enough. Otherwise active visual styles count from version 6.0 on: with
// styles on and no composition, 6.1 gives true and 5.1 gives false.
bool GlassEnabled() {
    ThemeFunctions& api = ThemeApi();
    BOOL composition = FALSE;
    if (api.DwmIsCompositionEnabled && SUCCEEDED(api.DwmIsCompositionEnabled(&composition)) && composition)
        return true;
    const bool styles = api.IsAppThemed && api.IsThemeActive && api.IsAppThemed() && api.IsThemeActive();
    return styles && Facts().version().AtLeast(6, 0);
}

// Dark only when the value exists, is a DWORD and is 0; a missing key or another type reads as
// light.
bool DarkTheme() {
    UniqueRegKey key;
    if (!OpenKey(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", KEY_READ,
                 key))
        return false;
    DWORD value = 1;
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegQueryValueExW(key.Get(), L"AppsUseLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return false;
    return value == 0;
}

bool Windows11() {
    const WindowsVersion v = Facts().version();
    return v.major >= 10 && v.build >= 22000;
}

// Gives bare file names without the folder, leaves out subfolders and doesn't search them. The
// first match is already in data when the loop starts, hence the test at the end.
TStringList ListFiles(const Text& folder, const Text& pattern) {
    TStringList names;
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileW(W(IncludeBackslash(folder) + pattern), &data));
    if (!find) return names;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.Add(FromW(data.cFileName));
    } while (FindNextFileW(find.Get(), &data));
    return names;
}

bool FolderExists(const Text& path) {
    const DWORD attributes = GetFileAttributesW(W(path));
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so a missing path
    // would pass as a folder without the first test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The values "Reboot and Resume" and "Reboot and Login" leave.
void DeleteResumeValues(const Text& name) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const wchar_t* path : {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\",
                                    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\"}) {
            UniqueRegKey key;
            // A key that can't be opened for writing, as the machine hive without elevation, is
            // skipped and the others are still tried.
            if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.Put(), nullptr) !=
                ERROR_SUCCESS)
                continue;
            RegDeleteValueW(key.Get(), W(name));
        }
    }
}

// The order of the hives decides: the first one with a non-empty value wins, and an empty value
// lets the search go on.
Text InstalledUninstallString(const Text& title) {
    const Text path = UninstallKeyPath(title);
    if (path.empty()) return {};
    for (HKEY root : PathLookupHives()) {
        UniqueRegKey key;
        if (!OpenKey(root, path, KEY_READ, key)) continue;
        const Text value = ReadText(key.Get(), L"UninstallString");
        if (!value.empty()) return value;
    }
    return {};
}

// True says that the key exists, while folder may still be empty. A per-machine run never consults
// the user's registration. The null name reads the key's default value.
bool RegisteredCacheFolder(bool machine, const Text& product, Text& folder) {
    folder.clear();
    if (!machine && PerMachineRun()) return false;
    const Text path = EngineCacheKeyPath(product);
    UniqueRegKey key;
    if (path.empty() || !OpenKey(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, path, KEY_READ, key)) return false;
    folder = ReadText(key.Get(), nullptr);
    return true;
}

bool IsSamePackageCode(const Text& product, const Text& packageCode) {
    wchar_t buffer[64];
    // Goes in as the buffer's capacity in characters and is then used as the length of the code. A
    // failed query counts as a different package.
    DWORD size = 64;
    if (InstallerProductInfo(product, L"PackageCode", buffer, &size) != ERROR_SUCCESS) return false;
    return TextEqual(FromW(buffer, size), packageCode, true);
}

}  // namespace

// Assigns only the entries named below; whatever else the table holds stays as the caller left it.
void AddStartSectionEntries(ExecutorPlatformFunctions& table) {
    table.TakeSingleInstanceMarker = TakeMarker;
    table.DeleteSingleInstanceMarker = ReleaseMarker;
    table.ProgramPath = ProgramFilePath;
    table.RegisteredOwner = RegisteredOwner;
    table.GlassEnabled = GlassEnabled;
    table.DarkTheme = DarkTheme;
    table.ShowLanguageChoice = ui::ShowLanguageChoice;
    table.Windows11 = Windows11;
    table.ListFiles = ListFiles;
    table.FolderExists = FolderExists;
    table.DeleteResumeValues = DeleteResumeValues;
    table.InstalledUninstallString = InstalledUninstallString;
    table.EngineCacheFolder = [](bool common) { return qiv::EngineCacheFolder(common); };
    table.EngineCacheUsable = [](const Text& path) { return qiv::EngineCacheUsable(path); };
    table.RunsAsAdministrator = [] { return qiv::RunsAsAdministrator(); };
    table.DefaultInstallRoot = [] { return qiv::DefaultInstallRoot(); };
    table.LoadSetupState = [](const Text& path, bool selectionsOnly, bool skipSizes) {
        qiv::LoadSetupState(path, selectionsOnly, skipSizes);
    };
    table.RegisteredCacheFolder = RegisteredCacheFolder;
    // Installed natively (this revision's undo journals and cache folder),
    // else what Windows Installer says.
    table.QueryProductState = [](const Text& product) { return qiv::QueryProductState(product); };
    table.IsSamePackageCode = IsSamePackageCode;
    table.MsiQueryProductState = [](const Text& product) { return InstallerProductState(product); };
    table.NativeLogsExist = [](const Text& base) { return qiv::NativeLogsExist(base, false); };
}

}  // namespace qiv
