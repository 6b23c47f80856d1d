// Reading the script model: statement parameters, setting tokens, command
// headers, translated texts and source positions.
#include "core/statement_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"

namespace qiv {
namespace {

std::string Show(TextView t) { return ToUtf8(t); }

void Fill(TStringList& list, const std::vector<Text>& lines) {
    list.Clear();
    for (const Text& line : lines) list.Add(line);
}

// These routines read the process-wide script model, run state and store:
// every test starts and ends with them empty.
class StatementParams : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        ClearVariables();
        ScriptModel& script = Script();
        script.StatementCommands.Clear();
        script.StatementParameters.Clear();
        script.SetupSettings.Clear();
        script.CommandHeaders.Clear();
        script.SourcePositions.Clear();
        script.ParameterLists.assign({&script.StatementParameters});
        RunState& run = qiv::Run();
        run.CurrentLanguage.clear();
        run.CommandHeaderPrepass = false;
        run.TranslationSetupList.Clear();
        run.TranslationOriginalList.Clear();
        run.TranslationLanguageList.Clear();
    }

    static void Settings(const std::vector<Text>& lines) { Fill(Script().SetupSettings, lines); }
};

// ---- Statement parameters ---------------------------------------------------

TEST_F(StatementParams, ParameterNIsTheNthLineAfterTheGuidLine) {
    // Two statements share {G1}; its first block serves both. {G3} has no
    // parameter block at all.
    Fill(Script().StatementParameters, {
        u"{G1}", u"g1 first", u"g1 second",
        u"{G2}", u"g2 first",
        u"{G1}", u"shadowed",
    });
    struct Case {
        Text key;
        int n;
        Text expected;
    };
    const Case cases[] = {
        {u"{G1}", 0, u"{G1}"},
        {u"{G1}", 1, u"g1 first"},
        {u"{G1}", 2, u"g1 second"},
        {u"{g1}", 1, u"g1 first"},    // the key line is found ignoring case
        {u"{G1}", 3, u"{G2}"},        // no block boundary: just the n-th line
        {u"{G2}", 1, u"g2 first"},
        {u"{G3}", 0, u""},
        {u"{G3}", 4, u""},
        {u"g1 first", 1, u"g1 second"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetStatementParam(Script().ParameterLists, c.key, c.n), c.expected)
            << Show(c.key) << " " << c.n;
    }
}

TEST_F(StatementParams, ParameterPastTheEndRaisesTheListIndexError) {
    Fill(Script().StatementParameters, {u"{G1}", u"a", u"{G2}", u"b"});
    try {
        GetStatementParam(Script().ParameterLists, u"{G2}", 2);
        FAIL() << "no error";
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), u"List index out of bounds (4)");
    }
    EXPECT_THROW(GetStatementParam(Script().ParameterLists, u"{G1}", -1), EStringListError);
}

TEST_F(StatementParams, TheFirstListHoldingTheKeyAnswers) {
    TStringList first, second;
    Fill(first, {u"{A}", u"first a"});
    Fill(second, {u"{A}", u"second a", u"{B}", u"second b"});
    const std::vector<const TStringList*> lists = {&first, &second};
    EXPECT_EQ(GetStatementParam(lists, u"{A}", 1), u"first a");
    EXPECT_EQ(GetStatementParam(lists, u"{B}", 1), u"second b");
    EXPECT_EQ(GetStatementParam(lists, u"{C}", 1), u"");
    // The error comes from the list that holds the key, even when a later
    // list would have the line.
    EXPECT_THROW(GetStatementParam(lists, u"{A}", 2), EStringListError);
    EXPECT_EQ(GetStatementParam({}, u"{A}", 0), u"");
}

// ---- Setting tokens ---------------------------------------------------------

TEST_F(StatementParams, SettingTokensExpandPassAfterPass) {
    // B comes before A, so A's value x#B# needs a second pass.
    Settings({
        u"B", u"y",
        u"A", u"x#B#",
        u"LOCMODE", u"VARSONLY",
        u"EMPTY", u"",
        u"D", u"#A#-#A#",
        u"P", u"#Q#",
        u"Q", u"#P#",
    });
    struct Case {
        Text text, expected;
    };
    const Case cases[] = {
        {u"no tokens", u"no tokens"},
        {u"#A#", u"xy"},
        {u"[#a#]", u"[xy]"},
        {u"#locmode#", u"VARSONLY"},
        {u"#B##B#", u"yy"},
        {u"#D#", u"xy-xy"},
        {u"#EMPTY#end", u"end"},
        {u"#NOPE#", u"#NOPE#"},
        {u"a#b", u"a#b"},
        {u"#NOPE# #B#", u"#NOPE# y"},
        // Two settings naming each other swap back to the text itself,
        // which ends the passes.
        {u"#P#", u"#P#"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandSettingTokens(c.text), c.expected) << Show(c.text);

    // The order of the settings does not change the result.
    Settings({u"A", u"x#B#", u"B", u"y"});
    EXPECT_EQ(ExpandSettingTokens(u"#A#"), u"xy");
}

TEST_F(StatementParams, ASelfReferringSettingStopsAtThePassLimit) {
    Settings({u"A", u"z#A#"});
    EXPECT_EQ(ExpandSettingTokens(u"#A#"), Text(kSettingTokenPassLimit, u'z') + u"#A#");
}

TEST_F(StatementParams, ASettingThatDoublesTheTextStopsAtTheLengthLimit) {
    Settings({u"A", u"#A##A#"});
    const Text result = ExpandSettingTokens(u"#A#");
    EXPECT_LE(result.size(), kSettingTokenLengthLimit);
    EXPECT_GT(result.size(), kSettingTokenLengthLimit / 2);
    // Whole tokens only: the text is still made of #A# tokens.
    EXPECT_EQ(result.size() % 3, 0u);
    EXPECT_EQ(ReplaceAll(result, u"#A#", u""), u"");
}

TEST_F(StatementParams, SetupSettingsAreFoundByNameIgnoringCase) {
    Settings({
        u"SILENTOK", u"TRUE",
        u"Lower", u"true",
        u"MINUS", u"-1",
        u"ONE", u"1",
        u"YES", u"yes",
        u"TWICE", u"first",
        u"twice", u"second",
        u"VALUENAME", u"ONE",
    });
    struct Case {
        Text name, value;
        bool isTrue;
    };
    const Case cases[] = {
        {u"SILENTOK", u"TRUE", true}, {u"silentok", u"TRUE", true}, {u"LOWER", u"true", true},
        {u"MINUS", u"-1", true},      {u"ONE", u"1", false},        {u"YES", u"yes", false},
        {u"TWICE", u"first", false}, {u"MISSING", u"", false},
        // Only name lines are matched, never values.
        {u"TRUE", u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetSetupSetting(c.name), c.value) << Show(c.name);
        EXPECT_EQ(SettingIsTrue(c.name), c.isTrue) << Show(c.name);
    }
}

TEST_F(StatementParams, AMalformedSettingsBlockReadsAsFalse) {
    // A name on the last line has no value line.
    Settings({u"A", u"TRUE", u"DANGLING"});
    EXPECT_THROW(GetSetupSetting(u"DANGLING"), EStringListError);
    EXPECT_FALSE(SettingIsTrue(u"DANGLING"));
    EXPECT_TRUE(SettingIsTrue(u"A"));
}

// ---- Comma text -------------------------------------------------------------

TEST_F(StatementParams, NormalizeCommaTextCutsOnlyAtCommas) {
    struct Case {
        Text text, expected;
    };
    const Case cases[] = {
        {u"a b,c", u"\"a b\",c"},
        {u"a,b", u"a,b"},
        {u"\"x y\",z", u"\"x y\",z"},
        {u"one two three", u"\"one two three\""},
        {u"a  b", u"\"a  b\""},
        {u"a$space_safe$b,c", u"\"a b\",c"},
        {u"a,,b", u"a,,b"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeCommaText(c.text), c.expected) << Show(c.text);

    TStringList items;
    items.SetCommaText(NormalizeCommaText(u"C:\\Program Files\\App,second item"));
    EXPECT_EQ(items.Lines(), (std::vector<Text>{u"C:\\Program Files\\App", u"second item"}));
}

// ---- Command headers --------------------------------------------------------

TEST_F(StatementParams, CommandHeadersAreLookedUpByStatementIndex) {
    Fill(Script().StatementCommands, {
        u"Set Variable",         // 0
        u"Install Files",        // 1
        u"Install Service",      // 2: no header
        u"Write Registry",       // 3
        u"install files",        // 4
        u"Install ODBC Driver",  // 5
    });
    Fill(Script().CommandHeaders, {
        u"H_SETVAR", u"0",
        u"H_FILES", u"1",
        u"H_REG", u"3",
        u"H_LOWER", u"4",
        u"H_ODBC", u"5",
    });
    struct Case {
        bool native;
        int index;
        Text expected;  // "!" for the missing-header error
    };
    const Case cases[] = {
        {false, 0, u"H_SETVAR"}, {false, 1, u"H_FILES"}, {false, 2, u"!"}, {false, 3, u"H_REG"},
        {false, 4, u"H_LOWER"},
        // Under the native engine only the four install commands have
        // headers, compared exactly.
        {true, 0, u""}, {true, 1, u"H_FILES"}, {true, 2, u"!"}, {true, 3, u""}, {true, 4, u""},
        {true, 5, u"H_ODBC"},
    };
    for (const auto& c : cases) {
        ScriptVariables().SetItem(u"NATIVE_ENGINE", c.native ? u"TRUE" : u"FALSE");
        if (c.expected == u"!") {
            try {
                GetCommandHeader(Script().StatementCommands, c.index);
                ADD_FAILURE() << "no error for " << c.index << " native=" << c.native;
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), u"Unable to obtain command headers. Please rebuild your project.");
            }
        } else {
            EXPECT_EQ(GetCommandHeader(Script().StatementCommands, c.index), c.expected)
                << c.index << " native=" << c.native;
        }
    }

    // While the executor collects the headers a missing one is no error.
    qiv::Run().CommandHeaderPrepass = true;
    ScriptVariables().SetItem(u"NATIVE_ENGINE", u"FALSE");
    EXPECT_EQ(GetCommandHeader(Script().StatementCommands, 2), u"");
}

TEST_F(StatementParams, NonInstallStatementsUnderTheNativeEngineNeedNoHeaderBlock) {
    Fill(Script().StatementCommands, {u"Set Variable", u"Install Assembly"});
    ScriptVariables().SetItem(u"NATIVE_ENGINE", u"true");
    EXPECT_EQ(GetCommandHeader(Script().StatementCommands, 0), u"");
    EXPECT_THROW(GetCommandHeader(Script().StatementCommands, 1), Exception);
}

TEST_F(StatementParams, AHeaderLineThatEqualsAnIndexIsMatchedToo) {
    Fill(Script().StatementCommands, {u"Set Variable", u"Set Variable", u"Set Variable"});
    // The header of statement 0 is the text "2": looking up statement 2
    // finds that header line first and answers the line before it.
    Fill(Script().CommandHeaders, {u"X", u"1", u"2", u"0", u"H2", u"2"});
    EXPECT_EQ(GetCommandHeader(Script().StatementCommands, 0), u"2");
    EXPECT_EQ(GetCommandHeader(Script().StatementCommands, 1), u"X");
    EXPECT_EQ(GetCommandHeader(Script().StatementCommands, 2), u"1");
}

// ---- Translated texts -------------------------------------------------------

class LocalizeParameterTest : public StatementParams {
protected:
    void SetUp() override {
        StatementParams::SetUp();
        RunState& run = qiv::Run();
        run.CurrentLanguage = u"German";
        // Line G of the setup's list names a statement; its texts 1, 2, ...
        // are lines G, G + 1, ... of the source and language lists.
        Fill(run.TranslationSetupList, {
            u"{G1}", u"",  // {G1} has two texts
            u"{G2}",
            u"{G3}LOCMARK$MSG$LOCMARK",
            u"{G4}locmark$MSG$locmark",
            u"{G5}LOCMARK$MSG$",
            u"{G\x00C4}",
        });
        Fill(run.TranslationOriginalList, {u"Welcome", u"Next", u"Folder", u"Hello", u"Hi", u"Hey", u"Up"});
        Fill(run.TranslationLanguageList,
             {u"Willkommen", u"Weiter", u"Ordner #PRODUCT#", u"Hallo", u"Moin", u"Servus", u"Hoch"});
    }

    static void Mode(const std::vector<Text>& locmode) {
        std::vector<Text> lines = {u"PRODUCT", u"App"};
        lines.insert(lines.end(), locmode.begin(), locmode.end());
        Settings(lines);
    }
};

TEST_F(LocalizeParameterTest, ModesDecideWhichTextsAreTranslated) {
    struct Case {
        const char* what;
        std::vector<Text> mode;  // the LOCMODE setting, none when empty
        Text key, text;
        int n;
        Text expected;
    };
    const std::vector<Text> none;
    const Case cases[] = {
        // No setting: NEWONLY.
        {"default, unchanged text", none, u"{G1}", u"Welcome", 1, u"Willkommen"},
        {"default, second text", none, u"{G1}", u"Next", 2, u"Weiter"},
        {"default, changed text stays", none, u"{G1}", u"Welcome!", 1, u"Welcome!"},
        {"default, key in ASCII other case", none, u"{g1}", u"Welcome", 1, u"Willkommen"},
        {"default, key only non-ASCII case differs", none, u"{G\x00E4}", u"Up", 1, u"Up"},
        {"default, unknown key", none, u"{G9}", u"Welcome", 1, u"Welcome"},
        {"default, setting tokens in the translation", none, u"{G2}", u"Folder", 1, u"Ordner App"},
        {"NEWONLY in lower case", {u"LOCMODE", u"newonly"}, u"{G1}", u"Welcome!", 1, u"Welcome!"},
        {"setting name in lower case", {u"locmode", u"NEWONLY"}, u"{G1}", u"Welcome", 1, u"Willkommen"},
        // Empty or any other mode: no checks.
        {"empty mode translates changed text", {u"LOCMODE", u""}, u"{G1}", u"Welcome!", 1, u"Willkommen"},
        {"other mode translates changed text", {u"LOCMODE", u"ALL"}, u"{G1}", u"Welcome!", 1, u"Willkommen"},
        // VARSONLY: only keys carrying both markers, exactly as written,
        // and then without the source-text check.
        {"VARSONLY, unmarked", {u"LOCMODE", u"VARSONLY"}, u"{G1}", u"Welcome", 1, u"Welcome"},
        {"VARSONLY, marked", {u"LOCMODE", u"VARSONLY"}, u"{G3}LOCMARK$MSG$LOCMARK", u"changed", 1, u"Hallo"},
        {"varsonly in lower case", {u"LOCMODE", u"varsonly"}, u"{G3}LOCMARK$MSG$LOCMARK", u"x", 1, u"Hallo"},
        {"VARSONLY, markers in lower case", {u"LOCMODE", u"VARSONLY"}, u"{G4}locmark$MSG$locmark", u"Hi", 1,
         u"Hi"},
        {"VARSONLY, one marker", {u"LOCMODE", u"VARSONLY"}, u"{G5}LOCMARK$MSG$", u"Hey", 1, u"Hey"},
        {"VARSONLY, marked but unknown", {u"LOCMODE", u"VARSONLY"}, u"{G8}LOCMARK$X$LOCMARK", u"x", 1, u"x"},
    };
    for (const auto& c : cases) {
        Mode(c.mode);
        EXPECT_EQ(LocalizeParameter(c.text, c.key, c.n), c.expected) << c.what;
    }
}

TEST_F(LocalizeParameterTest, ATextPastTheTranslationListsRaises) {
    Mode({});
    // {G\x00C4} is the last key: its second text has no line.
    EXPECT_EQ(LocalizeParameter(u"Up", u"{G\x00C4}", 1), u"Hoch");
    EXPECT_THROW(LocalizeParameter(u"Up", u"{G\x00C4}", 2), EStringListError);
}

// ---- Source positions -------------------------------------------------------

TEST_F(StatementParams, SourcePositionsSplitIntoFileAndLine) {
    struct Case {
        Text entry, title, path;
        int line;
    };
    const Case cases[] = {
        {u"C:\\scripts\\main.txt*12", u"main", u"C:\\scripts\\main.txt", 12},
        {u"C:\\scripts\\main.txt*0", u"main", u"C:\\scripts\\main.txt", 0},
        {u"C:\\s\\inc.part.txt*7", u"inc.part", u"C:\\s\\inc.part.txt", 7},
        {u"noline", u"", u"", 0},
        {u"", u"", u"", 0},
        {u"a.txt*x", u"a", u"a.txt", 0},
        {u"a.txt*", u"a", u"a.txt", 0},
        {u"a.txt*12x", u"a", u"a.txt", 0},
        {u"a.txt*b*3", u"a", u"a.txt", 0},
        {u"*5", u"", u"", 5},
        {u"a.txt*99999999999", u"a", u"a.txt", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SourcePositionFile(c.entry, false), c.title) << Show(c.entry);
        EXPECT_EQ(SourcePositionFile(c.entry, true), c.path) << Show(c.entry);
        EXPECT_EQ(SourcePositionLine(c.entry), c.line) << Show(c.entry);
    }
}

}  // namespace
}  // namespace qiv
