// The permission override over the host's back-ends: the in-memory
// registry and the host's security store, whose process user "user" is
// the token's user. Under Windows tests/engines/win/native_permissions_win_test.cpp
// takes over real keys.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engines/native_journal.h"
#include "engines/native_permissions.h"
#include "engines/native_permissions_system.h"
#include "system/registry.h"
#include "system/registry_host.h"
#include "system/security_objects_host.h"
#include "tests/support/scoped_value.h"
#include "tests/support/scoped_variable.h"

namespace qiv {
namespace {

// The same key in two spellings: the registry functions take the path below the root, while the
// security store names the object with MACHINE in front.
constexpr char16_t kKey[] = u"Software\\QivPerm";
constexpr char16_t kKeyObject[] = u"MACHINE\\Software\\QivPerm";
constexpr char16_t kFile[] = u"C:\\Program Files\\App\\app.dll";

// Builds an access-allowed entry. The last member of AceEntry is left empty.
AceEntry Allowed(uint32_t mask, SidBytes sid, uint8_t flags = 0) {
    return {kAccessAllowedAceType, flags, mask, std::move(sid), {}};
}

// Starts each test with one registry key and one file that belong to another user and carry the
// same protected two-entry list. The override is switched on by enabled_, so a test has to switch
// it off where it wants that. Stored reads the host's store directly, which lets a test compare
// the state before, during and after an override.
class PermissionOverrideTest : public ::testing::Test {
protected:
    PermissionOverrideTest() {
        ResetHostRegistry();
        ResetHostSecurity();
        uint32_t error = 0;
        // The key must exist in the registry as well as in the security store, because an override
        // of a missing key fails with code 2.
        RegWriteString(kHkeyLocalMachine, kKey, u"v", Text(), error, u"x");
        original_.Owner = HostOtherUserSid();
        AceList list;
        // Two entries that can be told apart: ExpectOriginalList checks the user of the first and
        // the mask of the second.
        list.Entries = {Allowed(0xF003F, HostOtherUserSid()), Allowed(0x20019, MakeSid(1, {0}))};
        original_.Dacl = list;
        original_.DaclProtected = true;
        SetHostObjectSecurity(kKeyObject, kSeRegistryKey, original_);
        SetHostObjectSecurity(kFile, kSeFileObject, original_);
        // The environment names another user: it must not count.
        ::setenv("USERNAME", "other", 1);
    }
    ~PermissionOverrideTest() override {
        ::unsetenv("USERNAME");
        ResetHostSecurity();
        ResetHostRegistry();
    }

    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. If the object is unknown, the caller gets an empty reading and its own checks fail
    // too.
    static SecurityReading Stored(const Text& name, uint32_t type) {
        SecurityReading reading;
        EXPECT_TRUE(HostObjectSecurity(name, type, reading));
        return reading;
    }
    // A failed ASSERT leaves just this helper, and the calling test goes on.
    static void ExpectOriginalList(const SecurityReading& reading) {
        ASSERT_TRUE(reading.Dacl);
        ASSERT_EQ(reading.Dacl->Entries.size(), 2u);
        EXPECT_EQ(reading.Dacl->Entries[0].Sid, HostOtherUserSid());
        EXPECT_EQ(reading.Dacl->Entries[1].Mask, 0x20019u);
        EXPECT_TRUE(reading.DaclProtected) << "the list goes back protected as it was";
    }
    // The override's own entry: the process user with full access, last.
    static void ExpectGranted(const SecurityReading& reading, uint32_t mask, uint8_t flags) {
        ASSERT_TRUE(reading.Dacl);
        // The two original entries plus the one the override added, so the grant extends the list
        // and does not replace it.
        ASSERT_EQ(reading.Dacl->Entries.size(), 3u);
        const AceEntry& last = reading.Dacl->Entries.back();
        EXPECT_EQ(last.Sid, HostProcessUserSid());
        EXPECT_EQ(last.Type, kAccessAllowedAceType);
        EXPECT_EQ(last.Mask, mask);
        EXPECT_EQ(last.Flags, flags);
    }

    SecurityReading original_;
    // As a member it is set before the constructor's body runs and is undone after the
    // destructor's body.
    test::ScopedVariable enabled_{u"NATIVE_OVERRIDE_PERMISSIONS", u"true"};
};

TEST_F(PermissionOverrideTest, OnlyTrueInAnyCaseSwitchesItOn) {
    // "1" and "yes" count as off like the empty text, so the setting is compared with the word
    // "true" and not read as a general boolean.
    for (const TextView value : {u"1", u"", u"FALSE", u"yes"}) {
        test::ScopedVariable setting(u"NATIVE_OVERRIDE_PERMISSIONS", value);
        EXPECT_EQ(OverrideRegistryPermissions(kHkeyLocalMachine, kKey, Text()), nullptr) << ToUtf8(value);
        EXPECT_EQ(OverrideFilePermissions(kFile), nullptr) << ToUtf8(value);
    }
    ExpectOriginalList(Stored(kKeyObject, kSeRegistryKey));
    EXPECT_EQ(Stored(kFile, kSeFileObject).Owner, HostOtherUserSid());

    // The inner variable of the loop has gone out of scope, so the fixture's "true" applies again.
    const SavedPermissionsPtr saved = OverrideRegistryPermissions(kHkeyLocalMachine, kKey, Text());
    ASSERT_NE(saved, nullptr);
    {
        // A restore while the override is off puts nothing back.
        test::ScopedVariable off(u"NATIVE_OVERRIDE_PERMISSIONS", u"0");
        // The refused restore must not use up the record, because the next restore with the same
        // record has to succeed.
        EXPECT_FALSE(RestorePermissions(saved));
    }
    EXPECT_TRUE(RestorePermissions(saved));
    EXPECT_FALSE(RestorePermissions(nullptr));
}

TEST_F(PermissionOverrideTest, AKeyIsGrantedToTheTokenUserAndPutBackOnce) {
    const SavedPermissionsPtr saved = OverrideRegistryPermissions(kHkeyLocalMachine, kKey, Text());
    ASSERT_NE(saved, nullptr) << NativeLastError();
    SecurityReading during = Stored(kKeyObject, kSeRegistryKey);
    ExpectGranted(during, 0xF003F, kContainerInheritAce);
    EXPECT_EQ(during.Owner, HostOtherUserSid()) << "a key that can be read keeps its owner";

    // The third argument keeps the record usable. Without it a restore spends the record, as the
    // last check of this test shows.
    EXPECT_TRUE(RestorePermissions(saved, Text(), true)) << "kept for another restore";
    ExpectOriginalList(Stored(kKeyObject, kSeRegistryKey));
    SecurityReading changed = original_;
    // Shortens the stored list to one entry. Otherwise the list would already equal the original,
    // and the second restore could do nothing and still pass.
    changed.Dacl->Entries.pop_back();
    SetHostObjectSecurity(kKeyObject, kSeRegistryKey, changed);
    EXPECT_TRUE(RestorePermissions(saved));
    ExpectOriginalList(Stored(kKeyObject, kSeRegistryKey));
    EXPECT_FALSE(RestorePermissions(saved)) << "the record is spent";
}

TEST_F(PermissionOverrideTest, AKeyThatCannotBeReadIsTakenOverOnlyWhenThatIsWanted) {
    // From here on, reads through the system functions fail with code 5, access denied. Stored is
    // not affected, so the test can still see the real state.
    RefuseHostSecurityReads(kKeyObject, kSeRegistryKey, 5);
    {
        // This variable forbids the takeover of a key whose permissions cannot be read first. The
        // override then answers null, keeps the code of the failed read and changes nothing.
        test::ScopedVariable leave(u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", u"True");
        EXPECT_EQ(OverrideRegistryPermissions(kHkeyLocalMachine, kKey, Text()), nullptr);
        EXPECT_EQ(NativeLastError(), 5u);
        EXPECT_EQ(Stored(kKeyObject, kSeRegistryKey).Owner, HostOtherUserSid()) << "left alone";
    }
    // Without that variable the override takes ownership, reads the list, saves it and then adds
    // its grant.
    const SavedPermissionsPtr saved = OverrideRegistryPermissions(kHkeyLocalMachine, kKey, Text());
    ASSERT_NE(saved, nullptr) << NativeLastError();
    const SecurityReading during = Stored(kKeyObject, kSeRegistryKey);
    EXPECT_EQ(during.Owner, HostProcessUserSid()) << "the process user took ownership first";
    ExpectGranted(during, 0xF003F, kContainerInheritAce);
    // The list read after taking ownership goes back; the owner stays.
    EXPECT_TRUE(RestorePermissions(saved));
    const SecurityReading after = Stored(kKeyObject, kSeRegistryKey);
    ExpectOriginalList(after);
    // The owner could not be read before the takeover, so the restore brings back the list and
    // leaves the process user as owner.
    EXPECT_EQ(after.Owner, HostProcessUserSid());
}

TEST_F(PermissionOverrideTest, FailuresAnswerNullWithTheSystemsCode) {
    // The codes are the system's own: 2 for an object that is not found and 53 for a network path
    // that is not found.
    const struct {
        const char* what;
        Text key;
        Text machine;
        uint32_t code;
    } cases[] = {
        {"missing key", u"Software\\QivPerm\\Missing", Text(), 2},
        {"computer that cannot be reached", kKey, u"\\\\nosuchhost", 53},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OverrideRegistryPermissions(kHkeyLocalMachine, c.key, c.machine), nullptr) << c.what;
        EXPECT_EQ(NativeLastError(), c.code) << c.what;
    }
    EXPECT_EQ(OverrideFilePermissions(u"C:\\nothing"), nullptr);
    EXPECT_EQ(NativeLastError(), 2u);
    // None of the failed calls may touch the key that does exist.
    ExpectOriginalList(Stored(kKeyObject, kSeRegistryKey));
}

TEST_F(PermissionOverrideTest, AFileBecomesTheTokenUsersAndGoesBackOntoItsReplacement) {
    const SavedPermissionsPtr saved = OverrideFilePermissions(kFile);
    ASSERT_NE(saved, nullptr) << NativeLastError();
    const SecurityReading during = Stored(kFile, kSeFileObject);
    // A file gets a new owner even though its permissions can be read, unlike a key, which keeps
    // its owner in that case.
    EXPECT_EQ(during.Owner, HostProcessUserSid()) << "never the USERNAME of the environment";
    ExpectGranted(during, 0x10000000u, 0);

    // The copy that replaces the file receives the saved owner and list.
    const Text copy = u"C:\\cache\\move.0";
    // The copy starts with the process user as owner and an empty list, so the owner and entries
    // found below can come from the restore alone.
    SetHostObjectSecurity(copy, kSeFileObject, SecurityReading{HostProcessUserSid(), AceList()});
    EXPECT_TRUE(RestorePermissions(saved, copy));
    // One restore with a second path has to reach both objects, the original file and the copy.
    for (const Text& path : {Text(kFile), copy}) {
        const SecurityReading after = Stored(path, kSeFileObject);
        EXPECT_EQ(after.Owner, HostOtherUserSid()) << ToUtf8(path);
        ExpectOriginalList(after);
    }
}

TEST_F(PermissionOverrideTest, AFolderGrantIsInheritedAndAnOwnerOnlyOverrideGrantsNothing) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qiv_perm_folder";
    // The folder is created on disk as well as in the security store. Its grant then carries the
    // container-inherit flag, while kFile, which this test does not create on disk, gets flags 0
    // in the other tests.
    std::filesystem::create_directories(folder);
    const Text name = folder.u16string();
    SetHostObjectSecurity(name, kSeFileObject, original_);
    const SavedPermissionsPtr saved = OverrideFilePermissions(name);
    ASSERT_NE(saved, nullptr);
    ExpectGranted(Stored(name, kSeFileObject), 0x10000000u, kContainerInheritAce);
    EXPECT_TRUE(RestorePermissions(saved));
    std::filesystem::remove(folder);

    // With true as second argument the override stops after the change of owner, so the list must
    // still hold its two entries.
    const SavedPermissionsPtr ownerOnly = OverrideFilePermissions(kFile, true);
    ASSERT_NE(ownerOnly, nullptr);
    const SecurityReading during = Stored(kFile, kSeFileObject);
    EXPECT_EQ(during.Owner, HostProcessUserSid());
    ExpectOriginalList(during);
}

TEST_F(PermissionOverrideTest, AFileOwnedByTheUserKeepsItsOwner) {
    SecurityReading own = original_;
    own.Owner = HostProcessUserSid();
    SetHostObjectSecurity(kFile, kSeFileObject, own);
    int ownerWrites = 0;
    // Saves the whole function table and puts it back at the end of the test, so the counting
    // function below does not reach other tests.
    test::ScopedValue<SecuritySystemFunctions> system(SecuritySystem());
    // The capture copies the present WriteNamed before the assignment replaces it. The lambda can
    // therefore pass each call on to the real function without calling itself.
    SecuritySystem().WriteNamed = [&ownerWrites, write = SecuritySystem().WriteNamed](
                                      const Text& name, uint32_t type, uint32_t flags, const SidBytes* owner,
                                      const OptionalDacl& dacl) {
        // Counts just the writes that carry the owner flag. The write that adds the grant to the
        // list also comes through here and must not count.
        if (flags & kOwnerSecurityInformation) ++ownerWrites;
        return write(name, type, flags, owner, dacl);
    };
    ASSERT_NE(OverrideFilePermissions(kFile), nullptr);
    EXPECT_EQ(ownerWrites, 0);
    ExpectGranted(Stored(kFile, kSeFileObject), 0x10000000u, 0);
}

// A file that opens but survives its deletion gets its permissions back,
// and the record stays with the caller for the restore after the copy.
TEST_F(PermissionOverrideTest, AFileThatSurvivesItsDeletionIsPutBackAndKeepsItsRecord) {
    test::ScopedValue<NativeJournalFunctions> journal(NativeJournalSystem());
    // The stubs describe a file that exists and can be opened exclusively but whose deletion
    // fails.
    NativeJournalFunctions& files = NativeJournalSystem();
    files.FileExists = [](const Text&) { return true; };
    files.OpenExclusive = [](const Text&) { return true; };
    files.SetNormalAttributes = [](const Text&) { return true; };
    files.DeleteFile = [](const Text&) { return false; };
    // Starts as true, so the check for false below proves that the call wrote to it.
    bool moved = true;
    SavedPermissionsPtr permissions;
    // The result true means that the file is still there, and moved tells whether it was put aside
    // instead.
    EXPECT_TRUE(DeleteOrMoveAside(kFile, false, moved, permissions)) << "still in place";
    EXPECT_FALSE(moved);
    ASSERT_NE(permissions, nullptr);
    EXPECT_EQ(Stored(kFile, kSeFileObject).Owner, HostOtherUserSid()) << "put back at once";
    ExpectOriginalList(Stored(kFile, kSeFileObject));
    // The restore inside DeleteOrMoveAside must keep the record, otherwise this second restore
    // would find it spent and return false.
    EXPECT_TRUE(RestorePermissions(permissions)) << "the caller's restore still works";
}

TEST(RegistryKeyPath, TheKernelsNamesInUserForm) {
    // The prefix is matched in any case: \Registry\User becomes HKEY_USERS and the rest is kept as
    // it is. A name that ends at the root, such as \REGISTRY\MACHINE, is not translated and just
    // loses its first backslash.
    const struct {
        TextView kernel;
        TextView user;
    } cases[] = {
        {u"\\REGISTRY\\MACHINE\\SOFTWARE\\X", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\X"},
        {u"\\Registry\\User\\S-1-5-21\\Software", u"HKEY_USERS\\S-1-5-21\\Software"},
        {u"\\REGISTRY\\MACHINE", u"REGISTRY\\MACHINE"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(UserFormOfKernelKeyName(Text(c.kernel)), c.user) << ToUtf8(c.kernel);
}

}  // namespace
}  // namespace qiv

#endif
