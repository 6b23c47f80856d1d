// The security objects against the system: the access lists they build
// for files and folders as SetNamedSecurityInfoW would receive them
// (captured: Wine gives file lists no effect), a registry key's list
// written and read back for real, and account names and SID texts as the
// system's own calls give them.
#include "system/security_objects.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <random>

#include "core/errors.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/security_capture.h"

namespace qiv {
namespace {

using test::CapturedWrite;

// Google Test builds a new fixture for each test, so each one works on its own folder, file and
// key under HKEY_CURRENT_USER. The random number in the names keeps a run apart from leftovers of
// an earlier one, and the destructor removes folder and key even after a failed assertion.
class SecurityObjectsWin : public ::testing::Test {
protected:
    SecurityObjectsWin() {
        std::random_device random;
        const Text id = FromAscii(std::to_string(random()));
        // The trailing backslash is relied on below: file names are appended directly, and the
        // captured object name is compared with this exact text.
        folder_ = test::TempFolder() + u"qiv_sec_" + id + u"\\";
        ::CreateDirectoryW(W(folder_), nullptr);
        file_ = folder_ + u"file.txt";
        test::WriteAll(file_, "x");
        key_ = u"Software\\QivTest\\Sec_" + id;
        // This handle closes at the end of the constructor. Only the key itself stays, and the
        // tests open it again by name.
        UniqueRegKey created;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, W(key_), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, created.Put(), nullptr);
    }
    ~SecurityObjectsWin() override {
        test::DeleteTree(folder_);
        ::RegDeleteKeyW(HKEY_CURRENT_USER, W(key_));
    }

    // Going from the token's SID to a name lets the tests run under whatever account the prefix
    // uses.
    static Text TokenUserName() { return TSecurityObject::AccountNameOfSid(Text(), test::TokenUserSid()); }

    Text folder_, file_, key_;
};

TEST_F(SecurityObjectsWin, ClearingAFolderWritesAValidExplicitList) {
    // Declared before the capture, so the vector is still alive when the capture is destroyed.
    std::vector<CapturedWrite> writes;
    test::ScopedSecurityCapture capture(writes);
    TDirecotrySecurityObject folder(folder_);
    folder.ClearDacl(kAccessRead | kAccessFull);
    folder.Apply();
    ASSERT_EQ(writes.size(), 1u);
    const CapturedWrite& write = writes[0];
    EXPECT_EQ(write.Name, folder_);
    EXPECT_EQ(write.Type, SE_FILE_OBJECT);
    EXPECT_EQ(write.Flags, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
    ASSERT_FALSE(write.NullDacl) << "a NULL DACL gives the folder to anyone";
    EXPECT_TRUE(write.ValidAcl);
    ASSERT_EQ(write.Entries.size(), 3u);
    // The sid column holds SDDL abbreviations: BA is the Administrators group, SY the local
    // system, WD Everyone. Everyone's mask works out to 0x801301FF: FILE_ALL_ACCESS (0x1F01FF)
    // without WRITE_DAC and WRITE_OWNER gives 0x1301FF, and GENERIC_READ adds the top bit. So full
    // access for Everyone still excludes changing the list or the owner.
    const struct {
        const wchar_t* sid;
        ACCESS_MASK mask;
    } expected[] = {{L"BA", GENERIC_ALL}, {L"SY", GENERIC_ALL}, {L"WD", GENERIC_READ | (FILE_ALL_ACCESS & ~(WRITE_DAC | WRITE_OWNER))}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(write.Entries[i].Type, ACCESS_ALLOWED_ACE_TYPE) << i;
        EXPECT_EQ(write.Entries[i].Sid, test::WellKnownSid(expected[i].sid)) << i;
        EXPECT_EQ(write.Entries[i].Mask, expected[i].mask) << i;
    }
}

TEST_F(SecurityObjectsWin, AnAccountsRightsOnAFileDenyFirstAndAllowLast) {
    std::vector<CapturedWrite> writes;
    test::ScopedSecurityCapture capture(writes);
    TFileSecurityObject file(file_);
    const Text user = TokenUserName();
    // The third argument is what the account is allowed, the fourth what it is denied. The two end
    // up in separate entries at opposite ends of the list.
    file.SetAccountRights(Text(), user, kAccessRead, kAccessWrite);
    file.Apply();
    ASSERT_EQ(writes.size(), 1u);
    const CapturedWrite& write = writes[0];
    ASSERT_TRUE(write.ValidAcl);
    ASSERT_GE(write.Entries.size(), 2u);
    // Windows walks the entries in order and stops once the request is decided, so a denial placed
    // after a matching allowance would have no effect.
    EXPECT_EQ(write.Entries.front().Type, ACCESS_DENIED_ACE_TYPE);
    // 0x116 has no bit at or above 0x10000, so no standard right is denied. Denying READ_CONTROL
    // or SYNCHRONIZE here would also defeat the GENERIC_READ granted by the last entry.
    EXPECT_EQ(write.Entries.front().Mask, 0x116u);
    EXPECT_EQ(write.Entries.front().Sid, test::TokenUserSid());
    EXPECT_EQ(write.Entries.back().Type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(write.Entries.back().Mask, static_cast<ACCESS_MASK>(GENERIC_READ));
    EXPECT_EQ(write.Entries.back().Sid, test::TokenUserSid());
    // Looks only at the entries between the first and the last; with exactly two entries the loop
    // does not run.
    for (size_t i = 1; i + 1 < write.Entries.size(); ++i)
        EXPECT_NE(write.Entries[i].Sid, test::TokenUserSid()) << "the account's earlier entries are gone";
}

TEST_F(SecurityObjectsWin, AKeysListIsWrittenAndReadsBack) {
    const Text name = RegistryObjectName(u"HKEY_CURRENT_USER\\" + key_);
    {
        TRegistrySecurityObject key(name);
        key.GrantFullAccess(Text(), EveryoneAccountName());
        key.Apply();
    }
    UniqueRegKey opened;
    // READ_CONTROL is the right that reading a DACL needs.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, W(key_), 0, READ_CONTROL, opened.Put()), ERROR_SUCCESS);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(opened.Get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor),
              ERROR_SUCCESS);
    // The descriptor is allocated by GetSecurityInfo and dacl points into it, so this owner has to
    // live until the last use of dacl at the end of the test.
    const UniqueLocalMemory owned(descriptor);
    ASSERT_NE(dacl, nullptr);
    void* ace = nullptr;
    // Indexes count from zero, so this fetches the last entry, where the new grant is expected.
    ASSERT_TRUE(::GetAce(dacl, dacl->AceCount - 1, &ace));
    const auto* last = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(last->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Masking first ignores other flags; both inherit bits must be set for subkeys to receive the
    // grant.
    EXPECT_EQ(last->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(last->Mask, static_cast<ACCESS_MASK>(KEY_ALL_ACCESS));
    // The SID is stored inside the entry itself, beginning at SidStart, so the field's address
    // serves as the SID pointer.
    EXPECT_EQ(test::SidOf(const_cast<DWORD*>(&last->SidStart)), test::WellKnownSid(L"WD"));

    // What the object reads is that list.
    TRegistrySecurityObject again(name);
    ASSERT_TRUE(again.CurrentDacl());
    EXPECT_EQ(again.CurrentDacl()->Entries.back().Sid, test::WellKnownSid(L"WD"));
    EXPECT_EQ(again.CurrentDacl()->Entries.size(), dacl->AceCount);
}

TEST_F(SecurityObjectsWin, NamesAndTextsAsTheSystemGivesThem) {
    SidBytes user;
    ASSERT_TRUE(GetProcessUserSid(user));
    EXPECT_EQ(user, test::TokenUserSid());
    for (const SidBytes& sid : {user, test::WellKnownSid(L"WD"), test::WellKnownSid(L"BA"), MakeSid(5, {21, 1, 2, 3, 4})}) {
        wchar_t* text = nullptr;
        ASSERT_TRUE(::ConvertSidToStringSidW(const_cast<uint8_t*>(sid.data()), &text));
        // The system allocates a new string on each pass, and this frees it before the next one.
        const UniqueLocalMemory owned(text);
        EXPECT_EQ(SidToText(sid), FromW(text));
    }
    EXPECT_EQ(EveryoneAccountName(), u"Everyone");
    EXPECT_FALSE(AuthenticatedUsersAccountName().empty());
    // With no account to name, the SID's own text is returned instead of an error: authority 5 and
    // the five sub-authorities joined by hyphens.
    EXPECT_EQ(TSecurityObject::AccountNameOfSid(Text(), MakeSid(5, {21, 1, 2, 3, 4})), u"S-1-5-21-1-2-3-4")
        << "no account maps to it";
    EXPECT_EQ(TSecurityObject::SidOfAccountName(Text(), TokenUserName()), user);
    try {
        TSecurityObject::SidOfAccountName(Text(), u"no such account qiv");
        // Reached only if nothing was thrown; without it a silent success would pass the test.
        ADD_FAILURE();
    } catch (const EOSError& error) {
        EXPECT_EQ(error.Code(), static_cast<uint32_t>(ERROR_NONE_MAPPED));
    }
    try {
        // The constructor alone must throw, since nothing else is called on the object.
        TFileSecurityObject missing(folder_ + u"missing.txt");
        ADD_FAILURE();
    } catch (const EOSError& error) {
        EXPECT_EQ(error.Code(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    }
}

}  // namespace
}  // namespace qiv
