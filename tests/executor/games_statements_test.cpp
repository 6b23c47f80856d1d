// "Create Games Explorer" and "Delete Games Explorer" over a recording fake
// of the Game Explorer module's system table (games_explorer_recorder.h): the library written into the
// support folder once, the values each call hands on, the install scope
// chosen by ALLUSERS, and the redirection off around the work.
#include "executor/games_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/variable_access.h"
#include "executor/command_table.h"
#include "system/games_explorer.h"
#include "tests/system/games_explorer_recorder.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

// Dispatches the game statements against doubles and checks the order of the system calls they
// cause. SetUp points the redirection entries of the statement table at lambdas that append to
// calls_, and the recorder in games_ appends to the same list, so one vector shows how the library
// calls nest between "off" and "back". RunStatement expects Next even though the recorder is set
// to answer a failure code. Variables are global, so they are cleared before and after each test.
class GamesStatementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        SetVariable(u"SUPPORTDIR", u"C:\\Temp\\qiv7", u"Test");
        games_.answer = -2147467259;  // E_FAIL: not the statement's business
        GamesStatementFunctions& statements = GamesStatementSystem();
        statements.DisableFsRedirection = [this] { calls_.push_back("off"); };
        statements.RevertFsRedirection = [this] { calls_.push_back("back"); };
    }
    void TearDown() override { ClearVariables(); }

    void RunStatement(const Text& command, std::initializer_list<Text> params) {
        OneStatement statement(command, params);
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    }

    // Must stay declared before games_, which is built from it.
    std::vector<std::string> calls_;
    test::GamesExplorerRecorder games_{calls_};
    // Saves the table before SetUp changes it and puts it back on destruction, so no lambda
    // holding this fixture's pointer stays behind in the table.
    ScopedValue<GamesStatementFunctions> statements_{GamesStatementSystem()};
};

TEST_F(GamesStatementsTest, CreateWritesTheLibraryOnceAndInstallsWithExpandedPaths) {
    // The trailing backslash matters: plain expansion of the first parameter would give
    // C:\Games\Qiv\\game.exe, while a single backslash is expected. The folder parameter keeps its
    // trailing one.
    SetVariable(u"GAMEDIR", u"C:\\Games\\Qiv\\", u"Test");
    RunStatement(u"Create Games Explorer", {u"$GAMEDIR$\\game.exe", u"$GAMEDIR$"});
    RunStatement(u"Create Games Explorer", {u"C:\\Other\\other.exe", u"C:\\Other"});
    const std::vector<std::string> expected = {
        "off",
        "write C:\\Temp\\qiv7\\gameux.dll",
        "install C:\\Temp\\qiv7\\gameux.dll C:\\Games\\Qiv\\game.exe C:\\Games\\Qiv\\ 2",
        "back",
        "off",
        "install C:\\Temp\\qiv7\\gameux.dll C:\\Other\\other.exe C:\\Other 2",
        "back",
    };
    EXPECT_EQ(calls_, expected);
}

TEST_F(GamesStatementsTest, DeleteWritesTheLibraryWhenNeededAndUninstalls) {
    SetVariable(u"GAMEDIR", u"C:\\Games\\Qiv", u"Test");
    // Delete comes first here, so it is the statement that has to write the library; the two
    // statements after it find it written.
    RunStatement(u"Delete Games Explorer", {u"$GAMEDIR$\\game.exe"});
    RunStatement(u"Create Games Explorer", {u"$GAMEDIR$\\game.exe", u"$GAMEDIR$"});
    RunStatement(u"Delete Games Explorer", {u"$GAMEDIR$\\game.exe"});
    const std::vector<std::string> expected = {
        "off",
        "write C:\\Temp\\qiv7\\gameux.dll",
        "uninstall C:\\Temp\\qiv7\\gameux.dll C:\\Games\\Qiv\\game.exe",
        "back",
        "off",
        "install C:\\Temp\\qiv7\\gameux.dll C:\\Games\\Qiv\\game.exe C:\\Games\\Qiv 2",
        "back",
        "off",
        "uninstall C:\\Temp\\qiv7\\gameux.dll C:\\Games\\Qiv\\game.exe",
        "back",
    };
    EXPECT_EQ(calls_, expected);
}

TEST_F(GamesStatementsTest, AllUsersTrueInAnyCaseInstallsForAllUsers) {
    struct Case {
        Text allUsers;
        int32_t scope;
    };
    const Case cases[] = {
        {u"TRUE", kGameInstallAllUsers}, {u"true", kGameInstallAllUsers}, {u"True", kGameInstallAllUsers},
        {u"FALSE", kGameInstallCurrentUser}, {u"", kGameInstallCurrentUser}, {u"-1", kGameInstallCurrentUser},
        {u"1", kGameInstallCurrentUser},
    };
    for (const Case& c : cases) {
        SetVariable(u"ALLUSERS", c.allUsers, u"Test");
        EXPECT_EQ(GameInstallScope(), c.scope) << ToUtf8(c.allUsers);
        calls_.clear();
        RunStatement(u"Create Games Explorer", {u"C:\\G\\g.exe", u"C:\\G"});
        // Guards the unsigned subtraction below. Counting from the end finds the install entry,
        // just before "back", whether or not a write came first: index 2 of four calls, index 1 of
        // three.
        ASSERT_GE(calls_.size(), 2u);
        EXPECT_EQ(calls_[calls_.size() - 2], "install C:\\Temp\\qiv7\\gameux.dll C:\\G\\g.exe C:\\G " +
                                                 std::to_string(c.scope))
            << ToUtf8(c.allUsers);
    }
}

}  // namespace
}  // namespace qiv
