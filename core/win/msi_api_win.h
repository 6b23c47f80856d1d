// The Windows Installer entry points (msi.dll) that the engine asks about
// installed products, bound at run time from the system folder, and the
// questions about a product that load the library only when the installer
// registered the product (core/installer_registration.h).
#pragma once

#include <windows.h>

#include "core/installer_registration.h"
#include "core/text.h"

namespace qiv {

// Empty entries answer "unknown product". Tests may replace them. The
// first call loads msi.dll.
struct MsiFunctions {
    INT(WINAPI* MsiQueryProductStateW)(LPCWSTR product) = nullptr;
    UINT(WINAPI* MsiGetProductInfoW)(LPCWSTR product, LPCWSTR property, LPWSTR value, LPDWORD size) = nullptr;
};
MsiFunctions& InstallerQueryApi();

// The registry as the installer's registration is read from it: the keys
// opened for reading in the view asked for. Tests may replace the entries.
InstallerRegistryReader& InstallerRegistry();

// MsiQueryProductStateW of the product; INSTALLSTATE_UNKNOWN (-1) without
// asking the installer when the registry holds no registration of it, and
// when the installer cannot be asked.
INT InstallerProductState(const Text& product);

// MsiGetProductInfoW of the product; ERROR_UNKNOWN_PRODUCT without asking
// the installer when the registry holds no registration of it, and when the
// installer cannot be asked.
UINT InstallerProductInfo(const Text& product, LPCWSTR property, LPWSTR value, LPDWORD size);

}  // namespace qiv
