// The Windows Installer entry points (msi.dll) that the engine asks about
// installed products, bound at run time from the system folder.
#pragma once

#include <windows.h>

namespace qiv {

// Empty entries answer "unknown product". Tests may replace them.
struct MsiFunctions {
    INT(WINAPI* MsiQueryProductStateW)(LPCWSTR product) = nullptr;
    UINT(WINAPI* MsiGetProductInfoW)(LPCWSTR product, LPCWSTR property, LPWSTR value, LPDWORD size) = nullptr;
};
MsiFunctions& MsiApi();

}  // namespace qiv
