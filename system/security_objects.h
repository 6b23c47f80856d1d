// Security objects: the owner and the discretionary access list (DACL) of
// one named securable object (a file, folder, registry key in the normal or
// the 64-bit view, network share, service or printer). An object reads the
// owner and access list when it is made, collects changes (a new owner,
// rights granted or denied to an account, a cleared list) in memory and
// writes them with one call (Apply). Every failing system call raises
// EOSError with the system's error code.
//
// Access lists are handled as a neutral list of entries (AceList), parsed
// from and built into the system's binary ACL layout here, so that the
// rules that rebuild a list run on the host too.
// Portable: includes no OS header. Back-ends: system/win/security_objects_win.cpp
// (the system's security calls) and system/security_objects_host.cpp (an
// in-memory store of object security and a few accounts).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/text.h"

namespace qiv {

// ---- Object types, information flags, rights ---------------------------

inline constexpr uint32_t kSeFileObject = 1;
inline constexpr uint32_t kSeService = 2;
inline constexpr uint32_t kSePrinter = 3;
inline constexpr uint32_t kSeRegistryKey = 4;
inline constexpr uint32_t kSeLmShare = 5;
inline constexpr uint32_t kSeRegistryWow64_64Key = 13;

inline constexpr uint32_t kOwnerSecurityInformation = 1;
inline constexpr uint32_t kDaclSecurityInformation = 4;
// With the DACL: it is protected from inheritance, or it inherits again.
inline constexpr uint32_t kProtectedDaclSecurityInformation = 0x80000000u;
inline constexpr uint32_t kUnprotectedDaclSecurityInformation = 0x20000000u;

// A set of rights as a 4-bit value.
using TAccessRights = uint8_t;
inline constexpr TAccessRights kAccessRead = 1;
inline constexpr TAccessRights kAccessWrite = 2;
inline constexpr TAccessRights kAccessExecute = 4;
inline constexpr TAccessRights kAccessFull = 8;
// The right numbers that GetAccessMask takes (bit numbers of the set).
inline constexpr int kRightRead = 0;
inline constexpr int kRightWrite = 1;
inline constexpr int kRightExecute = 2;
inline constexpr int kRightFull = 3;

// Entry flags.
inline constexpr uint8_t kObjectInheritAce = 1;
inline constexpr uint8_t kContainerInheritAce = 2;
inline constexpr uint8_t kNoPropagateInheritAce = 4;
inline constexpr uint8_t kInheritOnlyAce = 8;

// Entry types the lists here create.
inline constexpr uint8_t kAccessAllowedAceType = 0;
inline constexpr uint8_t kAccessDeniedAceType = 1;

inline constexpr uint32_t kWriteDac = 0x40000;
inline constexpr uint32_t kWriteOwner = 0x80000;

// The access mask of one right (0..3) for an object type, to allow or to
// deny; 0 for any other right or type.
uint32_t SecurityAccessMask(uint32_t objectType, int right, bool deny);

// ---- Security identifiers and access lists -------------------------------

// A SID in its binary form (revision, count, authority, sub-authorities).
using SidBytes = std::vector<uint8_t>;

// A SID made of an authority and its sub-authorities.
SidBytes MakeSid(uint64_t authority, std::initializer_list<uint32_t> subAuthorities);
// The "S-1-..." form; empty for bytes that are no SID.
Text SidToText(const SidBytes& sid);

struct AceEntry {
    uint8_t Type = kAccessAllowedAceType;
    uint8_t Flags = 0;
    uint32_t Mask = 0;
    // The trustee; empty for an entry type whose SID was not found.
    SidBytes Sid;
    // The entry's bytes as read from a list, copied as they are; empty for
    // an entry made here (built from the fields above).
    std::vector<uint8_t> Raw;
};

struct AceList {
    uint8_t Revision = 2;
    std::vector<AceEntry> Entries;
};

// A DACL as read or to be written: none is the NULL DACL (anyone may do
// anything), an empty list denies everyone.
using OptionalDacl = std::optional<AceList>;

// The system's binary ACL layout: parsing fails (false) on a list whose
// sizes do not add up; building gives a list exactly as long as its entries.
bool ParseAcl(const uint8_t* data, size_t size, AceList& list);
std::vector<uint8_t> BuildAcl(const AceList& list);

// The rule that rebuilds a list for one account: an access-denied entry
// for `sid` first (when `denyMask` is not 0), then every entry of `base`
// whose SID is another one, in order, then an access-allowed entry for
// `sid` (when `allowMask` is not 0); new entries carry `aceFlags`.
AceList RebuildAceList(const AceList& base, const SidBytes& sid, uint32_t allowMask, uint32_t denyMask,
                       uint8_t aceFlags);

// ---- Names ---------------------------------------------------------------

// User := the trimmed text and Domain empty; with a backslash, Domain := the
// part before the first one and User := the part after it (untrimmed).
void SplitAccountName(const Text& text, Text& user, Text& domain);

// A registry path in the form the security calls name keys: the first
// element that is a root name ("HKEY_LOCAL_MACHINE", "HKLM", ..., ASCII
// case-insensitive) replaced by the object name root ("MACHINE", ...).
Text RegistryObjectName(const Text& path);

// ---- The system ----------------------------------------------------------

// What reading an object's security gave.
struct SecurityReading {
    SidBytes Owner;
    OptionalDacl Dacl;
    // The DACL inherits nothing from the parent (protected).
    bool DaclProtected = false;
};

struct SecuritySystemFunctions {
    // GetNamedSecurityInfoW for owner and DACL: the system error code.
    std::function<uint32_t(const Text& name, uint32_t objectType, SecurityReading& reading)> ReadNamed;
    // SetNamedSecurityInfoW with `flags` (owner and/or DACL); `owner` null
    // or empty writes no owner; a DACL of none writes the NULL DACL.
    std::function<uint32_t(const Text& name, uint32_t objectType, uint32_t flags, const SidBytes* owner,
                           const OptionalDacl& dacl)>
        WriteNamed;
    // LookupAccountSidW on `system` (local when empty): the account name
    // without domain, or the error code of the first call; raises when the
    // sized second call fails.
    std::function<uint32_t(const Text& system, const SidBytes& sid, Text& name)> LookupSid;
    // LookupAccountNameW on `system`: the SID, or the error code.
    std::function<uint32_t(const Text& system, const Text& name, SidBytes& sid)> LookupName;
    // The user SID of this process's token; false when the token cannot be
    // opened or read.
    std::function<bool(SidBytes& sid)> ProcessUserSid;
};

// The table in force: the platform's defaults, replaceable by tests.
SecuritySystemFunctions& SecuritySystem();
SecuritySystemFunctions PlatformSecuritySystem();

// ---- Accounts --------------------------------------------------------------

// The user SID of this process's token (never a name from the environment).
bool GetProcessUserSid(SidBytes& sid);
// The names of the well-known SIDs S-1-1-0 and S-1-5-11, as the system
// spells them.
Text EveryoneAccountName();
Text AuthenticatedUsersAccountName();

// ---- The objects -----------------------------------------------------------

// One trustee: entry 0 of an object is its owner.
struct TSecInfo {
    SidBytes Sid;
    Text System;
    Text Account;
};

class TSecurityObject {
public:
    // Reads the object's owner and DACL (raises when that fails).
    TSecurityObject(Text objectName, uint32_t objectType);
    virtual ~TSecurityObject() = default;
    TSecurityObject(const TSecurityObject&) = delete;
    TSecurityObject& operator=(const TSecurityObject&) = delete;

    // Reads owner and DACL again; what was pending is dropped.
    void ReadSecurityInfo();
    // Writes what is pending (nothing when nothing is).
    void WriteSecurityInfo();
    void Apply() { WriteSecurityInfo(); }

    // The owner's account name, looked up once.
    Text GetOwnerName();
    // A new owner, looked up on the local system (a "DOMAIN\user" name is
    // passed whole); nothing when `name` is the current owner's name.
    void SetOwnerName(const Text& name);
    // A new DACL of three entries: Administrators and SYSTEM full control,
    // Everyone `everyoneRights` without the right to change the list or the
    // owner; no rights leave Everyone out.
    void ClearDacl(TAccessRights everyoneRights = 0);
    // Rebuilds the list for one account (RebuildAceList over the list of
    // an earlier change, else the object's own); with neither `system` nor
    // `account` it changes nothing: there is no account to rebuild for.
    void RebuildDacl(const Text& system, const Text& account, uint32_t allowMask, uint32_t denyMask,
                     uint8_t aceFlags);
    // The same for an account known by its SID, and the owner so given.
    void RebuildDaclForSid(const SidBytes& sid, uint32_t allowMask, uint32_t denyMask, uint8_t aceFlags);
    void SetOwnerSid(const SidBytes& sid);

    static Text AccountNameOfSid(const Text& system, const SidBytes& sid);
    static SidBytes SidOfAccountName(const Text& system, const Text& name);

    const Text& ObjectName() const { return objectName_; }
    uint32_t ObjectType() const { return objectType_; }
    uint32_t PendingFlags() const { return pending_; }
    const SidBytes& OwnerSid() const { return trustees_[0].Sid; }
    const OptionalDacl& CurrentDacl() const { return currentDacl_; }
    // The list the last change built; none before a change.
    const OptionalDacl& NewDacl() const { return newDacl_; }
    const std::vector<TSecInfo>& Trustees() const { return trustees_; }

private:
    const AceList& BaseAcl() const;

    Text objectName_;
    uint32_t objectType_;
    std::vector<TSecInfo> trustees_;
    uint32_t pending_ = 0;
    OptionalDacl currentDacl_;
    OptionalDacl newDacl_;
};

class TSuccessorSecurityObject : public TSecurityObject {
public:
    virtual uint32_t GetObjectType() const { return ObjectType(); }
    virtual uint32_t GetAccessMask(int right, bool deny) const {
        return SecurityAccessMask(GetObjectType(), right, deny);
    }
    virtual void SetAccountRightsEx(const Text& system, const Text& account, TAccessRights allow,
                                    TAccessRights deny, bool containerInherit, bool objectInherit, bool inheritOnly,
                                    bool noPropagate);
    void SetAccountRights(const Text& system, const Text& account, TAccessRights allow, TAccessRights deny) {
        SetAccountRightsEx(system, account, allow, deny, false, false, false, false);
    }
    void GrantFullAccess(const Text& system, const Text& account);
    // SetAccountRightsEx for an account known by its SID.
    void SetSidRightsEx(const SidBytes& sid, TAccessRights allow, TAccessRights deny, bool containerInherit,
                        bool objectInherit, bool inheritOnly, bool noPropagate);

protected:
    using TSecurityObject::TSecurityObject;

private:
    struct RightsChange {
        uint32_t Allow = 0;
        uint32_t Deny = 0;
        uint8_t Flags = 0;
    };
    RightsChange MasksOf(TAccessRights allow, TAccessRights deny, bool containerInherit, bool objectInherit,
                         bool inheritOnly, bool noPropagate) const;
};

class TFileSecurityObject : public TSuccessorSecurityObject {
public:
    explicit TFileSecurityObject(Text name) : TSuccessorSecurityObject(std::move(name), kSeFileObject) {}

protected:
    TFileSecurityObject(Text name, uint32_t type) : TSuccessorSecurityObject(std::move(name), type) {}
};

class TDirecotrySecurityObject : public TFileSecurityObject {
public:
    explicit TDirecotrySecurityObject(Text name) : TFileSecurityObject(std::move(name)) {}

protected:
    TDirecotrySecurityObject(Text name, uint32_t type) : TFileSecurityObject(std::move(name), type) {}
};

class TRegistrySecurityObject : public TDirecotrySecurityObject {
public:
    explicit TRegistrySecurityObject(Text name) : TDirecotrySecurityObject(std::move(name), kSeRegistryKey) {}

protected:
    TRegistrySecurityObject(Text name, uint32_t type) : TDirecotrySecurityObject(std::move(name), type) {}
};

class TRegistryWow64Key64SecurityObject : public TRegistrySecurityObject {
public:
    explicit TRegistryWow64Key64SecurityObject(Text name)
        : TRegistrySecurityObject(std::move(name), kSeRegistryWow64_64Key) {}
};

class TShareSecurityObject : public TDirecotrySecurityObject {
public:
    explicit TShareSecurityObject(Text name) : TDirecotrySecurityObject(std::move(name), kSeLmShare) {}
};

class TServiceSecurityObject : public TFileSecurityObject {
public:
    explicit TServiceSecurityObject(Text name) : TFileSecurityObject(std::move(name), kSeService) {}
};

class TPrinterSecurityObject : public TFileSecurityObject {
public:
    explicit TPrinterSecurityObject(Text name) : TFileSecurityObject(std::move(name), kSePrinter) {}
};

}  // namespace qiv
