// The component statements, dispatched through the command chain against
// the process's component model: results and their variables, the size
// entry's replacement, the lock and hide lists, delete and re-definition,
// and the translated definition that keeps the untranslated size.
#include "executor/component_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "engines/components.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using Lines = std::vector<Text>;
using test::OneStatement;

// Replaces the whole content, so earlier entries never mix with the new ones. For the size list
// the lines go in pairs, a component name followed by its size as text.
void Fill(TStringList& list, const Lines& lines) {
    list.Clear();
    for (const Text& line : lines) list.Add(line);
}

// Converted to UTF-8 strings so that a failed comparison prints readable lines. The result is a
// copy, which also lets a test keep a list's earlier state and compare it after a statement has
// run.
std::vector<std::string> Shown(const TStringList& list) {
    std::vector<std::string> out;
    for (const Text& line : list.Lines()) out.push_back(ToUtf8(line));
    return out;
}

// The same conversion for expected values, so both sides of a comparison have one type.
std::vector<std::string> Shown(const Lines& lines) {
    std::vector<std::string> out;
    for (const Text& line : lines) out.push_back(ToUtf8(line));
    return out;
}

// The statement carries no GUID and exists only for this call, so its effects are checked in the
// global lists and variables afterwards. Exceptions from the handler pass through to the caller,
// which the conversion error test needs.
StatementOutcome Do(const Text& command, std::initializer_list<Text> params) {
    OneStatement statement(command, params);
    return DispatchStatement(statement.run);
}

// The component model, the script's size list and the variables are global, so they are reset on
// both sides of each test. The language member holds the current language empty, which keeps names
// untranslated until a test sets one.
class ComponentStatements : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // Static and free of fixture members. Table-driven tests also call it between cases, where it
    // clears variables too, so a variable that a case needs must be set after this call.
    static void Reset() {
        ClearComponents();
        Script().ComponentSizes.Clear();
        Globals().InstalledComponentsSize = 0;
        ClearVariables();
    }

    // A, B and C as the setup data and a run's definitions give them, with
    // their sizes.
    static void ThreeComponents() {
        // The root is defined before the size list is filled, so an entry it may get is wiped by
        // the fill. The other three come after it and match an entry already there, which is why
        // later tests expect exactly these six lines. "APP" differs in case from "App" to exercise
        // the name match.
        DefineComponent(kRootComponent, u"", true);
        Fill(Script().ComponentSizes, {u"APP", u"100", u"Docs", u"50", u"Tools", u"30"});
        DefineComponent(u"App", u"", true);
        DefineComponent(u"Docs", u"", false);
        DefineComponent(u"Tools", u"", true);
    }

    test::ScopedValue<Text> language_{qiv::Run().CurrentLanguage, Text()};
};

// An empty name asks for the total of the selected components. Docs (50) is unselected and Tools
// (30) is deleted, so only App's 100 counts; with 200 bytes already installed the result is 100 -
// 200 = -100. Asking for a single component ignores its selection, so Docs still gives 50.
TEST_F(ComponentStatements, GetStatementsWriteTheirResultVariables) {
    ThreeComponents();
    Globals().DeletedComponents.Add(u"Tools");  // selected, but deleted
    SetVariable(u"WHICH", u"docs", u"Test");
    struct Case {
        const char* what;
        Text command;
        Text name;
        bool installedProduct;  // 200 bytes already used by an installed product
        Text expected;
    };
    const Case cases[] = {
        {"all selected, not deleted", u"Get Component Space", u"", false, u"100"},
        {"minus the installed product, may be negative", u"Get Component Space", u"", true, u"-100"},
        {"one component, name ignoring case and expanded", u"Get Component Space", u"$WHICH$", false, u"50"},
        {"a size read for an unselected one", u"Get Component Space", u"Docs", false, u"50"},
        {"undefined", u"Get Component Space", u"Nothing", false, u"0"},
        {"selected", u"Get Component State", u"app", false, u"TRUE"},
        {"not selected", u"Get Component State", u"Docs", false, u"FALSE"},
        {"deleted although its state is TRUE", u"Get Component State", u"Tools", false, u"FALSE"},
        {"undefined", u"Get Component State", u"Nothing", false, u"FALSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.command) + ": " + c.what);
        // Set for every case, so the 200 of one case does not carry over into the next.
        Globals().InstalledComponentsSize = c.installedProduct ? 200 : 0;
        EXPECT_EQ(Do(c.command, {c.name, u"result"}), StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"RESULT"), c.expected);
        // The statement names its result in lower case. Searching the exported text, for example
        // for "RESULT,100", checks the spelling under which the variable was stored, not just that
        // a lookup finds it.
        EXPECT_NE(ExportVariables().find(u"RESULT," + c.expected), Text::npos) << "created upper-cased";
    }
}

TEST_F(ComponentStatements, AnEmptyResultNameMakesGetStatementsDoNothingNotEvenTheLookup) {
    ThreeComponents();
    // A size line that is no number: a lookup of App would raise.
    Fill(Script().ComponentSizes, {u"App", u"lots"});
    // Both forms of the space request would have to read App's bad size: directly by name, and as
    // part of the total for the empty name. Returning Next shows that the result name is tested
    // before any work is done.
    for (const Text command : {u"Get Component Space", u"Get Component State"}) {
        for (const Text name : {u"App", u""}) {
            SCOPED_TRACE(ToUtf8(command) + " \"" + ToUtf8(name) + "\"");
            EXPECT_EQ(Do(command, {name, u""}), StatementOutcome::Next);
            EXPECT_EQ(ExportVariables(), u"");
        }
    }
    // With a result the same lookup does raise (the fixture shows the fault).
    EXPECT_THROW(Do(u"Get Component Space", {u"App", u"R"}), EConvertError);
}

// The cases run on one component without a reset, and each expects the opposite of the state
// before it: Docs starts unselected, then goes true, false, true, false, true. A statement that
// did nothing would fail at once. Keep this alternation when adding cases.
TEST_F(ComponentStatements, SetComponentStateReadsABoolean) {
    ThreeComponents();
    struct Case {
        Text name;
        Text selected;
        bool expected;
    };
    const Case cases[] = {
        {u"Docs", u"true", true}, {u"docs", u"FALSE", false}, {u"Docs", u"-1", true},
        {u"Docs", u"yes", false}, {u"Docs", u"$ON$", true},
    };
    SetVariable(u"ON", u"TRUE", u"Test");
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.selected));
        Do(u"Set Component State", {c.name, c.selected});
        EXPECT_EQ(GetComponentState(u"Docs"), c.expected);
    }
    // An undefined name changes nothing.
    const std::vector<std::string> states = Shown(Globals().ComponentStates());
    // The states are compared as a whole, so a change to some other component would show up, and
    // so would a new entry for the unknown name.
    Do(u"Set Component State", {u"Nothing", u"TRUE"});
    EXPECT_EQ(Shown(Globals().ComponentStates()), states);
    EXPECT_FALSE(ComponentExists(u"Nothing"));
}

// A matching entry keeps its place and its spelling: setting "app" to 123 changes the line after
// "APP" and leaves the name alone. Sizes that are not numbers, empty sizes and undefined
// components leave the list as it was. 5000000000 does not fit in 32 bits, so it would expose a
// narrower type.
TEST_F(ComponentStatements, SetComponentSpaceReplacesOrAppendsTheSizeEntry) {
    struct Case {
        const char* what;
        Text name;
        Text size;
        Lines sizesAfter;
    };
    const Case cases[] = {
        {"replaced, name matched upper-cased", u"app", u"123", {u"APP", u"123", u"Docs", u"50", u"Tools", u"30"}},
        {"64-bit size from a variable", u"Docs", u"$BIG$",
         {u"APP", u"100", u"Docs", u"5000000000", u"Tools", u"30"}},
        {"negative", u"Tools", u"-7", {u"APP", u"100", u"Docs", u"50", u"Tools", u"-7"}},
        {"not a number", u"App", u"12a", {u"APP", u"100", u"Docs", u"50", u"Tools", u"30"}},
        {"empty size", u"App", u"", {u"APP", u"100", u"Docs", u"50", u"Tools", u"30"}},
        {"undefined component", u"Nothing", u"5", {u"APP", u"100", u"Docs", u"50", u"Tools", u"30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case expects the six starting lines with at most one change, so the model is
        // rebuilt every time. BIG is set afterwards because the reset clears variables.
        Reset();
        ThreeComponents();
        SetVariable(u"BIG", u"5000000000", u"Test");
        Do(u"Set Component Space", {c.name, c.size});
        EXPECT_EQ(Shown(Script().ComponentSizes), Shown(c.sizesAfter));
    }

    // A component without a size entry gets one appended.
    Reset();
    ThreeComponents();
    // Refilled after the definitions, so that Tools is a defined component without a size entry.
    Fill(Script().ComponentSizes, {u"Docs", u"50"});
    Do(u"Set Component Space", {u"Tools", u"9"});
    EXPECT_EQ(Shown(Script().ComponentSizes), Shown(Lines{u"Docs", u"50", u"Tools", u"9"}));
    EXPECT_EQ(GetComponentSize(u"tools"), 9);
}

// Both statements follow the same rule on different lists: FALSE adds a name and TRUE removes it.
// They therefore share one case table, and every case runs once for each statement.
TEST_F(ComponentStatements, ChoiceAndVisibilityKeepEachNameListedOnce) {
    struct Statement {
        const char* command;
        // A reference to the global list itself, so the test can prepare it and then see what the
        // statement did to it. A copy would never change.
        TStringList& list;
    };
    const Statement statements[] = {
        {"Set Component Choice", Globals().LockedComponents},
        {"Set Component Visibility", Globals().HiddenComponents},
    };
    struct Step {
        Text name;
        Text flag;  // the user may change it / visible
    };
    struct Case {
        const char* what;
        Lines before;
        std::vector<Step> steps;
        Lines after;
    };
    const Case cases[] = {
        {"false twice: listed once", {}, {{u"App", u"FALSE"}, {u"app", u"FALSE"}}, {u"App"}},
        {"false for an undefined name: not listed", {}, {{u"Nothing", u"FALSE"}}, {}},
        {"true for a name not listed: nothing", {u"Docs"}, {{u"App", u"TRUE"}}, {u"Docs"}},
        {"true removes the first entry, ignoring case", {u"APP", u"Docs", u"App"}, {{u"app", u"TRUE"}},
         {u"Docs", u"App"}},
        {"true needs no defined component", {u"Gone"}, {{u"gone", u"-1"}}, {}},
        {"false, true, false", {}, {{u"Docs", u"FALSE"}, {u"Docs", u"TRUE"}, {u"Docs", u"FALSE"}}, {u"Docs"}},
    };
    for (const Statement& s : statements) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.command) + ": " + c.what);
            Reset();
            ThreeComponents();
            // Written straight into the list to create states the statements would not produce,
            // such as "APP" and "App" together. TRUE for "app" then removes only the first match
            // and leaves Docs and App.
            Fill(s.list, c.before);
            // Steps build on each other within a case. After "App" and then "app" with FALSE, the
            // list has one entry in the spelling that came first.
            for (const Step& step : c.steps) Do(FromUtf8(s.command), {step.name, step.flag});
            EXPECT_EQ(Shown(s.list), Shown(c.after));
        }
    }
    // The two lists are apart: hiding locks nothing.
    Reset();
    ThreeComponents();
    Do(u"Set Component Visibility", {u"App", u"FALSE"});
    EXPECT_TRUE(IsComponentHidden(u"App"));
    EXPECT_FALSE(IsComponentLocked(u"App"));
}

// Deleting only lists the name; the component and its selection stay in the model. The list keeps
// the spelling of the first request, "docs", while the repeat in other letter case and the
// undefined name add nothing.
TEST_F(ComponentStatements, DeleteThenDefineBringsTheComponentBackWithItsSelection) {
    ThreeComponents();
    Do(u"Delete Component", {u"docs"});
    Do(u"Delete Component", {u"Docs"});
    Do(u"Delete Component", {u"Nothing"});
    EXPECT_EQ(Shown(Globals().DeletedComponents), Shown(Lines{u"docs"}));
    EXPECT_FALSE(GetComponentState(u"Docs"));

    // The new state is stored although it cannot be seen yet. It comes to light below, once the
    // component is no longer listed as deleted.
    Do(u"Set Component State", {u"Docs", u"TRUE"});
    EXPECT_FALSE(GetComponentState(u"Docs")) << "a deleted component reads unselected";

    // Defined again with another initial selection and a description.
    SetVariable(u"WHAT", u"manuals", u"Test");
    // The FALSE given here is the initial selection for a new component. Docs already exists, so
    // it keeps the TRUE stored above, while its description is replaced and its variable expanded.
    Do(u"Define Component", {u"Docs", u"FALSE", u"The $WHAT$"});
    EXPECT_TRUE(Globals().DeletedComponents.Empty());
    EXPECT_TRUE(GetComponentState(u"Docs")) << "keeps the selection it had";
    EXPECT_EQ(GetComponentDescription(u"Docs"), u"The manuals");
    // Root, App, Docs and Tools: defining Docs again reuses its entry and adds no fifth one.
    EXPECT_EQ(Globals().Components.size(), 4u);
}

TEST_F(ComponentStatements, DefineComponentAddsANewComponent) {
    ThreeComponents();
    SetVariable(u"GROUP", u"App", u"Test");
    Do(u"Define Component", {u"$GROUP$\\Plugins", u"true", u"Extras"});
    EXPECT_TRUE(ComponentExists(u"App\\Plugins"));
    EXPECT_TRUE(GetComponentState(u"App\\Plugins"));
    EXPECT_EQ(GetComponentDescription(u"App\\Plugins"), u"Extras");
    // A new component without a recorded size gets its own pair at the end of the list, with the
    // size "0".
    EXPECT_EQ(Shown(Script().ComponentSizes),
              Shown(Lines{u"APP", u"100", u"Docs", u"50", u"Tools", u"30", u"App\\Plugins", u"0"}));
    // "no" is not read as true, so the new component starts unselected.
    Do(u"Define Component", {u"Off", u"no", u""});
    EXPECT_FALSE(GetComponentState(u"Off"));
}

// The original and the translated list are matched by position, so "Docs" becomes "Doku" and
// "Manuals" becomes "Handbuecher". The script records sizes under the untranslated name, so Doku
// has to take over the 50 that belongs to Docs.
TEST_F(ComponentStatements, WithALanguageNameAndDescriptionAreTranslatedAndTheSizeFollowsTheName) {
    const Text guid = u"{0A1B2C3D-0000-4000-8000-000000000001}";
    RunState& run = qiv::Run();
    // The fixture's reset does not touch these three lists, so the test guards them itself before
    // filling them.
    test::ScopedValue<TStringList> setup(run.TranslationSetupList), original(run.TranslationOriginalList),
        translated(run.TranslationLanguageList);
    Fill(run.TranslationSetupList, {guid, Text()});
    Fill(run.TranslationOriginalList, {u"Docs", u"Manuals", u"Tools", u"Helpers"});
    Fill(run.TranslationLanguageList, {u"Doku", u"Handbuecher", u"Werkzeuge", u"Helfer"});
    ThreeComponents();
    run.CurrentLanguage = u"German";

    // The GUID passed here is the one placed in the setup list, which ties this statement to its
    // translations.
    OneStatement define(u"Define Component", {u"Docs", u"TRUE", u"Manuals"}, guid);
    DispatchStatement(define.run);
    EXPECT_TRUE(ComponentExists(u"Doku"));
    EXPECT_EQ(GetComponentDescription(u"Doku"), u"Handbuecher");
    EXPECT_EQ(GetComponentSize(u"Doku"), 50) << "the size recorded under the untranslated name";
    EXPECT_EQ(Shown(Script().ComponentSizes),
              Shown(Lines{u"APP", u"100", u"Docs", u"50", u"Tools", u"30", u"Doku", u"50"}));

    // A name without a recorded size gets only the "0" entry of a new
    // component.
    Fill(run.TranslationOriginalList, {u"New", u"", u"", u""});
    Fill(run.TranslationLanguageList, {u"Neu", u"", u"", u""});
    OneStatement fresh(u"Define Component", {u"New", u"FALSE", u""}, guid);
    DispatchStatement(fresh.run);
    // Eight lines were there after Doku was added, and the new component adds one pair, its name
    // and "0", which makes ten.
    EXPECT_EQ(Script().ComponentSizes.Count(), 10);
    EXPECT_EQ(GetComponentSize(u"Neu"), 0);

    // The other statements look the translated name up.
    Fill(run.TranslationOriginalList, {u"Docs"});
    Fill(run.TranslationLanguageList, {u"Doku"});
    OneStatement state(u"Get Component State", {u"Docs", u"R"}, guid);
    // Doku was defined as selected above, so its state would read TRUE without this entry.
    Globals().DeletedComponents.Add(u"Doku");
    DispatchStatement(state.run);
    EXPECT_EQ(GetVariable(u"R"), u"FALSE");
}

}  // namespace
}  // namespace qiv
