/*
 * Answers product queries through msi.dll, but only after a registry check says that the installer
 * may know the product. The check reads the registry through a replaceable reader, and the msi.dll
 * functions sit in a table bound once. When the check fails or a function is absent, callers get
 * the installer's own unknown-product values, so they need no separate case.
 */
#include "core/win/msi_api_win.h"

#include "core/win/handle.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

// Only a key that was not found counts as missing. Other errors, such as denied access, give
// Unreadable, so that a failed look is not taken for absence.
RegistrationKey Opened(LONG status) {
    if (status == ERROR_SUCCESS) return RegistrationKey::Present;
    return status == ERROR_FILE_NOT_FOUND ? RegistrationKey::Missing : RegistrationKey::Unreadable;
}

RegistrationKey OpenForReading(bool machine, const Text& path, bool view64, UniqueRegKey& key) {
    // One of the two view flags is set on each call, so the view read does not depend on whether
    // the process is 32-bit or 64-bit.
    return Opened(::RegOpenKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, W(path), 0,
                                  KEY_READ | (view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), key.Put()));
}

// The list is cleared first and filled as keys are read, so an Unreadable answer can come with the
// names found up to then.
RegistrationKey ListSubkeys(bool machine, const Text& path, bool view64, std::vector<Text>& names) {
    names.clear();
    UniqueRegKey key;
    const RegistrationKey opened = OpenForReading(machine, path, view64, key);
    if (opened != RegistrationKey::Present) return opened;
    for (DWORD index = 0;; ++index) {
        // Key names are at most 255 characters.
        wchar_t name[256];
        // Set anew in each round, because the call replaces it with the length of the name found.
        // 256 leaves room for 255 characters and the terminator.
        DWORD length = 256;
        const LONG status = ::RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return RegistrationKey::Present;
        if (status != ERROR_SUCCESS) return RegistrationKey::Unreadable;
        names.push_back(FromW(name, length));
    }
}

bool Registered(const Text& product) { return InstallerMayKnowProduct(product, InstallerRegistry()); }

// INSTALLSTATE_UNKNOWN of msi.h.
constexpr INT kUnknownProductState = -1;

}  // namespace

MsiFunctions& InstallerQueryApi() {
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

InstallerRegistryReader& InstallerRegistry() {
    static InstallerRegistryReader reader{
        [](bool machine, const Text& path, bool view64) {
            // Serves only to test the key, which is closed again when the lambda returns.
            UniqueRegKey key;
            return OpenForReading(machine, path, view64, key);
        },
        ListSubkeys,
    };
    return reader;
}

INT InstallerProductState(const Text& product) {
    if (!Registered(product) || InstallerQueryApi().MsiQueryProductStateW == nullptr) return kUnknownProductState;
    return InstallerQueryApi().MsiQueryProductStateW(W(product));
}

UINT InstallerProductInfo(const Text& product, LPCWSTR property, LPWSTR value, LPDWORD size) {
    // On this path `value` and `size` are left untouched.
    if (!Registered(product) || InstallerQueryApi().MsiGetProductInfoW == nullptr) return ERROR_UNKNOWN_PRODUCT;
    return InstallerQueryApi().MsiGetProductInfoW(W(product), property, value, size);
}

}  // namespace qiv
