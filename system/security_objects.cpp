/*
 * Reads the owner and DACL of a named object, edits them in memory and writes the pending parts
 * back. TSecurityObject keeps the list as read in currentDacl_ and the edited one in newDacl_;
 * rebuilding for an account starts from BaseAcl, and a change of owner or list sets a bit in
 * pending_, which WriteSecurityInfo passes to the system and then clears. TSuccessorSecurityObject
 * turns sets of rights into masks through the tables here and hands them to the rebuild methods.
 * System access goes through the function table of SecuritySystem, while the helpers for SIDs and
 * ACL bytes work on plain data.
 */
#include "system/security_objects.h"

#include <algorithm>
#include <array>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/text_helpers.h"

namespace qiv {

namespace {

// ---- The access masks --------------------------------------------------

struct MaskRow {
    uint32_t ObjectType;
    // Allow and deny masks of read, write, execute, full.
    std::array<uint32_t, 4> Allow;
    std::array<uint32_t, 4> Deny;
};

// The columns are indexed by right number, so their order must stay that of kRightRead to
// kRightFull. Deny masks may differ from allow masks: for a registry key, denying write uses
// 0xD0006, which shares no bit with the read mask 0x20019 and so leaves reading alone, while the
// allow mask 0x30006 does share 0x20000. A deny mask of 0 means that denying this right alone
// changes nothing.
constexpr MaskRow kMasks[] = {
    {kSeFileObject,
     {0x80000000u, 0x40000000u, 0x20000000u, 0x10000000u},
     {0x80000000u, 0x116u, 0x20000000u, 0x10000000u}},
    {kSeRegistryKey, {0x20019u, 0x30006u, 0x20019u, 0xF003Fu}, {0x20019u, 0xD0006u, 0u, 0xF003Fu}},
    {kSeRegistryWow64_64Key, {0x20019u, 0x30006u, 0x20019u, 0xF003Fu}, {0x20019u, 0xD0006u, 0u, 0xF003Fu}},
    {kSeLmShare, {0x1200A9u, 0x1301BFu, 0x1200A9u, 0x1F01FFu}, {0x1200A9u, 0x1301BFu, 0x1200A9u, 0x1F01FFu}},
    {kSeService,
     {0x80000000u, 0x40000000u, 0x20000000u, 0xF01FFu},
     {0x80000000u, 0x2u, 0x170u, 0xF01FFu}},
    {kSePrinter, {0x20008u, 0x20008u, 0x20008u, 0xF000Cu}, {0x20008u, 0x20008u, 0x20008u, 0xF000Cu}},
};

// What "full control" means in specific rights, per type (the generic
// right mapped), so that single rights can be taken out of it.
struct AllAccessRow {
    uint32_t ObjectType;
    uint32_t Mask;
};

// ClearDacl needs a row here only for a type whose allow masks contain the generic bit, which in
// kMasks is the file object. The other types already spell out full control in specific rights.
constexpr AllAccessRow kAllAccess[] = {
    {kSeFileObject, 0x1F01FFu}, {kSeRegistryKey, 0xF003Fu}, {kSeRegistryWow64_64Key, 0xF003Fu},
    {kSeLmShare, 0x1F01FFu},    {kSeService, 0xF01FFu},     {kSePrinter, 0xF000Cu},
};

uint32_t AllAccessMask(uint32_t objectType) {
    for (const AllAccessRow& row : kAllAccess)
        if (row.ObjectType == objectType) return row.Mask;
    return 0;
}

constexpr uint32_t kGenericAll = 0x10000000u;

// ---- Binary layout -------------------------------------------------------

constexpr size_t kAclHeaderSize = 8;
constexpr size_t kAceHeaderSize = 4;

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned 32 bits before the shift, so a top byte of 0x80 or more never
// reaches the sign bit of an int.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Lowest byte first, whatever the host's byte order: 0x1F01FF is stored as FF 01 1F 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length of the SID at `p` when it fits into `size` bytes, else 0.
size_t SidLength(const uint8_t* p, size_t size) {
    // The fixed part is 8 bytes: revision, count and a 6-byte authority. Each sub-authority adds
    // 4, so a count of 2 gives 16. Bytes after the SID are allowed here; a caller that wants an
    // exact fit compares the result with the size.
    if (size < 8 || p[0] != 1) return 0;
    const size_t length = 8 + 4 * static_cast<size_t>(p[1]);
    return length <= size ? length : 0;
}

// These entry types hold a flags word and up to two optional 16-byte GUIDs between the access mask
// and the SID, so their SID has no fixed place.
bool IsObjectAceType(uint8_t type) {
    return (type >= 5 && type <= 8) || type == 0x0B || type == 0x0C || type == 0x0F || type == 0x10;
}

// The offset of the trustee SID inside an entry of `type`.
size_t SidOffset(uint8_t type, const uint8_t* ace, size_t size) {
    if (!IsObjectAceType(type)) return kAceHeaderSize + 4;
    // Too short to hold the flags word: returning the entry's own size tells ParseAcl that there
    // is no SID to read.
    if (size < kAceHeaderSize + 8) return size;
    const uint32_t objectFlags = ReadU32(ace + kAceHeaderSize + 4);
    size_t offset = kAceHeaderSize + 8;
    // The two GUIDs are present independently of each other, so the SID starts at 12, 28 or 44.
    // The result can lie beyond the entry, and the caller has to compare it with the entry's size.
    if (objectFlags & 1) offset += 16;
    if (objectFlags & 2) offset += 16;
    return offset;
}

// Folds only a to z, so the result does not depend on a locale and other letters must match
// exactly.
bool AsciiEqualIgnoringCase(TextView a, TextView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

struct RootNameRow {
    TextView PathRoot;
    TextView ObjectRoot;
};

// RegistryObjectName tries the rows from top to bottom, so with two root names in one path the
// earlier row decides which element is replaced.
constexpr RootNameRow kRootNames[] = {
    {u"HKEY_CURRENT_USER", u"CURRENT_USER"}, {u"HKEY_LOCAL_MACHINE", u"MACHINE"},
    {u"HKEY_USERS", u"USERS"},               {u"HKEY_CLASSES_ROOT", u"CLASSES_ROOT"},
    {u"HKEY_CURRENT_CONFIG", u"CURRENT_CONFIG"}, {u"HKCU", u"CURRENT_USER"},
    {u"HKLM", u"MACHINE"},                   {u"HKU", u"USERS"},
    {u"HKCR", u"CLASSES_ROOT"},              {u"HKCC", u"CURRENT_CONFIG"},
};

// Zero is the system's success code. A failure becomes a text such as "LookupAccountNameW failed
// (1332)", and the code travels along in the exception as a number.
void RaiseOnError(uint32_t code, TextView what) {
    if (code != 0) throw EOSError(Text(what) + u" failed (" + IntToText(code) + u")", code);
}

}  // namespace

uint32_t SecurityAccessMask(uint32_t objectType, int right, bool deny) {
    // This check keeps `right` inside the four-element arrays indexed below.
    if (right < kRightRead || right > kRightFull) return 0;
    for (const MaskRow& row : kMasks)
        if (row.ObjectType == objectType) return deny ? row.Deny[right] : row.Allow[right];
    return 0;
}

// ---- SIDs and lists ------------------------------------------------------

SidBytes MakeSid(uint64_t authority, std::initializer_list<uint32_t> subAuthorities) {
    SidBytes sid{1, static_cast<uint8_t>(subAuthorities.size())};
    // The authority is stored highest byte first, unlike the sub-authorities that follow.
    // MakeSid(5, {32, 544}) gives 01 02, then 00 00 00 00 00 05, then 20 00 00 00 and 20 02 00 00.
    for (int shift = 40; shift >= 0; shift -= 8) sid.push_back(static_cast<uint8_t>(authority >> shift));
    for (const uint32_t sub : subAuthorities) PutU32(sid, sub);
    return sid;
}

Text SidToText(const SidBytes& sid) {
    // The length must match exactly, so trailing bytes are refused too. Empty input needs its own
    // test, because SidLength gives 0 for it and 0 equals its size.
    if (SidLength(sid.data(), sid.size()) != sid.size() || sid.empty()) return Text();
    uint64_t authority = 0;
    for (int i = 2; i < 8; ++i) authority = (authority << 8) | sid[i];
    Text text = u"S-1-";
    // An authority that fits into 32 bits is written in decimal, as in S-1-5-18; a larger one is
    // written as 0x and all 12 hex digits.
    if (authority < 0x100000000ull) {
        text += IntToText(static_cast<int64_t>(authority));
    } else {
        static constexpr char16_t kHex[] = u"0123456789ABCDEF";
        text += u"0x";
        for (int i = 2; i < 8; ++i) {
            text += kHex[sid[i] >> 4];
            text += kHex[sid[i] & 15];
        }
    }
    for (size_t i = 0; i < sid[1]; ++i) text += u"-" + IntToText(ReadU32(sid.data() + 8 + 4 * i));
    return text;
}

// Walks the entries by their own size fields and checks each against the size in the ACL header,
// not against the buffer, which may be longer. On false, `list` can already hold the entries read
// before the bad one, so callers must not use it.
bool ParseAcl(const uint8_t* data, size_t size, AceList& list) {
    list = AceList();
    if (size < kAclHeaderSize) return false;
    const size_t aclSize = ReadU16(data + 2);
    if (aclSize < kAclHeaderSize || aclSize > size) return false;
    list.Revision = data[0];
    const size_t count = ReadU16(data + 4);
    size_t at = kAclHeaderSize;
    for (size_t i = 0; i < count; ++i) {
        if (at + kAceHeaderSize > aclSize) return false;
        const uint8_t* ace = data + at;
        const size_t aceSize = ReadU16(ace + 2);
        // The minimum of 8 bytes covers the entry header and the mask read below, and it also
        // makes `at` advance on every pass.
        if (aceSize < kAceHeaderSize + 4 || at + aceSize > aclSize) return false;
        AceEntry entry;
        entry.Type = ace[0];
        entry.Flags = ace[1];
        entry.Mask = ReadU32(ace + kAceHeaderSize);
        const size_t sidAt = SidOffset(entry.Type, ace, aceSize);
        // A SID that does not fit leaves entry.Sid empty instead of failing the parse. The entry
        // still survives a rewrite through its raw bytes.
        if (sidAt < aceSize) {
            const size_t sidLength = SidLength(ace + sidAt, aceSize - sidAt);
            entry.Sid.assign(ace + sidAt, ace + sidAt + sidLength);
        }
        entry.Raw.assign(ace, ace + aceSize);
        list.Entries.push_back(std::move(entry));
        at += aceSize;
    }
    return true;
}

std::vector<uint8_t> BuildAcl(const AceList& list) {
    std::vector<uint8_t> out(kAclHeaderSize, 0);
    for (const AceEntry& entry : list.Entries) {
        // Raw bytes win over the fields, so entries of types not understood here are written back
        // unchanged. Whoever edits the fields of a parsed entry must clear Raw, or the edit is not
        // written.
        if (!entry.Raw.empty()) {
            out.insert(out.end(), entry.Raw.begin(), entry.Raw.end());
            continue;
        }
        out.push_back(entry.Type);
        out.push_back(entry.Flags);
        PutU16(out, static_cast<uint16_t>(kAceHeaderSize + 4 + entry.Sid.size()));
        PutU32(out, entry.Mask);
        out.insert(out.end(), entry.Sid.begin(), entry.Sid.end());
    }
    // The header is filled in last, when the total length is known. One new entry for a 12-byte
    // SID takes 4 + 4 + 12 = 20 bytes and makes a list of 28.
    out[0] = list.Revision;
    out[2] = static_cast<uint8_t>(out.size());
    out[3] = static_cast<uint8_t>(out.size() >> 8);
    out[4] = static_cast<uint8_t>(list.Entries.size());
    out[5] = static_cast<uint8_t>(list.Entries.size() >> 8);
    return out;
}

AceList RebuildAceList(const AceList& base, const SidBytes& sid, uint32_t allowMask, uint32_t denyMask,
                       uint8_t aceFlags) {
    AceList rebuilt;
    // A higher revision is kept, since lists with object entries need revision 4.
    rebuilt.Revision = std::max<uint8_t>(2, base.Revision);
    if (denyMask != 0) rebuilt.Entries.push_back({kAccessDeniedAceType, aceFlags, denyMask, sid, {}});
    // Every old entry for `sid` goes, both allowing and denying, so the new masks replace its
    // rights instead of adding to them. From [A deny, B allow, A allow], a rebuild for A with only
    // an allow mask gives [B allow, A allow]. Entries without a SID are kept when `sid` is not
    // empty.
    for (const AceEntry& entry : base.Entries)
        if (entry.Sid != sid) rebuilt.Entries.push_back(entry);
    if (allowMask != 0) rebuilt.Entries.push_back({kAccessAllowedAceType, aceFlags, allowMask, sid, {}});
    return rebuilt;
}

// ---- Names -----------------------------------------------------------------

void SplitAccountName(const Text& text, Text& user, Text& domain) {
    const size_t slash = text.find(u'\\');
    if (slash == Text::npos) {
        user = TrimText(text);
        domain.clear();
        return;
    }
    // A leading backslash gives an empty domain, which SetOwnerName treats like a name without
    // one.
    domain = text.substr(0, slash);
    user = text.substr(slash + 1);
}

Text RegistryObjectName(const Text& path) {
    std::vector<Text> elements;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find(u'\\', start);
        elements.push_back(path.substr(start, slash == Text::npos ? Text::npos : slash - start));
        if (slash == Text::npos) break;
        start = slash + 1;
    }
    // Only one element is replaced: "HKLM\Software" becomes "MACHINE\Software". A path without a
    // root name comes back as it was.
    bool replaced = false;
    for (const RootNameRow& row : kRootNames) {
        for (Text& element : elements) {
            if (AsciiEqualIgnoringCase(element, row.PathRoot)) {
                element = Text(row.ObjectRoot);
                replaced = true;
                break;
            }
        }
        if (replaced) break;
    }
    Text joined;
    for (size_t i = 0; i < elements.size(); ++i) joined += (i == 0 ? Text() : Text(u"\\")) + elements[i];
    return joined;
}

// ---- Accounts ----------------------------------------------------------------

SecuritySystemFunctions& SecuritySystem() {
    // Filled on the first call and then shared by the whole process. The reference is writable, so
    // an entry replaced through it applies to later calls from existing objects as well.
    static SecuritySystemFunctions functions = PlatformSecuritySystem();
    return functions;
}

bool GetProcessUserSid(SidBytes& sid) { return SecuritySystem().ProcessUserSid(sid); }

Text EveryoneAccountName() { return TSecurityObject::AccountNameOfSid(Text(), MakeSid(1, {0})); }

Text AuthenticatedUsersAccountName() { return TSecurityObject::AccountNameOfSid(Text(), MakeSid(5, {11})); }

// ---- TSecurityObject ---------------------------------------------------------

TSecurityObject::TSecurityObject(Text objectName, uint32_t objectType)
    : objectName_(std::move(objectName)), objectType_(objectType), trustees_(1) {
    ReadSecurityInfo();
}

void TSecurityObject::ReadSecurityInfo() {
    // Pending changes are dropped before the read, so they are gone even when the read raises; the
    // earlier owner and currentDacl_ then stay.
    newDacl_.reset();
    pending_ = 0;
    SecurityReading reading;
    RaiseOnError(SecuritySystem().ReadNamed(objectName_, objectType_, reading), u"GetNamedSecurityInfoW");
    // Slot 0 exists from construction on and is reserved for the owner. Trustees that RebuildDacl
    // appended stay in the list after a new read.
    trustees_[0] = TSecInfo{std::move(reading.Owner), Text(), Text()};
    currentDacl_ = std::move(reading.Dacl);
}

void TSecurityObject::WriteSecurityInfo() {
    if (pending_ == 0) return;
    // newDacl_ may be none here only when just the owner is pending, because the DACL bit is set
    // only after a list was built. A NULL DACL is therefore never written by this call.
    RaiseOnError(SecuritySystem().WriteNamed(objectName_, objectType_, pending_, &trustees_[0].Sid, newDacl_),
                 u"SetNamedSecurityInfoW");
    // Reached only on success, so after a failure the changes stay pending and Apply can be called
    // again. newDacl_ is kept, and later rebuilds go on from the list just written.
    pending_ = 0;
}

Text TSecurityObject::GetOwnerName() {
    TSecInfo& owner = trustees_[0];
    // When the lookup fails, the SID's text form is cached as the name, so the system is not asked
    // again.
    if (owner.Account.empty()) owner.Account = AccountNameOfSid(owner.System, owner.Sid);
    return owner.Account;
}

void TSecurityObject::SetOwnerName(const Text& name) {
    TSecInfo& owner = trustees_[0];
    // Compares with the cached name only. Before GetOwnerName or an earlier SetOwnerName has
    // filled it, the lookup runs even for the present owner.
    if (name == owner.Account) return;
    Text user, domain;
    SplitAccountName(name, user, domain);
    // The whole name goes to the local lookup: a domain part names the
    // account's domain, not a computer to ask.
    SidBytes sid = SidOfAccountName(Text(), domain.empty() ? user : name);
    owner = TSecInfo{std::move(sid), Text(), user};
    pending_ |= kOwnerSecurityInformation;
}

const AceList& TSecurityObject::BaseAcl() const {
    // Static, because the method returns a reference. An object without a DACL is treated like one
    // with an empty list, so a rebuild from it holds just the new entries.
    static const AceList kNone;
    if (newDacl_) return *newDacl_;
    if (currentDacl_) return *currentDacl_;
    return kNone;
}

// Starts from an empty list rather than BaseAcl, so earlier unsaved list changes are discarded as
// well.
void TSecurityObject::ClearDacl(TAccessRights everyoneRights) {
    const uint32_t full = SecurityAccessMask(objectType_, kRightFull, false);
    uint32_t everyone = 0;
    for (int right = kRightRead; right <= kRightFull; ++right) {
        if ((everyoneRights & (1u << right)) == 0) continue;
        const uint32_t mask = SecurityAccessMask(objectType_, right, false);
        // Full control is spelled out in specific rights so that the two
        // rights over the list and the owner can be left out of it.
        everyone |= (mask & kGenericAll) ? (mask & ~kGenericAll) | AllAccessMask(objectType_) : mask;
    }
    // For a file object full control is 0x1F01FF, and taking out 0xC0000 leaves 0x1301FF. With the
    // generic bit still set, this step would have no effect, since the system maps that bit to
    // full control later.
    everyone &= ~(kWriteDac | kWriteOwner);
    AceList cleared;
    cleared.Entries.push_back({kAccessAllowedAceType, 0, full, MakeSid(5, {32, 544}), {}});
    cleared.Entries.push_back({kAccessAllowedAceType, 0, full, MakeSid(5, {18}), {}});
    if (everyone != 0) cleared.Entries.push_back({kAccessAllowedAceType, 0, everyone, MakeSid(1, {0}), {}});
    newDacl_ = std::move(cleared);
    pending_ |= kDaclSecurityInformation;
}

void TSecurityObject::RebuildDacl(const Text& system, const Text& account, uint32_t allowMask, uint32_t denyMask,
                                  uint8_t aceFlags) {
    if (system.empty() && account.empty()) return;
    // The lookup comes first: when it raises, neither the trustees nor the list has changed.
    SidBytes sid = SidOfAccountName(system, account);
    trustees_.push_back(TSecInfo{sid, system, account});
    RebuildDaclForSid(sid, allowMask, denyMask, aceFlags);
}

void TSecurityObject::RebuildDaclForSid(const SidBytes& sid, uint32_t allowMask, uint32_t denyMask,
                                        uint8_t aceFlags) {
    // Built completely before the assignment, because BaseAcl may refer to the very list in
    // newDacl_ that is being replaced.
    AceList rebuilt = RebuildAceList(BaseAcl(), sid, allowMask, denyMask, aceFlags);
    newDacl_ = std::move(rebuilt);
    pending_ |= kDaclSecurityInformation;
}

void TSecurityObject::SetOwnerSid(const SidBytes& sid) {
    if (sid == trustees_[0].Sid) return;
    // The empty account name makes GetOwnerName look up the new owner on its next call.
    trustees_[0] = TSecInfo{sid, Text(), Text()};
    pending_ |= kOwnerSecurityInformation;
}

Text TSecurityObject::AccountNameOfSid(const Text& system, const SidBytes& sid) {
    Text name;
    // An unknown SID is no error here; the caller gets a text such as "S-1-1-0" in place of a
    // name.
    if (SecuritySystem().LookupSid(system, sid, name) != 0) return SidToText(sid);
    return name;
}

SidBytes TSecurityObject::SidOfAccountName(const Text& system, const Text& name) {
    SidBytes sid;
    RaiseOnError(SecuritySystem().LookupName(system, name, sid), u"LookupAccountNameW");
    return sid;
}

// ---- TSuccessorSecurityObject ------------------------------------------------

TSuccessorSecurityObject::RightsChange TSuccessorSecurityObject::MasksOf(TAccessRights allow, TAccessRights deny,
                                                                         bool containerInherit, bool objectInherit,
                                                                         bool inheritOnly, bool noPropagate) const {
    RightsChange change;
    if (containerInherit) change.Flags |= kContainerInheritAce;
    if (objectInherit) change.Flags |= kObjectInheritAce;
    if (inheritOnly) change.Flags |= kInheritOnlyAce;
    if (noPropagate) change.Flags |= kNoPropagateInheritAce;
    // Bit numbers of the set equal right numbers, and bits above 3 are ignored. For a registry
    // key, allowing read and write gives 0x20019 | 0x30006 = 0x3001F.
    for (int right = kRightRead; right <= kRightFull; ++right) {
        if (allow & (1u << right)) change.Allow |= GetAccessMask(right, false);
        if (deny & (1u << right)) change.Deny |= GetAccessMask(right, true);
    }
    return change;
}

void TSuccessorSecurityObject::SetAccountRightsEx(const Text& system, const Text& account, TAccessRights allow,
                                                  TAccessRights deny, bool containerInherit, bool objectInherit,
                                                  bool inheritOnly, bool noPropagate) {
    const RightsChange change = MasksOf(allow, deny, containerInherit, objectInherit, inheritOnly, noPropagate);
    // Empty rights change nothing.
    if (change.Allow == 0 && change.Deny == 0) return;
    RebuildDacl(system, account, change.Allow, change.Deny, change.Flags);
}

void TSuccessorSecurityObject::SetSidRightsEx(const SidBytes& sid, TAccessRights allow, TAccessRights deny,
                                              bool containerInherit, bool objectInherit, bool inheritOnly,
                                              bool noPropagate) {
    // Unlike SetAccountRightsEx, this path needs no name lookup and adds nothing to Trustees.
    const RightsChange change = MasksOf(allow, deny, containerInherit, objectInherit, inheritOnly, noPropagate);
    if (change.Allow == 0 && change.Deny == 0) return;
    RebuildDaclForSid(sid, change.Allow, change.Deny, change.Flags);
}

void TSuccessorSecurityObject::GrantFullAccess(const Text& system, const Text& account) {
    // Files and subfolders of a folder inherit the entry through the two flags. Entries that
    // denied the account something are removed by the rebuild.
    RebuildDacl(system, account, GetAccessMask(kRightFull, false), 0, kObjectInheritAce | kContainerInheritAce);
}

}  // namespace qiv
