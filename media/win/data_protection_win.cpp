#include "media/win/data_protection.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include "core/win/handle.h"
#include "core/win/os_error.h"

namespace qiv {

std::string ProtectForCurrentUser(const Text& secret) {
    DATA_BLOB in{static_cast<DWORD>(secret.size() * sizeof(char16_t)),
                 reinterpret_cast<BYTE*>(const_cast<char16_t*>(secret.data()))};
    DATA_BLOB out{};
    ThrowLastErrorIf(!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out),
                     u"Cannot protect the password (error %d)");
    // The output blobs of the protection calls are LocalAlloc memory.
    const UniqueLocalMemory owner(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

Text UnprotectForCurrentUser(const std::string& blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    ThrowLastErrorIf(!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out),
                     u"Cannot read the protected password (error %d)");
    const UniqueLocalMemory owner(out.pbData);
    Text secret(out.cbData / sizeof(char16_t), u'\0');
    if (!secret.empty()) std::memcpy(secret.data(), out.pbData, secret.size() * sizeof(char16_t));
    return secret;
}

}  // namespace qiv
