// The preparation of a wizard page: the class table's rows on pages read
// from real dialog files, the target folder walk, the special files of the
// dialogs folder, the caption suffix and glass without composition.
#include "dialogs/dialog_prepare.h"

#include <gtest/gtest.h>

#include <set>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "tests/dialogs/fake_page.h"

namespace qiv {
namespace {

using test::Fake;
using test::FakeDialogs;

// A page "p" of the controls in `children` (text form), prepared.
DialogPage& Prepared(FakeDialogs& dialogs, const std::string& children, const std::string& formProperties = "") {
    // The folder has to be set before the registration below. Once it is set, a further call
    // changes nothing until DlgFreeAll, so a test may already have initialized the dialogs itself.
    DlgInitialize(dialogs.Folder());
    // The form's own properties must stand before the child objects in the text form. Each piece
    // passed in therefore ends with its own line break, every child brings its own "end", and the
    // last "end" closes the page.
    dialogs.Register(u"p", "Page", "object Page: TPoolTemplate\n  Width = 400\n  Height = 300\n" + formProperties +
                                       children + "end\n");
    // Variables, files and hooks that a test wants to see at work must be in place before this
    // call, because the preparation reads them here and not when a property is checked later.
    DlgPrepare(u"p");
    // The registry owns the page, so the reference holds only until the page is freed or
    // registered again. The page must have loaded, since the pointer is dereferenced without a
    // check.
    return *DlgGetForm(u"p", false);
}

// Every value is read in its text form, which lets one table compare strings, numbers ("100"),
// booleans ("True") and handler names alike. An unknown control fails the test but does not stop
// it; the empty text returned then keeps the caller running.
Text Property(DialogPage& page, const char16_t* control, const char16_t* property) {
    ui::Component* c = page.Model().FindComponent(control);
    EXPECT_NE(c, nullptr) << ToUtf8(control);
    return c ? c->GetText(property) : Text();
}

// Each row puts a single control on a page of its own, sets the row's variables, prepares the page
// and compares one property. A new rule for a control class needs only a new row.
TEST(DlgPrepare, ClassTableRows) {
    struct Case {
        const char* what;
        // The object must be named C, because the check looks it up by that name.
        const char* control;  // the object's text form
        // Name and value pairs, set in this order before the page is prepared. An empty list means
        // that the row works without variables, or that the variable named in Hint is undefined.
        std::vector<std::pair<const char16_t*, const char16_t*>> variables;
        const char16_t* property;
        const char16_t* expected;
    };
    // Backslashes are escaped in these literals: four in the source are two in the value. In the
    // first row the variable holds doubled separators and the edit shows single ones, while the
    // masked edit row expects both to survive.
    const Case cases[] = {
        {"an empty Tag-2 edit shows the target folder",
         "object C: TEdit\n Tag = 2\n end\n", {{u"TARGETDIR", u"D:\\\\Apps\\\\Product"}}, u"Text", u"D:\\Apps\\Product"},
        {"an edit's own text stays unexpanded",
         "object C: TEdit\n Text = '$TARGETDIR$'\n end\n", {{u"TARGETDIR", u"D:\\Apps"}}, u"Text", u"$TARGETDIR$"},
        {"a Tag-1 edit defaults to the start menu", "object C: TEdit\n Tag = 1\n end\n", {{u"STARTMENU", u"Menu"}},
         u"Text", u"Menu"},
        {"a bound edit takes its value collapsed", "object C: TEdit\n Hint = 'DIR'\n Text = 'design'\n end\n",
         {{u"DIR", u"a\\\\b"}}, u"Text", u"a\\b"},
        {"a bound masked edit keeps doubled backslashes", "object C: TMaskEdit\n Hint = 'DIR'\n end\n",
         {{u"DIR", u"a\\\\b"}}, u"Text", u"a\\\\b"},
        {"an edit bound to an undefined variable keeps its text",
         "object C: TEdit\n Hint = 'NOPE'\n Text = 'design'\n end\n", {}, u"Text", u"design"},
        {"a memo without a hint is read-only", "object C: TMemo\n end\n", {}, u"ReadOnly", u"True"},
        {"a memo with a hint is editable, defined or not", "object C: TMemo\n Hint = 'NOPE'\n end\n", {}, u"ReadOnly",
         u"False"},
        {"an unbound memo expands its lines", "object C: TMemo\n Lines.Strings = ('Hello $NAME$')\n end\n",
         {{u"NAME", u"World"}}, u"Lines.Strings", u"Hello World\r\n"},
        {"a bound memo decodes line breaks", "object C: TMemo\n Hint = 'TXT'\n end\n", {{u"TXT", u"a$NEWLINE$b"}},
         u"Lines.Strings", u"a\r\nb\r\n"},
        {"a Tag-1 memo takes long texts", "object C: TMemo\n Tag = 1\n MaxLength = 10\n end\n", {}, u"MaxLength",
         u"1048576"},
        {"PROGRESS 150 puts a bar at 100", "object C: TProgressBar\n Tag = 1\n end\n", {{u"PROGRESS", u"150"}},
         u"Position", u"100"},
        {"PROGRESS -5 puts a bar at 0", "object C: TProgressBar\n Tag = 1\n end\n", {{u"PROGRESS", u"-5"}},
         u"Position", u"0"},
        {"PROGRESS abc puts a bar at 100", "object C: TProgressBar\n Tag = 1\n Position = 3\n end\n",
         {{u"PROGRESS", u"abc"}}, u"Position", u"100"},
        {"an empty PROGRESS leaves the bar", "object C: TProgressBar\n Tag = 1\n Position = 3\n end\n",
         {{u"PROGRESS", u""}}, u"Position", u"3"},
        {"a bar without Tag 1 keeps its position", "object C: TProgressBar\n Position = 3\n end\n",
         {{u"PROGRESS", u"50"}}, u"Position", u"3"},
        {"a Tag-1 gauge follows PROGRESS", "object C: TGauge\n Tag = 1\n end\n", {{u"PROGRESS", u"42"}}, u"Progress",
         u"42"},
        {"a label's caption expands", "object C: TLabel\n Caption = 'Install $TITLE$'\n end\n", {{u"TITLE", u"App"}},
         u"Caption", u"Install App"},
        {"a Tag-1 static text shows PROGRESSTEXT", "object C: TStaticText\n Tag = 1\n Caption = 'x'\n end\n",
         {{u"PROGRESSTEXT", u"Copying"}}, u"Caption", u"Copying"},
        {"a bound check box takes its state", "object C: TRzCheckBox\n Hint = 'FLAG'\n end\n", {{u"FLAG", u"true"}},
         u"Checked", u"True"},
        {"a drop-down list selects the value ignoring case",
         "object C: TComboBox\n Style = csDropDownList\n Hint = 'CHOICE'\n Items.Strings = ('One' 'Two')\n end\n",
         {{u"CHOICE", u"two"}}, u"ItemIndex", u"1"},
        {"a drop-down takes the value as its text",
         "object C: TComboBox\n Hint = 'CHOICE'\n Items.Strings = ('One' 'Two')\n end\n", {{u"CHOICE", u"Other"}},
         u"Text", u"Other"},
        {"a bound list box selects the matching item",
         "object C: TListBox\n Hint = 'SEL'\n Items.Strings = ('a' 'b' 'c')\n end\n", {{u"SEL", u"B"}}, u"ItemIndex",
         u"1"},
        {"a list's empty items go", "object C: TListBox\n Items.Strings = ('a' '$EMPTY$' 'c')\n end\n",
         {{u"EMPTY", u""}}, u"Items.Strings", u"a\r\nc\r\n"},
        {"a bound track bar takes the integer", "object C: TTrackBar\n Hint = 'POS'\n end\n", {{u"POS", u"7"}},
         u"Position", u"7"},
        {"a tree view becomes read-only", "object C: TTreeView\n end\n", {}, u"ReadOnly", u"True"},
        {"a button gets its click handler", "object C: TButton\n end\n", {}, u"OnClick", u"Button1Click"},
        {"an Aero button its own", "object C: TAeroButton\n end\n", {}, u"OnClick", u"AeroButton1Click"},
        {"a bit button is a button", "object C: TBitBtn\n end\n", {}, u"OnClick", u"Button1Click"},
        {"a bitmap button too", "object C: TRzBmpButton\n end\n", {}, u"OnClick", u"Button1Click"},
        {"an edit its change handler", "object C: TEdit\n end\n", {}, u"OnChange", u"Edit1Change"},
        {"a masked edit its key handler", "object C: TMaskEdit\n end\n", {}, u"OnKeyUp", u"MaskEdit1KeyUp"},
        {"an unbound memo no change handler", "object C: TMemo\n end\n", {}, u"OnChange", u""},
        {"a radio button its click handler", "object C: TRzRadioButton\n end\n", {}, u"OnClick",
         u"RadioButton1Click"},
        {"a shape its mouse handler", "object C: TShape\n end\n", {}, u"OnMouseUp", u"Shape1MouseUp"},
        {"a Tag-1 tree its key handler", "object C: TTreeView\n Tag = 1\n end\n", {}, u"OnKeyUp", u"TreeView1KeyUp"},
        {"a check list without hint no check handler", "object C: TCheckListBox\n end\n", {}, u"OnClickCheck", u""},
        {"a bound check list its check handler", "object C: TCheckListBox\n Hint = 'X'\n end\n", {}, u"OnClickCheck",
         u"CheckListBox1ClickCheck"},
        {"the charset override reaches a label's font", "object C: TLabel\n end\n",
         {{u"CHARSET_OVERRIDE", u"greek_charset"}}, u"Font.Charset", u"GREEK_CHARSET"},
        {"the charset override leaves a button's own font", "object C: TButton\n ParentFont = False\n end\n",
         {{u"CHARSET_OVERRIDE", u"greek_charset"}}, u"Font.Charset", u"DEFAULT_CHARSET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows depend on a new fixture per case: several set PROGRESS to different values, and
        // others need their variable to be undefined.
        FakeDialogs dialogs;
        for (const auto& [name, value] : c.variables) SetVariable(name, value, u"Test");
        // The two spaces only indent the control's first line inside the page object; the table
        // leaves them out.
        DialogPage& page = Prepared(dialogs, std::string("  ") + c.control);
        EXPECT_EQ(Property(page, u"C", c.property), c.expected);
    }
}

// Every tree's node texts go through the variable expansion; only a Tag-1
// tree is filled from the components, after its texts were expanded.
TEST(DlgPrepare, TreeNodeTextsAreExpandedAndOnlyAComponentTreeIsFilled) {
    // The tag is the only difference between the two passes, so any difference in the recorded
    // calls comes from it.
    for (const int tag : {0, 1}) {
        SCOPED_TRACE(tag);
        FakeDialogs dialogs;
        SetVariable(u"TITLE", u"App", u"Test");
        std::vector<Text> calls;
        // The hook stands in for a real tree window. It applies the mapping function it is handed
        // to a sample text, so the record shows that the function expands variables and not merely
        // that the hook was reached.
        DialogSystem().MapTreeNodeTexts = [&](ui::Component& tree, const std::function<Text(const Text&)>& map) {
            calls.push_back(tree.Name() + u" map " + map(u"Install $TITLE$"));
        };
        // Both hooks write to the same list, which makes their order visible: a fill before the
        // expansion would swap the two entries and fail the comparison.
        DialogSystem().FillComponentTree = [&](ui::Component& tree) { calls.push_back(tree.Name() + u" fill"); };
        Prepared(dialogs, "  object T: TTreeView\n Tag = " + std::to_string(tag) + "\n end\n");
        // With Tag 0 the list holds just "T map Install App"; with Tag 1 "T fill" must follow it.
        std::vector<Text> expected{u"T map Install App"};
        if (tag == 1) expected.push_back(u"T fill");
        EXPECT_EQ(calls, expected);
    }
}

// A bound check list's marks live in its window: each line of the
// variable that names an item (ignoring case) checks that item; an
// undefined variable and lines naming no item check nothing.
TEST(DlgPrepare, ABoundCheckListChecksTheItemsItsValueNames) {
    struct Case {
        const char* what;
        const char16_t* value;  // null: the variable is not defined
        // Zero-based item indexes in the order of the calls. For the value lines beta and GAMMA,
        // the items alpha, beta, gamma give 1 and 2.
        std::vector<int> checked;
    };
    const Case cases[] = {
        {"two lines, one of them in other case", u"beta$NEWLINE$GAMMA", {1, 2}},
        {"a line naming no item", u"delta", {}},
        {"one line", u"alpha", {0}},
        {"undefined", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialogs dialogs;
        // The table writes line breaks as $NEWLINE$, and they are decoded before the value is
        // stored, so the variable holds real lines. A null value skips the call and leaves PICKS
        // undefined.
        if (c.value) SetVariable(u"PICKS", DecodeNewlines(c.value), u"Test");
        std::vector<int> checked;
        // The marks are not a property of the model that could be read back, so the test records
        // each request to check an item instead.
        DialogSystem().CheckListItem = [&](ui::Component& list, int index) {
            EXPECT_EQ(list.Name(), u"C");
            checked.push_back(index);
        };
        Prepared(dialogs, "  object C: TCheckListBox\n Hint = 'PICKS'\n Items.Strings = ('alpha' 'beta' 'gamma')\n end\n");
        EXPECT_EQ(checked, c.checked);
    }
}

// The page is registered and prepared step by step here, because the hook and the extra control
// must be added between loading and preparation, which Prepared does not allow.
TEST(DlgPrepare, HandlersAreMutedWhileThePageIsPrepared) {
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    dialogs.Register(u"p", "Page", "object Page: TPoolTemplate\n  object E: TEdit\n  end\nend\n");
    DialogPage* page = DlgGetForm(u"p", false);
    std::vector<bool> mutedAtRefresh;
    // This callback runs in the middle of the preparation, when the text for the required space is
    // asked for. That makes it a probe for the muting state at that moment.
    Fake(page).computedTexts.requiredSpace = [&] {
        mutedAtRefresh.push_back(ui::HandlersMuted());
        return Text(u"1 MB");
    };
    // A static text with Tag 4 shows the required space; without such a control the callback above
    // would not be reached and the list would stay empty.
    page->Model().CreateComponent(u"TStaticText", u"Space").SetNumber(u"Tag", 4);
    DlgPrepare(u"p");
    // The list has exactly one element, so this checks two things: the text was computed once, and
    // the handlers were muted while it was.
    EXPECT_EQ(mutedAtRefresh, std::vector<bool>{true});
    // Muting must end with the preparation, or the page's handlers would stay dead for the user.
    EXPECT_FALSE(ui::HandlersMuted());
    EXPECT_EQ(page->Model().FindComponent(u"Space")->String(u"Caption"), u"1 MB");
}

// The integer conversion error is not swallowed by the preparation but reaches the caller, unlike
// a progress bar, where a value such as "abc" gives a position.
TEST(DlgPrepare, ABoundTrackBarWhoseValueIsNoIntegerRaises) {
    FakeDialogs dialogs;
    SetVariable(u"POS", u"seven", u"Test");
    EXPECT_THROW(Prepared(dialogs, "  object C: TTrackBar\n Hint = 'POS'\n end\n"), EConvertError);
    // The muting has to be undone on the way out of an exception too, otherwise one bad value
    // would leave all handlers muted.
    EXPECT_FALSE(ui::HandlersMuted());
}

// In silent mode the preparation leaves the controls as they were loaded, so the caption still
// shows the reference although TITLE is defined.
TEST(DlgPrepare, NothingInSilentMode) {
    FakeDialogs dialogs;
    // The flag must be set before Prepared runs, as DlgPrepare looks at it then.
    qiv::Run().SilentMode = true;
    SetVariable(u"TITLE", u"App", u"Test");
    DialogPage& page = Prepared(dialogs, "  object C: TLabel\n Caption = '$TITLE$'\n end\n");
    EXPECT_EQ(Property(page, u"C", u"Caption"), u"$TITLE$");
}

TEST(DlgPrepare, FolderControlsWalkUpToAnExistingTargetFolder) {
    struct Case {
        const char* what;
        const char16_t* target;
        // The folders that exist in this case. The lookup is an exact comparison, so the entries
        // need the trailing backslash and single separators with which the preparation asks.
        std::set<Text> folders;
        const char16_t* directory;  // of a Tag-1 folder list; empty: untouched
    };
    // The second target has a doubled separator before App while its folder entry has a single
    // one, so the case passes only if the path is collapsed before it is looked up. With no folder
    // at all the properties stay empty.
    const Case cases[] = {
        {"a missing target walks up to the root", u"C:\\Missing\\Deeper\\", {u"C:\\"}, u"C:\\"},
        {"an existing target", u"C:\\Program Files\\\\App\\", {u"C:\\", u"C:\\Program Files\\App\\"},
         u"C:\\Program Files\\App\\"},
        {"nothing exists", u"Q:\\a\\", {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialogs dialogs;
        // The hook keeps the test off the real disk, so the outcome does not depend on the drives
        // of the machine.
        DialogSystem().FolderExists = [&](const Text& path) { return c.folders.count(path) > 0; };
        SetVariable(u"TARGETDIR", c.target, u"Test");
        // Both kinds of folder control sit on one page and must arrive at the same folder, though
        // they keep it in different properties, Directory and Path.
        DialogPage& page = Prepared(dialogs, "  object D: TDirectoryListBox\n Tag = 1\n end\n"
                                             "  object S: TPTShellCombo\n Tag = 1\n end\n");
        EXPECT_EQ(Property(page, u"D", u"Directory"), c.directory);
        EXPECT_EQ(Property(page, u"S", u"Path"), c.directory);
    }
}

// The file with the language in its name wins over the plain one. Its content replaces the memo's
// design text, whereas the notice about an absent file is appended to that text.
TEST(DlgPrepare, SpecialFilesPreferTheLanguageAndSayWhenMissing) {
    struct Case {
        const char* what;
        const char16_t* language;
        std::vector<std::pair<std::string, std::string>> files;
        // Selects the file: 1 stands for the readme and 2 for the license.
        int tag;
        const char16_t* lines;
    };
    // The language is put between two dots without a test for emptiness, so an empty one gives
    // "readme." + "" + ".txt", that is readme..txt, and this name is tried before readme.txt.
    const Case cases[] = {
        {"the language's readme first", u"de", {{"readme.de.txt", "Deutsch\r\n"}, {"readme.txt", "plain\r\n"}}, 1,
         u"Deutsch\r\n"},
        {"the plain readme without its language", u"de", {{"readme.txt", "plain\r\n"}}, 1, u"plain\r\n"},
        {"no language tries readme..txt first", u"", {{"readme..txt", "dots\r\n"}, {"readme.txt", "plain\r\n"}}, 1,
         u"dots\r\n"},
        {"a missing licence is said after the text", u"fr", {}, 2,
         u"design\r\nAdd a license.fr.txt or license.txt file to your project as a support file/creative to display "
         u"it here.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialogs dialogs;
        qiv::Run().CurrentLanguage = c.language;
        // The files go to the same folder that Prepared hands to DlgInitialize, and they must
        // exist before the page is prepared.
        for (const auto& [name, content] : c.files) dialogs.Write(name, content);
        // The line 'design' tells the outcomes apart: it is gone when a file was shown and still
        // there, before the notice, when none was found.
        DialogPage& page = Prepared(dialogs, "  object M: TMemo\n Tag = " + std::to_string(c.tag) +
                                                 "\n Lines.Strings = ('design')\n end\n");
        EXPECT_EQ(Property(page, u"M", u"Lines.Strings"), c.lines);
        // The read-only memo is the page's tracked memo, and its scroll bars are fitted.
        EXPECT_EQ(Fake(&page).trackedName[0], u"M");
        // The memo must appear exactly once, so a second fitting of the same memo would fail here.
        EXPECT_EQ(Fake(&page).fitted, std::vector<Text>{u"M"});
    }
}

// One page is prepared four times, with the variable or the language flag changing in between.
// Each caption must come from the design text '$TITLE$ Setup' and not from the caption left by the
// preparation before.
TEST(DlgPrepare, TheCaptionSuffixIsAddedOnceOrRemoved) {
    FakeDialogs dialogs;
    SetVariable(u"TITLE", u"App", u"Test");
    DialogPage& page = Prepared(dialogs, "", "  Caption = '$TITLE$ Setup'\n");
    // The suffix is taken from the function rather than spelled out, so a change of its wording
    // does not break the test.
    const Text suffixed = u"App Setup" + WizardCaptionSuffix();
    EXPECT_EQ(page.Model().String(u"Caption"), suffixed);
    DlgPrepare(u"p");
    // Had the suffix been appended to the current caption, it would now stand there twice.
    EXPECT_EQ(page.Model().String(u"Caption"), suffixed);
    // The caption follows the variable: the cache keeps the design text.
    SetVariable(u"TITLE", u"Other", u"Test");
    DlgPrepare(u"p");
    EXPECT_EQ(page.Model().String(u"Caption"), u"Other Setup" + WizardCaptionSuffix());
    // With this flag the caption is the expanded title alone, so the suffix that the previous
    // preparation set must disappear.
    Language().CaptionTitleOnly = true;
    DlgPrepare(u"p");
    // The flag is shared by all pages, so it is put back at once; the caption checked below is
    // already computed.
    Language().CaptionTitleOnly = false;
    EXPECT_EQ(page.Model().String(u"Caption"), u"Other Setup");
}

// Both cases start from the same form and differ in the theme setting. With themes the border
// becomes sizeable and the margins scale; without them border and margins stay and the form takes
// the button face colour.
TEST(DlgPrepare, GlassWithoutCompositionGrowsScalesAndDrawsTheSeparator) {
    struct Case {
        const char* what;
        bool themes;
        // Margins scale by dpi over 96: at 120 a top margin of 10 becomes 12.5 and is rounded to
        // the even 12.
        int dpi;
        const char16_t* border;
        const char16_t* top;
        // The separator is expected in one flat colour, so this value is compared with both its
        // pen and its brush.
        int64_t shapeColour;
        const char16_t* colour;
    };
    const Case cases[] = {
        {"themes on: sizeable, margins scaled half to even", true, 120, u"bsSizeable", u"12", 0xD6BFA9, u"clWhite"},
        {"themes off: button face and a grey line", false, 120, u"bsSingle", u"10", 0xDFDFDF, u"clBtnFace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialogs dialogs;
        // The hooks replace the machine's own theme and screen settings and must be in place
        // before Prepared runs.
        DialogSystem().ThemesEnabled = [&] { return c.themes; };
        DialogSystem().ScreenDpi = [&] { return c.dpi; };
        DialogPage& page = Prepared(dialogs, "",
                                    "  BorderStyle = bsSingle\n  Color = clWhite\n  GlassFrame.Enabled = True\n"
                                    "  GlassFrame.Top = 10\n  GlassFrame.Left = 2\n");
        ui::Form& form = page.Model();
        EXPECT_EQ(form.GetText(u"BorderStyle"), c.border);
        EXPECT_EQ(form.GetText(u"GlassFrame.Top"), c.top);
        EXPECT_EQ(form.GetText(u"Color"), c.colour);
        // The dialog text declares no such control, so finding it proves that the preparation
        // created it.
        ui::Component* shape = form.FindComponent(u"QuavSmartShape");
        // A fatal check, because the pointer is dereferenced below.
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(page.SmartShape(), shape);
        EXPECT_EQ(shape->Number(u"Pen.Color"), c.shapeColour);
        EXPECT_EQ(shape->Number(u"Brush.Color"), c.shapeColour);
        // The line must follow the margin after scaling: 12 with themes, 10 without.
        EXPECT_EQ(shape->Number(u"Top"), form.Number(u"GlassFrame.Top"));
        if (c.themes) {
            EXPECT_EQ(form.Number(u"GlassFrame.Left"), 2);  // 2.5 rounds to 2
            // Prepared writes a width of 400. The form grows by 10 in all; it is not scaled by the
            // screen's dpi, which would give 500.
            EXPECT_EQ(form.Number(u"Width"), 410);
            // A second preparation scales nothing and makes no second line.
            DlgPrepare(u"p");
            // Scaling the margin again would turn 12 into 15.
            EXPECT_EQ(form.Number(u"GlassFrame.Top"), 12);
            EXPECT_EQ(form.Number(u"Width"), 410);
        }
    }
}

TEST(DlgPrepareHelpers, ProgressScrollStylesAndRounding) {
    // Numbers are clamped to 0 through 100, a text that is no number counts as 100, and a leading
    // space is accepted.
    const struct {
        const char16_t* value;
        int position;
    } progress[] = {{u"150", 100}, {u"-5", 0}, {u"abc", 100}, {u"0", 0}, {u"100", 100}, {u" 7", 7}, {u"55", 55}};
    for (const auto& p : progress) EXPECT_EQ(ProgressPosition(p.value), p.position) << ToUtf8(p.value);

    // The design style is a lower limit: bars are added when the text does not fit, but a bar set
    // in the design stays even if the text would fit without it.
    const struct {
        int design;
        bool wrap;
        size_t longest, lines;
        int clientWidth, clientHeight, expected;
    } styles[] = {
        {ssNone, false, 10, 2, 100, 100, ssNone},          // all fits
        {ssNone, false, 20, 2, 100, 100, ssHorizontal},    // 20 * 5 + 1 >= 100
        {ssNone, false, 19, 2, 100, 100, ssNone},          // 96 < 100
        {ssVertical, false, 20, 2, 100, 100, ssBoth},
        {ssNone, true, 50, 2, 100, 100, ssNone},           // word wrap: no width test
        {ssNone, false, 1, 7, 100, 100, ssNone},           // 7 * 14 + 1 = 99 < 100
        {ssNone, false, 1, 8, 100, 100, ssVertical},
        {ssHorizontal, false, 1, 8, 100, 100, ssBoth},
        {ssNone, false, 20, 8, 100, 100, ssBoth},
    };
    for (const auto& s : styles) {
        // The fixed measures are a character width of 5.0 and a line height of 14. A bar is needed
        // once the size plus 1 reaches the client area: 7 lines give 99 and fit in 100, 8 lines
        // give 113 and do not.
        const int got = FittedScrollStyle(s.design, s.wrap, s.longest, s.lines, 5.0, 14, s.clientWidth, s.clientHeight);
        EXPECT_EQ(got, s.expected) << s.design << " " << s.longest << " " << s.lines;
    }

    // Ties go to the even neighbour, also below zero: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    // Other values go to the nearest, so 11/3 gives 4. The pair 1200/96 is the margin of 10 at 120
    // dpi from the glass test.
    const struct {
        int64_t num, den, rounded;
    } rounding[] = {{5, 2, 2}, {7, 2, 4}, {3, 2, 2}, {-3, 2, -2}, {-5, 2, -2}, {10, 3, 3}, {11, 3, 4}, {1200, 96, 12}, {1260, 96, 13}};
    for (const auto& r : rounding) EXPECT_EQ(RoundHalfEven(r.num, r.den), r.rounded) << r.num << "/" << r.den;
}

}  // namespace
}  // namespace qiv
