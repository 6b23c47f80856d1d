// The executor's run as far as this build has it: the script check before
// the first statement, the stepping over disabled and "Ignore" statements,
// the callback that can stop the run, and the log brackets of the run.
#include "executor/statement_executor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_file.h"
#include "core/variable_access.h"
#include "tests/support/log_lines.h"
#include "tools/lib/setup_description.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

class StatementExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qiv-executor-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        // The log is truncated by the process's first write only; later
        // writes append to a file that exists.
        std::ofstream(dir_ / "run.log", std::ios::binary);
        qiv::Run().LogFileName = (dir_ / "run.log").u16string();
        ClearVariables();
    }
    void TearDown() override {
        qiv::Run().LogFileName.clear();
        ClearVariables();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs `statements` with a callback that records the statement indexes
    // it is asked for and stops at `stopAt` (0: never).
    bool RunScript(const std::string& statements, std::vector<int>& asked, int stopAt = 0, bool checkOnly = true) {
        ScriptModel model;
        int guids = 0;
        ParseSetupDescription(
            u"script.txt", [&](const Text&) { return TextReader(statements); },
            [&] {
                const Text n = IntToText(++guids);
                return u"{00000000-0000-4000-8000-" + Text(12 - n.size(), u'0') + n + u"}";
            },
            model);
        return StatementExecutor(
            model.Statements(),
            [&](int index) {
                asked.push_back(index);
                return index != stopAt;
            },
            u"C:\\support\\setup.msi", checkOnly);
    }

    std::vector<Text> LogLines() const { return test::ReadLogFile(dir_ / "run.log"); }

    fs::path dir_;
};

TEST_F(StatementExecutorTest, StepsOverDisabledAndIgnoreStatements) {
    struct Case {
        const char* what;
        std::string script;
        std::vector<int> asked;
    } cases[] = {
        {"every statement", "> A\n> B\n> C\n", {1, 2, 3}},
        {"a disabled statement between two", "> A\n> [disabled] B\n> C\n", {1, 3}},
        {"Ignore between two", "> A\n> Ignore\n> C\n", {1, 3}},
        {"a disabled last statement never runs", "> A\n> [disabled] B\n", {1}},
        {"Ignore as the last statement is taken", "> A\n> Ignore\n", {1, 2}},
        {"only disabled statements", "> [disabled] A\n> [disabled] B\n", {}},
        {"no statement", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<int> asked;
        EXPECT_TRUE(RunScript(c.script, asked)) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

TEST_F(StatementExecutorTest, LogBracketsTheCheckAndTheRun) {
    std::vector<int> asked;
    ASSERT_TRUE(RunScript("> A\n> B\n", asked));
    EXPECT_EQ(LogLines(), (std::vector<Text>{u"    <Variables>", u"    </Variables>", u"    <CompileScript>",
                                             u"    </CompileScript>", u"    <BootStrap>", u"    </BootStrap>",
                                             u"    <quav>", u"    </quav>", u"    <ExitScript>", u"    </ExitScript>"}));
}

TEST_F(StatementExecutorTest, CallbackAnsweringFalseEndsTheRunAtThatStatement) {
    std::vector<int> asked;
    EXPECT_TRUE(RunScript("> A\n> B\n> C\n", asked, 2));
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    // The run returned without its end section.
    const std::vector<Text> log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), u"    <quav>");
}

TEST_F(StatementExecutorTest, FailedCheckReturnsFalseInCheckOnlyModeBeforeAnyStatement) {
    std::vector<int> asked;
    EXPECT_FALSE(RunScript("> A\n> End\n", asked));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(LogLines(), (std::vector<Text>{u"    <Variables>", u"    </Variables>", u"    <CompileScript>"}));
}

}  // namespace
}  // namespace qiv
