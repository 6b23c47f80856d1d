// "Write Registry", "Create Folder", "Delete Files" and "Install Files"
// through the executor on both roads of the queued installation: the
// Windows Installer road's activation property and the parameters it
// queues, the native road collecting until "Apply Changes" (with the
// command header that opens an "Install Files" record), a missing header,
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

// The persistent list keeps one line a name and one a value: a line break
// in a value is stored encoded; the queue for the package keeps the value.
TEST_F(NativeStatementsTest, ALineBreakInAQueuedValueIsRecordedEncoded) {
    ExecutorRunner runner(
        "> Set Variable \"TWO\" \"one$NEWLINE$two\"\n"
        "> [header=W1] Write Registry \"0\" \"1|\" \"Software\\\\Plain\" \"plain\" \"$TWO$\" \"TRUE\" \"FALSE\"\n"
        "> Comment \"end\"\n");
    TStringList queued, parameters;
    runner.Before(3, [&] {
        queued = QueuedInstallProperties();
        parameters = Globals().InstallParameters;
    });
    ASSERT_TRUE(runner.Run());
    EXPECT_EQ(queued.Lines(), (std::vector<Text>{u"AW1", u"FALSE", u"AW1", u"TRUE", u"PW1_3", u"one\r\ntwo"}));
    EXPECT_EQ(parameters.Lines(),
              (std::vector<Text>{u"AW1", u"FALSE", u"AW1", u"TRUE", u"PW1_3", u"one$NEWLINE$two"}));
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

// The file statements' lines: a folder to create, files to delete and
// files to install into that folder.
const char kFileStatements[] =
    "> [header=F1] Create Folder \"$DIR$\\\\sub\"\n"
    "> [header=D1] Delete Files \"$DIR$\" \"*.log\" \"TRUE\" \"FALSE\"\n"
    "> [header=I1] Install Files \"\" \"\" \"$DIR$\\\\bin\" \"TRUE\" \"FALSE\" \"FALSE\" \"FALSE\" \"\" \"TRUE\" "
    "\"FALSE\" \"FALSE\" \"FALSE\"\n";

TEST_F(NativeStatementsTest, TheInstallerRoadQueuesTheFolderOfEachFileStatement) {
    ExecutorRunner runner(std::string("> Set Variable \"DIR\" \"C:\\\\app\"\n") + kFileStatements +
                          "> Comment \"end\"\n");
    TStringList queued, flags;
    runner.Before(5, [&] {
        queued = QueuedInstallProperties();
        flags = qiv::Run().InstallStatementFlags;
    });
    ASSERT_TRUE(runner.Run());
    EXPECT_TRUE(runner.Boxes().empty());
    EXPECT_EQ(queued.Lines(), (std::vector<Text>{u"AF1", u"FALSE", u"AD1", u"FALSE", u"AI1", u"FALSE",
                                                 u"AF1", u"TRUE", u"PF1_1", u"C:\\app\\sub",
                                                 u"AD1", u"TRUE", u"PD1_1", u"C:\\app",
                                                 u"AI1", u"TRUE", u"PI1_1", u"C:\\app\\bin"}));
    EXPECT_EQ(flags.Lines(), (std::vector<Text>{u"SKIP", u"TRUE", u"TRUE", u"TRUE", u"SKIP"}));
}

TEST_F(NativeStatementsTest, TheNativeRoadSpoolsTheFileStatementsWithTheirRecords) {
    const std::string dir = folder_.string();
    ExecutorRunner runner(NativeStart() + "> Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n" +
                          "> Set Variable \"DIR\" \"" + dir + "\"\n" + kFileStatements);
    ASSERT_TRUE(runner.Run());
    EXPECT_TRUE(runner.Boxes().empty());
    ASSERT_EQ(NativeSpoolList().Count(), 12);
    const Text folder = FromUtf8(dir);
    struct Case {
        Text kind;
        int32_t index;
        Text parameters;
    };
    const Case cases[] = {
        {u"Create Folder", 5, folder + u"\\sub"},
        {u"Delete Files", 6, folder + u",*.log"},
        // The record of "Install Files" opens with the statement's header,
        // the key of its files in the file table.
        {u"Install Files", 7, u"I1," + folder + u"\\bin,TRUE,FALSE,FALSE,FALSE,TRUE,FALSE,FALSE,FALSE"},
    };
    for (int i = 0; i < 3; ++i) {
        const NativeSpoolRecord record = NativeSpoolRecordAt(NativeSpoolList(), i);
        EXPECT_EQ(record.Kind, cases[i].kind);
        EXPECT_EQ(record.StatementIndex, cases[i].index);
        EXPECT_EQ(record.Parameters, cases[i].parameters);
    }
    // Nothing was done yet.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "sub"));
}

TEST_F(NativeStatementsTest, InstallFilesWithoutAHeaderEndsTheRunOnBothRoads) {
    const std::string install =
        "> Install Files \"\" \"\" \"C:\\\\app\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\" \"\" \"FALSE\" \"FALSE\" "
        "\"FALSE\" \"FALSE\"\n";
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "installer");
        NativeSpoolList().Clear();
        ExecutorRunner runner((native ? NativeStart() + "> Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n"
                                      : std::string()) +
                              install + "> Create Folder \"C:\\\\later\"\n");
        runner.Run();
        ASSERT_EQ(runner.Boxes().size(), 1u);
        EXPECT_NE(runner.Boxes()[0].find(u"Unable to obtain command headers. Please rebuild your project."),
                  Text::npos);
        EXPECT_EQ(NativeSpoolList().Count(), 0);
    }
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
