#include "media/win/data_protection.h"

#include <cstring>
#include <memory>

#include "core/errors.h"
#include "core/win/system_library.h"

namespace qiv {

namespace {

// The output blobs of the protection calls are LocalAlloc memory.
struct LocalFreeDeleter {
    void operator()(BYTE* p) const noexcept { ::LocalFree(p); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalFreeDeleter>;

// The error of a failed call, or "not found" when the entry point is missing.
DWORD CallError(bool bound) { return bound ? ::GetLastError() : ERROR_PROC_NOT_FOUND; }

}  // namespace

DataProtectionFunctions& DataProtectionApi() {
    static UniqueModule module = LoadSystemLibrary(L"crypt32.dll");
    static DataProtectionFunctions table = [] {
        DataProtectionFunctions t;
        using Protect = BOOL WINAPI(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
        using Unprotect = BOOL WINAPI(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
        t.CryptProtectData = BindProc<Protect>(module.Get(), "CryptProtectData");
        t.CryptUnprotectData = BindProc<Unprotect>(module.Get(), "CryptUnprotectData");
        return t;
    }();
    return table;
}

std::string ProtectForCurrentUser(const Text& secret) {
    DATA_BLOB in{static_cast<DWORD>(secret.size() * sizeof(char16_t)),
                 reinterpret_cast<BYTE*>(const_cast<char16_t*>(secret.data()))};
    DATA_BLOB out{};
    const auto protect = DataProtectionApi().CryptProtectData;
    if (protect == nullptr || !protect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw EOSError(u"Cannot protect the password (error " + IntToText(CallError(protect != nullptr)) + u")");
    LocalBytes owner(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

Text UnprotectForCurrentUser(const std::string& blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    const auto unprotect = DataProtectionApi().CryptUnprotectData;
    if (unprotect == nullptr || !unprotect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw EOSError(u"Cannot read the protected password (error " + IntToText(CallError(unprotect != nullptr)) +
                       u")");
    LocalBytes owner(out.pbData);
    Text secret(out.cbData / sizeof(char16_t), u'\0');
    if (!secret.empty()) std::memcpy(secret.data(), out.pbData, secret.size() * sizeof(char16_t));
    return secret;
}

}  // namespace qiv
