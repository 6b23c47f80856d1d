// The Game Explorer install library that the engine carries as its
// resource "GAMEUX" and writes into the support folder as "gameux.dll".
// Its exports register a game, described by the game definition file
// embedded in a binary, with the system's Game Explorer (the COM class of
// the system's own gameux.dll, interface IGameExplorer2), and remove it
// again. Each answers the HRESULT of the system's call, or the failure
// that kept it from being made (no Game Explorer: the class is not
// registered).
//
// Built with QIV_GAMEUX_RECORDING (the tests' copy), every install and
// uninstall call is also written as one UTF-8 line to the file named by the
// environment variable QIV_GAMEUX_RECORD, before the system is asked.
#include <windows.h>
#include <objbase.h>

#include <string>

// The interface of the system's Game Explorer of Windows 7 and later. It
// stays outside the unnamed namespace: a class of internal linkage that
// nothing here derives from lets the compiler take its pure methods for
// the ones called.
struct IGameExplorer2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE InstallGame(LPCWSTR binaryPath, LPCWSTR installFolder, int scope) = 0;
    virtual HRESULT STDMETHODCALLTYPE UninstallGame(LPCWSTR binaryPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckAccess(LPCWSTR binaryPath, BOOL* hasAccess) = 0;
};

namespace {

constexpr CLSID kGameExplorerClass = {0x9A5EA990, 0x3034, 0x4D6F, {0x91, 0x28, 0x01, 0xF3, 0xC6, 0x10, 0x22, 0xBC}};
constexpr IID kGameExplorer2 = {0x86874AA7, 0xA1ED, 0x450D, {0xA7, 0xEB, 0xB8, 0x9E, 0x20, 0xB2, 0xFF, 0xF3}};

std::wstring WideOf(const char* ansi) {
    if (!ansi || !*ansi) return std::wstring();
    const int n = ::MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, ansi, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

#ifdef QIV_GAMEUX_RECORDING
std::string Utf8Of(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), n, nullptr, nullptr);
    return out;
}

HMODULE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

// "<call>|<definition file>|<install folder>|<scope>|<thread id>|<this
// library's path>" and a line feed.
void Record(const char* call, const std::wstring& definition, const std::wstring& folder, int scope) {
    wchar_t target[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"QIV_GAMEUX_RECORD", target, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    wchar_t self[MAX_PATH] = L"";
    ::GetModuleFileNameW(ThisModule(), self, MAX_PATH);
    const std::string line = std::string(call) + "|" + Utf8Of(definition) + "|" + Utf8Of(folder) + "|" +
                             std::to_string(scope) + "|" + std::to_string(::GetCurrentThreadId()) + "|" +
                             Utf8Of(self) + "\n";
    const HANDLE file = ::CreateFileW(target, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
}
#else
void Record(const char*, const std::wstring&, const std::wstring&, int) {}
#endif

// Runs `call` on the system's Game Explorer, COM started for the calling
// thread for the call's length (a thread that already runs COM in another
// mode is used as it is).
template <class Call>
HRESULT WithGameExplorer(Call call) {
    const HRESULT started = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IGameExplorer2* explorer = nullptr;
    HRESULT result = ::CoCreateInstance(kGameExplorerClass, nullptr, CLSCTX_INPROC_SERVER, kGameExplorer2,
                                        reinterpret_cast<void**>(&explorer));
    if (SUCCEEDED(result)) {
        result = call(explorer);
        explorer->Release();
    }
    if (SUCCEEDED(started)) ::CoUninitialize();
    return result;
}

HRESULT Install(const std::wstring& definition, const std::wstring& folder, int scope) {
    Record("install", definition, folder, scope);
    if (definition.empty()) return E_INVALIDARG;
    return WithGameExplorer(
        [&](IGameExplorer2* explorer) { return explorer->InstallGame(definition.c_str(), folder.c_str(), scope); });
}

HRESULT Uninstall(const std::wstring& definition) {
    Record("uninstall", definition, std::wstring(), 0);
    if (definition.empty()) return E_INVALIDARG;
    return WithGameExplorer([&](IGameExplorer2* explorer) { return explorer->UninstallGame(definition.c_str()); });
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI GameExplorerInstallW(WCHAR* definitionFile, WCHAR* installFolder, int scope) {
    return Install(definitionFile ? definitionFile : L"", installFolder ? installFolder : L"", scope);
}

__declspec(dllexport) HRESULT WINAPI GameExplorerInstallA(CHAR* definitionFile, CHAR* installFolder, int scope) {
    return Install(WideOf(definitionFile), WideOf(installFolder), scope);
}

__declspec(dllexport) HRESULT WINAPI GameExplorerUninstallW(WCHAR* definitionFile) {
    return Uninstall(definitionFile ? definitionFile : L"");
}

__declspec(dllexport) HRESULT WINAPI GameExplorerUninstallA(CHAR* definitionFile) {
    return Uninstall(WideOf(definitionFile));
}

// The custom actions of a Windows Installer package are not served by
// this library: the engine registers games through the exports above.
__declspec(dllexport) UINT WINAPI GameExplorerInstallUsingMSI(ULONG) { return ERROR_INSTALL_FAILURE; }
__declspec(dllexport) UINT WINAPI GameExplorerUninstallUsingMSI(ULONG) { return ERROR_INSTALL_FAILURE; }
__declspec(dllexport) UINT WINAPI GameExplorerSetMSIProperties(ULONG) { return ERROR_INSTALL_FAILURE; }

}  // extern "C"
