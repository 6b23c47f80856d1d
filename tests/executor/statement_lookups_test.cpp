// What a run keeps about its statements: conditions, expansions, result
// variables and expression values found once for a statement answer what
// the same lookups made afresh answer, pass after pass while their inputs
// change; and a change of a list a lookup came from makes it be found
// again.
#include "executor/statement_lookups.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/expression.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/plugin_calls.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "executor/control_flow.h"
#include "executor/statement_conventions.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;
using Vars = std::vector<std::pair<Text, Text>>;

// The variables of each pass: missing, empty, numbers, texts, versions,
// values holding references, quotes or a lone "$".
const std::vector<Vars>& Passes() {
    // Each pass describes the complete store. The values 10 and 9 order differently as numbers and
    // as texts, and that pair returns at the end, so a result kept from the earlier pass meets its
    // old inputs again after others came between.
    static const std::vector<Vars> passes = {
        {},
        {{u"A", u"1"}, {u"B", u"1"}},
        {{u"A", u"10"}, {u"B", u"9"}},
        {{u"A", u"abc"}, {u"B", u"B"}},
        {{u"A", u"$B$"}, {u"B", u"7"}},
        {{u"A", u"x\"y"}, {u"B", u"\""}, {u"C", u"X\"Y"}},
        {{u"A", u"1.10"}, {u"B", u"2"}, {u"C", u"1.9"}},
        {{u"A", u""}, {u"B", u""}},
        {{u"A", u"5$"}, {u"B", u"$A$"}},
        {{u"B", u"1"}},
        {{u"A", u"10"}, {u"B", u"9"}},
    };
    return passes;
}

// Replaces the whole store. Without the clearing, a variable left out of a pass would keep its
// value from the pass before and never be seen as missing.
void Enter(const Vars& vars) {
    ClearVariables();
    for (const auto& [name, value] : vars) SetVariable(name, value, u"test");
}

// Compares a statement that lives through all passes with ConditionHolds, which is given the bare
// texts each time. The expected values are computed, not listed, so the test demands agreement
// between the two and nothing about the operators themselves.
TEST(StatementLookupsTest, ConditionsAnswerAsTheirTextsWhileTheirInputsChange) {
    struct Condition {
        Text left, op, right, negate;
    };
    // Beside plain references the rows hold odd uses of the sign, such as $$B$ and A$, and
    // lower-case names. These are the texts where splitting a parameter into pieces once could
    // differ from expanding it afresh.
    const Condition conditions[] = {
        {u"$A$", u"0", u"$B$", u""},     {u"A", u"0", u"1", u""},       {u"$A$", u"2", u"$B$", u""},
        {u"A", u"2", u"9x", u"TRUE"},    {u"$A$", u"1", u"b", u""},      {u"$A$", u"3", u"$C$", u""},
        {u"$A$", u"4", u"ABC", u""},     {u"A", u"5", u"", u""},         {u"B", u"5", u"", u"TRUE"},
        {u"$A$", u"6", u"$C$", u""},     {u"$A$", u"0", u"$$B$", u""},   {u"$A$", u"0", u"[$B$]", u""},
        {u"$A$", u"9", u"$B$", u""},     {u"A$", u"0", u"$B$", u""},     {u"$a$", u"0", u"$b$", u""},
    };
    std::vector<OneStatement> statements;
    // Reserving the full size means no later growth moves a statement already built, so references
    // into one stay valid.
    statements.reserve(std::size(conditions));
    for (const Condition& c : conditions) statements.emplace_back(u"If", std::initializer_list<Text>{c.left, c.op, c.right, c.negate});
    // The passes form the outer loop, so each statement is evaluated once per pass and carries
    // whatever it kept into the next store.
    for (size_t pass = 0; pass < Passes().size(); ++pass) {
        Enter(Passes()[pass]);
        for (size_t i = 0; i < statements.size(); ++i) {
            const Condition& c = conditions[i];
            EXPECT_EQ(EvaluateCondition(statements[i].run),
                      ConditionHolds(c.left, c.op, c.right, TextToBoolean(c.negate)))
                << "pass " << pass << ": " << ToUtf8(c.left) << " " << ToUtf8(c.op) << " " << ToUtf8(c.right);
        }
    }
    // These tests have no fixture, so each one empties the shared store itself.
    ClearVariables();
}

TEST(StatementLookupsTest, ParametersExpandAsTheirTextsWhileTheirVariablesChange) {
    // Adjoining references, a doubled sign, a shared sign as in $A$B$, quotes and texts without a
    // reference. With A and B both 1, a$A$b$B$c must give a1b1c, and with A missing its reference
    // stays as text.
    const std::initializer_list<Text> params = {u"$A$", u"a$A$b$B$c", u"$$A$", u"$A$B$", u"plain", u"", u"\"$C$\"",
                                                u"$A$$A$"};
    OneStatement statement(u"Comment", params);
    // One fetch object serves all passes, so whatever it keeps about a parameter must follow the
    // variables.
    const StatementParams fetch(statement.run);
    for (size_t pass = 0; pass < Passes().size(); ++pass) {
        Enter(Passes()[pass]);
        for (int n = 1; n <= static_cast<int>(params.size()); ++n) {
            EXPECT_EQ(fetch.Expanded(n), ExpandVariables(fetch.Raw(n))) << "pass " << pass << ", parameter " << n;
            EXPECT_EQ(fetch.ExpandedQuoted(n), ExpandVariablesQuoted(fetch.Raw(n)))
                << "pass " << pass << ", parameter " << n;
        }
    }
    ClearVariables();
}

TEST(StatementLookupsTest, ResultVariablesAndExpressionValuesFollowTheirInputs) {
    // "Evaluate Expression" keeps the value with the text it was read from;
    // its result variable is resolved once. Each pass also removes or
    // re-creates the result variable in another spelling.
    OneStatement statement(u"Evaluate Expression", {u"\"$A$\" = \"$B$\" or \"$C$\" > \"a\"", u"Result"});
    for (size_t pass = 0; pass < Passes().size(); ++pass) {
        Enter(Passes()[pass]);
        // Enter has just emptied the store, so the result variable exists beforehand only in
        // passes 1, 4, 7 and 10, in lower case. In the others the statement has to create it.
        if (pass % 3 == 1) SetVariable(u"result", u"old", u"test");
        // The reference value takes the same text through quoting and evaluation from scratch,
        // with nothing kept from earlier passes.
        const Text expected = EvaluateExpression(ExpandVariablesQuoted(u"\"$A$\" = \"$B$\" or \"$C$\" > \"a\""));
        ASSERT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"RESULT"), expected) << "pass " << pass;
        // The name the result has in the store: as written when it was
        // there, upper-cased when the statement created it.
        const Text exported = ExportVariables();
        // The search is case-sensitive and includes the comma that ends a name in the export, so
        // it tells the two spellings apart.
        EXPECT_NE(exported.find(pass % 3 == 1 ? u"result," : u"RESULT,"), Text::npos) << ToUtf8(exported);
    }
    ClearVariables();
}

// Both statements share one GUID and live through all passes, while the lists, the settings and a
// variable change under them. LocalizeParameter, called afresh, supplies the expected text.
TEST(StatementLookupsTest, TranslationsFollowTheirListsAndSettings) {
    RunState& state = qiv::Run();
    test::ScopedValue<Text> language(state.CurrentLanguage, u"German");
    test::ScopedValue<TStringList> setup(state.TranslationSetupList);
    test::ScopedValue<TStringList> original(state.TranslationOriginalList);
    test::ScopedValue<TStringList> translated(state.TranslationLanguageList);
    test::ScopedValue<THashedStringList> settings(Script().SetupSettings);
    const Text guid = u"{0A1B2C3D-0000-4000-8000-000000000001}";
    OneStatement texts(u"Comment", {u"Welcome $A$", u"Next"}, guid);
    OneStatement condition(u"If", {u"$A$", u"0", u"Welcome $A$", u""}, guid);
    SetVariable(u"A", u"x", u"test");
    // Each pass changes one of the inputs of the translation.
    const std::function<void()> passes[] = {
        [&] {
            state.TranslationSetupList.SetCommaText(guid);
            state.TranslationOriginalList.SetCommaText(u"\"Welcome $A$\",Next");
            state.TranslationLanguageList.SetCommaText(u"\"Willkommen $A$\",Weiter");
        },
        [&] { state.TranslationLanguageList.SetCommaText(u"\"Hallo #WHO#\",Los"); },
        [&] { Script().SetupSettings.SetCommaText(u"WHO,Welt"); },
        [&] { state.TranslationOriginalList.Put(0, u"Hello"); },
        [&] { Script().SetupSettings.SetCommaText(u"LOCMODE,ALL,WHO,Welt"); },
        [&] { SetVariable(u"A", u"Hallo Welt", u"test"); },
        [&] { Script().SetupSettings.SetCommaText(u"LOCMODE,VARSONLY"); },
        [&] { state.TranslationSetupList.Clear(); },
    };
    int pass = 0;
    for (const auto& change : passes) {
        change();
        ++pass;
        // A new object per pass, because translated texts are counted in reading order. Reading 1
        // and then 2 matches the text numbers handed to LocalizeParameter below.
        StatementParams fetch(texts.run);
        EXPECT_EQ(fetch.Translated(1), ExpandVariables(LocalizeParameter(u"Welcome $A$", guid, 1))) << "pass " << pass;
        EXPECT_EQ(fetch.Translated(2), ExpandVariables(LocalizeParameter(u"Next", guid, 2))) << "pass " << pass;
        // The right side is parameter 3 of the condition but its second translated text, hence the
        // number 2 in the expected call.
        EXPECT_EQ(EvaluateCondition(condition.run),
                  ConditionHolds(LocalizeParameter(u"$A$", guid, 1), u"0", LocalizeParameter(u"Welcome $A$", guid, 2),
                                 false))
            << "pass " << pass;
    }
    ClearVariables();
}

TEST(StatementLookupsTest, ALookupIsMadeAgainWhenItsListChanged) {
    OneStatement statement(u"Comment", {u"one", u"$A$"});
    const StatementParams fetch(statement.run);
    SetVariable(u"A", u"x", u"test");
    // These first reads make the lookups that the changes below must invalidate.
    EXPECT_EQ(fetch.Raw(1), u"one");
    EXPECT_EQ(fetch.Expanded(2), u"x");

    // The parameter block changes.
    statement.block.Put(1, u"two");
    statement.block.Put(2, u"<$A$>");
    EXPECT_EQ(fetch.Raw(1), u"two");
    EXPECT_EQ(fetch.Expanded(2), u"<x>");
    // Another block comes first, under the statement's GUID in another
    // letter case.
    TStringList first;
    first.Add(u"{0a1b2c3d-0000-4000-8000-000000000001}");
    first.Add(u"three");
    // The lists are searched from the front and the first block with the GUID wins, so the new one
    // hides the old.
    statement.lists.insert(statement.lists.begin(), &first);
    EXPECT_EQ(fetch.Raw(1), u"three");
    // The list is still registered but no longer holds the GUID, so the search must go on to the
    // statement's own block.
    first.Clear();
    EXPECT_EQ(fetch.Raw(1), u"two");
    // The pointer has to leave the vector here, since the local list is destroyed before the
    // statement that refers to it.
    statement.lists.erase(statement.lists.begin());
    // The statement's GUID changes to one without a block.
    statement.guids.Put(0, u"{FFFFFFFF-0000-4000-8000-000000000001}");
    EXPECT_EQ(fetch.Raw(1), u"");
    ClearVariables();
}

TEST(StatementLookupsTest, DispatchAndLabelsFollowTheirLists) {
    // A name becomes a plug-in statement.
    test::ScopedValue<TStringList> plugins(Script().PluginCommandNames);
    // The name is no built-in command. Until it is listed as a plug-in statement, dispatching it
    // just moves on.
    OneStatement statement(u"My Step", {u"", u"step.dll"});
    test::ScopedValue<PluginCallFunctions> calls(PluginCallSystem());
    int loads = 0;
    // Counts the attempts and loads nothing. The count alone shows whether the dispatch took the
    // plug-in path.
    PluginCallSystem().Load = [&loads](const Text&) -> std::unique_ptr<PluginLibrary> {
        ++loads;
        return nullptr;
    };
    test::ScopedValue<std::function<bool(const Text&)>> exists(ExecutorPlatform().FileExists);
    ExecutorPlatform().FileExists = [](const Text&) { return true; };
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(LeavesSystemAlone(statement.run));
    // Listed in upper case, so the match with "My Step" must ignore letter case.
    Script().PluginCommandNames.Add(u"MY STEP");
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    // Only that loading was tried matters here, not how often.
    EXPECT_GT(loads, 0);
    EXPECT_FALSE(LeavesSystemAlone(statement.run));
    // The same statement index with another command.
    statement.run.CurrentCommand = u"Comment";
    EXPECT_TRUE(LeavesSystemAlone(statement.run));

    // A label moves.
    test::ScopedValue<TStringList> labels(qiv::Run().LabelTable);
    OneStatement jump(u"GoTo Label", {u"there"});
    // The table alternates label and statement number, so "there" finds THERE and yields 7.
    qiv::Run().LabelTable.SetCommaText(u"HERE,3,THERE,7");
    ASSERT_EQ(DispatchStatement(jump.run), StatementOutcome::Next);
    EXPECT_EQ(jump.run.StatementIndex, 7);
    // The jump overwrote the index. It is put back so that the statement is dispatched again from
    // its own place.
    jump.run.StatementIndex = 1;
    // The label moves to the front and the table shrinks, so both the position and the number
    // found earlier are out of date.
    qiv::Run().LabelTable.SetCommaText(u"THERE,12");
    ASSERT_EQ(DispatchStatement(jump.run), StatementOutcome::Next);
    EXPECT_EQ(jump.run.StatementIndex, 12);
    jump.run.StatementIndex = 1;
    qiv::Run().LabelTable.Clear();
    // With the label gone the dispatch must raise the error, not jump to the place remembered from
    // before.
    EXPECT_THROW(DispatchStatement(jump.run), EStringListError);
}

}  // namespace
}  // namespace qiv
