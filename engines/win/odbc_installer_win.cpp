// Win32 back-end of the ODBC installer: odbccp32.dll of the system folder,
// loaded at the first call and kept until the process ends.
#include <windows.h>

#include <vector>

#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "engines/odbc_installer.h"

namespace qiv {

namespace {

HMODULE OdbcInstaller() {
    static const UniqueModule odbc = LoadSystemLibrary(L"odbccp32.dll");
    return odbc.Get();
}

}  // namespace

int16_t SqlInstallerError(uint16_t errorIndex, uint32_t& errorCode, Text& message, uint16_t bufferSize) {
    using InstallerError = SHORT WINAPI(WORD, DWORD*, LPWSTR, WORD, WORD*);
    errorCode = 0;
    message.clear();
    InstallerError* call = BindProc<InstallerError>(OdbcInstaller(), "SQLInstallerErrorW");
    if (call == nullptr) return -1;
    std::vector<wchar_t> buffer(bufferSize + 1u, L'\0');
    DWORD code = 0;
    WORD length = 0;
    const SHORT result = call(errorIndex, &code, buffer.data(), bufferSize, &length);
    errorCode = code;
    buffer.back() = L'\0';
    message = FromW(buffer.data());
    return result;
}

bool SqlConfigDataSource(uint16_t request, const Text& driver, const Text& attributes) {
    using ConfigDsn = BOOL WINAPI(HWND, WORD, LPCWSTR, LPCWSTR);
    ConfigDsn* config = BindProc<ConfigDsn>(OdbcInstaller(), "SQLConfigDataSourceW");
    if (config == nullptr) return false;
    // The pairs end with two NULs: the whole buffer is passed.
    Text pairs = attributes;
    pairs.push_back(u'\0');
    return config(nullptr, request, W(driver), reinterpret_cast<LPCWSTR>(pairs.c_str())) != FALSE;
}

}  // namespace qiv
