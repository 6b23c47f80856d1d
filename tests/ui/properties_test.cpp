// Text forms of published properties as rules files compare and assign
// them: one table per value type, read-back after every write, the
// "unchanged text writes nothing" rule, and nested paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "ui/component.h"

namespace qiv::ui {
namespace {

// One row of the tables below: a className component is created, text is written at path, and
// readBack is what the same path must then return. The two texts differ where a property puts its
// value into a standard form, as with "$10" written to Width, which reads "16".
struct Write {
    const char16_t* className;
    const char16_t* path;
    const char16_t* text;      // written
    const char16_t* readBack;  // read after the write
};

class PropertyTextTest : public ::testing::TestWithParam<Write> {};

// A row gets its own Form, so a value written by one row cannot colour the next, and rows can run
// alone or in another order. Both sides are converted to UTF-8 so that a failure prints readable
// text, followed by the path and the text that was written.
TEST_P(PropertyTextTest, WriteThenRead) {
    const Write& w = GetParam();
    Form form;
    Component& c = form.CreateComponent(w.className, u"C1");
    c.SetText(w.path, w.text);
    EXPECT_EQ(ToUtf8(c.GetText(w.path)), ToUtf8(w.readBack)) << ToUtf8(w.path) << " := " << ToUtf8(w.text);
}

// Integers are read back in decimal whatever base they were written in: "$10" and "0x20" are
// hexadecimal and give 16 and 32. The rows with 2147483647 and -2147483648 pin both ends of the
// signed 32-bit range. "$FFFFFFFF" lies above that range as a number but is taken as a 32-bit
// pattern, so it reads as -1 instead of being refused.
INSTANTIATE_TEST_SUITE_P(
    Integers, PropertyTextTest,
    ::testing::Values(Write{u"TEdit", u"Left", u"42", u"42"}, Write{u"TEdit", u"Top", u"-7", u"-7"},
                      Write{u"TEdit", u"Width", u"$10", u"16"}, Write{u"TEdit", u"Height", u"0x20", u"32"},
                      Write{u"TMemo", u"MaxLength", u"2147483647", u"2147483647"},
                      Write{u"TEdit", u"Tag", u"$FFFFFFFF", u"-1"}, Write{u"TEdit", u"Tag", u"-2147483648", u"-2147483648"}));

// Case is ignored on writing, and reading gives the fixed spellings "True" and "False". Rules
// compare texts with regard to case, so a rule that tests for "true" would never match such a
// property.
INSTANTIATE_TEST_SUITE_P(
    Booleans, PropertyTextTest,
    ::testing::Values(Write{u"TButton", u"Enabled", u"False", u"False"}, Write{u"TButton", u"Visible", u"false", u"False"},
                      Write{u"TRzCheckBox", u"Checked", u"TRUE", u"True"},
                      Write{u"TEdit", u"ReadOnly", u"True", u"True"}));

// Reading gives the declared spelling of the enumeration value, not the text that was written:
// "CSSIMPLE" comes back as "csSimple". The other rows take values from different enumerations, so
// a wrong name table shows up by class and path.
INSTANTIATE_TEST_SUITE_P(
    Enumerations, PropertyTextTest,
    ::testing::Values(Write{u"TComboBox", u"Style", u"csDropDownList", u"csDropDownList"},
                      Write{u"TComboBox", u"Style", u"CSSIMPLE", u"csSimple"},
                      Write{u"TLabel", u"Alignment", u"taCenter", u"taCenter"},
                      Write{u"TLabel", u"Layout", u"tlBottom", u"tlBottom"},
                      Write{u"TPanel", u"BevelOuter", u"bvLowered", u"bvLowered"},
                      Write{u"TMemo", u"ScrollBars", u"ssVertical", u"ssVertical"},
                      Write{u"TBitBtn", u"Kind", u"bkOK", u"bkOK"},
                      Write{u"TShape", u"Shape", u"stCircle", u"stCircle"},
                      Write{u"TRzCheckBox", u"State", u"cbGrayed", u"cbGrayed"},
                      Write{u"TEdit", u"Align", u"alClient", u"alClient"}));

// A colour with a name reads as that name, whichever way it was written; the others read as "$"
// and eight hexadecimal digits. The low byte is red, so $000000FF is clRed. The decimal 14073769
// is D6BFA9 in hexadecimal and reads "$00D6BFA9". With the top byte FF the low part is a system
// colour index: index 8 has the name clWindowText, while hexadecimal 63 has none and stays a
// number.
INSTANTIATE_TEST_SUITE_P(
    Colours, PropertyTextTest,
    ::testing::Values(Write{u"TPanel", u"Color", u"clRed", u"clRed"}, Write{u"TPanel", u"Color", u"clbtnface", u"clBtnFace"},
                      Write{u"TPanel", u"Color", u"$000000FF", u"clRed"},
                      Write{u"TPanel", u"Color", u"$00D6BFA9", u"$00D6BFA9"},
                      Write{u"TPanel", u"Color", u"14073769", u"$00D6BFA9"},
                      Write{u"TPanel", u"Color", u"$FF000008", u"clWindowText"},
                      Write{u"TPanel", u"Color", u"$FF000063", u"$FF000063"},
                      Write{u"TPanel", u"Color", u"clGradientInactiveCaption", u"clGradientInactiveCaption"},
                      Write{u"TPanel", u"Color", u"clNone", u"clNone"},
                      Write{u"TPanel", u"Color", u"$20000000", u"clDefault"},
                      Write{u"TPanel", u"Color", u"$C0DCC0", u"clMoneyGreen"},
                      Write{u"TLabel", u"Font.Color", u"clWhite", u"clWhite"}));

// Members are read back in the order of the enumeration, without spaces and in their declared
// spelling, so "[akBottom, akleft]" becomes "[akLeft,akBottom]". That gives equal sets equal
// texts, on which text comparison depends. A single member may be written without brackets, and
// "[]" is the empty set, not an error.
INSTANTIATE_TEST_SUITE_P(
    Sets, PropertyTextTest,
    ::testing::Values(Write{u"TEdit", u"Anchors", u"[akLeft,akBottom]", u"[akLeft,akBottom]"},
                      Write{u"TEdit", u"Anchors", u"[akBottom, akleft]", u"[akLeft,akBottom]"},
                      Write{u"TEdit", u"Anchors", u"[]", u"[]"},
                      Write{u"TLabel", u"Font.Style", u"[fsBold,fsUnderline]", u"[fsBold,fsUnderline]"},
                      Write{u"TLabel", u"Font.Style", u"fsItalic", u"[fsItalic]"},
                      Write{u"TEdit", u"StyleElements", u"[seClient]", u"[seClient]"}));

// A character is written as itself or as "#" and its decimal code: 42 is the asterisk, so "#42"
// reads "*". Space and character 9679 read in the numeric form, even when the space was written
// literally. A lone "#" has no code after it and stands for the character itself.
INSTANTIATE_TEST_SUITE_P(
    Characters, PropertyTextTest,
    ::testing::Values(Write{u"TEdit", u"PasswordChar", u"*", u"*"}, Write{u"TEdit", u"PasswordChar", u"#42", u"*"},
                      Write{u"TEdit", u"PasswordChar", u"#32", u"#32"}, Write{u"TEdit", u"PasswordChar", u" ", u"#32"},
                      Write{u"TEdit", u"PasswordChar", u"#9679", u"#9679"},
                      Write{u"TEdit", u"PasswordChar", u"#", u"#"}));

// Strings must come back unchanged, including a closing backslash, line breaks and the empty text.
// Paths ignore case, as "font.charset" shows, and a point leads into the properties of an object.
// Charsets and cursors have names for some numbers; a number without a name, such as charset 100
// or cursor 5, is kept and reads as the number.
INSTANTIATE_TEST_SUITE_P(
    StringsAndNested, PropertyTextTest,
    ::testing::Values(Write{u"TEdit", u"Text", u"C:\\Program Files\\", u"C:\\Program Files\\"},
                      Write{u"TLabel", u"Caption", u"", u""}, Write{u"TLabel", u"Font.Name", u"Segoe UI", u"Segoe UI"},
                      Write{u"TLabel", u"Font.Height", u"-16", u"-16"}, Write{u"TLabel", u"Font.Size", u"12", u"12"},
                      Write{u"TLabel", u"font.charset", u"RUSSIAN_CHARSET", u"RUSSIAN_CHARSET"},
                      Write{u"TLabel", u"Font.Charset", u"100", u"100"},
                      Write{u"TShape", u"Pen.Style", u"psDash", u"psDash"},
                      Write{u"TShape", u"Brush.Color", u"$00DFDFDF", u"$00DFDFDF"},
                      Write{u"TEdit", u"Constraints.MinWidth", u"50", u"50"},
                      Write{u"TListBox", u"Items.Strings", u"A\r\nB\r\n", u"A\r\nB\r\n"},
                      Write{u"TLabel", u"Cursor", u"crHandPoint", u"crHandPoint"},
                      Write{u"TLabel", u"Cursor", u"5", u"5"}));

// Pins the values of components nobody has written to. The write tables cannot show a wrong
// default, because their rows assign a value before reading it.
TEST(PropertyText, DefaultsReadInTheirTextForms) {
    Form form;
    Component& edit = form.CreateComponent(u"TEdit", u"Edit1");
    Component& label = form.CreateComponent(u"TLabel", u"Label1");
    Component& shape = form.CreateComponent(u"TShape", u"Shape1");
    EXPECT_EQ(edit.GetText(u"Anchors"), u"[akLeft,akTop]");
    EXPECT_EQ(edit.GetText(u"Color"), u"clWindow");
    // Character 0 means that no password character is set. It has no visible form, so it reads as
    // a code and not as an empty text, which this property refuses on writing.
    EXPECT_EQ(edit.GetText(u"PasswordChar"), u"#0");
    EXPECT_EQ(edit.GetText(u"Enabled"), u"True");
    EXPECT_EQ(edit.GetText(u"MaxLength"), u"0");
    EXPECT_EQ(label.GetText(u"Font.Style"), u"[]");
    EXPECT_EQ(label.GetText(u"Font.Color"), u"clWindowText");
    EXPECT_EQ(label.GetText(u"Font.Charset"), u"DEFAULT_CHARSET");
    // 11 * 72 / 96 is 8.25, which rounds to 8.
    EXPECT_EQ(label.GetText(u"Font.Size"), u"8");  // height -11 at 96 pixels per inch
    EXPECT_EQ(shape.GetText(u"Pen.Mode"), u"pmCopy");
    EXPECT_EQ(form.GetText(u"GlassFrame.Enabled"), u"False");
    EXPECT_EQ(form.GetText(u"BorderIcons"), u"[biSystemMenu,biMinimize,biMaximize]");
    EXPECT_EQ(form.GetText(u"BorderStyle"), u"bsSizeable");
    EXPECT_EQ(form.GetText(u"Position"), u"poDesigned");
}

// Size and height are two views of one value, tied by height = -(size * 96 / 72) at 96 pixels per
// inch. Size 10 gives 13.33, so height -13. Height -21 gives 21 * 72 / 96 = 15.75, which reads as
// 16: the result is rounded to the nearest number, and cutting off the fraction would give 15.
TEST(PropertyText, FontSizeAndHeightFollowEachOther) {
    Form form;
    Component& label = form.CreateComponent(u"TLabel", u"Label1");
    label.SetText(u"Font.Size", u"10");
    EXPECT_EQ(label.GetText(u"Font.Height"), u"-13");
    label.SetText(u"Font.Height", u"-21");
    EXPECT_EQ(label.GetText(u"Font.Size"), u"16");
}

// An object property has no text of its own, so reading gives its class name in parentheses and
// writing some other text raises. The comparison with the current text must come before the
// refusal: otherwise writing back what was just read, as the last step does, would raise too.
TEST(PropertyText, ObjectsReadAsTheirClassAndRefuseText) {
    Form form;
    Component& label = form.CreateComponent(u"TLabel", u"Label1");
    Component& image = form.CreateComponent(u"TImage", u"Image1");
    Component& list = form.CreateComponent(u"TListBox", u"List1");
    EXPECT_EQ(label.GetText(u"Font"), u"(TFont)");
    EXPECT_EQ(label.GetText(u"Constraints"), u"(TSizeConstraints)");
    EXPECT_EQ(image.GetText(u"Picture"), u"(TPicture)");
    EXPECT_EQ(list.GetText(u"Items"), u"(TStrings)");
    EXPECT_EQ(form.GetText(u"GlassFrame"), u"(TGlassFrame)");
    EXPECT_THROW(label.SetText(u"Font", u"Arial"), EPropertyError);
    label.SetText(u"Font", u"(TFont)");  // the same text: nothing to write
}

// A refused text must raise the right kind of error and leave the old value in place. Bad
// integers, an unknown colour name and a "#" code without digits count as failed number
// conversions; unknown enumeration or set members, a wrong Boolean and unusable names are property
// errors. 99999999999 does not fit into 32 bits and raises instead of wrapping round.
TEST(PropertyText, RefusedAssignmentsRaiseAndKeepTheValue) {
    struct Case {
        const char16_t* className;
        const char16_t* path;
        const char16_t* text;
        bool convertError;  // EConvertError (a bad number) rather than EPropertyError
    };
    const Case cases[] = {
        {u"TEdit", u"Left", u"abc", true},           {u"TEdit", u"Left", u"1.5", true},
        {u"TEdit", u"Left", u"99999999999", true},  {u"TEdit", u"Enabled", u"yes", false},
        {u"TComboBox", u"Style", u"csBogus", false}, {u"TPanel", u"Color", u"clNotAColour", true},
        {u"TEdit", u"Anchors", u"[akLeft,akUp]", false}, {u"TEdit", u"Anchors", u"[akLeft", false},
        {u"TEdit", u"PasswordChar", u"", false},     {u"TEdit", u"PasswordChar", u"ab", false},
        {u"TEdit", u"PasswordChar", u"#x", true},    {u"TLabel", u"FocusControl", u"Nobody", false},
        {u"TEdit", u"Name", u"1abc", false},
    };
    for (const Case& k : cases) {
        Form form;
        Component& c = form.CreateComponent(k.className, u"C1");
        // Read before the attempt, so that a write which applies half of its text is noticed. In
        // "[akLeft,akUp]" the first member is valid, yet Anchors must still read as it did before
        // the bad second one was met.
        const Text before = c.GetText(k.path);
        if (k.convertError)
            EXPECT_THROW(c.SetText(k.path, k.text), EConvertError) << ToUtf8(k.path) << " := " << ToUtf8(k.text);
        else
            EXPECT_THROW(c.SetText(k.path, k.text), EPropertyError) << ToUtf8(k.path) << " := " << ToUtf8(k.text);
        EXPECT_EQ(c.GetText(k.path), before);
    }
}

TEST(PropertyText, ComponentReferencesReadAndWriteByName) {
    Form form;
    Component& label = form.CreateComponent(u"TLabel", u"Label1");
    Component& edit = form.CreateComponent(u"TEdit", u"Edit1");
    form.CreateComponent(u"TShape", u"Shape1");
    EXPECT_EQ(label.GetText(u"FocusControl"), u"");
    // The name is looked up ignoring case, and what is stored is the component found. Reading
    // therefore gives the component's own spelling, "Edit1", not the text written here.
    label.SetText(u"FocusControl", u"edit1");
    EXPECT_EQ(label.Reference(u"FocusControl"), &edit);
    EXPECT_EQ(label.GetText(u"FocusControl"), u"Edit1");
    // A shape is no windowed control.
    EXPECT_THROW(label.SetText(u"FocusControl", u"Shape1"), EPropertyError);
    // The reference follows the component through a rename, because its text is made from the
    // current name at each read. A stored name would still read "Edit1" here.
    edit.SetText(u"Name", u"Edit7");
    EXPECT_EQ(label.GetText(u"FocusControl"), u"Edit7");
    // The empty text clears the reference, while a name that no component bears, like "Nobody" in
    // the refusal table, raises.
    label.SetText(u"FocusControl", u"");
    EXPECT_EQ(label.Reference(u"FocusControl"), nullptr);
}

TEST(PropertyText, EventsReadAsTheHandlerNameAndBindThroughTheForm) {
    Form form;
    Component& button = form.CreateComponent(u"TButton", u"Button1");
    EXPECT_EQ(button.GetText(u"OnClick"), u"");
    int clicks = 0;
    // Turns handler names into callable handlers for the events of this form. An empty
    // EventHandler is the answer for a name it does not know. The inner lambda captures clicks by
    // reference, so the counter has to outlive the calls.
    form.BindEvents([&](const Text& name) -> EventHandler {
        if (name == u"Button1Click") return [&](Component&, const EventArgs&) { ++clicks; };
        return {};
    });
    button.SetText(u"OnClick", u"Button1Click");
    EXPECT_EQ(button.GetText(u"OnClick"), u"Button1Click");
    // An assertion that ends the test, since the next line calls the handler and an empty one must
    // not be called.
    ASSERT_TRUE(button.Event(u"OnClick").handler);
    button.Event(u"OnClick").handler(button, {});
    EXPECT_EQ(clicks, 1);
    // An unknown handler name does not raise, unlike an unknown component name in FocusControl. It
    // replaces the earlier binding, so the event ends up with no handler instead of keeping the
    // one for Button1Click.
    button.SetText(u"OnClick", u"Unknown1Click");
    EXPECT_FALSE(button.Event(u"OnClick").handler);
}

// Names are unique within a form without regard to case, both on renaming and on creation. The
// refused rename leaves e2 as "Edit2", which is why creating "edit2" must clash. After the
// accepted rename the form has to find the same component under its new name.
TEST(PropertyText, NamesMustBeIdentifiersAndUnique) {
    Form form;
    form.CreateComponent(u"TEdit", u"Edit1");
    Component& e2 = form.CreateComponent(u"TEdit", u"Edit2");
    EXPECT_THROW(e2.SetText(u"Name", u"EDIT1"), EPropertyError);
    EXPECT_THROW(form.CreateComponent(u"TEdit", u"edit2"), EPropertyError);
    e2.SetText(u"Name", u"Edit3");
    EXPECT_EQ(form.FindComponent(u"edit3"), &e2);
}

// A peer that records every change it is told about.
struct RecordingPeer : ComponentPeer {
    // Not owned: the vector belongs to the test, while the peer itself is handed over to the
    // component.
    std::vector<Text>* log;
    explicit RecordingPeer(std::vector<Text>* l) : log(l) {}
    // Reads the value back through the component, so an entry shows what was stored in its
    // standard text form. This relies on the notification coming after the new value is in place.
    void PropertyChanged(Component& c, const PropertyInfo& p) override { log->push_back(p.path + u"=" + c.GetText(p)); }
};

// Five writes, two notifications. A write is dropped when it leaves the value as it was, even if
// its text differs: "true" is the True already there, and "$0" is the 0 Left starts with.
// Comparing texts alone would report both. Rules that assign the same thing again depend on this
// to come to rest.
TEST(PropertyText, OnlyChangedValuesReachThePeer) {
    Form form;
    Component& edit = form.CreateComponent(u"TEdit", u"Edit1");
    std::vector<Text> log;
    edit.SetPeer(std::make_unique<RecordingPeer>(&log));
    edit.SetText(u"Text", u"abc");
    edit.SetText(u"Text", u"abc");          // same text
    edit.SetText(u"Enabled", u"true");      // another text, the same value
    edit.SetText(u"Left", u"$0");           // another text, the same value
    edit.SetText(u"Enabled", u"False");
    EXPECT_EQ(log, (std::vector<Text>{u"Text=abc", u"Enabled=False"}));
}

TEST(PropertyText, ParentFontAndColourFollowTheParentUntilSetOwn) {
    Form form(u"TForm");
    // Written before the panel and the label exist, so the name can reach them only when they take
    // a parent. The label gets it through the panel, two levels down.
    form.SetText(u"Font.Name", u"MS Sans Serif");
    Component& panel = form.CreateComponent(u"TPanel", u"Panel1");
    panel.SetParent(&form);
    Component& label = form.CreateComponent(u"TLabel", u"Label1");
    label.SetParent(&panel);
    EXPECT_EQ(label.GetText(u"Font.Name"), u"MS Sans Serif");
    form.SetText(u"Font.Color", u"clRed");
    EXPECT_EQ(label.GetText(u"Font.Color"), u"clRed");
    EXPECT_EQ(label.GetText(u"ParentFont"), u"True");
    // Writing one part of the font makes the whole font the label's own and turns ParentFont off.
    // The later green therefore stops at the label but still reaches the panel, which never had a
    // font part written.
    label.SetText(u"Font.Color", u"clBlue");
    EXPECT_EQ(label.GetText(u"ParentFont"), u"False");
    form.SetText(u"Font.Color", u"clGreen");
    EXPECT_EQ(label.GetText(u"Font.Color"), u"clBlue");
    EXPECT_EQ(panel.GetText(u"Font.Color"), u"clGreen");

    panel.SetText(u"Color", u"clWhite");
    EXPECT_EQ(label.GetText(u"Color"), u"clWhite");  // labels take their parent's colour
}

// Checked is a two-way view of the three-way State: it is True for cbChecked alone. The grayed
// state thus reads as not checked, and writing either property must be visible through the other.
TEST(PropertyText, CheckedAndStateAreOneValue) {
    Form form;
    Component& box = form.CreateComponent(u"TRzCheckBox", u"Check1");
    box.SetText(u"Checked", u"True");
    EXPECT_EQ(box.GetText(u"State"), u"cbChecked");
    box.SetText(u"State", u"cbGrayed");
    EXPECT_EQ(box.GetText(u"Checked"), u"False");
    box.SetText(u"State", u"cbChecked");
    EXPECT_EQ(box.GetText(u"Checked"), u"True");
}

TEST(PropertyText, WalkListsNestedPathsAfterTheirObjectAndLeavesOutPayloads) {
    Form form;
    Component& image = form.CreateComponent(u"TImage", u"Image1");
    std::vector<Text> paths;
    for (const PropertyInfo* p : image.Properties()) paths.push_back(p->path);
    // Gives the position of a path in the walk, or the size of the list when the path is not
    // there. The checks below use that size as "not found": Font.Quality must lie below it,
    // Picture.Data and ExplicitLeft must equal it.
    auto at = [&](TextView path) { return std::find(paths.begin(), paths.end(), path) - paths.begin(); };
    EXPECT_LT(at(u"Name"), at(u"Tag"));
    EXPECT_LT(at(u"Tag"), at(u"Left"));  // inherited first
    // An exact neighbour, not just a later place: the parts of an object follow it directly,
    // starting with Charset.
    EXPECT_EQ(at(u"Font") + 1, at(u"Font.Charset"));
    EXPECT_LT(at(u"Font.Quality"), static_cast<ptrdiff_t>(paths.size()));
    EXPECT_EQ(at(u"Picture.Data"), static_cast<ptrdiff_t>(paths.size()));  // kept, not listed
    EXPECT_EQ(at(u"ExplicitLeft"), static_cast<ptrdiff_t>(paths.size()));
    // Leaving a property out of the walk does not remove it. It can still be found by its path,
    // ignoring case, so code that needs the payload asks for it by name.
    EXPECT_NE(image.FindProperty(u"picture.data"), nullptr);
}

TEST(VistaGlass, EditsTheFormsGlassFrameAndItsDoubleBuffering) {
    Form form;
    Component& edit = form.CreateComponent(u"TEdit", u"Edit1");
    Component& aero = form.CreateComponent(u"TAeroButton", u"Aero1");
    Component& bitbtn = form.CreateComponent(u"TBitBtn", u"BitBtn1");
    Component& label = form.CreateComponent(u"TLabel", u"Label1");
    Component& glass = form.CreateComponent(u"TVistaGlass", u"Glass1");
    // The glass component works on the form's own GlassFrame and holds no separate margins: a
    // write here shows on the form, and the write to the form below shows here.
    glass.SetText(u"GlassTop", u"40");
    EXPECT_EQ(form.GetText(u"GlassFrame.Top"), u"40");
    form.SetText(u"GlassFrame.Bottom", u"7");
    EXPECT_EQ(glass.GetText(u"GlassBottom"), u"7");
    // Switching the glass on also turns on DoubleBuffered for the edit and the bitmap button.
    // TAeroButton has the property but is passed over, and a label has no such property at all, so
    // the walk over the components must cope with its absence.
    glass.SetText(u"GlassEnabled", u"True");
    EXPECT_EQ(form.GetText(u"GlassFrame.Enabled"), u"True");
    EXPECT_EQ(edit.GetText(u"DoubleBuffered"), u"True");
    EXPECT_EQ(bitbtn.GetText(u"DoubleBuffered"), u"True");
    EXPECT_EQ(aero.GetText(u"DoubleBuffered"), u"False");  // manages its own
    EXPECT_EQ(label.FindProperty(u"DoubleBuffered"), nullptr);

    // A form whose Tag is 1 is left alone. The component still keeps and reads back its own
    // GlassEnabled, but neither the form's frame nor the edit's DoubleBuffered changes.
    Form tagged;
    tagged.SetText(u"Tag", u"1");
    Component& edit2 = tagged.CreateComponent(u"TEdit", u"Edit1");
    Component& glass2 = tagged.CreateComponent(u"TVistaGlass", u"Glass1");
    glass2.SetText(u"GlassEnabled", u"True");
    EXPECT_EQ(glass2.GetText(u"GlassEnabled"), u"True");
    EXPECT_EQ(tagged.GetText(u"GlassFrame.Enabled"), u"False");
    EXPECT_EQ(edit2.GetText(u"DoubleBuffered"), u"False");
}

}  // namespace
}  // namespace qiv::ui

namespace qiv::ui {
namespace {

// Joins left, top, width and height in that order, so one comparison covers the whole rectangle
// and a failure shows all four numbers.
Text Bounds(const Component& c) {
    return c.GetText(u"Left") + u"," + c.GetText(u"Top") + u"," + c.GetText(u"Width") + u"," + c.GetText(u"Height");
}

// Turning the glow on moves the left and top edges out by the margin and adds it twice to width
// and height: 20 - 6 = 14, 30 - 6 = 24, 100 + 12 = 112, 13 + 12 = 25. A new size must first take
// the old margin back: size 3 gives 17,27,106,19 counted from the original bounds, not from the
// grown ones. AutoSize is off so that the new caption cannot resize the label.
TEST(GlowLabel, BoundsGrowByTheGlowMarginOnce) {
    Form form;
    Component& label = form.CreateComponent(u"TGlowLabel", u"Glow1");
    label.SetText(u"AutoSize", u"False");
    label.SetText(u"Left", u"20");
    label.SetText(u"Top", u"30");
    label.SetText(u"Width", u"100");
    label.SetText(u"Height", u"13");
    label.SetText(u"Glow", u"True");  // size 10: margin 6 on every side
    EXPECT_EQ(Bounds(label), u"14,24,112,25");
    label.SetText(u"GlowSize", u"10");
    label.SetText(u"Caption", u"again");
    EXPECT_EQ(Bounds(label), u"14,24,112,25");
    label.SetText(u"GlowSize", u"3");  // margin 3
    EXPECT_EQ(Bounds(label), u"17,27,106,19");
    label.SetText(u"GlowSize", u"0");  // no glow
    EXPECT_EQ(Bounds(label), u"20,30,100,13");
}

TEST(GlowLabel, StoredBoundsOfALoadedLabelAlreadyHoldTheMargin) {
    Form form;
    Component& label = form.CreateComponent(u"TGlowLabel", u"Glow1");
    // Must come before the writes. While loading, turning Glow on must not grow the bounds,
    // because the stored 112 by 25 already includes the margin of 6; growing again would add 12 to
    // both on every load.
    label.SetLoading(true);
    label.SetText(u"Width", u"112");
    label.SetText(u"Height", u"25");
    label.SetText(u"Glow", u"True");
    label.Loaded();
    EXPECT_EQ(Bounds(label), u"0,0,112,25");
    // Shows that the margin was remembered although it was never added: switching the glow off
    // takes 6 from each side, so 0,0,112,25 becomes 6,6,100,13.
    label.SetText(u"Glow", u"False");
    EXPECT_EQ(Bounds(label), u"6,6,100,13");
}

// Stands in for real text measurement with 7 pixels per character and a height of 13, so the
// expected bounds do not depend on installed fonts.
struct MeasuringPeer : ComponentPeer {
    void PropertyChanged(Component&, const PropertyInfo&) override {}
    bool MeasureCaption(Component& c, int& width, int& height) override {
        width = static_cast<int>(c.GetText(u"Caption").size()) * 7;
        height = 13;
        return true;
    }
};

// Top stays at its default 0, so the margin of 6 puts it at -6. "abcd" measures 28, and 28 + 12
// gives width 40 from left 94, with the right edge at 134. With right justification "ab" needs 14
// + 12 = 26, and the left edge moves to 134 - 26 = 108 to hold that right edge.
TEST(GlowLabel, AutoSizeTakesTheMeasuredCaptionPlusTheMargin) {
    Form form;
    Component& label = form.CreateComponent(u"TGlowLabel", u"Glow1");
    label.SetPeer(std::make_unique<MeasuringPeer>());
    label.SetText(u"Left", u"100");
    label.SetText(u"Glow", u"True");
    label.SetText(u"Caption", u"abcd");  // 28 by 13
    EXPECT_EQ(Bounds(label), u"94,-6,40,25");
    label.SetText(u"Alignment", u"taRightJustify");
    label.SetText(u"Caption", u"ab");  // the right edge stays
    EXPECT_EQ(Bounds(label), u"108,-6,26,25");
}

}  // namespace
}  // namespace qiv::ui
