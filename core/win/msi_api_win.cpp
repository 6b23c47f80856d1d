#include "core/win/msi_api_win.h"

#include "core/win/system_library.h"

namespace qiv {

MsiFunctions& MsiApi() {
    // Loaded once and kept for the process.
    static const HMODULE msi = LoadSystemLibrary(L"msi.dll").Release();
    static MsiFunctions table = [] {
        MsiFunctions t;
        t.MsiQueryProductStateW = BindProc<INT WINAPI(LPCWSTR)>(msi, "MsiQueryProductStateW");
        t.MsiGetProductInfoW = BindProc<UINT WINAPI(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD)>(msi, "MsiGetProductInfoW");
        return t;
    }();
    return table;
}

}  // namespace qiv
