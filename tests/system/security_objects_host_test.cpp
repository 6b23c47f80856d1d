// The security objects over the host's security store: what a change
// builds, what Apply writes (and when it writes nothing), owner names and
// account lookups. The Windows build runs against the system instead
// (tests/system/win/security_objects_win_test.cpp).
#ifndef _WIN32

#include "system/security_objects_host.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/errors.h"
#include "system/security_objects.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

// Written out as SID texts these are S-1-1-0, S-1-5-18 and S-1-5-32-544: the first argument is the
// authority, the braces hold the sub-authorities in order.
const SidBytes kEveryone = MakeSid(1, {0});
const SidBytes kSystem = MakeSid(5, {18});
const SidBytes kAdministrators = MakeSid(5, {32, 544});

// Carries no inheritance flags, so an entry with flags in a result must have got them from the
// object under test.
AceEntry Allowed(uint32_t mask, SidBytes sid) { return {kAccessAllowedAceType, 0, mask, std::move(sid), {}}; }

// Every test starts from a fresh store that holds one name as a file, a registry key and a
// printer, all with the same owner and list. Stored reads the store itself, so a test can tell
// what is only pending in an object from what Apply has written.
class SecurityObjectTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so system_ takes the function table while
    // WriteNamed is still the store's own; the counting wrapper goes in afterwards.
    SecurityObjectTest() {
        ResetHostSecurity();
        // An object owned by "other" whose list names "user" twice, "other"
        // and Everyone.
        AceList list;
        // The masks 1, 2, 4 and 8 tell the entries apart. The two entries of "user" are an allow
        // and a deny with another account's between them, so a rebuild has to find both.
        list.Entries = {Allowed(0x1, HostProcessUserSid()), Allowed(0x2, HostOtherUserSid()),
                        {kAccessDeniedAceType, 0, 0x4, HostProcessUserSid(), {}}, Allowed(0x8, kEveryone)};
        for (uint32_t type : {kSeFileObject, kSeRegistryKey, kSePrinter})
            SetHostObjectSecurity(kName, type, SecurityReading{HostOtherUserSid(), list});
        // Every write counted.
        SecuritySystemFunctions& system = SecuritySystem();
        // The capture copies the present WriteNamed before the assignment replaces it, so the
        // wrapper calls the store's function and not itself. It also holds this, so it must not be
        // called once the fixture is gone.
        system.WriteNamed = [this, write = system.WriteNamed](const Text& name, uint32_t type, uint32_t flags,
                                                              const SidBytes* owner, const OptionalDacl& dacl) {
            ++writes_;
            return write(name, type, flags, owner, dacl);
        };
    }
    ~SecurityObjectTest() override { ResetHostSecurity(); }

    // A fatal ASSERT cannot stand in a function that returns a value, so a missing object is
    // recorded as a failure and the reading is returned all the same.
    SecurityReading Stored(uint32_t type) const {
        SecurityReading reading;
        EXPECT_TRUE(HostObjectSecurity(kName, type, reading));
        return reading;
    }

    static constexpr char16_t kName[] = u"C:\\Object";
    test::ScopedValue<SecuritySystemFunctions> system_{SecuritySystem()};
    int writes_ = 0;
};

TEST_F(SecurityObjectTest, EachClassOpensItsObjectType) {
    const struct {
        const char* what;
        // A plain function pointer takes only lambdas without captures; they can still name kName
        // because it is static.
        std::unique_ptr<TSuccessorSecurityObject> (*make)();
        uint32_t type;
    } cases[] = {
        {"file", [] { return std::unique_ptr<TSuccessorSecurityObject>(new TFileSecurityObject(kName)); }, kSeFileObject},
        {"folder", [] { return std::unique_ptr<TSuccessorSecurityObject>(new TDirecotrySecurityObject(kName)); },
         kSeFileObject},
        {"key", [] { return std::unique_ptr<TSuccessorSecurityObject>(new TRegistrySecurityObject(kName)); },
         kSeRegistryKey},
        {"printer", [] { return std::unique_ptr<TSuccessorSecurityObject>(new TPrinterSecurityObject(kName)); },
         kSePrinter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto object = c.make();
        EXPECT_EQ(object->GetObjectType(), c.type);
        EXPECT_EQ(object->OwnerSid(), HostOtherUserSid());
        // Compared with the free function for the same type, so this proves that the class passes
        // its type on; the mask numbers themselves are pinned in the SecurityAccessMask test.
        EXPECT_EQ(object->GetAccessMask(kRightFull, false), SecurityAccessMask(c.type, kRightFull, false));
    }
    // Objects whose security the store does not hold cannot be made; the
    // error carries the system's code.
    for (const uint32_t type : {kSeService, kSeLmShare, kSeRegistryWow64_64Key}) {
        try {
            // The constructor already reads the object's security, so the error comes here and not
            // at the first use.
            TSecurityObject object(kName, type);
            ADD_FAILURE() << type;
        } catch (const EOSError& error) {
            EXPECT_EQ(error.Code(), 2u) << type;
        }
    }
}

TEST_F(SecurityObjectTest, RightsOfAnAccountReplaceItsEntries) {
    TFileSecurityObject file(kName);
    file.SetAccountRights(Text(), kHostProcessUser, kAccessRead, kAccessWrite);
    EXPECT_EQ(file.PendingFlags(), kDaclSecurityInformation);
    file.Apply();
    EXPECT_EQ(file.PendingFlags(), 0u);
    const SecurityReading stored = Stored(kSeFileObject);
    ASSERT_TRUE(stored.Dacl);
    const std::vector<AceEntry>& entries = stored.Dacl->Entries;
    // Still four: the entries of "user" with masks 1 and 4 went, and one deny and one allow came
    // in. The list is now deny user, other, Everyone, allow user.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Type, kAccessDeniedAceType);
    // Denied write on a file is 0x116, not the generic 0x40000000 that allowing write gives.
    EXPECT_EQ(entries[0].Mask, 0x116u);
    EXPECT_EQ(entries[0].Sid, HostProcessUserSid());
    EXPECT_EQ(entries[1].Sid, HostOtherUserSid());
    EXPECT_EQ(entries[2].Sid, kEveryone);
    EXPECT_EQ(entries[3].Type, kAccessAllowedAceType);
    EXPECT_EQ(entries[3].Mask, 0x80000000u);
    EXPECT_EQ(entries[3].Sid, HostProcessUserSid());
    EXPECT_EQ(stored.Owner, HostOtherUserSid()) << "the owner was not written";

    // A second change builds on the first one's list.
    file.SetAccountRightsEx(Text(), u"other", kAccessFull, 0, true, true, false, true);
    ASSERT_TRUE(file.NewDacl());
    // The entry of "other" with mask 2 is dropped from second place and its new allow entry goes
    // to the end, so the count stays four while the deny entry of "user" from the first change
    // stays in front.
    ASSERT_EQ(file.NewDacl()->Entries.size(), 4u);
    EXPECT_EQ(file.NewDacl()->Entries.back().Sid, HostOtherUserSid());
    // The four switches true, true, false, true give three flags; the false one adds none.
    EXPECT_EQ(file.NewDacl()->Entries.back().Flags, kContainerInheritAce | kObjectInheritAce | kNoPropagateInheritAce);
    EXPECT_EQ(file.NewDacl()->Entries[0].Mask, 0x116u);
}

TEST_F(SecurityObjectTest, ChangesThatChangeNothingWriteNothing) {
    TRegistrySecurityObject key(kName);
    // With two zero masks RebuildAceList would drop the account's entries, so the object has to
    // stop before the rebuild for nothing to be pending here.
    key.SetAccountRightsEx(Text(), kHostProcessUser, 0, 0, true, false, false, false);
    // Execute is no right that can be denied on a key.
    key.SetAccountRights(Text(), kHostProcessUser, 0, kAccessExecute);
    // Without an account there is nobody to rebuild the list for: the
    // object's list stays.
    key.SetAccountRights(Text(), Text(), kAccessFull, 0);
    key.RebuildDacl(Text(), Text(), 0xF003F, 0, 0);
    // The current owner named again.
    EXPECT_EQ(key.GetOwnerName(), u"other");
    key.SetOwnerName(u"other");
    EXPECT_EQ(key.PendingFlags(), 0u);
    EXPECT_FALSE(key.NewDacl());
    key.Apply();
    // The entry count alone could not tell a rewrite of the same list from no write at all; the
    // counter can.
    EXPECT_EQ(writes_, 0);
    EXPECT_EQ(Stored(kSeRegistryKey).Dacl->Entries.size(), 4u);
}

TEST_F(SecurityObjectTest, OwnerNamesAreLookedUpOnThisComputer) {
    TFileSecurityObject file(kName);
    // "HOST\user" is this computer's account: the whole name goes to the
    // local lookup (the store refuses lookups on any other computer).
    file.SetOwnerName(u"HOST\\user");
    EXPECT_EQ(file.PendingFlags(), kOwnerSecurityInformation);
    // The object answers with the new owner at once, while the store changes only with Apply.
    EXPECT_EQ(file.OwnerSid(), HostProcessUserSid());
    EXPECT_EQ(file.GetOwnerName(), u"user");
    file.Apply();
    EXPECT_EQ(Stored(kSeFileObject).Owner, HostProcessUserSid());
    EXPECT_EQ(Stored(kSeFileObject).Dacl->Entries.size(), 4u) << "the list was not written";
    try {
        // An unknown name fails in the setter, before anything could be applied.
        file.SetOwnerName(u"nobody");
        ADD_FAILURE();
    } catch (const EOSError& error) {
        EXPECT_EQ(error.Code(), 1332u);
    }
}

TEST_F(SecurityObjectTest, AccountNamesOfSids) {
    EXPECT_EQ(EveryoneAccountName(), u"Everyone");
    EXPECT_EQ(AuthenticatedUsersAccountName(), u"Authenticated Users");
    // A SID without an account comes back as its own text instead of raising an error.
    EXPECT_EQ(TSecurityObject::AccountNameOfSid(Text(), MakeSid(5, {21, 9, 9, 9, 500})), u"S-1-5-21-9-9-9-500")
        << "no account maps to it";
    EXPECT_EQ(TSecurityObject::SidOfAccountName(Text(), u"SYSTEM"), kSystem);
    SidBytes user;
    ASSERT_TRUE(GetProcessUserSid(user));
    EXPECT_EQ(user, HostProcessUserSid());
}

TEST_F(SecurityObjectTest, ClearingWritesAnExplicitListNeverANullOne) {
    struct Case {
        uint32_t type;
        TAccessRights everyone;
        uint32_t full;
        uint32_t everyoneMask;  // 0: no Everyone entry
    };
    // Everyone's mask is the union of the rights given, less 0xC0000. For a file, read and execute
    // make 0x80000000 | 0x20000000 = 0xA0000000; for a key, full and write make 0xF003F | 0x30006
    // = 0xF003F, which leaves 0x3003F.
    const Case cases[] = {
        {kSeFileObject, 0, 0x10000000u, 0},
        {kSeFileObject, kAccessRead | kAccessExecute, 0x10000000u, 0xA0000000u},
        // Full control spelled out without WRITE_DAC and WRITE_OWNER.
        {kSeFileObject, kAccessFull, 0x10000000u, 0x1F01FFu & ~0xC0000u},
        {kSeRegistryKey, kAccessFull | kAccessWrite, 0xF003Fu, 0x3003Fu},
        {kSePrinter, kAccessRead, 0xF000Cu, 0x20008u},
        {kSePrinter, kAccessFull, 0xF000Cu, 0x3000Cu},
    };
    // The file cases share one stored object. Each clearing replaces the whole list, so no reset
    // is needed between them.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << int(c.everyone));
        std::unique_ptr<TSuccessorSecurityObject> object;
        // A case of another type needs its own line here, or object stays null at ClearDacl.
        if (c.type == kSeFileObject) object = std::make_unique<TDirecotrySecurityObject>(kName);
        if (c.type == kSeRegistryKey) object = std::make_unique<TRegistrySecurityObject>(kName);
        if (c.type == kSePrinter) object = std::make_unique<TPrinterSecurityObject>(kName);
        object->ClearDacl(c.everyone);
        EXPECT_EQ(object->PendingFlags(), kDaclSecurityInformation);
        object->Apply();
        const SecurityReading stored = Stored(c.type);
        ASSERT_TRUE(stored.Dacl) << "a NULL DACL would give the object to anyone";
        const std::vector<AceEntry>& entries = stored.Dacl->Entries;
        ASSERT_EQ(entries.size(), c.everyoneMask != 0 ? 3u : 2u);
        EXPECT_EQ(entries[0].Sid, kAdministrators);
        EXPECT_EQ(entries[1].Sid, kSystem);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(entries[i].Type, kAccessAllowedAceType);
            EXPECT_EQ(entries[i].Mask, c.full);
        }
        if (c.everyoneMask != 0) {
            EXPECT_EQ(entries[2].Sid, kEveryone);
            EXPECT_EQ(entries[2].Mask, c.everyoneMask);
        }
    }
}

}  // namespace
}  // namespace qiv

#endif
