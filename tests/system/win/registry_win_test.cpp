// The registry layer against the prefix's registry where only Windows can
// show it: the two WOW64 views of a 32-bit program (written in the run's
// 64-bit mode, read back with the system's own calls and the prefix's
// reg.exe), and remote calls against this computer's own name.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/run_state.h"
#include "core/win/handle.h"
#include "core/win/platform_mode.h"
#include "core/win/wide.h"
#include "system/registry.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

// A key of its own under HKEY_LOCAL_MACHINE\SOFTWARE\QivTest, removed
// from both views afterwards; the test thread in the default view again.
class RegistryViewTest : public ::testing::Test {
protected:
    RegistryViewTest() {
        std::random_device random;
        key_ = u"SOFTWARE\\QivTest\\View_" + Utf16(std::to_string(random()));
    }
    ~RegistryViewTest() override {
        for (bool in64 : {true, false}) {
            InView(in64);
            uint32_t error = 0;
            RegRemoveKeyTree(kHkeyLocalMachine, key_, Text(), error);
            RegRemoveKey(kHkeyLocalMachine, u"SOFTWARE\\QivTest", error, Text());
        }
        ResetRegistryView();
    }

    static Text Utf16(const std::string& s) { return Text(s.begin(), s.end()); }

    // The calling thread's view as the run's 64-bit or 32-bit mode sets it.
    static void InView(bool in64) {
        test::ScopedValue<Text> platform(qiv::Run().PlatformName, in64 ? u"x64" : u"Win32");
        ApplyRegistryView();
    }

    // The system's own open of the key with an explicit view.
    LSTATUS OpenWith(REGSAM view) const {
        UniqueRegKey key;
        return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key_), 0, KEY_READ | view, key.Put());
    }

    // The exit code of the prefix's reg.exe asked for the key in one view
    // (0: found, 1: not).
    long RegQuery(const char* view) const {
        return test::RunAndWait(u"reg.exe query \"HKLM\\" + key_ + u"\" /reg:" + Utf16(view));
    }

    Text key_;
};

TEST_F(RegistryViewTest, The64BitModeWritesIntoThe64BitView) {
    ASSERT_TRUE(IsWow64());
    InView(true);
    uint32_t error = 0;
    ASSERT_TRUE(RegWriteDWord(kHkeyLocalMachine, key_, u"V", Text(), error, 64)) << error;
    EXPECT_EQ(OpenWith(KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_EQ(OpenWith(KEY_WOW64_32KEY), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQuery("64"), 0);
    EXPECT_EQ(RegQuery("32"), 1);

    // The 32-bit mode does not see it.
    InView(false);
    EXPECT_FALSE(RegKeyExists(kHkeyLocalMachine, key_, Text()));
    ResetRegistryView();
    EXPECT_FALSE(RegKeyExists(kHkeyLocalMachine, key_, Text()));
}

TEST_F(RegistryViewTest, RemovalWorksInTheThreadsViewOnly) {
    uint32_t error = 0;
    for (bool in64 : {true, false}) {
        InView(in64);
        ASSERT_TRUE(RegWriteDWord(kHkeyLocalMachine, key_ + u"\\Sub", u"V", Text(), error, 1)) << error;
    }
    ASSERT_EQ(OpenWith(KEY_WOW64_64KEY), ERROR_SUCCESS);
    ASSERT_EQ(OpenWith(KEY_WOW64_32KEY), ERROR_SUCCESS);

    InView(true);
    EXPECT_FALSE(RegRemoveKey(kHkeyLocalMachine, key_, error, Text()));
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(RegRemoveKey(kHkeyLocalMachine, key_ + u"\\Sub", error, Text())) << error;
    EXPECT_TRUE(RegRemoveKey(kHkeyLocalMachine, key_, error, Text())) << error;
    EXPECT_EQ(OpenWith(KEY_WOW64_64KEY), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenWith(KEY_WOW64_32KEY), ERROR_SUCCESS);

    InView(false);
    EXPECT_TRUE(RegRemoveKeyTree(kHkeyLocalMachine, key_, Text(), error)) << error;
    EXPECT_EQ(OpenWith(KEY_WOW64_32KEY), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryViewTest, RemoteCallsReachThisComputerByItsNameAndFailElsewhere) {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(::GetComputerNameW(name, &length));
    const Text own = u"\\\\" + FromW(name, length);

    uint32_t error = 1;
    ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, key_, u"Remote", own, error, u"over the network")) << error;
    Text text;
    ASSERT_TRUE(RegReadString(kHkeyLocalMachine, key_, u"Remote", error, text)) << error;
    EXPECT_EQ(text, u"over the network");
    EXPECT_TRUE(RegListValueNames(kHkeyLocalMachine, key_, text, own));
    EXPECT_EQ(text, u"Remote");
    EXPECT_TRUE(RegRemoveValue(kHkeyLocalMachine, key_, u"Remote", own, error)) << error;
    EXPECT_FALSE(RegValueExists(kHkeyLocalMachine, key_, u"Remote", Text()));

    error = 0;
    EXPECT_FALSE(RegWriteString(kHkeyLocalMachine, key_, u"Remote", u"\\\\nosuchhost", error, u"x"));
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_BAD_NETPATH));
}

}  // namespace
}  // namespace qiv
