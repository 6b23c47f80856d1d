// "Run Script" through the system's script control: a VBScript and a
// JScript that write a file through Scripting.FileSystemObject, a script
// error, and the control set up for a silent run.
#include "executor/script_statements.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

// Runs scripts through the statement dispatcher and checks both the answer left in RESULT and the
// setup handed to the script control. The fixture replaces the Execute entry of the statement's
// function table with a wrapper that copies the setup into seen_ and then calls the original, so
// the scripts really run while the tests can still look at their setup. Scripts write into a
// folder made for the test, which they reach through the variable OUT.
class RunScriptWin : public ::testing::Test {
protected:
    void SetUp() override {
        // A new GUID keeps runs apart. The closing backslash matters: file names are appended
        // directly, both here and after $OUT$ in the scripts.
        folder_ = test::TempFolder() + u"qiv-run-script-" + NewGuidString() + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr));
        ClearVariables();
        SetVariable(u"OUT", folder_, u"Test");
        // Every setup the control gets, recorded on its way to the control.
        const auto execute = ScriptStatementSystem().Execute;
        // The original function was copied out first and is captured by value; calling through the
        // table from inside the wrapper would make it call itself without end.
        ScriptStatementSystem().Execute = [this, execute](const ScriptControlSetup& setup, const Text& script) {
            // Recorded before the call, so seen_ is filled even when the script then fails.
            seen_ = setup;
            execute(setup, script);
        };
    }
    void TearDown() override {
        ClearVariables();
        if (!folder_.empty()) test::DeleteTree(folder_);
    }

    // The outcome has to be Next for a failing script too: the failure shows only in the returned
    // RESULT.
    Text RunScript(const Text& language, const Text& allowUI, const Text& unlessSilent, const Text& script) {
        OneStatement statement(u"Run Script", {language, u"0", u"FALSE", allowUI, unlessSilent, u"RESULT", script});
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        return GetVariable(u"RESULT");
    }

    Text folder_;
    ScriptControlSetup seen_;
    // Built before SetUp runs, so it takes the table without the wrapper. The wrapper captures
    // this fixture and must not stay in the table after it.
    ScopedValue<ScriptStatementFunctions> table_{ScriptStatementSystem()};
    ScopedValue<bool> silent_{qiv::Run().SilentMode};
};

TEST_F(RunScriptWin, AVBScriptAndAJScriptWriteTheirFiles) {
    qiv::Run().SilentMode = false;
    EXPECT_EQ(RunScript(u"1", u"FALSE", u"FALSE",
                        u"Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
                        u"Set f = fso.CreateTextFile(\"$OUT$vb.txt\", True)\r\n"
                        u"f.Write \"from \" & \"vbscript\"\r\n"
                        u"f.Close"),
              u"COMPLETE");
    // The script joins the text from two parts, so the whole text shows that the expression was
    // evaluated.
    EXPECT_EQ(ReadWholeFile(folder_ + u"vb.txt"), "from vbscript");
    EXPECT_EQ(seen_.Language, u"VBSCRIPT");

    // JScript wants its backslashes doubled inside a string.
    SetVariable(u"OUTJS", ReplaceIgnoreCase(folder_, u"\\", u"\\\\"), u"Test");
    EXPECT_EQ(RunScript(u"0", u"TRUE", u"FALSE",
                        u"var fso = new ActiveXObject(\"Scripting.FileSystemObject\");\r\n"
                        u"var f = fso.CreateTextFile(\"$OUTJS$js.txt\", true);\r\n"
                        u"f.Write(\"from \" + \"jscript\");\r\n"
                        u"f.Close();"),
              u"COMPLETE");
    EXPECT_EQ(ReadWholeFile(folder_ + u"js.txt"), "from jscript");
    EXPECT_EQ(seen_.Language, u"JAVASCRIPT");
    EXPECT_TRUE(seen_.AllowUI);
}

TEST_F(RunScriptWin, AScriptErrorGivesException) {
    const struct {
        Text language, script;
    } rows[] = {
        {u"1", u"Err.Raise 5"},
        {u"1", u"If Then Else"},             // does not parse
        {u"0", u"throw new Error(\"no\");"},
        {u"0", u"var x = ;"},
    };
    // Errors while running and errors in parsing give the same answer in both languages.
    for (const auto& row : rows)
        EXPECT_EQ(RunScript(row.language, u"FALSE", u"FALSE", row.script), u"EXCEPTION") << ToUtf8(row.script);
    // The statement after an error runs normally.
    EXPECT_EQ(RunScript(u"1", u"FALSE", u"FALSE", u"x = 1"), u"COMPLETE");
}

TEST_F(RunScriptWin, ASilentRunGivesTheControlNoUserInterfaceAndNoSiteWindow) {
    qiv::Run().SilentMode = true;
    EXPECT_EQ(RunScript(u"1", u"FALSE", u"TRUE", u"x = 1"), u"COMPLETE");
    EXPECT_FALSE(seen_.AllowUI);
    EXPECT_EQ(seen_.SiteWindow, 0);
}

}  // namespace
}  // namespace qiv
