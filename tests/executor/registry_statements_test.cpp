// "Delete Registry" run through the executor on keys of the registry (the
// in-memory one on the host, the prefix's under Wine) that each case plants
// under Software\QivTest and removes afterwards.
#include "executor/registry_statements.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "system/registry.h"
#include "tests/support/computer_name.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"
#ifndef _WIN32
#include "core/variable_manager.h"
#include "system/registry_host.h"
#include "system/security_objects_host.h"
#include "tests/support/registry_denial.h"
#endif

namespace qiv {
namespace {

// One key of its own, QivTest\Delete_<random> below a parent key (by
// default Software\), planted in the roots a case uses and removed from each
// of them afterwards.
class DeleteRegistryTest : public ::testing::Test {
protected:
    DeleteRegistryTest() {
        std::random_device random;
        unique_ = u"Delete_" + Utf16(std::to_string(random()));
    }
    ~DeleteRegistryTest() override {
        for (const auto& [root, parent] : planted_) {
            uint32_t error = 0;
            RegRemoveKeyTree(root, parent + u"QivTest\\" + unique_, Text(), error);
            RegRemoveKey(root, parent + u"QivTest", error, Text());
        }
    }

    static Text Utf16(const std::string& s) { return Text(s.begin(), s.end()); }
    Text Key(const Text& below, const Text& parent = u"Software\\") const {
        return parent + u"QivTest\\" + unique_ + u"\\" + below;
    }

    void Plant(uint32_t root, const Text& below, const Text& valueName, const Text& parent = u"Software\\") {
        planted_.emplace_back(root, parent);
        uint32_t error = 0;
        ASSERT_TRUE(RegWriteString(root, Key(below, parent), valueName, Text(), error, u"planted")) << error;
    }

    // Runs "Delete Registry" with the four parameters, then a second
    // statement that must still be reached; `before` runs at the first.
    void RunDelete(const std::string& root, const Text& key, const std::string& value, const std::string& wholeKey,
                   std::function<void()> before = {}) {
        ExecutorRunner runner("> Delete Registry \"" + root + "\" \"" + ToUtf8(key) + "\" \"" + value + "\" \"" +
                              wholeKey + "\"\n> Delete Registry \"1\" \"" + ToUtf8(Key(u"Never")) +
                              "\" \"Never\" \"FALSE\"\n");
        if (before) runner.Before(1, std::move(before));
        ASSERT_TRUE(runner.Run());
        EXPECT_EQ(runner.Order(), (std::vector<int>{1, 2}));
        EXPECT_TRUE(runner.Boxes().empty()) << ToUtf8(runner.Boxes().empty() ? Text() : runner.Boxes()[0]);
    }

    Text unique_;
    std::vector<std::pair<uint32_t, Text>> planted_;
};

TEST_F(DeleteRegistryTest, AKeyGoesWithEverythingUnderIt) {
    Plant(kHkeyCurrentUser, u"Tree\\Sub\\Deeper", u"V");
    Plant(kHkeyCurrentUser, u"Tree", u"V");
    Plant(kHkeyCurrentUser, u"Beside", u"V");
    RunDelete("1", Key(u"Tree"), "", "TRUE");
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, Key(u"Tree"), Text()));
    EXPECT_TRUE(RegKeyExists(kHkeyCurrentUser, Key(u"Beside"), Text()));
}

TEST_F(DeleteRegistryTest, AValueGoesAndItsKeyAndTheOtherValuesStay) {
    Plant(kHkeyCurrentUser, u"Key", u"Gone");
    Plant(kHkeyCurrentUser, u"Key", u"Stays");
    Plant(kHkeyCurrentUser, u"Key\\Sub", u"Gone");
    RunDelete("1", Key(u"Key"), "Gone", "FALSE");
    EXPECT_FALSE(RegValueExists(kHkeyCurrentUser, Key(u"Key"), u"Gone", Text()));
    EXPECT_TRUE(RegValueExists(kHkeyCurrentUser, Key(u"Key"), u"Stays", Text()));
    EXPECT_TRUE(RegValueExists(kHkeyCurrentUser, Key(u"Key\\Sub"), u"Gone", Text()));
}

TEST_F(DeleteRegistryTest, AMissingKeyIsNeitherCreatedNorAnError) {
    Plant(kHkeyCurrentUser, u"Other", u"V");
    RunDelete("1", Key(u"Missing"), "V", "FALSE");
    RunDelete("1", Key(u"Missing"), "", "TRUE");
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, Key(u"Missing"), Text()));
    EXPECT_TRUE(RegValueExists(kHkeyCurrentUser, Key(u"Other"), u"V", Text()));
}

TEST_F(DeleteRegistryTest, TheKeyAndValueAreExpandedPaths) {
    Plant(kHkeyCurrentUser, u"Expanded", u"Named Value");
    ExecutorRunner runner(
        "> Set Variable \"KEYVAR\" \"" + ToUtf8(Key(u"Expanded")) + "\"\n"
        "> Set Variable \"VALUEVAR\" \"Named Value\"\n"
        "> Delete Registry \"1\" \"$KEYVAR$\" \"$VALUEVAR$\" \"FALSE\"\n");
    runner.DoubleSetVariable();
    ASSERT_TRUE(runner.Run());
    EXPECT_FALSE(RegValueExists(kHkeyCurrentUser, Key(u"Expanded"), u"Named Value", Text()));

    // Doubled backslashes of the path collapse.
    Plant(kHkeyCurrentUser, u"Doubled\\Sub", u"V");
    Text doubled = Key(u"Doubled");
    doubled.insert(doubled.rfind(u'\\'), u"\\");
    RunDelete("1", doubled, "", "TRUE");
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, Key(u"Doubled"), Text()));
}

TEST_F(DeleteRegistryTest, TheRootNumberChoosesTheRoot) {
    struct Case {
        std::string number;
        uint32_t root;
        Text parent;  // a key of the root that may hold keys of the test
    } cases[] = {
        {"0", kHkeyClassesRoot, u""},
        {"1", kHkeyCurrentUser, u"Software\\"},
        {"2", kHkeyLocalMachine, u"Software\\"},
        {"3", kHkeyUsers, u".DEFAULT\\Software\\"},
        {"7", kHkeyCurrentUser, u"Software\\"},
        {"-1", kHkeyCurrentUser, u"Software\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Plant(c.root, u"Chosen", u"V", c.parent);
        // The same path under HKEY_CURRENT_USER, which another root leaves.
        Plant(kHkeyCurrentUser, u"Chosen", u"V", c.parent);
        RunDelete(c.number, Key(u"Chosen", c.parent), "", "TRUE");
        EXPECT_FALSE(RegKeyExists(c.root, Key(u"Chosen", c.parent), Text()));
        EXPECT_EQ(RegKeyExists(kHkeyCurrentUser, Key(u"Chosen", c.parent), Text()), c.root != kHkeyCurrentUser);
    }
}

TEST_F(DeleteRegistryTest, ARootThatIsNoNumberDoesNothing) {
    Plant(kHkeyCurrentUser, u"Key", u"V");
    for (const std::string root : {"x", "", "1x", "x|1"}) {
        SCOPED_TRACE(root);
        RunDelete(root, Key(u"Key"), "V", "FALSE");
        RunDelete(root, Key(u"Key"), "", "TRUE");
        EXPECT_TRUE(RegValueExists(kHkeyCurrentUser, Key(u"Key"), u"V", Text()));
    }
}

TEST_F(DeleteRegistryTest, AComputerNameCountsOnlyForTheMachineAndUsersRoots) {
    const std::string own = ToUtf8(test::OwnComputerName());
    ASSERT_FALSE(own.empty());
    struct Case {
        std::string root;
        uint32_t key;
        bool deleted;
    } cases[] = {
        // The name is dropped: the local registry.
        {"1|nosuchhost", kHkeyCurrentUser, true},
        {"1|" + own, kHkeyCurrentUser, true},
        // A plain name gets its two backslashes; its registry is this one.
        {"2|" + own, kHkeyLocalMachine, true},
        {"2|\\\\" + own, kHkeyLocalMachine, true},
        {"2|$OWNCOMPUTER$", kHkeyLocalMachine, true},
        // Another computer cannot be connected: nothing happens.
        {"2|nosuchhost", kHkeyLocalMachine, false},
        {"2|", kHkeyLocalMachine, true},
    };
    const auto defineComputer = [] { SetVariable(u"OWNCOMPUTER", test::OwnComputerName(), u"test"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        Plant(c.key, u"Remote", u"Gone");
        RunDelete(c.root, Key(u"Remote"), "Gone", "FALSE", defineComputer);
        EXPECT_EQ(RegValueExists(c.key, Key(u"Remote"), u"Gone", Text()), !c.deleted);
        Plant(c.key, u"RemoteTree\\Sub", u"V");
        RunDelete(c.root, Key(u"RemoteTree"), "", "TRUE", defineComputer);
        EXPECT_EQ(RegKeyExists(c.key, Key(u"RemoteTree"), Text()), !c.deleted);
    }
}

TEST_F(DeleteRegistryTest, TheStatementWorksInTheRunsViewAndPutsTheDefaultBack) {
    // In the 64-bit mode the 64-bit view's key goes, the 32-bit view's stays.
    test::ScopedValue<Text> platform(qiv::Run().PlatformName, u"x64");
    RegistryStatementSystemFunctions& views = RegistryStatementSystem();
    views.ApplyRegistryView();
    Plant(kHkeyLocalMachine, u"Viewed", u"V");
    views.ResetRegistryView();
    Plant(kHkeyLocalMachine, u"Viewed", u"V");
    ASSERT_TRUE(RegKeyExists(kHkeyLocalMachine, Key(u"Viewed"), Text()));

    RunDelete("2", Key(u"Viewed"), "", "TRUE", [] { qiv::Run().PlatformName = u"x64"; });
    // This thread is back in the default (32-bit) view, whose key is there.
    EXPECT_TRUE(RegKeyExists(kHkeyLocalMachine, Key(u"Viewed"), Text()));
    views.ApplyRegistryView();
    EXPECT_FALSE(RegKeyExists(kHkeyLocalMachine, Key(u"Viewed"), Text()));
    views.ResetRegistryView();
}

#ifndef _WIN32
// With the override on, the permissions taken over for a key tree that
// could not be removed, and for the key of a removed value, go back.
TEST_F(DeleteRegistryTest, TakenOverPermissionsGoBackUnlessTheKeyWent) {
    Plant(kHkeyCurrentUser, u"Tree\\Sub", u"V");
    Plant(kHkeyCurrentUser, u"Key", u"Gone");
    AceList list;
    list.Entries = {{kAccessAllowedAceType, 0, 0xF003F, HostOtherUserSid(), {}}};
    const Text names[] = {u"CURRENT_USER\\" + Key(u"Tree"), u"CURRENT_USER\\" + Key(u"Key")};
    for (const Text& name : names) SetHostObjectSecurity(name, kSeRegistryKey, SecurityReading{HostOtherUserSid(), list});
    const auto overrideOn = [] { ScriptVariables().SetItem(u"NATIVE_OVERRIDE_PERMISSIONS", u"TRUE"); };
    {
        test::ScopedRegistryDenial denial(kHkeyCurrentUser, Key(u"Tree\\Sub"));
        RunDelete("1", Key(u"Tree"), "", "TRUE", overrideOn);
    }
    ASSERT_TRUE(RegKeyExists(kHkeyCurrentUser, Key(u"Tree"), Text())) << "the removal was refused";
    RunDelete("1", Key(u"Key"), "Gone", "FALSE", overrideOn);
    EXPECT_FALSE(RegValueExists(kHkeyCurrentUser, Key(u"Key"), u"Gone", Text()));
    for (const Text& name : names) {
        SecurityReading after;
        ASSERT_TRUE(HostObjectSecurity(name, kSeRegistryKey, after));
        ASSERT_TRUE(after.Dacl);
        EXPECT_EQ(after.Dacl->Entries.size(), 1u) << ToUtf8(name) << ": the grant was left in place";
    }
    ResetHostSecurity();
}
#endif

}  // namespace
}  // namespace qiv
