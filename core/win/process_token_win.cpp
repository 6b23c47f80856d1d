/*
 * Reads the user's SID from the process token and tests for membership in the Administrators
 * group. A failed query gives null, empty text or false.
 */
#include "core/win/process_token_win.h"

#include <sddl.h>

#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv {

PSID ProcessUserSid(std::vector<BYTE>& storage) {
    UniqueKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return nullptr;
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    // The first call is expected to fail for lack of a buffer; only its size answer counts.
    if (size == 0) return nullptr;
    storage.assign(size, 0);
    if (!::GetTokenInformation(token.Get(), TokenUser, storage.data(), size, &size)) return nullptr;
    // The SID lies inside storage, so the pointer is valid only while the vector lives and is not
    // resized.
    return reinterpret_cast<TOKEN_USER*>(storage.data())->User.Sid;
}

Text ProcessUserSidText() {
    std::vector<BYTE> storage;
    PSID sid = ProcessUserSid(storage);
    if (sid == nullptr) return Text();
    UniqueLocalMemory text;
    LPWSTR raw = nullptr;
    if (!::ConvertSidToStringSidW(sid, &raw)) return Text();
    text.Reset(raw);
    return FromW(raw);
}

bool IsAdministratorsMember() {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
    BOOL member = FALSE;
    return ::CheckTokenMembership(nullptr, sid, &member) && member;
}

}  // namespace qiv
