// "Write Registry" through the executor on both roads of the queued
// installation: the Windows Installer road's activation property and the
// parameters it queues, the native road collecting until "Apply Changes",
// and a native failure that rolls back and ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "core/engine_messages.h"
#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "executor/start_section.h"
#include "system/registry.h"
#include "tests/support/executor_runner.h"
#include "tests/support/registry_denial.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedRegistryDenial;
using test::ScopedValue;

class NativeStatementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string unique = "qiv-statements-" + std::to_string(std::random_device{}());
        key_ = "Software\\QivTest\\" + unique;
        folder_ = std::filesystem::temp_directory_path() / unique;
        std::filesystem::create_directories(folder_);
        NativeSpoolList().Clear();
        NativeJob().SpoolCost = 0;
    }
    void TearDown() override {
        uint32_t error = 0;
        RegRemoveKeyTree(kHkeyCurrentUser, Key(), u"", error);
        NativeSpoolList().Clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    Text Key(const std::string& subkey = std::string()) const {
        return FromUtf8(subkey.empty() ? key_ : key_ + "\\" + subkey);
    }
    // A statement writing `name` = "1" as a string under the test's key.
    std::string Write(const std::string& subkey, const std::string& name) const {
        return "> Write Registry \"0\" \"1|\" \"" + key_ + "\\" + subkey + "\" \"" + name +
               "\" \"1\" \"TRUE\" \"FALSE\"\n";
    }
    // The native engine on, its journals in the runner's folder.
    std::string NativeStart() const {
        const Text base = folder_.u16string() + u"\\journal";
        EXPECT_TRUE(NativeLogsExist(base, true));
        return "> Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n> Set Variable \"NATIVE_LOGGING\" \"" + ToUtf8(base) +
               "\"\n";
    }

    std::string key_;
    std::filesystem::path folder_;
    ScopedValue<NativeEngineHostFunctions> host_{NativeEngineHost()};
};

TEST_F(NativeStatementsTest, TheInstallerRoadQueuesTheParametersWrittenWithReferences) {
    ExecutorRunner runner(
        "> Set Variable \"NAME\" \"value\"\n"
        "> [header=W1] Write Registry \"0\" \"1|\" \"Software\\Plain\" \"plain\" \"data\" \"TRUE\" \"FALSE\"\n"
        "> [header=W2] Write Registry \"0\" \"1|\" \"Software\\Plain\" \"plain\" \"$NAME$\\\\x\" \"TRUE\" \"FALSE\"\n"
        "> [header=W3] Write Registry \"0\" \"2|\" \"$NAME$\" \"$NAME$\" \"$NAME$\" \"TRUE\" \"FALSE\"\n"
        "> Comment \"end\"\n");
    TStringList queued, parameters, flags;
    runner.Before(5, [&] {
        queued = QueuedInstallProperties();
        parameters = Globals().InstallParameters;
        flags = qiv::Run().InstallStatementFlags;
    });
    ASSERT_TRUE(runner.Run());
    EXPECT_TRUE(runner.Boxes().empty());
    const std::vector<Text> expected = {
        // The start of the run: every statement with a header is off.
        u"AW1", u"FALSE", u"AW2", u"FALSE", u"AW3", u"FALSE",
        // Without a reference only the statement is turned on.
        u"AW1", u"TRUE",
        // A reference only in the data: the third queued parameter, its
        // doubled backslash collapsed.
        u"AW2", u"TRUE", u"PW2_3", u"value\\x",
        u"AW3", u"TRUE", u"PW3_1", u"value", u"PW3_2", u"value", u"PW3_3", u"value"};
    EXPECT_EQ(queued.Lines(), expected);
    EXPECT_EQ(parameters.Lines(), expected);
    EXPECT_EQ(flags.Lines(), (std::vector<Text>{u"SKIP", u"TRUE", u"TRUE", u"TRUE", u"SKIP"}));
    // Nothing was written.
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, u"Software\\Plain", u""));
}

TEST_F(NativeStatementsTest, TheNativeRoadCollectsUntilApplyChanges) {
    ExecutorRunner collecting(NativeStart() + "> Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"true\"\n" +
                              Write("a", "v") + Write("b", "w"));
    ASSERT_TRUE(collecting.Run());
    EXPECT_TRUE(collecting.Boxes().empty());
    ASSERT_EQ(NativeSpoolList().Count(), 8);
    EXPECT_EQ(NativeSpoolRecordAt(NativeSpoolList(), 1).StatementIndex, 5);
    EXPECT_EQ(NativeJob().SpoolCost, 1024u);
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, Key(), u""));
}

TEST_F(NativeStatementsTest, ANativeFailureRollsBackAndEndsTheRun) {
    ScopedRegistryDenial denial(kHkeyCurrentUser, Key("denied"));
    ExecutorRunner runner(NativeStart() + "> Set Variable \"NATIVE_ERROR\" \"ABORT\"\n" + Write("first", "v") +
                          Write("denied", "v") + Write("third", "v"));
    ASSERT_TRUE(runner.Run());
    // The second write was the last statement; the rollback removed what the
    // first one wrote.
    EXPECT_EQ(runner.Order().back(), 5);
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, Key("first"), u""));
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, Key("third"), u""));
    ASSERT_EQ(runner.Boxes().size(), 1u);
    EXPECT_EQ(runner.Boxes()[0], Messages().MsgSetupCancelled);
    const std::vector<Text> log = runner.LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), u"      <NATIVE ROLLBACK>"), log.end());
}

}  // namespace
}  // namespace qiv
