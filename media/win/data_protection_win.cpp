/*
 * Turns a text into a protected byte string and back through two crypt32.dll calls that
 * DataProtectionApi binds at first use. Both directions wrap their input in a DATA_BLOB without
 * copying it, go through CallBound and raise when the call fails. On success they copy the result
 * out of the system's memory, which an owner object then frees.
 */
#include "media/win/data_protection.h"

#include <cstring>

#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/system_library.h"

namespace qiv {

namespace {

// Calls the bound entry point `call`; a missing one fails as "not found".
template <class Call, class... Args>
bool CallBound(Call call, Args... args) {
    if (call == nullptr) {
        ::SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return call(args...) != FALSE;
}

}  // namespace

DataProtectionFunctions& DataProtectionApi() {
    // Declared before the table because the table's initializer reads it; being static, it keeps
    // the library loaded while the bound pointers are in use.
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
    // DATA_BLOB counts bytes: five units give 10, with no terminator. Its pointer type is not
    // const, hence the cast; the call only reads the input.
    DATA_BLOB in{static_cast<DWORD>(secret.size() * sizeof(char16_t)),
                 reinterpret_cast<BYTE*>(const_cast<char16_t*>(secret.data()))};
    DATA_BLOB out{};
    ThrowLastErrorIf(!CallBound(DataProtectionApi().CryptProtectData, &in, nullptr, nullptr, nullptr, nullptr,
                                CRYPTPROTECT_UI_FORBIDDEN, &out),
                     u"Cannot protect the password (error %d)");
    // The output blobs of the protection calls are LocalAlloc memory.
    const UniqueLocalMemory owner(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

Text UnprotectForCurrentUser(const std::string& blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    ThrowLastErrorIf(!CallBound(DataProtectionApi().CryptUnprotectData, &in, nullptr, nullptr, nullptr, nullptr,
                                CRYPTPROTECT_UI_FORBIDDEN, &out),
                     u"Cannot read the protected password (error %d)");
    const UniqueLocalMemory owner(out.pbData);
    // Whole units only: 10 bytes give five, and an odd last byte would be dropped.
    Text secret(out.cbData / sizeof(char16_t), u'\0');
    if (!secret.empty()) std::memcpy(secret.data(), out.pbData, secret.size() * sizeof(char16_t));
    return secret;
}

}  // namespace qiv
