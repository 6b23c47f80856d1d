// The support folder on a real file system: taken names, concurrent claims
// and the access list it is created with.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <random>
#include <set>
#include <vector>

#include "core/win/handle.h"
#include "core/win/process_token_win.h"
#include "core/win/support_folder_win.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

class SupportFolderWin : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = test::TempFolder() + u"support-" + IntToText(std::random_device{}() % 1000000) + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(base_), nullptr));
    }
    void TearDown() override { test::DeleteTree(base_); }
    Text base_;
};

TEST_F(SupportFolderWin, FileAndFolderNamesAreBothTaken) {
    std::ofstream(W(base_ + u"qiv1")) << "x";
    ASSERT_TRUE(::CreateDirectoryW(W(base_ + u"qiv2"), nullptr));
    EXPECT_EQ(CreateSupportFolder(base_), base_ + u"qiv3\\");
    EXPECT_EQ(::GetFileAttributesW(W(base_ + u"qiv3")) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(SupportFolderWin, ConcurrentClaimsNeverShareAFolder) {
    constexpr int kClaims = 8;
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<Text>> claims;
    for (int i = 0; i < kClaims; ++i)
        claims.push_back(std::async(std::launch::async, [&] {
            start.wait();
            return CreateSupportFolder(base_);
        }));
    go.set_value();
    std::set<Text> folders;
    for (auto& claim : claims) folders.insert(claim.get());
    EXPECT_EQ(folders.size(), static_cast<size_t>(kClaims));
    for (int n = 1; n <= kClaims; ++n) EXPECT_EQ(folders.count(base_ + u"qiv" + IntToText(n) + u"\\"), 1u) << n;
}

TEST_F(SupportFolderWin, AccessListIsProtectedAndNamesUserAdministratorsAndSystem) {
    UniqueLocalMemory security = SupportFolderSecurity();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(security.Get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(security.Get(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 3);

    std::vector<Text> sids;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &raw));
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
        LPWSTR text = nullptr;
        ASSERT_TRUE(::ConvertSidToStringSidW(&ace->SidStart, &text));
        UniqueLocalMemory owner(text);
        sids.push_back(FromW(text));
    }
    EXPECT_EQ(sids, (std::vector<Text>{ProcessUserSidText(), u"S-1-5-32-544", u"S-1-5-18"}));
}

}  // namespace
}  // namespace qiv
