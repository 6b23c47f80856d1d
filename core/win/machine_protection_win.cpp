// Win32 back-end of the machine protection (core/machine_protection.h):
// CryptProtectData / CryptUnprotectData of crypt32.dll (bound at run time
// from the system folder, kept loaded) for the local machine, without UI.
#include <windows.h>

#include "core/machine_protection.h"
#include "core/win/handle.h"
#include "core/win/system_library.h"

namespace qiv {

namespace {

// Has the layout of the Win32 DATA_BLOB, a byte count followed by a pointer. It is passed straight
// to crypt32, so the order and types of the fields must stay.
struct Blob {
    DWORD cbData;
    BYTE* pbData;
};

// CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE.
constexpr DWORD kProtectFlags = 0x1 | 0x4;

using CryptCall = BOOL WINAPI(Blob* in, LPCWSTR description, Blob* entropy, void* reserved, void* prompt,
                              DWORD flags, Blob* out);
using CryptUnprotectCall = BOOL WINAPI(Blob* in, LPWSTR* description, Blob* entropy, void* reserved,
                                       void* prompt, DWORD flags, Blob* out);

// The module is loaded on the first call and held in a static, so function pointers bound from it
// stay valid between calls.
HMODULE Crypt32() {
    static const UniqueModule module = LoadSystemLibrary(L"crypt32.dll");
    return module.Get();
}

// Takes over the buffer that crypt32 allocated with LocalAlloc. The owner is set up before
// anything else, so the memory is freed on each path, even if the copy throws. A non-null buffer
// of zero bytes counts as success and gives an empty string.
bool Take(const Blob& out, std::string& bytes) {
    const UniqueLocalMemory owned(out.pbData);
    if (out.pbData == nullptr) return false;
    bytes.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    return true;
}

}  // namespace

MachineProtectionFunctions PlatformMachineProtection() {
    MachineProtectionFunctions table;
    table.Protect = [](const std::string& plain, std::string& sealed) {
        CryptCall* protect = BindProc<CryptCall>(Crypt32(), "CryptProtectData");
        if (protect == nullptr) return false;
        // The cast only satisfies the non-const field; the call reads the input and does not write
        // to it.
        Blob in = {static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
        Blob out = {0, nullptr};
        // No entropy is passed here, and Unprotect passes none either. Both sides must agree, or
        // sealed data could not be opened again.
        if (!protect(&in, L"", nullptr, nullptr, nullptr, kProtectFlags, &out)) return false;
        return Take(out, sealed);
    };
    table.Unprotect = [](const std::string& sealed, std::string& plain) {
        CryptUnprotectCall* unprotect = BindProc<CryptUnprotectCall>(Crypt32(), "CryptUnprotectData");
        if (unprotect == nullptr) return false;
        Blob in = {static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
        Blob out = {0, nullptr};
        // Clears the machine bit and keeps the UI one: 0x5 becomes 0x1.
        if (!unprotect(&in, nullptr, nullptr, nullptr, nullptr, kProtectFlags & ~DWORD{0x4}, &out)) return false;
        return Take(out, plain);
    };
    return table;
}

}  // namespace qiv
