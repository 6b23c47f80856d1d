// Secrets handed between processes of the same user: protected with the
// Windows data-protection API (current user, no extra entropy, no prompt).
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "core/text.h"

namespace qiv {

// The protected form of `secret` (its UTF-16 units). Raises EOSError when
// the system refuses.
std::string ProtectForCurrentUser(const Text& secret);

// The secret back from its protected form. Raises EOSError when the data
// is not a protected blob of this user.
Text UnprotectForCurrentUser(const std::string& blob);

// The data-protection entry points of crypt32.dll, bound on first use from
// the system folder: Windows does not always take that library from there,
// so a static import would load a copy planted beside the program before
// the process hardening runs. A missing entry point makes the call above
// raise. Tests may replace the entries.
struct DataProtectionFunctions {
    BOOL(WINAPI* CryptProtectData)(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                                   CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out) = nullptr;
    BOOL(WINAPI* CryptUnprotectData)(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                                     CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out) = nullptr;
};

DataProtectionFunctions& DataProtectionApi();

}  // namespace qiv
