// The form loader over hand-built trees: component order, parents,
// properties of every value kind, references resolved after the whole
// tree, inherited nodes, payloads kept as bytes, and the failures that
// leave a page without a form.
#include <gtest/gtest.h>

#include "ui/form_loader.h"
#include "ui/form_text.h"

namespace qiv::ui {
namespace {

// Picks the narrowest kind that fits: 10 becomes Int8, 462 becomes Int16, and anything wider
// becomes Int32. Int32 is also the fallback for numbers beyond 32 bits. The integer field still
// carries the full 64-bit value, which lets the range tests hand the loader 3000000000.
FormValue IntV(int64_t v) {
    FormValue f;
    f.kind = v >= -128 && v <= 127 ? ValueKind::Int8 : v >= -32768 && v <= 32767 ? ValueKind::Int16 : ValueKind::Int32;
    f.integer = v;
    return f;
}
// The same kind serves enum members, colour names, event handlers and references to other
// components. The node does not say which one is meant, so the loader has to decide from the
// property that receives it.
FormValue IdentV(Text t) {
    FormValue f;
    f.kind = ValueKind::Ident;
    f.text = std::move(t);
    return f;
}
FormValue StrV(Text t) {
    FormValue f;
    f.kind = ValueKind::WString;
    f.text = std::move(t);
    return f;
}
// The truth value lives in the kind itself, so no other field is filled in.
FormValue BoolV(bool b) {
    FormValue f;
    f.kind = b ? ValueKind::True : ValueKind::False;
    return f;
}
FormValue SetV(std::vector<Text> elements) {
    FormValue f;
    f.kind = ValueKind::Set;
    f.set = std::move(elements);
    return f;
}
// Each line is wrapped as a WString value of its own. An empty line stays an element of the list
// and is not dropped.
FormValue ListV(std::vector<Text> lines) {
    FormValue f;
    f.kind = ValueKind::List;
    for (Text& l : lines) f.list.push_back(StrV(std::move(l)));
    return f;
}
FormValue BinV(std::vector<uint8_t> bytes) {
    FormValue f;
    f.kind = ValueKind::Binary;
    f.bytes = std::move(bytes);
    return f;
}
FormValue NilV() {
    FormValue f;
    f.kind = ValueKind::Nil;
    return f;
}

// Wraps a single value in the property. The name may be a dotted path such as Font.Name, which is
// passed on unsplit.
FormProperty P(Text name, FormValue v) { return FormProperty{std::move(name), {std::move(v)}}; }

// Leaves the inherited flag at its default. A test that needs an inherited node sets the flag on
// the finished tree.
FormNode N(Text cls, Text name, std::vector<FormProperty> props, std::vector<FormNode> children = {}) {
    FormNode n;
    n.className = std::move(cls);
    n.name = std::move(name);
    n.properties = std::move(props);
    n.children = std::move(children);
    return n;
}

// A page as the authoring tool writes it: the form, a panel holding a
// label and an edit, a button after the panel.
FormNode WelcomePage() {
    // Several tests lean on details of this tree: four components below the root, Label1 pointing
    // at Edit1 before Edit1 appears, no Font.Name on Label1 or Panel1, and Tag 100 on Edit1.
    // Changing one of these breaks expectations further down. Each call builds a fresh tree, so a
    // test may alter its copy.
    return N(u"TForm1", u"Welcome",
             {P(u"Left", IntV(10)), P(u"Caption", StrV(u"Welcome")), P(u"ClientWidth", IntV(462)),
              P(u"BorderStyle", IdentV(u"bsDialog")), P(u"Color", IdentV(u"clBtnFace")),
              P(u"Font.Name", StrV(u"MS Sans Serif")), P(u"Font.Style", SetV({})),
              P(u"GlassFrame.Enabled", BoolV(true)), P(u"GlassFrame.Top", IntV(40)),
              P(u"OldCreateOrder", BoolV(false)), P(u"OnCreate", IdentV(u"FormCreate")),
              P(u"PixelsPerInch", IntV(96)), P(u"TextHeight", IntV(13))},
             {N(u"TPanel", u"Panel1", {P(u"Left", IntV(8)), P(u"Caption", StrV(u"")), P(u"TabOrder", IntV(0))},
                {N(u"TLabel", u"Label1",
                   {P(u"Caption", StrV(u"Name:")), P(u"FocusControl", IdentV(u"Edit1")),
                    P(u"Font.Color", IdentV(u"clRed")), P(u"ParentFont", BoolV(false)),
                    P(u"Font.Style", SetV({u"fsBold"}))}),
                 N(u"TEdit", u"Edit1",
                   {P(u"Text", StrV(u"$TARGETDIR$")), P(u"Tag", IntV(100)), P(u"Hint", StrV(u"TARGETDIR")),
                    P(u"PasswordChar", StrV(u"*")), P(u"Anchors", SetV({u"akLeft", u"akRight"})),
                    P(u"ExplicitWidth", IntV(121)), P(u"OnChange", IdentV(u"Edit1Change"))})}),
              N(u"TButton", u"Button1",
                {P(u"Caption", StrV(u"&Next >")), P(u"Tag", IntV(1)), P(u"Default", BoolV(true)),
                 P(u"ModalResult", IntV(1)), P(u"Touch.InteractiveGestures", SetV({u"igPan"}))})});
}

TEST(FormLoader, BuildsComponentsInStreamOrderWithTheirParents) {
    Form form;
    const LoadReport report = LoadForm(form, WelcomePage());
    // Label1.FocusControl names Edit1, which is read after the label, so an empty list shows that
    // the forward reference was resolved.
    EXPECT_TRUE(report.unresolvedReferences.empty());
    // Fatal on a mismatch, because the loop below indexes the first four components. The form
    // itself is not counted.
    ASSERT_EQ(form.ComponentCount(), 4);
    // Depth first, parent before children: the panel, then its label and edit, and the button
    // after the whole panel subtree.
    const char16_t* order[] = {u"Panel1", u"Label1", u"Edit1", u"Button1"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form.Components()[i]->Name(), order[i]);
    Component& panel = *form.FindComponent(u"Panel1");
    Component& label = *form.FindComponent(u"Label1");
    Component& edit = *form.FindComponent(u"Edit1");
    Component& button = *form.FindComponent(u"Button1");
    EXPECT_EQ(label.Parent(), &panel);
    EXPECT_EQ(edit.Parent(), &panel);
    EXPECT_EQ(panel.Parent(), &form);
    EXPECT_EQ(button.Parent(), &form);
    // Children holds direct children, while Components is the flat list of the whole tree. The
    // label and the edit therefore appear under the panel and not here.
    EXPECT_EQ(form.Children(), (std::vector<Component*>{&panel, &button}));
    EXPECT_EQ(panel.Children(), (std::vector<Component*>{&label, &edit}));
    for (const auto& c : form.Components()) {
        // Owner and parent differ for nested components: Label1 has the panel as parent but the
        // form as owner.
        EXPECT_EQ(c->Owner(), &form);
        EXPECT_FALSE(c->Loading());
    }
    EXPECT_FALSE(form.Loading());
}

TEST(FormLoader, AppliesEveryValueKindThroughTheRegistry) {
    Form form;
    LoadForm(form, WelcomePage());
    // The name comes from the root node itself, not from a property in its list.
    EXPECT_EQ(form.Name(), u"Welcome");
    EXPECT_EQ(form.GetText(u"Caption"), u"Welcome");
    EXPECT_EQ(form.GetText(u"BorderStyle"), u"bsDialog");
    // GetText turns each kind into text: an integer into decimal digits, a boolean into True or
    // False, an identifier into its own spelling.
    EXPECT_EQ(form.GetText(u"GlassFrame.Top"), u"40");
    EXPECT_EQ(form.GetText(u"GlassFrame.Enabled"), u"True");
    EXPECT_EQ(form.GetText(u"OnCreate"), u"FormCreate");
    // Read as a stored value instead of text. The fatal check guards the dereference on the next
    // line.
    ASSERT_NE(form.StoredValue(u"TextHeight"), nullptr);
    EXPECT_EQ(form.StoredValue(u"TextHeight")->integer, 13);

    Component& label = *form.FindComponent(u"Label1");
    EXPECT_EQ(label.GetText(u"Font.Color"), u"clRed");
    // Sets print in square brackets, separated by commas without spaces, as the two anchors of
    // Edit1 show below.
    EXPECT_EQ(label.GetText(u"Font.Style"), u"[fsBold]");
    EXPECT_EQ(label.GetText(u"Font.Name"), u"MS Sans Serif");  // from the form through the panel
    EXPECT_EQ(label.GetText(u"ParentFont"), u"False");

    Component& edit = *form.FindComponent(u"Edit1");
    EXPECT_EQ(edit.GetText(u"Text"), u"$TARGETDIR$");
    EXPECT_EQ(edit.Tag(), 100);
    EXPECT_EQ(edit.GetText(u"PasswordChar"), u"*");
    EXPECT_EQ(edit.GetText(u"Anchors"), u"[akLeft,akRight]");
    EXPECT_EQ(edit.GetText(u"OnChange"), u"Edit1Change");
    ASSERT_NE(edit.StoredValue(u"ExplicitWidth"), nullptr);

    Component& button = *form.FindComponent(u"Button1");
    EXPECT_EQ(button.GetText(u"Caption"), u"&Next >");
    EXPECT_EQ(button.GetText(u"Default"), u"True");
    // Looked up in lower case here and in mixed case on the next line: property paths match
    // without regard to case.
    ASSERT_NE(button.StoredValue(u"touch.interactivegestures"), nullptr);
    EXPECT_EQ(button.StoredValue(u"Touch.InteractiveGestures")->set, std::vector<Text>{u"igPan"});
}

TEST(FormLoader, ReferencesResolveAfterTheWholeTree) {
    // The label names an edit that comes later in the stream, the page
    // control a sheet inside itself.
    FormNode root = N(u"TForm1", u"Page",
                      {},
                      {N(u"TLabel", u"Label1", {P(u"FocusControl", IdentV(u"Edit9"))}),
                       N(u"TPageControl", u"Pages", {P(u"ActivePage", IdentV(u"Sheet2"))},
                         {N(u"TTabSheet", u"Sheet1", {}), N(u"TTabSheet", u"Sheet2", {})}),
                       N(u"TEdit", u"Edit9", {}),
                       N(u"TTreeView", u"Tree1", {P(u"Images", IdentV(u"OtherForm.ImageList1")),
                                                  P(u"StateImages", NilV())})});
    Form form;
    const LoadReport report = LoadForm(form, root);
    // Edit9 comes after the label and after the page control's whole subtree, so the link can be
    // made only once those nodes have been read.
    EXPECT_EQ(form.FindComponent(u"Label1")->Reference(u"FocusControl"), form.FindComponent(u"Edit9"));
    // A resolved reference reads back as the name of the component it points to.
    EXPECT_EQ(form.FindComponent(u"Pages")->GetText(u"ActivePage"), u"Sheet2");
    EXPECT_EQ(form.FindComponent(u"Sheet2")->Parent(), form.FindComponent(u"Pages"));
    // A name that cannot be found does not raise. It is reported as component, dot, property,
    // equals sign and the wanted name. The list holds exactly one entry, so the nil StateImages on
    // the same component does not count as unresolved.
    EXPECT_EQ(report.unresolvedReferences, std::vector<Text>{u"Tree1.Images=OtherForm.ImageList1"});
    // The unresolved name survives in the report, while the property itself reads as empty.
    EXPECT_EQ(form.FindComponent(u"Tree1")->GetText(u"Images"), u"");
}

TEST(FormLoader, StringListsAndPayloadsAreKept) {
    FormNode root = N(u"TForm1", u"Page", {},
                      {N(u"TComboBox", u"Combo1",
                         {P(u"Style", IdentV(u"csDropDownList")), P(u"Items.Strings", ListV({u"One", u"Two", u""}))}),
                       N(u"TMemo", u"Memo1", {P(u"Lines.Strings", ListV({u"line 1", u"line 2"}))}),
                       N(u"TImage", u"Image1", {P(u"Picture.Data", BinV({1, 2, 3}))}),
                       N(u"TBitBtn", u"Bit1", {P(u"Glyph.Data", BinV({4, 5}))}),
                       N(u"TAeroPngImage", u"Png1", {P(u"PngImage.Data", BinV({6}))}),
                       N(u"TTreeView", u"Tree1", {P(u"Items.NodeData", BinV({7, 8})), P(u"Items.Data", BinV({9}))}),
                       N(u"TRzBmpButton", u"Bmp1", {P(u"Bitmaps.Hot.Data", BinV({10}))})});
    Form form;
    LoadForm(form, root);
    const Component& combo = *form.FindComponent(u"Combo1");
    // The trailing empty string must survive, giving three lines and not two.
    EXPECT_EQ(combo.Strings(u"Items.Strings").Lines(), (std::vector<Text>{u"One", u"Two", u""}));
    EXPECT_EQ(combo.GetText(u"Style"), u"csDropDownList");
    // As text, each line is followed by CR LF, the last one included, so two lines give two line
    // breaks.
    EXPECT_EQ(form.FindComponent(u"Memo1")->GetText(u"Lines.Strings"), u"line 1\r\nline 2\r\n");
    // The payload checks from here on compare raw bytes, with no decoding of the picture, glyph or
    // node data. The paths differ in depth, up to the three parts of Bitmaps.Hot.Data.
    EXPECT_EQ(form.FindComponent(u"Image1")->Bytes(u"Picture.Data"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(form.FindComponent(u"Bit1")->Bytes(u"Glyph.Data"), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(form.FindComponent(u"Png1")->Bytes(u"PngImage.Data"), (std::vector<uint8_t>{6}));
    EXPECT_EQ(form.FindComponent(u"Tree1")->Bytes(u"Items.NodeData"), (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(form.FindComponent(u"Tree1")->Bytes(u"Items.Data"), (std::vector<uint8_t>{9}));
    EXPECT_EQ(form.FindComponent(u"Bmp1")->Bytes(u"Bitmaps.Hot.Data"), (std::vector<uint8_t>{10}));
}

TEST(FormLoader, CollectionsKeepTheirItems) {
    // No dialog class streams a collection; a class registered by the
    // runtime may (a list view's columns here).
    RegisterClass(FindClassInfo(u"TListView"));
    FormValue columns;
    columns.kind = ValueKind::Collection;
    // The first item has nothing in front of its properties, the second carries the integer 3
    // there. Both forms must load as ordinary items.
    columns.items.push_back(CollectionItem{{}, {P(u"Caption", StrV(u"Name")), P(u"Width", IntV(120))}});
    columns.items.push_back(CollectionItem{{IntV(3)}, {P(u"Caption", StrV(u"Size"))}});
    Form form;
    LoadForm(form, N(u"TForm1", u"Page", {}, {N(u"TListView", u"List1", {P(u"Columns", columns)})}));
    const Component& list = *form.FindComponent(u"List1");
    // Fatal on a mismatch, because the next line indexes the second item.
    ASSERT_EQ(list.Collection(u"Columns").size(), 2u);
    EXPECT_EQ(list.Collection(u"Columns")[1].properties[0].Value().text, u"Size");
    // A collection reads as its type name in parentheses, so its items have to be reached through
    // Collection.
    EXPECT_EQ(list.GetText(u"Columns"), u"(TListColumns)");
}

TEST(FormLoader, InheritedNodesUpdateTheExistingComponent) {
    Form form;
    LoadForm(form, WelcomePage());
    FormNode update = N(u"TForm1", u"Welcome", {P(u"Caption", StrV(u"Again"))},
                        {N(u"TPanel", u"Panel1", {},
                           {N(u"TEdit", u"Edit1", {P(u"Text", StrV(u"changed"))}),
                            N(u"TLabel", u"Label2", {P(u"Caption", StrV(u"new"))})})});
    // Marks Panel1 and, below it, Edit1 as already present. Label2 stays unmarked and is created.
    // The indices follow the order of the nodes in the tree above, so reordering them would mark
    // the wrong one.
    update.children[0].inherited = true;
    update.children[0].children[0].inherited = true;
    // Loads into the same form a second time. With the flags missing, Panel1 and Edit1 would be
    // new components whose names are already taken.
    LoadForm(form, update);
    // Four components from the first load plus Label2. The two inherited nodes add none.
    EXPECT_EQ(form.ComponentCount(), 5);
    EXPECT_EQ(form.GetText(u"Caption"), u"Again");
    EXPECT_EQ(form.FindComponent(u"Edit1")->GetText(u"Text"), u"changed");
    EXPECT_EQ(form.FindComponent(u"Edit1")->GetText(u"Tag"), u"100");  // untouched properties stay
    EXPECT_EQ(form.FindComponent(u"Edit1")->Parent(), form.FindComponent(u"Panel1"));
    EXPECT_EQ(form.FindComponent(u"Label2")->Parent(), form.FindComponent(u"Panel1"));
}

TEST(FormLoader, FailuresRaise) {
    struct Case {
        const char* what;
        FormNode root;
        // Selects the expected exception type: EClassNotFound when the class name cannot be used,
        // EPropertyError for the other failures, including duplicate names and bad parents.
        bool classNotFound;
    };
    // Built ahead of the table because the flag has to be set on a finished node. The form it is
    // loaded into is empty, so there is no Edit1 to update.
    FormNode inheritedMissing = N(u"TForm1", u"Page", {}, {N(u"TEdit", u"Edit1", {})});
    inheritedMissing.children[0].inherited = true;
    // Each tree holds one fault. Some are easy to misread: Edit1 and EDIT1 clash because names
    // ignore case, Font needs a sub-property such as Font.Color and takes no value itself, and
    // TImage is a graphic control that cannot be a parent.
    Case cases[] = {
        {"unknown class", N(u"TForm1", u"Page", {}, {N(u"TStatusBar", u"Bar1", {})}), true},
        {"base class is not registered", N(u"TForm1", u"Page", {}, {N(u"TCustomEdit", u"E1", {})}), true},
        {"unknown property", N(u"TForm1", u"Page", {}, {N(u"TEdit", u"Edit1", {P(u"Glow", BoolV(true))})}), false},
        {"unknown form property", N(u"TForm1", u"Page", {P(u"Bogus", IntV(1))}), false},
        {"bad enum identifier", N(u"TForm1", u"Page", {P(u"BorderStyle", IdentV(u"bsRound"))}), false},
        {"wrong value kind", N(u"TForm1", u"Page", {}, {N(u"TEdit", u"Edit1", {P(u"Left", StrV(u"5"))})}), false},
        {"object as a value", N(u"TForm1", u"Page", {}, {N(u"TLabel", u"L1", {P(u"Font", IntV(1))})}), false},
        {"duplicate name",
         N(u"TForm1", u"Page", {}, {N(u"TEdit", u"Edit1", {}), N(u"TEdit", u"EDIT1", {})}), false},
        {"control inside a graphic control",
         N(u"TForm1", u"Page", {}, {N(u"TImage", u"Image1", {}, {N(u"TEdit", u"Edit1", {})})}), false},
        {"inherited without its component", inheritedMissing, false},
    };
    for (Case& k : cases) {
        // A new form for each case, so that components left by one failed load, such as an Edit1,
        // cannot cause a duplicate name in the next.
        Form form;
        // The if and else need no braces because a gtest assertion expands to a single statement
        // that also takes the streamed case name.
        if (k.classNotFound)
            EXPECT_THROW(LoadForm(form, k.root), EClassNotFound) << k.what;
        else
            EXPECT_THROW(LoadForm(form, k.root), EPropertyError) << k.what;
    }
}

TEST(FormLoader, ErrorsWhileReadingAPropertyNameTheComponentAndTheProperty) {
    struct Case {
        const char* what;
        FormNode root;
        const char16_t* message;
    };
    // The messages follow one pattern: the component's name, the full property path, then the
    // reason. 3000000000 lies above the 32-bit maximum and -5000000000 below the minimum. For a
    // fault on the form itself, the root's name Page stands in front.
    const Case cases[] = {
        {"integer out of range", N(u"TForm1", u"Page", {}, {N(u"TEdit", u"Edit1", {P(u"Left", IntV(3000000000LL))})}),
         u"Error reading Edit1.Left: Value must be between -2147483648 and 2147483647"},
        {"bad enum identifier", N(u"TForm1", u"Page", {P(u"BorderStyle", IdentV(u"bsRound"))}),
         u"Error reading Page.BorderStyle: Invalid property value 'bsRound' for TFormBorderStyle"},
        {"sub-property of a font", N(u"TForm1", u"Page", {}, {N(u"TLabel", u"L1", {P(u"Font.Height", IntV(-5000000000LL))})}),
         u"Error reading L1.Font.Height: Value must be between -2147483648 and 2147483647"},
        {"unknown property, named once", N(u"TForm1", u"Page", {}, {N(u"TEdit", u"Edit1", {P(u"Glow", BoolV(true))})}),
         u"Error reading Edit1.Glow: Property Glow does not exist"},
    };
    for (const Case& k : cases) {
        Form form;
        // Caught by hand instead of with EXPECT_THROW because the message text is compared too.
        try {
            LoadForm(form, k.root);
            // Reached when nothing was thrown. It records a failure without leaving the test, so
            // the remaining cases still run.
            ADD_FAILURE() << k.what << ": no error";
        } catch (const EPropertyError& e) {
            EXPECT_EQ(e.Message(), k.message) << k.what;
        }
    }
}

TEST(FormLoader, GlassComponentReachesOnlyTheComponentsBeforeIt) {
    // The glass component sits between two edits on purpose, so that its effect can be told apart
    // by position. The root sets a top margin but not GlassFrame.Enabled.
    FormNode root = N(u"TForm1", u"Page", {P(u"GlassFrame.Top", IntV(30))},
                      {N(u"TEdit", u"Edit1", {}),
                       N(u"TVistaGlass", u"Glass1", {P(u"GlassTop", IntV(99)), P(u"GlassEnabled", BoolV(true))}),
                       N(u"TEdit", u"Edit2", {})});
    Form form;
    LoadForm(form, root);
    // The form's own properties never enable the frame, so True has come from GlassEnabled on
    // Glass1.
    EXPECT_EQ(form.GetText(u"GlassFrame.Enabled"), u"True");
    EXPECT_EQ(form.GetText(u"GlassFrame.Top"), u"30");  // margins are not set while the component is read
    // Edit1 already exists when Glass1 is read and becomes double buffered. Edit2 is created later
    // and keeps False, so moving a node in the tree changes the result.
    EXPECT_EQ(form.FindComponent(u"Edit1")->GetText(u"DoubleBuffered"), u"True");
    EXPECT_EQ(form.FindComponent(u"Edit2")->GetText(u"DoubleBuffered"), u"False");
}

TEST(FormLoader, LoadsTheTreeTheStreamReaderGives) {
    // The text form as the authoring tool saves it, read by the stream
    // layer: value kinds as that layer produces them.
    const char* text =
        "object Welcome: TWelcome\n"
        "  Left = 0\n"
        "  ActiveControl = Edit1\n"
        "  BorderIcons = [biSystemMenu]\n"
        "  BorderStyle = bsDialog\n"
        "  Caption = 'Willkommen \xC3\xBC'\n"
        "  ClientHeight = 314\n"
        "  Color = clWhite\n"
        "  Font.Charset = DEFAULT_CHARSET\n"
        "  Font.Height = -11\n"
        "  Font.Name = 'MS Sans Serif'\n"
        "  Font.Style = []\n"
        "  GlassFrame.Enabled = True\n"
        "  GlassFrame.SheetOfGlass = True\n"
        "  OldCreateOrder = False\n"
        "  Position = poScreenCenter\n"
        "  OnCreate = FormCreate\n"
        "  PixelsPerInch = 96\n"
        "  TextHeight = 13\n"
        "  object Memo1: TMemo\n"
        "    Left = 8\n"
        "    Width = 300\n"
        "    Height = 2147483647\n"
        "    Lines.Strings = (\n"
        "      'line one'\n"
        "      'line two')\n"
        "    MaxLength = 1048576\n"
        "    ScrollBars = ssVertical\n"
        "    TabOrder = 0\n"
        "    ExplicitLeft = 8\n"
        "    Margins.Left = 5\n"
        "  end\n"
        "  object Edit1: TEdit\n"
        "    PasswordChar = '*'\n"
        "    Text = '$TARGETDIR$'\n"
        "    Tag = 2\n"
        "    Cursor = crHandPoint\n"
        "  end\n"
        "  object Shape1: TShape\n"
        "    Pen.Color = 14073769\n"
        "    Brush.Style = bsClear\n"
        "    Shape = stRoundRect\n"
        "  end\n"
        "end\n";
    Form form;
    // The parser returns the same kind of node tree that the other tests build by hand, so the
    // loader takes it unchanged.
    LoadForm(form, ParseFormText(text));
    // The two bytes C3 BC in the source are the UTF-8 form of U+00FC and must arrive as one UTF-16
    // unit.
    EXPECT_EQ(form.GetText(u"Caption"), u"Willkommen \u00FC");
    EXPECT_EQ(form.GetText(u"BorderIcons"), u"[biSystemMenu]");
    EXPECT_EQ(form.GetText(u"Position"), u"poScreenCenter");
    EXPECT_EQ(form.GetText(u"GlassFrame.SheetOfGlass"), u"True");
    EXPECT_EQ(form.GetText(u"Color"), u"clWhite");
    // The root names Edit1 among its first properties, long before that object is read, so
    // references on the form itself are also resolved late.
    EXPECT_EQ(form.Reference(u"ActiveControl"), form.FindComponent(u"Edit1"));
    const Component& memo = *form.FindComponent(u"Memo1");
    // The largest 32-bit value is still accepted. The range is inclusive, matching the bounds in
    // the error message tested above.
    EXPECT_EQ(memo.GetText(u"Height"), u"2147483647");
    EXPECT_EQ(memo.GetText(u"MaxLength"), u"1048576");
    EXPECT_EQ(memo.Strings(u"Lines.Strings").Count(), 2);
    EXPECT_EQ(memo.GetText(u"Margins.Left"), u"5");
    EXPECT_EQ(memo.GetText(u"Color"), u"clWindow");  // edits keep their own colour
    const Component& edit = *form.FindComponent(u"Edit1");
    EXPECT_EQ(edit.GetText(u"PasswordChar"), u"*");
    EXPECT_EQ(edit.GetText(u"Cursor"), u"crHandPoint");
    const Component& shape = *form.FindComponent(u"Shape1");
    // A colour given as a number prints as a dollar sign and eight hex digits: 14073769 is D6BFA9
    // in hex, padded to 00D6BFA9.
    EXPECT_EQ(shape.GetText(u"Pen.Color"), u"$00D6BFA9");
    EXPECT_EQ(shape.GetText(u"Brush.Style"), u"bsClear");
    EXPECT_EQ(shape.GetText(u"Color"), u"clWhite");  // a graphic control takes its parent's colour
}

// A peer that records the order of the runtime's notifications.
struct LoadPeer : ComponentPeer {
    // Borrowed, not owned: the test keeps the vector and reads it after the load, while the form
    // holds the peer.
    std::vector<Text>* log;
    explicit LoadPeer(std::vector<Text>* l) : log(l) {}
    void PropertyChanged(Component& c, const PropertyInfo& p) override {
        // The parentheses matter, since + binds tighter than the conditional and the path would
        // otherwise be joined to the empty string alone. The prefix records whether the change
        // arrived during loading.
        log->push_back((c.Loading() ? u"loading " : u"") + p.path);
    }
    void Loaded(Component& c) override { log->push_back(u"loaded " + c.Name()); }
};

TEST(FormLoader, PeersSeeLoadingChangesAndTheEndOfLoading) {
    Form form;
    std::vector<Text> log;
    // Must come before LoadForm, or the peer would miss the notifications. Ownership of the peer
    // passes to the form, which is why the log lives outside it.
    form.SetPeer(std::make_unique<LoadPeer>(&log));
    LoadForm(form, N(u"TForm1", u"Page", {P(u"Caption", StrV(u"x"))}));
    // The name is set first and is reported like any property, then the listed properties follow,
    // and Loaded comes last. By then the name is in place, so the final entry can show Page.
    EXPECT_EQ(log, (std::vector<Text>{u"loading Name", u"loading Caption", u"loaded Page"}));
}

}  // namespace
}  // namespace qiv::ui
