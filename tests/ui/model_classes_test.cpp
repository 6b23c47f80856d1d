// The class tree as the dialog code's class tables rely on it: every row
// of those tables matches the classes of the UI library's tree, and the
// registered classes are the 44 a dialog file may name, in order.
#include <gtest/gtest.h>

#include "ui/component.h"

namespace qiv::ui {
namespace {

// Checks the class model by looking classes up by name and reading the ClassInfo that comes back.
// The registered list fixes names and order, FindClassInfo also reaches base classes that
// FindRegisteredClass refuses, and InheritsFrom and Find answer for ancestry and property paths.
// Tables of rows drive the tests, so a change to the model usually means a changed row here. Just
// the last test builds components, on a form of its own, to see defaults and property order as an
// instance has them.
TEST(ClassTree, RegisteredDialogClassesInRegistrationOrder) {
    const char16_t* expected[] = {
        u"TLabel", u"TEdit", u"TMemo", u"TButton", u"TRzCheckBox", u"TRzRadioButton", u"TListBox", u"TComboBox",
        u"TGroupBox", u"TPanel", u"TBitBtn", u"TSpeedButton", u"TMaskEdit", u"TImage", u"TShape", u"TBevel",
        u"TStaticText", u"TGauge", u"TPageControl", u"TTabSheet", u"TRichEdit", u"TTrackBar", u"TProgressBar",
        u"TUpDown", u"TAnimate", u"TCheckListBox", u"TTreeView", u"THtmlViewer", u"TFileListBox",
        u"TDirectoryListBox", u"TDriveComboBox", u"TFilterComboBox", u"TPTShellTree", u"TPTShellList",
        u"TPTShellCombo", u"TFlashFrame", u"TRzFormShape", u"TRzBmpButton", u"TVistaGlass", u"TGlowLabel",
        u"TAeroButton", u"TAeroPngImage", u"TAeroBackButton", u"TAeroPngButton"};
    auto classes = RegisteredDialogClasses();
    // This has to stop the test: the loop runs to the size of the returned list, and a longer list
    // would read past the end of the expected names.
    ASSERT_EQ(classes.size(), std::size(expected));
    for (size_t i = 0; i < classes.size(); ++i) {
        ASSERT_NE(classes[i], nullptr) << i;
        // The spelling must match to the letter here, although lookups by name ignore case.
        EXPECT_EQ(ToUtf8(classes[i]->name), ToUtf8(expected[i]));
        EXPECT_TRUE(classes[i]->InheritsFrom(u"TComponent"));
    }
    // Bases are part of the model but cannot be named by a dialog file.
    EXPECT_NE(FindClassInfo(u"TCustomEdit"), nullptr);
    // The same name was just found by FindClassInfo, so the null comes from the missing
    // registration and not from an unknown class.
    EXPECT_EQ(FindRegisteredClass(u"TCustomEdit"), nullptr);
    // Pointers are compared: both lookups must hand out the same ClassInfo object for a class,
    // whatever the case of the name asked for.
    EXPECT_EQ(FindRegisteredClass(u"tedit"), FindClassInfo(u"TEdit"));
}

// One question to the tree. The first name is looked up and must exist; the second goes to
// InheritsFrom as plain text, so its spelling has to be right in the row.
struct Relation {
    const char16_t* cls;
    const char16_t* base;
    bool isA;
};

TEST(ClassTree, RelationsTheClassTablesRelyOn) {
    // The rows expecting false count as much as the others: they keep a test for one class from
    // catching its look-alikes. TRichEdit, for example, descends from TCustomMemo but not from
    // TMemo, so a check for TMemo passes it by.
    const Relation relations[] = {
        // Aero buttons and bit buttons are push buttons; the image buttons are not.
        {u"TAeroButton", u"TButton", true},
        {u"TBitBtn", u"TButton", true},
        {u"TAeroBackButton", u"TAeroPngButton", true},
        {u"TAeroPngButton", u"TButton", false},
        {u"TRzBmpButton", u"TButton", false},
        {u"TSpeedButton", u"TButton", false},
        // Look-alikes that are separate branches.
        {u"TGlowLabel", u"TLabel", false},
        {u"TGlowLabel", u"TCustomLabel", true},
        {u"TStaticText", u"TLabel", false},
        {u"TMaskEdit", u"TEdit", false},
        {u"TMaskEdit", u"TCustomEdit", true},
        {u"TMemo", u"TCustomEdit", true},
        {u"TRichEdit", u"TMemo", false},
        {u"TRichEdit", u"TCustomMemo", true},
        {u"TCheckListBox", u"TListBox", false},
        {u"TFileListBox", u"TListBox", false},
        {u"TDirectoryListBox", u"TListBox", false},
        {u"TDriveComboBox", u"TComboBox", false},
        {u"TFilterComboBox", u"TComboBox", false},
        {u"TPTShellCombo", u"TComboBox", false},
        {u"TPTShellTree", u"TTreeView", false},
        {u"TPTShellList", u"TListView", false},
        {u"TRzRadioButton", u"TRzCheckBox", false},
        {u"TAeroPngImage", u"TImage", false},
        {u"TGauge", u"TProgressBar", false},
        {u"TGroupBox", u"TPanel", false},
        {u"TTabSheet", u"TPanel", false},
        // The Flash panel is a panel.
        {u"TFlashFrame", u"TPanel", true},
        {u"TFlashFrame", u"TCustomPanel", true},
        // Windowed, graphic, non-visual.
        {u"TLabel", u"TGraphicControl", true},
        {u"TGlowLabel", u"TWinControl", false},
        {u"TImage", u"TGraphicControl", true},
        {u"TRzFormShape", u"TImage", true},
        {u"TShape", u"TGraphicControl", true},
        {u"TBevel", u"TGraphicControl", true},
        {u"TSpeedButton", u"TWinControl", false},
        {u"TGauge", u"TGraphicControl", true},
        {u"TAeroPngImage", u"TGraphicControl", true},
        {u"TEdit", u"TWinControl", true},
        {u"TRzCheckBox", u"TWinControl", true},
        {u"TPanel", u"TWinControl", true},
        {u"TPageControl", u"TWinControl", true},
        {u"TTabSheet", u"TWinControl", true},
        {u"THtmlViewer", u"TWinControl", true},
        {u"TVistaGlass", u"TControl", false},
        {u"TVistaGlass", u"TComponent", true},
        {u"TPoolTemplate", u"TForm", true},
        {u"TForm", u"TWinControl", true},
        // Case of the class name does not matter.
        {u"TAeroButton", u"tbutton", true},
    };
    for (const Relation& r : relations) {
        const ClassInfo* cls = FindClassInfo(r.cls);
        // An unknown class ends the test here, as the next line would follow a null pointer; later
        // rows then go unchecked.
        ASSERT_NE(cls, nullptr) << ToUtf8(r.cls);
        EXPECT_EQ(cls->InheritsFrom(r.base), r.isA) << ToUtf8(r.cls) << " is a " << ToUtf8(r.base);
    }
}

TEST(ClassTree, ClassesCarryThePropertiesTheDialogCodeReadsAndWrites) {
    struct Row {
        const char16_t* cls;
        std::vector<const char16_t*> paths;
    };
    // The lists name what must be there, not all there is: an extra property in the class fails
    // nothing. A dot leads into a nested property, as in GlassFrame.Enabled.
    const Row rows[] = {
        {u"TPoolTemplate",
         {u"BorderStyle", u"Position", u"ClientWidth", u"ClientHeight", u"GlassFrame.Enabled", u"GlassFrame.Top",
          u"GlassFrame.SheetOfGlass", u"AlphaBlend", u"AlphaBlendValue", u"KeyPreview", u"Caption", u"Hint",
          u"OnCreate", u"OnCanResize", u"WindowIsActive", u"Font.Height", u"OldCreateOrder", u"PixelsPerInch"}},
        {u"TGlowLabel", {u"Glow", u"GlowSize", u"Caption", u"AutoSize", u"Font.Color", u"Transparent", u"Layout"}},
        {u"TAeroPngButton", {u"PngImage", u"PngImageDisabled", u"PngImageDown", u"PngImageHot", u"TabStop"}},
        {u"TAeroPngImage", {u"PngImage", u"AutoSize", u"Enabled"}},
        {u"TVistaGlass", {u"GlassBottom", u"GlassTop", u"GlassLeft", u"GlassRight", u"GlassEnabled", u"SheetofGlass"}},
        {u"TFlashFrame", {u"AutoSize", u"AutoRegisterFlash", u"AutoScale", u"Loop", u"BevelInner", u"Caption"}},
        {u"TMemo", {u"Lines", u"ReadOnly", u"MaxLength", u"ScrollBars", u"WordWrap", u"Hint", u"Tag"}},
        {u"TRichEdit", {u"Lines", u"ReadOnly", u"MaxLength", u"ScrollBars"}},
        {u"TEdit", {u"Text", u"MaxLength", u"PasswordChar", u"TabOrder", u"OnChange", u"ReadOnly"}},
        {u"TComboBox", {u"Style", u"Items", u"ItemIndex", u"Text", u"OnChange", u"OnClick"}},
        {u"TRzCheckBox", {u"Checked", u"State", u"Caption", u"Transparent", u"Color"}},
        {u"TProgressBar", {u"Position", u"Min", u"Max"}},
        {u"TGauge", {u"Progress", u"MinValue", u"MaxValue"}},
        {u"TTrackBar", {u"Position", u"OnChange"}},
        {u"TTreeView", {u"Items", u"HideSelection", u"ReadOnly", u"Images", u"StateImages", u"OnChange"}},
        {u"TCheckListBox", {u"Items", u"OnClickCheck", u"OnClick"}},
        {u"TShape", {u"Shape", u"Pen.Color", u"Pen.Width", u"Brush.Color", u"Brush.Style", u"OnMouseUp"}},
        {u"TImage", {u"Picture", u"Stretch", u"Center", u"Proportional", u"Transparent", u"OnClick"}},
        {u"TBitBtn", {u"Glyph", u"Kind", u"ModalResult", u"Default", u"Cancel"}},
        {u"TPTShellList", {u"OnChange", u"OnFolderChanged", u"HideSelection"}},
        {u"THtmlViewer", {u"OnMetaRefresh", u"OnHotSpotClick", u"CharSet"}},
        {u"TPanel", {u"BevelInner", u"BevelOuter", u"Alignment", u"DoubleBuffered", u"Constraints.MinWidth"}},
    };
    for (const Row& row : rows) {
        const ClassInfo* cls = FindClassInfo(row.cls);
        ASSERT_NE(cls, nullptr) << ToUtf8(row.cls);
        for (const char16_t* path : row.paths)
            EXPECT_NE(cls->Find(path), nullptr) << ToUtf8(row.cls) << "." << ToUtf8(path);
    }
}

TEST(ClassTree, RedeclaredDefaultsKeepTheirPlaceInTheWalk) {
    Form form;
    Component& frame = form.CreateComponent(u"TFlashFrame", u"Flash1");
    Component& panel = form.CreateComponent(u"TPanel", u"Panel1");
    // Nothing has been set on either component, so these reads return the defaults of the classes.
    // The frame is also a panel, yet it answers bvNone where a plain panel answers bvRaised.
    EXPECT_EQ(frame.GetText(u"BevelOuter"), u"bvNone");
    EXPECT_EQ(panel.GetText(u"BevelOuter"), u"bvRaised");
    // Gives the place of a path in the component's property list, or -1 when the path is not in
    // it.
    auto index = [](const Component& c, TextView path) {
        auto props = c.Properties();
        for (size_t i = 0; i < props.size(); ++i)
            if (props[i]->path == path) return static_cast<int>(i);
        return -1;
    };
    // A class that redeclares an inherited default must change the entry where it stands. Were the
    // entry moved to the end of the list, the two indexes would differ.
    EXPECT_EQ(index(frame, u"BevelOuter"), index(panel, u"BevelOuter"));
    // The frame has four properties more than the panel. A second entry for BevelOuter, beside the
    // inherited one, would make the difference five.
    EXPECT_EQ(frame.Properties().size(), panel.Properties().size() + 4);
}

}  // namespace
}  // namespace qiv::ui
