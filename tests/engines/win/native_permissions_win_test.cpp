// The permission override against the prefix: registry keys have real
// access lists under Wine, so a key that denies everything is taken over,
// written and put back, and its list read back byte for byte. Files and
// folders show no effect of access lists under Wine: there the calls that
// the override would make are captured and checked (owner and grant for
// the token user, the saved list written back).
#include "engines/native_permissions.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "system/registry.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/win/files.h"
#include "tests/support/win/security_capture.h"

namespace qiv {
namespace {

using test::ScopedVariable;

// A key's DACL bytes and whether it is protected, read with the system's calls.
struct KeyDacl {
    std::vector<uint8_t> Bytes;
    bool Protected = false;
    bool operator==(const KeyDacl&) const = default;
};

void PrintTo(const KeyDacl& dacl, std::ostream* out) {
    *out << (dacl.Protected ? "protected" : "inheriting");
    for (const uint8_t byte : dacl.Bytes) *out << ' ' << std::hex << int(byte);
}

class PermissionOverrideWin : public ::testing::Test {
protected:
    PermissionOverrideWin() {
        std::random_device random;
        key_ = u"Software\\QivTest\\Perm_" + FromAscii(std::to_string(random()));
        UniqueRegKey created;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, W(key_), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, created.Put(), nullptr);
    }
    ~PermissionOverrideWin() override {
        SetKeyDacl(L"D:P(A;;KA;;;WD)");
        EXPECT_EQ(::RegDeleteKeyW(HKEY_CURRENT_USER, W(key_)), ERROR_SUCCESS);
    }

    bool SetKeySecurity(const wchar_t* sddl, SECURITY_INFORMATION info) const {
        UniqueRegKey opened;
        const REGSAM access = ((info & DACL_SECURITY_INFORMATION) ? WRITE_DAC : 0) |
                              ((info & OWNER_SECURITY_INFORMATION) ? WRITE_OWNER : 0);
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, W(key_), 0, access, opened.Put()) != ERROR_SUCCESS) return false;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
            return false;
        const UniqueLocalMemory owned(descriptor);
        return ::RegSetKeySecurity(opened.Get(), info, descriptor) == ERROR_SUCCESS;
    }
    bool SetKeyDacl(const wchar_t* sddl) const { return SetKeySecurity(sddl, DACL_SECURITY_INFORMATION); }

    KeyDacl ReadKeyDacl() const {
        KeyDacl read;
        UniqueRegKey opened;
        EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, W(key_), 0, READ_CONTROL, opened.Put()), ERROR_SUCCESS);
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (::GetSecurityInfo(opened.Get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
            return read;
        const UniqueLocalMemory owned(descriptor);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ::GetSecurityDescriptorControl(descriptor, &control, &revision);
        read.Protected = (control & SE_DACL_PROTECTED) != 0;
        if (dacl != nullptr) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dacl);
            read.Bytes.assign(bytes, bytes + dacl->AclSize);
        }
        return read;
    }

    bool Write(const Text& value) const {
        uint32_t error = 0;
        return RegWriteString(kHkeyCurrentUser, key_, u"v", Text(), error, value);
    }

    Text key_;
};

// A protected list that allows reading to everyone and nothing else.
constexpr wchar_t kReadOnly[] = L"D:P(A;;KR;;;WD)";

TEST_F(PermissionOverrideWin, AKeyThatRefusesWritesIsTakenOverAndPutBackExactly) {
    ASSERT_TRUE(SetKeyDacl(kReadOnly));
    const KeyDacl before = ReadKeyDacl();
    ASSERT_TRUE(before.Protected);
    ASSERT_FALSE(Write(u"refused")) << "the list must refuse writes for the test to mean anything";

    ScopedVariable on(u"NATIVE_OVERRIDE_PERMISSIONS", u"true");
    const SavedPermissionsPtr saved = OverrideRegistryPermissions(kHkeyCurrentUser, key_, Text());
    ASSERT_NE(saved, nullptr) << NativeLastError();
    EXPECT_TRUE(Write(u"written"));
    EXPECT_TRUE(RestorePermissions(saved));
    EXPECT_EQ(ReadKeyDacl(), before);
    EXPECT_FALSE(Write(u"refused again"));
    EXPECT_FALSE(RestorePermissions(saved)) << "spent";
}

TEST_F(PermissionOverrideWin, OnlyTrueInAnyCaseTakesOver) {
    ASSERT_TRUE(SetKeyDacl(kReadOnly));
    const KeyDacl before = ReadKeyDacl();
    for (const TextView value : {u"1", u"yes", u""}) {
        ScopedVariable setting(u"NATIVE_OVERRIDE_PERMISSIONS", value);
        EXPECT_EQ(OverrideRegistryPermissions(kHkeyCurrentUser, key_, Text()), nullptr) << ToUtf8(value);
        EXPECT_EQ(ReadKeyDacl(), before);
    }
    ScopedVariable setting(u"NATIVE_OVERRIDE_PERMISSIONS", u"TRUE");
    const SavedPermissionsPtr saved = OverrideRegistryPermissions(kHkeyCurrentUser, key_, Text());
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(ReadKeyDacl(), before);
    EXPECT_TRUE(RestorePermissions(saved));
}

// Owned by SYSTEM with a protected list that lets everyone delete the key
// and nothing else: this user may not even read the list (an owner always
// may, so the key must be another's).
TEST_F(PermissionOverrideWin, AKeyThatCannotEvenBeReadIsLeftAsItWas) {
    ASSERT_TRUE(SetKeySecurity(L"O:SYD:P(A;;SD;;;WD)", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION));
    UniqueRegKey probe;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, W(key_), 0, READ_CONTROL, probe.Put()), ERROR_ACCESS_DENIED);
    ScopedVariable on(u"NATIVE_OVERRIDE_PERMISSIONS", u"TRUE");
    for (const TextView leave : {u"TRUE", u"FALSE"}) {
        // Asked to leave it: null with the denial. Asked to override it
        // anyway: ownership cannot be taken either here (Wine refuses the
        // open for WRITE_OWNER, privilege or not), so it ends the same way.
        ScopedVariable setting(u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", leave);
        EXPECT_EQ(OverrideRegistryPermissions(kHkeyCurrentUser, key_, Text()), nullptr) << ToUtf8(leave);
        EXPECT_EQ(NativeLastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, W(key_), 0, READ_CONTROL, probe.Put()), ERROR_ACCESS_DENIED)
            << "left alone";
        EXPECT_FALSE(Write(u"refused"));
    }
}

TEST_F(PermissionOverrideWin, AComputerThatCannotBeReachedGivesTheConnectCode) {
    HKEY remote = nullptr;
    const LSTATUS expected = ::RegConnectRegistryW(L"\\\\qiv-no-such-host", HKEY_LOCAL_MACHINE, &remote);
    ASSERT_NE(expected, ERROR_SUCCESS);
    ScopedVariable on(u"NATIVE_OVERRIDE_PERMISSIONS", u"TRUE");
    EXPECT_EQ(OverrideRegistryPermissions(kHkeyLocalMachine, u"Software", u"\\\\qiv-no-such-host"), nullptr);
    EXPECT_EQ(NativeLastError(), static_cast<uint32_t>(expected));
}

// The read of a file owned by the Administrators group with a list of its
// own: Administrators full access, Everyone reading.
DWORD WINAPI ReadAdministratorsFile(LPCWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID* owner, PSID*, PACL* dacl,
                                    PACL*, PSECURITY_DESCRIPTOR* descriptor) {
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;FA;;;BA)(A;;FR;;;WD)", SDDL_REVISION_1,
                                                                descriptor, nullptr))
        return ::GetLastError();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
    ::GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
    return ERROR_SUCCESS;
}

// Files read as ReadAdministratorsFile answers, every write captured.
class FilePermissionOverrideWin : public ::testing::Test {
protected:
    FilePermissionOverrideWin() {
        std::random_device random;
        folder_ = test::TempFolder() + u"qiv_perm_" + FromAscii(std::to_string(random())) + u"\\";
        ::CreateDirectoryW(W(folder_), nullptr);
        file_ = folder_ + u"app.dll";
        test::WriteAll(file_, "x");
        SecurityCalls().GetNamedSecurityInfoW = ReadAdministratorsFile;
    }
    ~FilePermissionOverrideWin() override { test::DeleteTree(folder_); }

    Text folder_, file_;
    std::vector<test::CapturedWrite> writes_;
    test::ScopedSecurityCapture capture_{writes_};
    ScopedVariable on_{u"NATIVE_OVERRIDE_PERMISSIONS", u"TRUE"};
};

TEST_F(FilePermissionOverrideWin, TheTokenUserBecomesOwnerAndIsGrantedThenTheSavedStateGoesBack) {
    // The environment names another user: it must not count.
    ::SetEnvironmentVariableW(L"USERNAME", L"Administrator");
    const SavedPermissionsPtr saved = OverrideFilePermissions(file_);
    ::SetEnvironmentVariableW(L"USERNAME", L"root");
    ASSERT_NE(saved, nullptr) << NativeLastError();
    ASSERT_EQ(writes_.size(), 2u);
    EXPECT_EQ(writes_[0].Flags, static_cast<SECURITY_INFORMATION>(OWNER_SECURITY_INFORMATION));
    EXPECT_EQ(writes_[0].Owner, test::TokenUserSid());
    EXPECT_EQ(writes_[1].Flags, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
    ASSERT_TRUE(writes_[1].ValidAcl);
    ASSERT_EQ(writes_[1].Entries.size(), 3u);
    const test::CapturedAce& grant = writes_[1].Entries.back();
    EXPECT_EQ(grant.Sid, test::TokenUserSid());
    EXPECT_EQ(grant.Type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(grant.Mask, static_cast<ACCESS_MASK>(GENERIC_ALL));
    EXPECT_EQ(grant.Flags, 0) << "a file's grant inherits nothing";

    // The restore writes the saved owner and list onto the file and onto
    // the copy that replaces it.
    const Text copy = folder_ + u"move.0";
    test::WriteAll(copy, "y");
    writes_.clear();
    EXPECT_TRUE(RestorePermissions(saved, copy));
    std::vector<Text> restored;
    for (const test::CapturedWrite& write : writes_) {
        if ((write.Flags & DACL_SECURITY_INFORMATION) == 0 || write.Entries.size() != 2) continue;
        restored.push_back(write.Name);
        EXPECT_EQ(write.Owner, test::WellKnownSid(L"BA"));
        EXPECT_TRUE(write.Flags & OWNER_SECURITY_INFORMATION);
        EXPECT_TRUE(write.Flags & UNPROTECTED_DACL_SECURITY_INFORMATION);
        EXPECT_EQ(write.Entries[0].Sid, test::WellKnownSid(L"BA"));
        EXPECT_EQ(write.Entries[1].Sid, test::WellKnownSid(L"WD"));
    }
    EXPECT_EQ(restored, (std::vector<Text>{file_, copy}));
}

TEST_F(FilePermissionOverrideWin, AFoldersGrantIsInheritedBySubFolders) {
    const SavedPermissionsPtr saved = OverrideFilePermissions(folder_);
    ASSERT_NE(saved, nullptr) << NativeLastError();
    ASSERT_FALSE(writes_.empty());
    const test::CapturedWrite& grant = writes_.back();
    ASSERT_FALSE(grant.Entries.empty());
    EXPECT_EQ(grant.Entries.back().Sid, test::TokenUserSid());
    EXPECT_EQ(grant.Entries.back().Flags, CONTAINER_INHERIT_ACE);
    // Owner only: the owner changes, the list does not.
    writes_.clear();
    ASSERT_NE(OverrideFilePermissions(file_, true), nullptr);
    for (const test::CapturedWrite& write : writes_)
        EXPECT_EQ(write.Flags & DACL_SECURITY_INFORMATION, 0u) << ToUtf8(write.Name);
}

}  // namespace
}  // namespace qiv
