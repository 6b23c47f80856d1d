// "Run Script" over a double of the script control: how parameters 1 to 5
// set the control up (in a silent run and not), that the script text is
// expanded without the path treatment, the two results, the result text
// emptied at each start, and the redirection switched around the call.
// The real script control runs under Wine
// (tests/executor/win/script_statements_win_test.cpp).
#include "executor/script_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "dialogs/dialog_runtime.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

// Language 0 gives JAVASCRIPT and the other numbers tried (1, 7 and -1) give VBSCRIPT. A time-out
// of 0 becomes -1, while 5000 and 10 pass through as they are.
TEST(ScriptControlSetupOf, LanguageTimeOutAndUserInterfaceFollowTheParameters) {
    const intptr_t wizard = 0x1234;
    const struct {
        Text language, timeout;
        bool ui, uiUnlessSilent, silent;
        Text wantLanguage;
        int32_t wantTimeout;
        // True when parameter 4 is true, or when parameter 5 is true and the run is not silent.
        // With 4 false and 5 true, a silent run therefore expects false.
        bool wantUI;
        // The wizard's handle in a run that is not silent, and 0 in a silent one, even where
        // parameter 4 still allows the user interface.
        intptr_t wantSite;
    } rows[] = {
        {u"0", u"0", false, false, false, u"JAVASCRIPT", -1, false, wizard},
        {u"1", u"5000", true, false, false, u"VBSCRIPT", 5000, true, wizard},
        {u"7", u"-1", false, true, false, u"VBSCRIPT", -1, true, wizard},
        {u"-1", u"10", false, true, true, u"VBSCRIPT", 10, false, 0},  // silent: no user interface
        {u"0", u"0", true, false, true, u"JAVASCRIPT", -1, true, 0},   // parameter 4 wins
        {u"0", u"0", true, true, true, u"JAVASCRIPT", -1, true, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(ToUtf8(r.language + u" " + r.timeout));
        const ScriptControlSetup setup =
            ScriptControlSetupOf(r.language, r.timeout, r.ui, r.ui, r.uiUnlessSilent, r.silent, wizard);
        EXPECT_EQ(setup.Language, r.wantLanguage);
        EXPECT_EQ(setup.Timeout, r.wantTimeout);
        // The call passes r.ui for parameters 3 and 4 alike, so the same value is expected here.
        EXPECT_EQ(setup.UseSafeSubset, r.ui);
        EXPECT_EQ(setup.AllowUI, r.wantUI);
        EXPECT_EQ(setup.SiteWindow, r.wantSite);
    }
    // Text that is no number throws, as language or as time-out; it does not fall back to 0.
    EXPECT_ANY_THROW(ScriptControlSetupOf(u"vb", u"0", false, false, false, false, wizard));
    EXPECT_ANY_THROW(ScriptControlSetupOf(u"1", u"soon", false, false, false, false, wizard));
}

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        // The value holds two backslashes in a row, so a path treatment of the script text would
        // show as a lost backslash.
        SetVariable(u"NAME", u"C:\\\\data", u"Test");
        ScriptStatementFunctions& table = ScriptStatementSystem();
        table.Execute = [this](const ScriptControlSetup& setup, const Text& script) {
            calls_.push_back("execute");
            seen_ = setup;
            script_ = script;
            // Read inside the call, because the text is COMPLETE by the time a successful
            // statement returns.
            resultDuringCall_ = LastScriptResult();
            if (fail_) throw Exception(u"script error");
        };
        table.RedirectionOff = [this] { calls_.push_back("off"); };
        table.RedirectionBack = [this] { calls_.push_back("back"); };
    }
    void TearDown() override { ClearVariables(); }

    // Expects the outcome Next even for a script that fails, and reads SCRIPTRESULT, so the sixth
    // parameter has to name that variable, in whatever case.
    Text Run(std::initializer_list<Text> params) {
        calls_.clear();
        OneStatement statement(u"Run Script", params);
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        return GetVariable(u"SCRIPTRESULT");
    }

    // Built before SetUp runs, so it takes hold of the table before the recording functions
    // replace its entries.
    ScopedValue<ScriptStatementFunctions> table_{ScriptStatementSystem()};
    // Qualified because the fixture's own Run hides the function of the namespace.
    ScopedValue<bool> silent_{qiv::Run().SilentMode};
    ScopedValue<intptr_t> wizard_{DialogRuntime().WizardWindowHandle, 0x4321};
    std::vector<std::string> calls_;
    ScriptControlSetup seen_;
    Text script_;
    // Starts as a text other than the empty one, so a call that did not happen cannot pass for one
    // that saw an emptied result.
    Text resultDuringCall_ = u"not called";
    bool fail_ = false;
};

TEST_F(RunScriptTest, TheScriptRunsExpandedWithTheControlSetUpAndCompletes) {
    qiv::Run().SilentMode = false;
    EXPECT_EQ(Run({u"1", u"0", u"TRUE", u"FALSE", u"TRUE", u"ScriptResult", u"WScript.Echo \"$NAME$\\\\x\""}),
              u"COMPLETE");
    EXPECT_EQ(calls_, (std::vector<std::string>{"off", "execute", "back"}));
    EXPECT_EQ(script_, u"WScript.Echo \"C:\\\\data\\\\x\"");  // no path treatment
    EXPECT_EQ(seen_.Language, u"VBSCRIPT");
    EXPECT_EQ(seen_.Timeout, -1);
    // Parameter 3 is TRUE and 4 is FALSE here, which shows that the safe subset follows 3, while
    // AllowUI is true through 5 alone.
    EXPECT_TRUE(seen_.UseSafeSubset);
    EXPECT_TRUE(seen_.AllowUI);
    EXPECT_EQ(seen_.SiteWindow, 0x4321);
    EXPECT_EQ(resultDuringCall_, u"");
    EXPECT_EQ(LastScriptResult(), u"COMPLETE");
}

TEST_F(RunScriptTest, ASilentRunAllowsNoUserInterfaceThroughParameterFive) {
    qiv::Run().SilentMode = true;
    EXPECT_EQ(Run({u"0", u"250", u"FALSE", u"FALSE", u"TRUE", u"SCRIPTRESULT", u"var a = 1;"}), u"COMPLETE");
    EXPECT_EQ(seen_.Language, u"JAVASCRIPT");
    EXPECT_EQ(seen_.Timeout, 250);
    EXPECT_FALSE(seen_.AllowUI);
    EXPECT_EQ(seen_.SiteWindow, 0);
}

TEST_F(RunScriptTest, AFailingScriptGivesExceptionAndTheNextStartEmptiesTheResult) {
    fail_ = true;
    EXPECT_EQ(Run({u"1", u"0", u"", u"", u"", u"SCRIPTRESULT", u"Err.Raise 5"}), u"EXCEPTION");
    EXPECT_EQ(calls_, (std::vector<std::string>{"off", "execute", "back"}));
    fail_ = false;
    EXPECT_EQ(Run({u"1", u"0", u"", u"", u"", u"SCRIPTRESULT", u"x = 1"}), u"COMPLETE");
    EXPECT_EQ(resultDuringCall_, u"");
    // A language that is not a number reaches the executor; the
    // redirection is back all the same.
    calls_.clear();
    // Built by hand because Run expects an outcome and this dispatch throws. "off" without
    // "execute" shows that the redirection is switched before the language is converted.
    OneStatement statement(u"Run Script", {u"vb", u"0", u"", u"", u"", u"SCRIPTRESULT", u"x = 1"});
    EXPECT_ANY_THROW(DispatchStatement(statement.run));
    EXPECT_EQ(calls_, (std::vector<std::string>{"off", "back"}));
}

}  // namespace
}  // namespace qiv
