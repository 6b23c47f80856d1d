// The in-memory registry of the host build: what the system gives only
// under WOW64 or with access lists (two views, a key that refuses writes)
// and its remote computer name. The Windows build has the system's
// registry instead; tests/system/win/registry_win_test.cpp checks the
// views there.
#ifndef _WIN32

#include "system/registry_host.h"

#include <gtest/gtest.h>

#include <thread>

#include "system/registry.h"

namespace qiv {
namespace {

// The views bear the values of Windows' KEY_WOW64_64KEY and KEY_WOW64_32KEY access flags; 0 means
// that no view is chosen.
constexpr uint32_t kView64 = 0x100;
constexpr uint32_t kView32 = 0x200;
constexpr uint32_t kAccessDenied = 5;

class HostRegistryTest : public ::testing::Test {
protected:
    // The registry outlives a case, so keys and denials are cleared on both sides of it. The view
    // is set back by a call of its own in TearDown: it stays with the thread, and the cases share
    // one.
    void SetUp() override { ResetHostRegistry(); }
    void TearDown() override {
        SetHostRegistryView(0);
        ResetHostRegistry();
    }
};

TEST_F(HostRegistryTest, The64BitViewKeepsItsOwnSoftwareKeysAndSharesTheRest) {
    uint32_t error = 0;
    SetHostRegistryView(kView64);
    // Made only in the 64-bit view. The two writes after it use the same view but go to places
    // that both views share, so the loop below must miss this key and find those two.
    ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, u"SOFTWARE\\Vendor", u"V", Text(), error, u"64"));
    ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, u"SYSTEM\\Vendor", u"V", Text(), error, u"shared"));
    ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, u"Software\\Vendor", u"V", Text(), error, u"shared"));

    // With no view chosen the registry answers as it does for the 32-bit view.
    for (uint32_t view : {0u, kView32}) {
        SCOPED_TRACE(view);
        SetHostRegistryView(view);
        EXPECT_FALSE(RegKeyExists(kHkeyLocalMachine, u"SOFTWARE\\Vendor", Text()));
        EXPECT_TRUE(RegKeyExists(kHkeyLocalMachine, u"SYSTEM\\Vendor", Text()));
        EXPECT_TRUE(RegKeyExists(kHkeyCurrentUser, u"Software\\Vendor", Text()));
    }
    // The 32-bit view's keys live below Wow6432Node, which that view
    // itself names as its own SOFTWARE key.
    SetHostRegistryView(kView32);
    // The small letters check that the redirection ignores case as key names do. The value lands
    // in SOFTWARE\Wow6432Node\Vendor, beside the "64" already stored in SOFTWARE\Vendor.
    ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, u"software\\Vendor", u"V", Text(), error, u"32"));
    Text text;
    ASSERT_TRUE(RegReadString(kHkeyLocalMachine, u"SOFTWARE\\Wow6432Node\\Vendor", u"V", error, text));
    EXPECT_EQ(text, u"32");
    SetHostRegistryView(kView64);
    // Still "64": the 32-bit write to the same path went to another key and did not replace it.
    ASSERT_TRUE(RegReadString(kHkeyLocalMachine, u"SOFTWARE\\Vendor", u"V", error, text));
    EXPECT_EQ(text, u"64");
    ASSERT_TRUE(RegReadString(kHkeyLocalMachine, u"SOFTWARE\\Wow6432Node\\Vendor", u"V", error, text));
    EXPECT_EQ(text, u"32");
    // Seen from the 64-bit view, Wow6432Node is an ordinary subkey of SOFTWARE, so it is listed
    // beside Vendor.
    ASSERT_TRUE(RegListKeyNames(kHkeyLocalMachine, u"SOFTWARE", text, Text()));
    EXPECT_EQ(text, u"Vendor\r\nWow6432Node");

    // Removal in one view leaves the other's key.
    EXPECT_TRUE(RegRemoveKey(kHkeyLocalMachine, u"SOFTWARE\\Vendor", error, Text()));
    EXPECT_FALSE(RegKeyExists(kHkeyLocalMachine, u"SOFTWARE\\Vendor", Text()));
    SetHostRegistryView(kView32);
    EXPECT_TRUE(RegKeyExists(kHkeyLocalMachine, u"SOFTWARE\\Vendor", Text()));
}

TEST_F(HostRegistryTest, TheViewBelongsToTheThreadThatSetIt) {
    uint32_t error = 0;
    SetHostRegistryView(kView64);
    ASSERT_TRUE(RegWriteDWord(kHkeyLocalMachine, u"SOFTWARE\\Vendor", u"V", Text(), error, 1));
    // Both variables start with the opposite of what is expected, so the checks pass only if the
    // thread really stored its answers.
    bool otherSees = true;
    uint32_t otherView = 1;
    std::thread other([&] {
        otherView = HostRegistryView();
        otherSees = RegKeyExists(kHkeyLocalMachine, u"SOFTWARE\\Vendor", Text());
    });
    // The join must come before the checks: it ends the thread's writes to the captured locals and
    // makes them visible here.
    other.join();
    EXPECT_EQ(otherView, 0u);
    EXPECT_FALSE(otherSees);
    // The other thread's start and end leave this thread's view as it was.
    EXPECT_EQ(HostRegistryView(), kView64);
}

TEST_F(HostRegistryTest, ADeniedKeyRefusesEveryWriteWithError5AndStillReads) {
    const Text key = u"Software\\Locked";
    uint32_t error = 0;
    // Written before the denial, so that there is a value to remove and one to read back.
    ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, key, u"Old", Text(), error, u"kept"));
    DenyHostRegistryWrites(kHkeyCurrentUser, key, true);

    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain function pointer; the key is
        // handed in as an argument for that reason.
        bool (*write)(const Text& key, uint32_t& error);
    } cases[] = {
        {"set a value", [](const Text& k, uint32_t& e) { return RegWriteDWord(kHkeyCurrentUser, k, u"New", Text(), e, 1); }},
        {"remove a value", [](const Text& k, uint32_t& e) { return RegRemoveValue(kHkeyCurrentUser, k, u"Old", Text(), e); }},
        {"remove the key", [](const Text& k, uint32_t& e) { return RegRemoveKey(kHkeyCurrentUser, k, e, Text()); }},
        {"remove its tree", [](const Text& k, uint32_t& e) { return RegRemoveKeyTree(kHkeyCurrentUser, k, Text(), e); }},
        {"create a subkey",
         [](const Text& k, uint32_t& e) { return RegWriteDWord(kHkeyCurrentUser, k + u"\\Sub", u"V", Text(), e, 1); }},
    };
    // The error is cleared before each call, so a 5 cannot be left over from the case before. As
    // all five are refused, the key still holds Old when the second loop starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        error = 0;
        EXPECT_FALSE(c.write(key, error));
        EXPECT_EQ(error, kAccessDenied);
    }
    Text text;
    ASSERT_TRUE(RegReadString(kHkeyCurrentUser, key, u"Old", error, text));
    EXPECT_EQ(text, u"kept");
    // The refused subkey was not left behind half made.
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, key + u"\\Sub", Text()));

    DenyHostRegistryWrites(kHkeyCurrentUser, key, false);
    // The order of the table matters now that the writes succeed: New is set, Old is removed, the
    // key goes with its remaining value, the tree removal finds no key and still answers true, and
    // the last write makes the key again with its subkey.
    for (const Case& c : cases) EXPECT_TRUE(c.write(key, error)) << c.what << " " << error;
}

TEST_F(HostRegistryTest, AKeyDeniedBeforeItExistsCannotBeCreated) {
    uint32_t error = 0;
    // A denial is kept by path, so it can be set for a key that is not there yet.
    DenyHostRegistryWrites(kHkeyCurrentUser, u"Software\\NotYet", true);
    EXPECT_FALSE(RegWriteString(kHkeyCurrentUser, u"Software\\NotYet", u"V", Text(), error, u"x"));
    EXPECT_EQ(error, kAccessDenied);
    // Its parent was made on the way and may be written.
    EXPECT_TRUE(RegWriteString(kHkeyCurrentUser, u"Software", u"V", Text(), error, u"x"));
}

TEST_F(HostRegistryTest, OnlyTheRemoteFormOfTheOwnNameConnects) {
    struct Case {
        Text machine;
        // 53 is the system's "network path not found". The name is accepted only with its two
        // backslashes, and in either letter case; the bare HOSTREG fails like a foreign name.
        uint32_t error;
    } cases[] = {
        {kHostRegistryMachine, 0}, {u"\\\\hostreg", 0}, {u"HOSTREG", 53}, {u"\\\\OTHER", 53},
    };
    for (const Case& c : cases) {
        // 99 is none of the expected codes, so a successful connection must itself set the error
        // to 0.
        uint32_t error = 99;
        EXPECT_EQ(RegCanConnect(kHkeyLocalMachine, c.machine, error), c.error == 0);
        EXPECT_EQ(error, c.error) << ToUtf8(c.machine);
    }
    uint32_t error = 0;
    // The machine name is empty, so the refusal comes from the root alone; 6 is the system's
    // invalid handle error.
    EXPECT_FALSE(RegCanConnect(0x80000004u, Text(), error));
    EXPECT_EQ(error, 6u);
}

TEST_F(HostRegistryTest, ResetEmptiesTheRegistryAndLiftsDenials) {
    uint32_t error = 0;
    ASSERT_TRUE(RegWriteDWord(kHkeyUsers, u"S-1\\Key", u"V", Text(), error, 1));
    DenyHostRegistryWrites(kHkeyUsers, u"S-1\\Denied", true);
    ResetHostRegistry();
    // S-1 was made only as the parent of Key, so its absence shows that the whole branch is gone.
    EXPECT_FALSE(RegKeyExists(kHkeyUsers, u"S-1", Text()));
    EXPECT_TRUE(RegWriteDWord(kHkeyUsers, u"S-1\\Denied", u"V", Text(), error, 1));
}

}  // namespace
}  // namespace qiv

#endif  // _WIN32
