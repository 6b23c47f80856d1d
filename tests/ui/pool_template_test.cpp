// The window-free decisions of the wizard page: arrow keys as Back / Next,
// the target-folder walk, dragging by the glass area, the corner setting,
// the styles of window creation, the close button as Cancel and the text
// helpers.
#include "ui/pool_template.h"

#include <gtest/gtest.h>

#include <set>

#include "core/variable_access.h"

namespace qiv::ui {
namespace {

// Tests the page's decisions as functions of plain values, with forms built in memory and
// callbacks standing for the disk and the user. Add puts a tagged control on such a form for the
// arrow-key tests, where creation order, class, Tag and enabled state decide what DecideArrowKey
// writes. Most other tests feed a table of rows to one function and compare its result. The
// close-query tests share a fixture that records the calls made and clears the program's variables
// before and after each test.
Component& Add(Form& form, const char16_t* cls, const char16_t* name, int tag, bool enabled = true) {
    Component& c = form.CreateComponent(cls, name);
    c.SetNumber(u"Tag", tag);
    c.SetBool(u"Enabled", enabled);
    return c;
}

TEST(PoolTemplateArrowKeys, DecidesByTagKeyAndEnabledState) {
    struct Row {
        const char* what;
        const char16_t* cls;
        int tag;
        bool enabled;
        int key;
        int32_t expected;
    };
    // Right goes with Tag 1 and Left with Tag 2, on an enabled control. A clickable control that
    // does not fit still writes drUndecided, while a class outside the clickable ones writes
    // nothing, so its rows expect the start value 99.
    const Row rows[] = {
        {"Right on enabled Next", u"TButton", 1, true, kKeyRight, drNext},
        {"Left on enabled Back", u"TBitBtn", 2, true, kKeyLeft, drBack},
        {"Left on Next decides nothing", u"TButton", 1, true, kKeyLeft, drUndecided},
        {"Right on disabled Next decides nothing", u"TButton", 1, false, kKeyRight, drUndecided},
        {"Left on disabled Back decides nothing", u"TSpeedButton", 2, false, kKeyLeft, drUndecided},
        {"label with Tag 1", u"TLabel", 1, true, kKeyRight, drNext},
        {"image with Tag 2", u"TImage", 2, true, kKeyLeft, drBack},
        {"shape with Tag 1", u"TShape", 1, true, kKeyRight, drNext},
        {"bitmap button", u"TRzBmpButton", 1, true, kKeyRight, drNext},
        {"Aero back button", u"TAeroBackButton", 2, true, kKeyLeft, drBack},
        {"Aero PNG button", u"TAeroPngButton", 1, true, kKeyRight, drNext},
        {"Aero button", u"TAeroButton", 1, true, kKeyRight, drNext},
        // A glow label is clickable by mouse but not by the arrow keys.
        {"glow label is no arrow target", u"TGlowLabel", 1, true, kKeyRight, 99},
        {"static text is no arrow target", u"TStaticText", 1, true, kKeyRight, 99},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Form form;
        Add(form, row.cls, u"Control1", row.tag, row.enabled);
        int32_t result = 99;
        DecideArrowKey(form, row.key, nullptr, false, result);
        EXPECT_EQ(result, row.expected);
    }
}

TEST(PoolTemplateArrowKeys, OtherKeysFocusedEditorsAndMutedHandlersLeaveTheResultAlone) {
    Form form;
    Add(form, u"TButton", u"Next", 1);
    int32_t result = 99;
    DecideArrowKey(form, 0x26 /* up */, nullptr, false, result);
    DecideArrowKey(form, 0x0D /* enter */, nullptr, false, result);
    EXPECT_EQ(result, 99);
    DecideArrowKey(form, kKeyRight, nullptr, true, result);
    EXPECT_EQ(result, 99);

    // With the focus in one of these the arrows move the caret or the
    // selection and never leave the page.
    const char16_t* keepers[] = {u"TMaskEdit",   u"TEdit",          u"TMemo",          u"TListBox",
                                 u"TComboBox",   u"TPageControl",   u"TRichEdit",      u"TTrackBar",
                                 u"TUpDown",     u"TCheckListBox",  u"TTreeView",      u"THtmlViewer",
                                 u"TFlashFrame", u"TFileListBox",   u"TDirectoryListBox", u"TDriveComboBox",
                                 u"TFilterComboBox", u"TPTShellTree", u"TPTShellList", u"TPTShellCombo"};
    int n = 0;
    for (const char16_t* cls : keepers) {
        Component& focused = form.CreateComponent(cls, u"Focus" + Text(1, static_cast<char16_t>(u'A' + n++)));
        SCOPED_TRACE(testing::Message() << n);
        // Next is still on the form and enabled, so it is only the focused class that keeps the
        // key from deciding.
        DecideArrowKey(form, kKeyRight, &focused, false, result);
        EXPECT_EQ(result, 99);
    }
    // A focused button lets them through.
    Component& button = *form.FindComponent(u"Next");
    DecideArrowKey(form, kKeyRight, &button, false, result);
    EXPECT_EQ(result, drNext);
}

TEST(PoolTemplateArrowKeys, WalksInCreationOrderAndStopsAtTheFirstDecision) {
    Form form;
    Add(form, u"TButton", u"Info", 0);
    Add(form, u"TButton", u"NextA", 1, false);
    Add(form, u"TButton", u"NextB", 1);
    Add(form, u"TButton", u"BackC", 2);
    int32_t result = 99;
    // Info and the disabled NextA each write drUndecided, NextB writes drNext, and the walk ends.
    // Without that end BackC would write drUndecided over it.
    DecideArrowKey(form, kKeyRight, nullptr, false, result);
    EXPECT_EQ(result, drNext);
    DecideArrowKey(form, kKeyLeft, nullptr, false, result);
    EXPECT_EQ(result, drBack);

    // A page without a Tag-1 control: every clickable resets the result.
    Form plain;
    Add(plain, u"TButton", u"A", 3);
    Add(plain, u"TEdit", u"E", 1);
    // A leftover that must not survive: A has Tag 3 and resets it, and E does not count although
    // its Tag is 1.
    result = drNext;
    DecideArrowKey(plain, kKeyRight, nullptr, false, result);
    EXPECT_EQ(result, drUndecided);

    // No clickable control at all: nothing is touched.
    Form none;
    Add(none, u"TEdit", u"E", 1);
    result = 99;
    DecideArrowKey(none, kKeyRight, nullptr, false, result);
    EXPECT_EQ(result, 99);
}

TEST(PoolTemplateTargetFolder, WalksUpToTheFirstExistingFolder) {
    struct Row {
        const char* what;
        Text shown;
        std::set<Text> existing;
        Text expected;
    };
    const Row rows[] = {
        {"two missing levels", u"C:\\Program Files\\Maker\\Product", {u"C:\\Program Files\\", u"C:\\"},
         u"Maker\\Product"},
        {"missing level with a trailing backslash", u"C:\\Program Files\\Maker\\", {u"C:\\Program Files\\"},
         u"Maker\\"},
        {"existing target", u"C:\\Apps\\Tool", {u"C:\\Apps\\Tool", u"C:\\Apps\\"}, u""},
        {"existing target with backslash", u"C:\\Apps\\Tool\\", {u"C:\\Apps\\Tool\\"}, u""},
        // A missing drive walks up to its root text and stops there.
        {"missing drive", u"Q:\\Maker\\Product", {}, u"Maker\\Product"},
        {"missing drive root only", u"Q:\\", {}, u""},
        {"undefined TARGETDIR", u"", {}, u""},
        {"relative name", u"Product", {}, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Text> asked;
        const Text got = TargetSubfolderOf(row.shown, [&](const Text& folder) {
            asked.push_back(folder);
            // EXPECT only reports and does not end the walk; ASSERT cannot be used here, as it
            // returns without a value and this lambda returns a bool.
            EXPECT_LT(asked.size(), 20u) << "walk does not end";
            return row.existing.count(folder) != 0;
        });
        EXPECT_EQ(got, row.expected);
    }
}

TEST(PoolTemplateTargetFolder, MissingDriveStopsAtTheRootWithoutLoopingAndAsksEachLevelOnce) {
    std::vector<Text> asked;
    TargetSubfolderOf(u"Q:\\A\\B", [&](const Text& folder) {
        asked.push_back(folder);
        return false;
    });
    const std::vector<Text> expected = {u"Q:\\A\\B", u"Q:\\A\\", u"Q:\\"};
    EXPECT_EQ(asked, expected);
}

TEST(PoolTemplateGlass, HitTestMakesTheGlassAreaACaption) {
    // In the order left, top, right, bottom: the right edge is 200 - 30 = 170 and the lower one
    // 100 - 40 = 60.
    const GlassMargins m{10, 20, 30, 40};
    const int w = 200, h = 100;  // inner rectangle: x 10..170, y 20..60
    struct Row {
        const char* what;
        bool enabled, sheet;
        int x, y;
        int expected;
    };
    const int inherited = 1;  // HTCLIENT
    // The four edges still belong to the inner rectangle, so a point one step beyond, such as x 9
    // or 171, becomes caption. The width is exclusive: x 200 is already outside and keeps the
    // inherited answer. A sheet of glass counts only with the frame enabled.
    const Row rows[] = {
        {"inner rectangle", true, false, 100, 50, inherited},
        {"left edge is inner", true, false, 10, 50, inherited},
        {"top edge is inner", true, false, 100, 20, inherited},
        {"right edge is inner", true, false, 170, 50, inherited},
        {"bottom edge is inner", true, false, 100, 60, inherited},
        {"left margin", true, false, 9, 50, kHitCaption},
        {"top margin", true, false, 100, 19, kHitCaption},
        {"right margin", true, false, 171, 50, kHitCaption},
        {"bottom margin", true, false, 100, 61, kHitCaption},
        {"outside the client area", true, false, -1, 50, inherited},
        {"past the client width", true, false, 200, 50, inherited},
        {"sheet of glass anywhere", true, true, 100, 50, kHitCaption},
        {"no glass frame", false, false, 1, 1, inherited},
        {"no glass frame on a sheet", false, true, 100, 50, inherited},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(GlassHitTest(inherited, row.enabled, row.sheet, m, w, h, row.x, row.y), row.expected);
    }
}

TEST(PoolTemplateCorners, RoundingSettingIgnoresCase) {
    struct Row {
        Text setting;
        uint8_t expected;
    };
    // The whole text must match: a leading space or an unknown word gives 0, as an empty setting
    // does.
    const Row rows[] = {{u"TRUE", 2}, {u"true", 2}, {u"False", 1}, {u"small", 3}, {u"SMALL", 3},
                        {u"Small", 3}, {u"", 0},    {u"yes", 0},   {u"#ROUNDING#", 0}, {u" small", 0}};
    for (const Row& row : rows) EXPECT_EQ(CornerPreferenceFromSetting(row.setting), row.expected) << "setting";
}

TEST(PoolTemplateStyles, CreateParamsAdditions) {
    struct Row {
        const char* what;
        PageStyleInputs in;
        StyleAdditions expected;
    };
    // The two bits come and go together: a false composer setting or a blocker drops both and
    // leaves only the app window bit.
    const uint32_t both = kExStyleComposited | kExStyleLayered;
    // As the rows show, the inputs are in turn: running on 10, glass frame on, sheet of glass,
    // borderless, the composer text and a blocker on the form. The system menu bit needs the first
    // four together; the rows after it each take one of them away.
    const Row rows[] = {
        {"plain page", {false, false, false, false, u"", false}, {0, kExStyleAppWindow | both}},
        {"composer off", {false, false, false, false, u"false", false}, {0, kExStyleAppWindow}},
        {"composer FALSE", {false, false, false, false, u"FALSE", false}, {0, kExStyleAppWindow}},
        {"composer TRUE", {false, false, false, false, u"TRUE", false}, {0, kExStyleAppWindow | both}},
        {"rich edit or other blocker", {false, false, false, false, u"", true}, {0, kExStyleAppWindow}},
        {"borderless sheet on 10", {true, true, true, true, u"", false},
         {kStyleSysMenu, kExStyleAppWindow | both}},
        {"borderless sheet before 10", {false, true, true, true, u"", false}, {0, kExStyleAppWindow | both}},
        {"bordered sheet on 10", {true, true, true, false, u"", false}, {0, kExStyleAppWindow | both}},
        {"borderless, no glass", {true, false, true, true, u"", false}, {0, kExStyleAppWindow | both}},
        {"borderless margins on 10", {true, true, false, true, u"", false}, {0, kExStyleAppWindow | both}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const StyleAdditions got = PageStyleAdditions(row.in);
        EXPECT_EQ(got.style, row.expected.style);
        EXPECT_EQ(got.exStyle, row.expected.exStyle);
    }
    // Pins the Win32 bits themselves, since the rows above only compare the constants with each
    // other.
    EXPECT_EQ(kExStyleComposited | kExStyleLayered, 0x2080000u);
}

TEST(PoolTemplateStyles, ComposerBlockers) {
    const char16_t* blockers[] = {u"TRichEdit", u"THtmlViewer", u"TCheckListBox", u"TFileListBox",
                                  u"TDirectoryListBox"};
    for (const char16_t* cls : blockers) {
        Form form;
        form.CreateComponent(u"TEdit", u"Edit1");
        form.CreateComponent(cls, u"Blocker");
        EXPECT_TRUE(OwnsComposerBlocker(form)) << ToUtf8(cls);
    }
    Form plain;
    for (const char16_t* cls : {u"TEdit", u"TMemo", u"TListBox", u"TTreeView", u"TDriveComboBox"})
        plain.CreateComponent(cls, Text(u"C") + cls);
    EXPECT_FALSE(OwnsComposerBlocker(plain));
}

TEST(PoolTemplateText, NewlineTokens) {
    struct Row {
        Text in, expanded;
    };
    // The token needs both dollar signs and is found in any case. In $$NEWLINE$$ the inner text is
    // the token and the outer signs stay.
    const Row rows[] = {
        {u"a$NEWLINE$b", u"a\r\nb"},
        {u"$newline$$NewLine$", u"\r\n\r\n"},
        {u"no token", u"no token"},
        {u"$NEWLINE", u"$NEWLINE"},
        {u"$$NEWLINE$$", u"$\r\n$"},
        {u"", u""},
    };
    for (const Row& row : rows) EXPECT_EQ(ExpandNewlineToken(row.in), row.expanded);
    EXPECT_EQ(CollapseNewlineToken(u"a\r\nb\r\n"), u"a$NEWLINE$b$NEWLINE$");
    // Lone CR or LF are no line breaks.
    EXPECT_EQ(CollapseNewlineToken(u"a\rb\nc\n\r"), u"a\rb\nc\n\r");
    // The first CR has no LF after it and stays; the second pairs with the LF. A search that
    // skipped two characters after a lone CR would miss the pair.
    EXPECT_EQ(CollapseNewlineToken(u"\r\r\n"), u"\r$NEWLINE$");
    // Collapsing writes the token in capitals, so only this direction gives the text back exactly:
    // $newline$ expanded and collapsed again returns as $NEWLINE$.
    EXPECT_EQ(ExpandNewlineToken(CollapseNewlineToken(u"x\r\ny")), u"x\r\ny");
}

TEST(PoolTemplateText, HtmlUrlToPath) {
    struct Row {
        Text url, path;
    };
    const Row rows[] = {
        {u"page2.htm", u"page2.htm"},
        {u"my%20page.htm", u"my page.htm"},
        {u"a%41%42", u"aAB"},
        {u"a%4a%4A", u"aJJ"},
        // A "%" in the first place stops the decoding.
        {u"%41b", u"%41b"},
        // A non-hexadecimal escape ends the decoding: later escapes stay.
        {u"a%zz%41", u"a%zz%41"},
        // Too short to be an escape.
        {u"ab%4", u"ab%4"},
        {u"file:///C|/Docs/page.htm", u"C:\\Docs\\page.htm"},
        {u"FILE:///C|/x%20y.htm", u"C:\\x y.htm"},
        {u"file://server/share/a.htm", u"server\\share\\a.htm"},
        {u"sub/page.htm", u"sub\\page.htm"},
        // Without "/" nothing else changes.
        {u"C|x", u"C|x"},
    };
    for (const Row& row : rows) EXPECT_EQ(HtmlUrlToPath(row.url), row.path);
}

class PoolTemplateCloseQuery : public testing::Test {
protected:
    void SetUp() override { ClearVariables(); }
    void TearDown() override { ClearVariables(); }

    struct Log {
        std::vector<std::string> calls;
    };
    // The log is captured by reference and must outlive the returned calls; the answer is captured
    // by value, as the parameter is gone when the callbacks run.
    CloseQueryCalls Calls(Log& log, bool answerYes) {
        CloseQueryCalls c;
        c.bringBack = [&log] { log.calls.push_back("bringBack"); };
        c.pauseTaskbar = [&log] { log.calls.push_back("pause"); };
        c.askCancel = [&log, answerYes] {
            log.calls.push_back("ask");
            return answerYes;
        };
        c.restoreTaskbar = [&log] { log.calls.push_back("restore"); };
        c.disableForm = [&log] { log.calls.push_back("disable"); };
        return c;
    }
};

TEST_F(PoolTemplateCloseQuery, YesCancelsTheRun) {
    Log log;
    int32_t result = drUndecided;
    // The two flags say that closing is allowed and that a restart is under way. The answer is
    // false even after Yes: the close is still refused, and the cancel travels through the result
    // and the variable.
    EXPECT_FALSE(DecideCloseQuery(false, false, Calls(log, true), result));
    EXPECT_EQ(result, drCancel);
    EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"TRUE");
    const std::vector<std::string> expected = {"bringBack", "pause", "ask", "disable", "restore"};
    EXPECT_EQ(log.calls, expected);
}

TEST_F(PoolTemplateCloseQuery, NoKeepsThePageOpen) {
    Log log;
    int32_t result = drUndecided;
    EXPECT_FALSE(DecideCloseQuery(false, false, Calls(log, false), result));
    EXPECT_EQ(result, drUndecided);
    EXPECT_FALSE(IsVariableDefined(u"QUAV_IsCancelled"));
    // Restore follows No as well as Yes; otherwise a declined cancel would leave the taskbar
    // paused.
    const std::vector<std::string> expected = {"bringBack", "pause", "ask", "restore"};
    EXPECT_EQ(log.calls, expected);
}

TEST_F(PoolTemplateCloseQuery, RestartUnderWayAsksNothingAndAllowedCloseAsksNothing) {
    Log log;
    int32_t result = drUndecided;
    // The page is brought back before the restart is looked at, so that one call is made although
    // nothing is asked. The scripted Yes would give drCancel if the question were put.
    EXPECT_FALSE(DecideCloseQuery(false, true, Calls(log, true), result));
    EXPECT_EQ(result, drUndecided);
    EXPECT_EQ(log.calls, std::vector<std::string>{"bringBack"});

    // The log still holds bringBack from the first close; an allowed close must add nothing, not
    // even that.
    log.calls.clear();
    EXPECT_TRUE(DecideCloseQuery(true, false, Calls(log, true), result));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(result, drUndecided);
}

}  // namespace
}  // namespace qiv::ui
