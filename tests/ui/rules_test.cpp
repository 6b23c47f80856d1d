// Dialog rules: the line grammar, value resolution, evaluation against a
// page's components, the rules file's reading, and the nesting guard for
// rules that re-trigger each other through control events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "core/string_list.h"
#include "ui/rules.h"

namespace qiv::ui {
namespace {

// The expected fields stand in the order notEqual, control, prop, value, targetControl,
// targetProp, newValue. Empty braces mean an equality test with six empty texts.
struct ParseCase {
    const char16_t* line;
    DialogRule expected;
};

// The parser cuts the line at its separators from left to right and never reports an error, so a
// broken line gives a rule with odd or empty fields. These rows fix which fields those are, since
// evaluation acts on them as they stand. Text after the first ";" is dropped. The operator is
// sought in the whole line, not just in the condition, which explains the row with " <> " in its
// assignment.
TEST(DlgParseRule, FieldsOfWellFormedAndBrokenLines) {
    const ParseCase cases[] = {
        {u"IF (Edit1.Text <> abc)  THEN  Label1.Caption := xyz;",
         {true, u"Edit1", u"Text", u"abc", u"Label1", u"Caption", u"xyz"}},
        {u"IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True; trailing text",
         {false, u"CheckBox1", u"Checked", u"True", u"Button1", u"Enabled", u"True"}},
        // Empty value: nothing between the operator and the parenthesis.
        {u"IF (Edit1.Text = )  THEN  Button1.Enabled := False;",
         {false, u"Edit1", u"Text", u"", u"Button1", u"Enabled", u"False"}},
        // The value may hold points; only the first point ends the control.
        {u"IF (Edit1.Text = 1.5)  THEN  Label1.Caption := Edit2.Text;",
         {false, u"Edit1", u"Text", u"1.5", u"Label1", u"Caption", u"Edit2.Text"}},
        // No ";": the new value is empty.
        {u"IF (Edit1.Text = a)  THEN  Label1.Caption := xyz",
         {false, u"Edit1", u"Text", u"a", u"Label1", u"Caption", u""}},
        // " <> " in the assignment part makes the test one for inequality;
        // the property then runs up to that operator.
        {u"IF (Edit1.Text = a)  THEN  Label1.Caption := x <> y;",
         {true, u"Edit1", u"Text = a)  THEN  Label1.Caption := x", u"", u"", u"", u""}},
        // Lead-in of any four characters.
        {u"xxxxA.B = C)  THEN  D.E := F;", {false, u"A", u"B", u"C", u"D", u"E", u"F"}},
        // Short and empty lines.
        {u"", {}},
        {u"IF (", {}},
        {u"IF", {}},
        // A missing separator removes the separator's length all the same.
        {u"IF (NoPointHere", {false, u"", u"", u"", u"", u"", u""}},
        {u"IF (A.B = C", {false, u"A", u"B", u"", u"", u"", u""}},
    };
    for (const ParseCase& k : cases) {
        const DialogRule r = DlgParseRule(k.line);
        // Names the line being parsed in the message of whichever of the seven checks below fails.
        SCOPED_TRACE(ToUtf8(k.line));
        EXPECT_EQ(r.notEqual, k.expected.notEqual);
        EXPECT_EQ(ToUtf8(r.control), ToUtf8(k.expected.control));
        EXPECT_EQ(ToUtf8(r.prop), ToUtf8(k.expected.prop));
        EXPECT_EQ(ToUtf8(r.value), ToUtf8(k.expected.value));
        EXPECT_EQ(ToUtf8(r.targetControl), ToUtf8(k.expected.targetControl));
        EXPECT_EQ(ToUtf8(r.targetProp), ToUtf8(k.expected.targetProp));
        EXPECT_EQ(ToUtf8(r.newValue), ToUtf8(k.expected.newValue));
    }
}

// A small page: two edits, a read-only memo, a label, a button.
struct Page {
    // Has to stay the first member: the rules and the component references below are initialised
    // from it in order of declaration, and it is destroyed after them.
    Form form;
    DialogRules rules{form};
    Component& edit1 = form.CreateComponent(u"TEdit", u"Edit1");
    Component& edit2 = form.CreateComponent(u"TEdit", u"Edit2");
    Component& memo = form.CreateComponent(u"TMemo", u"Memo1");
    Component& label = form.CreateComponent(u"TLabel", u"Label1");
    Component& button = form.CreateComponent(u"TButton", u"Button1");

    Page() {
        edit1.SetParent(&form);
        edit2.SetParent(&form);
        memo.SetParent(&form);
        memo.SetText(u"ReadOnly", u"True");
        label.SetParent(&form);
        button.SetParent(&form);
    }

    // Loads the lines as comma text, the form in which SetRulesText takes them and
    // RulesTextFromBytes delivers them. The list does the quoting, so rule lines may hold spaces,
    // commas and quotes without being split.
    void Rules(std::initializer_list<const char16_t*> lines) {
        TStringList list;
        for (const char16_t* l : lines) list.Add(l);
        rules.SetRulesText(list.CommaText());
    }
};

// A rule has no "else", so undoing its effect takes a second rule with the opposite test; with the
// first alone the button would stay disabled once text is typed. No observer is set on the page,
// so a pass runs just where the test asks for one.
TEST(EvaluateRules, EmptyValueFiresExactlyWhileTheEditIsEmpty) {
    Page page;
    page.Rules({u"IF (Edit1.Text = )  THEN  Button1.Enabled := False;",
                u"IF (Edit1.Text <> )  THEN  Button1.Enabled := True;"});
    page.rules.EvaluateRules();
    EXPECT_EQ(page.button.GetText(u"Enabled"), u"False");
    page.edit1.SetText(u"Text", u"x");
    page.rules.EvaluateRules();
    EXPECT_EQ(page.button.GetText(u"Enabled"), u"True");
    page.edit1.SetText(u"Text", u"");
    page.rules.EvaluateRules();
    EXPECT_EQ(page.button.GetText(u"Enabled"), u"False");
}

TEST(EvaluateRules, ReadToEndMarkerOnMaxLength) {
    Page page;
    page.Rules({u"IF (Memo1.MaxLength <> 2147483647)  THEN  Button1.Enabled := False;",
                u"IF (Memo1.MaxLength = 2147483647)  THEN  Button1.Enabled := True;"});
    // Stands for some number other than the marker; the rules do not look at its size.
    page.memo.SetText(u"MaxLength", u"1048576");
    page.rules.EvaluateRules();
    EXPECT_EQ(page.button.GetText(u"Enabled"), u"False");
    // Set as a number, not as text. The rule compares texts, so this also checks that the number
    // reads as plain decimal digits, equal to the value in the rule.
    page.memo.SetNumber(u"MaxLength", 2147483647);  // scrolled to the end
    page.rules.EvaluateRules();
    EXPECT_EQ(page.button.GetText(u"Enabled"), u"True");
}

// A value is replaced when the part before its first point names a component and the rest is a
// path that component has; "Edit2.Font.Style" is thus Font.Style of Edit2. Otherwise the whole
// text is kept, so numbers and file names with points can be used as plain values.
TEST(ResolveRuleValue, OnlyValuesNamingAnExistingPropertyAreReplaced) {
    Page page;
    page.edit2.SetText(u"Text", u"from edit 2");
    struct Case {
        const char16_t* value;
        const char16_t* resolved;
    };
    const Case cases[] = {
        {u"Edit2.Text", u"from edit 2"},
        {u"edit2.TEXT", u"from edit 2"},
        {u"Edit2.Font.Style", u"[]"},
        {u"Edit2.Font", u"(TFont)"},
        {u"1.5", u"1.5"},                       // no component named 1
        {u"readme.txt", u"readme.txt"},         // nor one after the file's stem
        {u"Edit2.NoSuchProperty", u"Edit2.NoSuchProperty"},
        {u"Edit2.", u"Edit2."},
        {u"plain", u"plain"},
        {u"", u""},
    };
    for (const Case& k : cases) {
        // A copy, because resolving changes its argument in place.
        Text v = k.value;
        page.rules.ResolveRuleValue(v);
        EXPECT_EQ(ToUtf8(v), ToUtf8(k.resolved)) << ToUtf8(k.value);
    }
}

// The first rule resolves both its uses of Edit2.Text to "same", so the test holds and the caption
// becomes "same". That makes the second rule fire within the same pass and overwrite Edit2 with
// the literal 1.5. With the two rules swapped, the caption would not yet be "same" when tested,
// and Edit2 would keep its text.
TEST(EvaluateRules, ValuesNamingPropertiesAreResolvedOnBothSides) {
    Page page;
    page.edit1.SetText(u"Text", u"same");
    page.edit2.SetText(u"Text", u"same");
    page.Rules({u"IF (Edit1.Text = Edit2.Text)  THEN  Label1.Caption := Edit2.Text;",
                u"IF (Label1.Caption = same)  THEN  Edit2.Text := 1.5;"});
    page.rules.EvaluateRules();
    EXPECT_EQ(page.label.GetText(u"Caption"), u"same");
    EXPECT_EQ(page.edit2.GetText(u"Text"), u"1.5");  // each rule sees what the ones before it left
}

struct EvalCase {
    const char* what;
    const char16_t* edit1Text;
    const char16_t* rule;
    const char16_t* captionAfter;  // Label1.Caption, "old" before
};

// Unknown names do not raise: an unknown source reads as empty, and an unknown target takes no
// assignment. The blank line follows from both. It parses to empty fields, so its test compares
// empty with empty and holds, but there is no component with an empty name to assign to. Tests of
// missing properties against an empty value therefore fire, which a misspelt rule can do
// unnoticed.
TEST(EvaluateRules, EdgeCases) {
    const EvalCase cases[] = {
        {"comparison is case-sensitive", u"abc", u"IF (Edit1.Text = ABC)  THEN  Label1.Caption := hit;", u"old"},
        {"equal text fires", u"abc", u"IF (Edit1.Text = abc)  THEN  Label1.Caption := hit;", u"hit"},
        {"names match ignoring case", u"abc", u"IF (edit1.text = abc)  THEN  LABEL1.caption := hit;", u"hit"},
        {"no semicolon assigns an empty value", u"abc", u"IF (Edit1.Text = abc)  THEN  Label1.Caption := hit",
         u""},
        {"empty line changes nothing", u"abc", u"", u"old"},
        {"four characters change nothing", u"", u"IF (", u"old"},
        // An inequality test of a property that does not exist (its name
        // runs up to the " <> "): the empty text equals the empty value.
        {"<> in the assignment part", u"abc", u"IF (Edit1.Text = abc)  THEN  Label1.Caption := x <> y;", u"old"},
        {"<> test fires on difference", u"abc", u"IF (Edit1.Text <> xyz)  THEN  Label1.Caption := hit;", u"hit"},
        {"<> test silent on equality", u"xyz", u"IF (Edit1.Text <> xyz)  THEN  Label1.Caption := hit;", u"old"},
        {"unknown component compares as empty", u"abc", u"IF (Nobody.Text = )  THEN  Label1.Caption := hit;",
         u"hit"},
        {"unknown property compares as empty", u"abc", u"IF (Edit1.Nothing = )  THEN  Label1.Caption := hit;",
         u"hit"},
        {"unknown target assigns nothing", u"abc", u"IF (Edit1.Text = abc)  THEN  Nobody.Caption := hit;", u"old"},
        {"nested property test", u"abc", u"IF (Label1.Font.Style = [])  THEN  Label1.Caption := hit;", u"hit"},
    };
    for (const EvalCase& k : cases) {
        // A new page for each case, since a caption set to "hit" by one case would hide that the
        // next one did nothing.
        Page page;
        page.label.SetText(u"Caption", u"old");
        page.edit1.SetText(u"Text", k.edit1Text);
        page.Rules({k.rule});
        page.rules.EvaluateRules();
        EXPECT_EQ(ToUtf8(page.label.GetText(u"Caption")), ToUtf8(k.captionAfter)) << k.what;
    }
}

// "wide" is no integer, so the second rule raises out of the pass. What the first rule did stays,
// as nothing is rolled back, and the third never runs. Nesting must return to 0 on this path too;
// a level left behind would count against later passes until they were dropped.
TEST(EvaluateRules, RefusedAssignmentEndsThePassAndPropagates) {
    Page page;
    page.Rules({u"IF (Edit1.Text = )  THEN  Label1.Caption := first;",
                u"IF (Edit1.Text = )  THEN  Button1.Left := wide;",
                u"IF (Edit1.Text = )  THEN  Label1.Caption := third;"});
    EXPECT_THROW(page.rules.EvaluateRules(), EConvertError);
    EXPECT_EQ(page.label.GetText(u"Caption"), u"first");
    EXPECT_EQ(page.rules.Nesting(), 0);
}

TEST(SetControlProperty, WritesOnlyWhenTheTextDiffers) {
    Page page;
    std::vector<Text> changes;
    // The observer sees the changes of all components on the form, so an empty list shows that the
    // four calls below wrote nothing at all.
    page.form.SetObserver([&](Component& c, const PropertyInfo& p) { changes.push_back(c.Name() + u"." + p.path); });
    page.rules.SetControlProperty(u"Edit1", u"Text", u"");        // already empty
    page.rules.SetControlProperty(u"Button1", u"Enabled", u"True");  // already True
    page.rules.SetControlProperty(u"Nobody", u"Text", u"x");
    page.rules.SetControlProperty(u"Edit1", u"Nothing", u"x");
    EXPECT_TRUE(changes.empty());
    // Names are found ignoring case, but the observer reports the declared spelling, "Edit1.Text".
    page.rules.SetControlProperty(u"edit1", u"TEXT", u"x");
    EXPECT_EQ(changes, std::vector<Text>{u"Edit1.Text"});
    EXPECT_EQ(page.rules.GetControlProperty(u"EDIT1", u"text"), u"x");
    EXPECT_EQ(page.rules.GetControlProperty(u"Edit1", u"Nothing"), u"");
    EXPECT_EQ(page.rules.GetControlProperty(u"Nobody", u"Text"), u"");
}

TEST(EvaluateRules, NestedPassesFromControlEventsEnd) {
    // Each text change runs the rules again, as a control's change handler
    // does; the two rules flip the text back and forth without end.
    Page page;
    page.Rules({u"IF (Edit1.Text = a)  THEN  Edit1.Text := b;", u"IF (Edit1.Text = b)  THEN  Edit1.Text := a;"});
    int deepest = 0;
    // Called from within SetText, so the rule that made the change is still running and the new
    // pass nests inside its own. Nesting is read before that pass starts: it is 0 for the write
    // from the test, 1 for the first flip, and so on.
    page.form.SetObserver([&](Component& c, const PropertyInfo& p) {
        if (&c == &page.edit1 && p.path == u"Text") {
            deepest = std::max(deepest, page.rules.Nesting());
            page.rules.EvaluateRules();
        }
    });
    page.edit1.SetText(u"Text", u"a");
    // The write made at the deepest permitted level still reaches the observer, which then sees
    // the limit itself. The pass it asks for there is dropped and counted, and that ends the
    // recursion; without the limit the two rules would run until the stack is used up.
    EXPECT_EQ(deepest, DialogRules::kMaxNesting);
    EXPECT_GT(page.rules.DroppedPasses(), 0);
    EXPECT_EQ(page.rules.Nesting(), 0);

    // Rules that settle are not cut short: a change runs one nested pass,
    // which finds nothing more to change.
    Page settled;
    settled.Rules({u"IF (Edit1.Text = a)  THEN  Edit2.Text := done;"});
    int passes = 0;
    // Counts changes, each of which starts a pass. The two are the text of Edit1, written by the
    // test, and that of Edit2, written by the rule. In the nested pass the test still holds, but
    // Edit2 already reads "done", so nothing is written and no third change follows.
    settled.form.SetObserver([&](Component&, const PropertyInfo&) {
        ++passes;
        settled.rules.EvaluateRules();
    });
    settled.edit1.SetText(u"Text", u"a");
    EXPECT_EQ(settled.edit2.GetText(u"Text"), u"done");
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(settled.rules.DroppedPasses(), 0);
}

TEST(RulesFile, LinesOfEveryEndingComeBackExactlyThroughTheCommaText) {
    // Mixes the endings on purpose: CR LF, LF, a lone CR and a last line with none. The lone CR
    // directly after an LF makes an empty line, which must survive as the third of four. The
    // leading byte order mark is to be dropped, and C3 A4 is UTF-8 for U+00E4.
    const std::string bytes =
        "\xEF\xBB\xBF"
        "IF (Edit1.Text = a, b)  THEN  Label1.Caption := \"quoted\";\r\n"
        "IF (Edit1.Text = )  THEN  Label1.Caption := x;\n"
        "\r"
        "IF (Edit1.Text <> \xC3\xA4)  THEN  Label1.Caption := y;";
    TStringList lines;
    // The comma text is an intermediate form, so the check goes through the list that takes it
    // apart again. The first line holds a comma, quotes and double spaces, which would split or
    // shrink it if the quoting were wrong.
    lines.SetCommaText(RulesTextFromBytes(bytes));
    EXPECT_EQ(lines.Lines(), (std::vector<Text>{u"IF (Edit1.Text = a, b)  THEN  Label1.Caption := \"quoted\";",
                                                u"IF (Edit1.Text = )  THEN  Label1.Caption := x;", u"",
                                                u"IF (Edit1.Text <> \u00E4)  THEN  Label1.Caption := y;"}));
    // An empty file gives no lines, not one empty line.
    EXPECT_EQ(RulesTextFromBytes(""), u"");
}

TEST(RulesFile, ReadFromDiskAndMissingFileRaises) {
    const auto dir = std::filesystem::temp_directory_path() / "qiv_rules_test";
    std::filesystem::create_directories(dir);
    const auto path = dir / "Welcome.dfm.qivf";
    {
        // Binary mode keeps the CR LF as written on platforms that translate line ends. The
        // enclosing block closes the stream, so the text is on disk before it is read.
        std::ofstream out(path, std::ios::binary);
        out << "IF (Edit1.Text = )  THEN  Label1.Caption := empty;\r\n";
    }
    Page page;
    page.rules.SetRulesText(ReadRulesFile(FromUtf8(path.string())));
    page.rules.EvaluateRules();
    EXPECT_EQ(page.label.GetText(u"Caption"), u"empty");
    // Removing the directory first serves both ends: it cleans up and makes the same path, just
    // read with success, a missing file for the last check. A missing file must raise and not pass
    // for an empty set of rules.
    std::filesystem::remove_all(dir);
    EXPECT_THROW(ReadRulesFile(FromUtf8(path.string())), EInOutError);
}

}  // namespace
}  // namespace qiv::ui
