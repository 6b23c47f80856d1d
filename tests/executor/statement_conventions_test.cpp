// The four parameter fetch forms and the two result conventions.
#include "executor/statement_conventions.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;

// Fixture for the tests on fetching parameters and writing results. It works on the process-wide
// variable store, so the store is emptied before and after each test.
class StatementConventionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        SetVariable(u"DIR", u"C:\\\\Program Files\\", u"Test");
        SetVariable(u"NAME", u"Ann", u"Test");
        // INNER holds a reference and no final text, so a fetch that expands only once would leave
        // $NAME$ standing.
        SetVariable(u"INNER", u"$NAME$", u"Test");
    }
    void TearDown() override { ClearVariables(); }
    // An empty language keeps translation out of the fetches. The wrapper puts the former language
    // back when the fixture goes.
    test::ScopedValue<Text> language_{qiv::Run().CurrentLanguage, Text()};
};

TEST_F(StatementConventionsTest, FetchForms) {
    using Fetch = std::function<Text(StatementParams&)>;
    struct Case {
        const char* form;
        Text parameter;
        Fetch fetch;
        Text expected;
    };
    const Fetch raw = [](StatementParams& p) { return p.Raw(1); };
    const Fetch expanded = [](StatementParams& p) { return p.Expanded(1); };
    const Fetch path = [](StatementParams& p) { return p.Path(1); };
    const Fetch rawPath = [](StatementParams& p) { return p.RawPath(1); };
    const Fetch result = [](StatementParams& p) { return p.ResultName(1); };
    // The expected texts show the order of steps: $DIR$\app.exe first expands to C:\\Program
    // Files\\app.exe, and only then do the pairs collapse to C:\Program Files\app.exe. A pair at
    // the very start survives, because it marks a network path.
    const Case cases[] = {
        {"raw", u"$NAME$ x", raw, u"$NAME$ x"},
        {"text", u"Hi $NAME$, $MISSING$", expanded, u"Hi Ann, $MISSING$"},
        {"text expands inside values", u"<$INNER$>", expanded, u"<Ann>"},
        {"path collapses doubled backslashes", u"$DIR$\\app.exe", path, u"C:\\Program Files\\app.exe"},
        {"path keeps a network pair", u"\\\\server\\\\share", path, u"\\\\server\\share"},
        {"path over the raw text", u"$DIR$\\x", rawPath, u"C:\\Program Files\\x"},
        {"result name is not expanded", u"$NAME$", result, u"$NAME$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // Each case gets its own statement with the text as parameter 1, so nothing looked up for
        // one case can answer another.
        OneStatement statement(u"Test", {c.parameter});
        StatementParams params(statement.run);
        EXPECT_EQ(c.fetch(params), c.expected);
    }
}

TEST_F(StatementConventionsTest, AStatementWhoseGuidIsInNoListReadsEmptyParameters) {
    OneStatement statement(u"Test", {u"$NAME$"});
    // The parameter block still carries the old GUID. After this exchange no block matches the
    // statement, and reads must give empty text, not an error.
    statement.guids.Clear();
    statement.guids.Add(u"{FFFFFFFF-0000-4000-8000-000000000009}");
    StatementParams params(statement.run);
    EXPECT_EQ(params.Raw(0), u"");
    EXPECT_EQ(params.Expanded(1), u"");
    EXPECT_EQ(params.Translated(1), u"");
}

TEST_F(StatementConventionsTest, TranslatedTextsAreLookedUpOnlyWithALanguageAndCountedInReadingOrder) {
    // The three translation lists are read row by row together. Row 0 belongs to another
    // statement; row 1 names this GUID, and row 2, whose setup entry is empty, continues it.
    const Text guid = u"{0A1B2C3D-0000-4000-8000-000000000001}";
    RunState& run = qiv::Run();
    test::ScopedValue<TStringList> setup(run.TranslationSetupList), original(run.TranslationOriginalList),
        translated(run.TranslationLanguageList);
    run.TranslationSetupList.Clear();
    run.TranslationOriginalList.Clear();
    run.TranslationLanguageList.Clear();
    for (const Text& line : {Text(u"{OTHER}"), guid, Text()}) run.TranslationSetupList.Add(line);
    for (const Text& line : {u"x", u"Hello $NAME$", u"Bye"}) run.TranslationOriginalList.Add(line);
    for (const Text& line : {u"y", u"Hallo $NAME$", u"Tschuess"}) run.TranslationLanguageList.Add(line);

    // The parameters stand in the opposite order to the translation rows, so a lookup by parameter
    // number would pick the wrong row.
    OneStatement statement(u"Test", {u"Bye", u"Hello $NAME$"}, guid);
    {
        StatementParams params(statement.run);
        // Without a language the parameter's own text is expanded and the lists play no part.
        EXPECT_EQ(params.Translated(2), u"Hello Ann");
        EXPECT_EQ(params.Translated(1), u"Bye");
    }
    run.CurrentLanguage = u"German";
    {
        // The first translated text read is text 1 of the statement, the
        // second is text 2, whichever parameter lines they stand on.
        StatementParams params(statement.run);
        // Parameter 2 is read first and so takes the first row of the GUID, "Hallo $NAME$", which
        // is expanded after the lookup. Parameter 1 then takes the second row.
        EXPECT_EQ(params.Translated(2), u"Hallo Ann");
        EXPECT_EQ(params.Translated(1), u"Tschuess");
    }
}

TEST_F(StatementConventionsTest, ResultConventions) {
    struct Case {
        const char* what;
        Text parameter;
        bool creating;
        Text variable;  // the variable expected to hold "v"; empty: none written
    };
    const Case cases[] = {
        {"creating: an empty name writes nothing", u"", true, u""},
        {"creating: an undefined name is created upper-cased", u"result", true, u"RESULT"},
        {"creating: an existing name keeps its letter case", u"NAME", true, u"NAME"},
        {"direct: a reference names the variable between the signs", u"$Target$", false, u"TARGET"},
        {"direct: a plain name is the variable", u"plain", false, u"PLAIN"},
        {"direct: an empty name writes nothing", u"", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearVariables();
        SetVariable(u"NAME", u"old", u"Test");
        // What the reference's value would name must stay untouched.
        SetVariable(u"Target", u"ELSEWHERE", u"Test");
        // Snapshot of the whole store. Comparing it afterwards catches a write under any name,
        // including an empty one.
        const Text before = ExportVariables();
        if (c.creating)
            WriteResultCreating(c.parameter, u"v", u"Test Action");
        else
            WriteResultDirect(c.parameter, u"v", u"Test Action");
        if (c.variable.empty()) {
            EXPECT_EQ(ExportVariables(), before);
            continue;
        }
        // The lookup ignores letter case: TARGET finds the variable that was set as Target.
        EXPECT_EQ(GetVariable(c.variable), u"v");
        EXPECT_FALSE(IsVariableDefined(u"ELSEWHERE"));
        // A created variable's stored name (ExportVariables lists names as
        // stored; an existing one keeps the case of its creation).
        if (c.creating)
            EXPECT_NE(ExportVariables().find(c.variable + u",v"), Text::npos) << ToUtf8(ExportVariables());
    }
}

TEST_F(StatementConventionsTest, CreatingKeepsAValueFixedOnTheCommandLine) {
    RunState& run = qiv::Run();
    test::ScopedValue<TStringList> overrides(run.CmdLineOverrides);
    test::ScopedValue<bool> silent(run.SilentMode, true);
    run.CmdLineOverrides.Clear();
    // The override list holds a name and then its value as two separate entries.
    run.CmdLineOverrides.Add(u"RESULT");
    run.CmdLineOverrides.Add(u"from command line");
    SetVariable(u"RESULT", u"from command line", u"Inject Override Command Line");
    // The lower-case name must still match the override RESULT, so the value set before stays and
    // "v" is dropped.
    WriteResultCreating(u"result", u"v", u"Test Action");
    EXPECT_EQ(GetVariable(u"RESULT"), u"from command line");
}

}  // namespace
}  // namespace qiv
