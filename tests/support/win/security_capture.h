// What the security objects would write to files and folders, where Wine
// shows no effect (file access lists map to Unix modes): every
// SetNamedSecurityInfoW call is captured instead of made, its access list
// checked by the system (IsValidAcl) and read back entry by entry with
// GetAce. Also the token user's SID as the system gives it.
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "system/win/security_objects_win.h"
#include "tests/support/scoped_value.h"

namespace qiv::test {

struct CapturedAce {
    BYTE Type;
    BYTE Flags;
    ACCESS_MASK Mask;
    SidBytes Sid;
};

struct CapturedWrite {
    Text Name;
    SE_OBJECT_TYPE Type;
    SECURITY_INFORMATION Flags;
    SidBytes Owner;
    bool NullDacl = false;
    bool ValidAcl = false;
    std::vector<CapturedAce> Entries;
};

inline SidBytes SidOf(PSID sid) {
    const uint8_t* bytes = static_cast<const uint8_t*>(sid);
    return SidBytes(bytes, bytes + ::GetLengthSid(sid));
}

inline std::vector<CapturedWrite>*& CaptureTarget() {
    static std::vector<CapturedWrite>* target = nullptr;
    return target;
}

inline DWORD WINAPI CaptureSetNamedSecurityInfo(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION flags,
                                               PSID owner, PSID, PACL dacl, PACL) {
    CapturedWrite write{FromW(name), type, flags, {}, dacl == nullptr, false, {}};
    if (owner != nullptr) write.Owner = SidOf(owner);
    if (dacl != nullptr) {
        write.ValidAcl = ::IsValidAcl(dacl) != FALSE;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!::GetAce(dacl, i, &ace)) break;
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
            write.Entries.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask,
                                     SidOf(const_cast<DWORD*>(&allowed->SidStart))});
        }
    }
    CaptureTarget()->push_back(std::move(write));
    return ERROR_SUCCESS;
}

// For a scope: SetNamedSecurityInfoW records into `writes` and answers
// success without touching the object.
class ScopedSecurityCapture {
public:
    explicit ScopedSecurityCapture(std::vector<CapturedWrite>& writes) {
        CaptureTarget() = &writes;
        SecurityCalls().SetNamedSecurityInfoW = CaptureSetNamedSecurityInfo;
    }
    ~ScopedSecurityCapture() { CaptureTarget() = nullptr; }
    ScopedSecurityCapture(const ScopedSecurityCapture&) = delete;
    ScopedSecurityCapture& operator=(const ScopedSecurityCapture&) = delete;

private:
    ScopedValue<SecurityCallFunctions> calls_{SecurityCalls()};
};

// The SID of a well-known account in its SDDL abbreviation ("WD", "SY", "BA").
inline SidBytes WellKnownSid(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring text = std::wstring(L"O:") + sddl;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return SidBytes();
    const UniqueLocalMemory owned(descriptor);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    return owner == nullptr ? SidBytes() : SidOf(owner);
}

// The user SID of this process's token, read here with the system's calls.
inline SidBytes TokenUserSid() {
    UniqueKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return SidBytes();
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> buffer(size);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return SidBytes();
    return SidOf(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

}  // namespace qiv::test
