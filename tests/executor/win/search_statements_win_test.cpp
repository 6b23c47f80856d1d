// The query statements against what the system really has: WMI answers a
// connection to this computer and refuses an unknown one; the update agent
// fails its searches (Wine: CreateUpdateSearcher is not implemented), so
// the update statements give their failure answers; starting a program
// through the scripting objects fails with an error text (Wine cannot
// spawn the method's input parameters) that reaches the result variable,
// and neither the user nor the password reaches the setup log.
#include "executor/search_statements.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "core/setup_log.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "core/win/wide.h"
#include "engines/search_workers.h"
#include "system/system_info.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"
#include "tests/support/log_lines.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

StatementOutcome Dispatch(const Text& command, std::initializer_list<Text> params) {
    test::OneStatement statement(command, params);
    return DispatchStatement(statement.run);
}

class SearchStatementsWinTest : public ::testing::Test {
protected:
    void SetUp() override { ClearVariables(); }
    void TearDown() override { ClearVariables(); }
    test::ScopedValue<bool> silent_{qiv::Run().SilentMode, true};
};

TEST_F(SearchStatementsWinTest, CheckComputerReachesThisComputerAndNotAnUnknownOne) {
    const Text own = GetLocalComputerName();
    ASSERT_FALSE(own.empty());
    struct Case {
        Text computer;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u".", u"TRUE"},
        {u"", u"TRUE"},
        {own + u"|20", u"TRUE"},
        {u"qiv-no-such-host-7f3a|20", u"FALSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.computer));
        EXPECT_EQ(Dispatch(u"Check Computer", {c.computer, u"REACHED"}), StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"REACHED"), c.expected);
    }
    EXPECT_EQ(UnfinishedComputerChecks(), 0);
}

TEST_F(SearchStatementsWinTest, TheUpdateStatementsGiveTheirAnswersWhenTheAgentFails) {
    EXPECT_FALSE(IsHotfixInstalled(u"KB"));
    EXPECT_EQ(ListMissingUpdates().Count(), 0);
    EXPECT_EQ(Dispatch(u"Is Hotfix Installed", {u"KB", u"HOT"}), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"HOT"), u"FALSE");
    EXPECT_EQ(Dispatch(u"Find All Hotfixes", {u"$MISSING$"}), StatementOutcome::Next);
    EXPECT_TRUE(IsVariableDefined(u"MISSING"));
    EXPECT_EQ(GetVariable(u"MISSING"), u"");
}

TEST_F(SearchStatementsWinTest, RemoteRunProgramAnswersTheFailureAndKeepsTheCredentialsOutOfTheLog) {
    const Text folder = test::TempFolder() + u"remote-run\\";
    ::CreateDirectoryW(W(folder), nullptr);
    const Text log = folder + u"setup.log";
    // The log writer makes the file only at the process's first write.
    test::WriteAll(log, "");
    test::ScopedValue<Text> logName(qiv::Run().LogFileName, log);
    AppendLogLine(u"run begins");
    EXPECT_EQ(Dispatch(u"Remote Run Program",
                       {u"C:\\windows\\system32\\cmd.exe", u"/c exit 0", u"QIVDOM\\operator7", u"Pa$$w0rd!",
                        u"qiv-no-such-host-7f3a", u"$ERR$"}),
              StatementOutcome::Next);
    EXPECT_FALSE(GetVariable(u"ERR").empty());
    EXPECT_EQ(Dispatch(u"Remote Run Program",
                       {u"C:\\windows\\system32\\cmd.exe", u"/c exit 0", u"QIVDOM\\operator7", u"Pa$$w0rd!", u".",
                        u"ERR2"}),
              StatementOutcome::Next);
    // This computer connects, but Wine cannot spawn the method's input
    // parameters: the failure's text is the answer.
    EXPECT_FALSE(GetVariable(u"ERR2").empty());
    AppendLogLine(u"run ends");
    const std::vector<Text> lines = test::ReadLogFile(std::filesystem::path(log));
    ASSERT_GE(lines.size(), 2u);
    for (const Text& line : lines) {
        EXPECT_EQ(line.find(u"Pa$$w0rd"), Text::npos) << ToUtf8(line);
        EXPECT_EQ(line.find(u"operator7"), Text::npos) << ToUtf8(line);
    }
    test::DeleteTree(folder);
}

}  // namespace
}  // namespace qiv
