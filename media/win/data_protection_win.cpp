#include "media/win/data_protection.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <memory>

#include "core/errors.h"

namespace qiv {

namespace {

// The output blobs of the protection calls are LocalAlloc memory.
struct LocalFreeDeleter {
    void operator()(BYTE* p) const noexcept { ::LocalFree(p); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalFreeDeleter>;

}  // namespace

std::string ProtectForCurrentUser(const Text& secret) {
    DATA_BLOB in{static_cast<DWORD>(secret.size() * sizeof(char16_t)),
                 reinterpret_cast<BYTE*>(const_cast<char16_t*>(secret.data()))};
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw EOSError(u"Cannot protect the password (error " + IntToText(::GetLastError()) + u")");
    LocalBytes owner(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

Text UnprotectForCurrentUser(const std::string& blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw EOSError(u"Cannot read the protected password (error " + IntToText(::GetLastError()) + u")");
    LocalBytes owner(out.pbData);
    Text secret(out.cbData / sizeof(char16_t), u'\0');
    if (!secret.empty()) std::memcpy(secret.data(), out.pbData, secret.size() * sizeof(char16_t));
    return secret;
}

}  // namespace qiv
