/*
 * Translates between Windows security structures and the plain byte vectors and lists of the
 * security objects. PlatformSecuritySystem hands out the entries: named objects are read and
 * written through the replaceable pointers of SecurityCalls, while account lookups call Windows
 * directly. A read passes its descriptor through ReadingOf, which copies out what is kept before
 * the system's memory is released. The lookups and the process user query call Windows twice,
 * first for the size and then for the data.
 */
#include "system/win/security_objects_win.h"

#include "core/errors.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

// The account lookups take a null system name to mean the local computer.
const wchar_t* SystemOrLocal(const Text& system) { return system.empty() ? nullptr : W(system); }

// Returns 0 or the Windows error code of the measuring call, in which case name is untouched. A
// failure after the size is known is thrown as EOSError instead.
uint32_t LookupSid(const Text& system, const SidBytes& sid, Text& name) {
    PSID psid = const_cast<uint8_t*>(sid.data());
    DWORD nameLength = 0;
    DWORD domainLength = 0;
    SID_NAME_USE use;
    if (::LookupAccountSidW(SystemOrLocal(system), psid, nullptr, &nameLength, nullptr, &domainLength, &use)) {
        name.clear();
        return 0;
    }
    const DWORD code = ::GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return code;
    name.clear();
    // The measured length includes the terminating null, so 1 means an empty name. "Users"
    // measures as 6; after the second call nameLength is 5, without the null, which is the length
    // FromW needs.
    if (nameLength <= 1) return 0;
    std::wstring account(nameLength, L'\0');
    std::wstring domain(domainLength + 1, L'\0');
    if (!::LookupAccountSidW(SystemOrLocal(system), psid, account.data(), &nameLength, domain.data(), &domainLength,
                             &use))
        throw EOSError(u"LookupAccountSidW failed", ::GetLastError());
    name = FromW(account.c_str(), nameLength);
    return 0;
}

// The measuring call is expected to fail for lack of room. Should it succeed, it has delivered no
// SID, and the name is reported as not mapped.
uint32_t LookupName(const Text& system, const Text& name, SidBytes& sid) {
    DWORD sidSize = 0;
    DWORD domainLength = 0;
    SID_NAME_USE use;
    if (::LookupAccountNameW(SystemOrLocal(system), W(name), nullptr, &sidSize, nullptr, &domainLength, &use))
        return ERROR_NONE_MAPPED;
    const DWORD code = ::GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return code;
    sid.assign(sidSize, 0);
    std::wstring domain(domainLength + 1, L'\0');
    if (!::LookupAccountNameW(SystemOrLocal(system), W(name), sid.data(), &sidSize, domain.data(), &domainLength,
                              &use)) {
        sid.clear();
        return ::GetLastError();
    }
    // The measured size is only a buffer size; the vector is cut to the length the SID itself
    // states.
    sid.resize(::GetLengthSid(sid.data()));
    return 0;
}

bool ProcessUserSid(SidBytes& sid) {
    UniqueKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return false;
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    // The call above fails by design, so its size is tested instead of its result.
    if (size == 0) return false;
    std::vector<uint8_t> buffer(size);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return false;
    // Points into buffer, so the SID is copied out before buffer goes away.
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const uint8_t* bytes = static_cast<const uint8_t*>(user);
    sid.assign(bytes, bytes + ::GetLengthSid(user));
    return true;
}

}  // namespace

SecurityCallFunctions& SecurityCalls() {
    static SecurityCallFunctions calls;
    return calls;
}

// A null or invalid argument leaves its field at the default.
SecurityReading ReadingOf(PSECURITY_DESCRIPTOR descriptor, PSID owner, PACL dacl) {
    SecurityReading reading;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (descriptor != nullptr && ::GetSecurityDescriptorControl(descriptor, &control, &revision))
        reading.DaclProtected = (control & SE_DACL_PROTECTED) != 0;
    if (owner != nullptr && ::IsValidSid(owner)) {
        const uint8_t* bytes = static_cast<const uint8_t*>(owner);
        reading.Owner.assign(bytes, bytes + ::GetLengthSid(owner));
    }
    // A null DACL and an empty one differ: Windows grants everyone access for the first and nobody
    // for the second. Only a non-null DACL sets the field, even when it has no entries.
    if (dacl != nullptr) {
        AceList list;
        ParseAcl(reinterpret_cast<const uint8_t*>(dacl), dacl->AclSize, list);
        reading.Dacl = std::move(list);
    }
    return reading;
}

SecuritySystemFunctions PlatformSecuritySystem() {
    SecuritySystemFunctions f;
    f.ReadNamed = [](const Text& name, uint32_t objectType, SecurityReading& reading) -> uint32_t {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD code = SecurityCalls().GetNamedSecurityInfoW(
            W(name), static_cast<SE_OBJECT_TYPE>(objectType), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &owner, nullptr, &dacl, nullptr, &descriptor);
        // owner and dacl point into this one block, so it must stay allocated until ReadingOf has
        // copied them.
        const UniqueLocalMemory owned(descriptor);
        if (code != ERROR_SUCCESS) return code;
        reading = ReadingOf(descriptor, owner, dacl);
        return 0;
    };
    f.WriteNamed = [](const Text& name, uint32_t objectType, uint32_t flags, const SidBytes* owner,
                      const OptionalDacl& dacl) -> uint32_t {
        // Declared at this level because the system call reads the list through a pointer. An
        // absent dacl is passed as null, an empty one as a real list without entries.
        std::vector<uint8_t> acl;
        if (dacl) acl = BuildAcl(*dacl);
        PSID ownerSid = (owner != nullptr && !owner->empty()) ? const_cast<uint8_t*>(owner->data()) : nullptr;
        // The call takes a non-const name, so it gets a copy.
        Text writable = name;
        return SecurityCalls().SetNamedSecurityInfoW(W(writable.data()), static_cast<SE_OBJECT_TYPE>(objectType),
                                                     flags, ownerSid, nullptr,
                                                     dacl ? reinterpret_cast<PACL>(acl.data()) : nullptr, nullptr);
    };
    f.LookupSid = LookupSid;
    f.LookupName = LookupName;
    f.ProcessUserSid = ProcessUserSid;
    return f;
}

}  // namespace qiv
