// Radio buttons, bit buttons and speed buttons under real windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/win/controls_test_support.h"
#include "ui/win/control_paint.h"

namespace qiv::ui::test {
namespace {

// Reads the check mark from the native window, not from the model, so that tests can compare the
// two. The window is looked up on each call.
LRESULT CheckOf(TForm& form, const char16_t* name) {
    return ::SendMessageW(WindowOf(form, name), BM_GETCHECK, 0, 0);
}

TEST(ControlsRadioButton, CheckedFiresOnClickAndUnchecksTheSiblingsOfItsParentOnly) {
    auto form = CompiledForm(R"(object F: TForm
  ClientWidth = 400
  ClientHeight = 200
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 200
    Height = 150
    object Radio1: TRzRadioButton
      Left = 8
      Top = 8
      Width = 150
      Height = 17
      Caption = 'One'
      Checked = True
    end
    object Radio2: TRzRadioButton
      Left = 8
      Top = 40
      Width = 150
      Height = 17
      Caption = 'Two'
    end
    object Radio3: TRzRadioButton
      Left = 8
      Top = 70
      Width = 150
      Height = 17
      Caption = '&Three'
    end
  end
  object Other: TRzRadioButton
    Left = 220
    Top = 8
    Width = 150
    Height = 17
    Caption = 'Elsewhere'
    Checked = True
  end
end)");
    // One counter for each button shows which of them fired, not just that something did.
    int clicks[3] = {}, other = 0;
    Count(Find(*form, u"Radio1"), u"OnClick", clicks[0]);
    Count(Find(*form, u"Radio2"), u"OnClick", clicks[1]);
    Count(Find(*form, u"Radio3"), u"OnClick", clicks[2]);
    Count(Find(*form, u"Other"), u"OnClick", other);
    form->Show();
    Pump();
    // Both buttons are checked by the form text although they share a form, since their parents
    // differ.
    EXPECT_EQ(CheckOf(*form, u"Radio1"), BST_CHECKED);
    EXPECT_EQ(CheckOf(*form, u"Other"), BST_CHECKED);

    Find(*form, u"Radio2").SetBool(u"Checked", true);
    EXPECT_EQ(clicks[1], 1);
    EXPECT_EQ(clicks[0], 0) << "the unchecked sibling fires nothing";
    EXPECT_FALSE(Find(*form, u"Radio1").Bool(u"Checked"));
    // The sibling must lose its mark in the window as well as in the model, or the group would
    // show two checked buttons.
    EXPECT_EQ(CheckOf(*form, u"Radio1"), BST_UNCHECKED);
    EXPECT_EQ(CheckOf(*form, u"Radio2"), BST_CHECKED);
    EXPECT_TRUE(Find(*form, u"Other").Bool(u"Checked")) << "another parent is another group";

    // The user's click; a click on the checked one changes nothing.
    ::SendMessageW(WindowOf(*form, u"Radio3"), BM_CLICK, 0, 0);
    Pump();
    // These windows have the plain BS_RADIOBUTTON style, for which Windows sets no mark on a
    // click. The control itself has to check the button, uncheck Radio2 and fire once.
    EXPECT_EQ(clicks[2], 1);
    EXPECT_TRUE(Find(*form, u"Radio3").Bool(u"Checked"));
    EXPECT_FALSE(Find(*form, u"Radio2").Bool(u"Checked"));
    EXPECT_EQ(CheckOf(*form, u"Radio2"), BST_UNCHECKED);
    ::SendMessageW(WindowOf(*form, u"Radio3"), BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(clicks[2], 1);

    // Its accelerator checks it too.
    Find(*form, u"Radio1").SetBool(u"Checked", true);
    // Radio1 was checked again just before this, so Radio3 is unchecked now. Otherwise the
    // accelerator would hit a checked button, which fires nothing.
    const HWND radio1 = WindowOf(*form, u"Radio1");
    ::SetFocus(radio1);
    ::SendMessageW(radio1, WM_SYSCHAR, L't', 1 << 29);
    // Bit 29 of lParam says that Alt is held. The lower-case 't' matches the '&Three' caption, and
    // the count goes from 1 to 2.
    EXPECT_EQ(clicks[2], 2);
    EXPECT_EQ(CheckOf(*form, u"Radio3"), BST_CHECKED);
    // Checked over the whole test: nothing done in Panel1 reached the button outside it.
    EXPECT_EQ(other, 0);
}

TEST(ControlsBitBtn, KindsGiveCaptionsResultsAndRolesAndEnterAndEscPressThem) {
    auto form = CompiledForm(R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 120
  object Edit1: TEdit
    Left = 8
    Top = 8
  end
  object Ok: TBitBtn
    Left = 8
    Top = 60
    Kind = bkOK
  end
  object Cancel: TBitBtn
    Left = 100
    Top = 60
    Kind = bkCancel
  end
  object Retry: TBitBtn
    Left = 200
    Top = 60
    Caption = 'Again'
    Kind = bkRetry
  end
end)");
    int okClicks = 0, cancelClicks = 0;
    Count(Find(*form, u"Ok"), u"OnClick", okClicks);
    Count(Find(*form, u"Cancel"), u"OnClick", cancelClicks);
    form->Show();
    Pump();
    struct Case {
        const char16_t* name;
        const char16_t* caption;
        int64_t modalResult;
        bool isDefault, isCancel;
    };
    // Ok and Cancel take everything from their kind. Retry has a caption of its own in the form
    // text, and the later Kind line must not replace it, while its result 4 still comes from the
    // kind.
    for (const Case& c : {Case{u"Ok", u"OK", 1, true, false}, Case{u"Cancel", u"Cancel", 2, false, true},
                          Case{u"Retry", u"Again", 4, false, false}}) {
        const Component& button = Find(*form, c.name);
        EXPECT_EQ(WindowText(WindowOf(*form, c.name)), c.caption) << ToUtf8(c.name);
        EXPECT_EQ(button.String(u"Caption"), c.caption);
        EXPECT_EQ(button.Number(u"ModalResult"), c.modalResult) << ToUtf8(c.name);
        EXPECT_EQ(button.Bool(u"Default"), c.isDefault) << ToUtf8(c.name);
        EXPECT_EQ(button.Bool(u"Cancel"), c.isCancel) << ToUtf8(c.name);
    }

    // The focus is in the edit because Enter and Esc have to work from there: the keys reach the
    // edit, and the default or the cancel button is pressed on its behalf.
    const HWND edit = WindowOf(*form, u"Edit1");
    ::SetFocus(edit);
    ::SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(form->ModalResult(), kMrOk);
    ::SendMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ(cancelClicks, 1);
    // The second button's result replaces the first one's, 1 and then 2, since the form stays open
    // between the keys.
    EXPECT_EQ(form->ModalResult(), kMrCancel);

    // A new kind at run time takes the kind's caption and result.
    Component& retry = Find(*form, u"Retry");
    retry.SetText(u"Kind", u"bkYes");
    // Unlike while loading, the caption 'Again' is given up here; the result goes from 4 to 6 and
    // the button becomes a default one.
    EXPECT_EQ(WindowText(WindowOf(*form, u"Retry")), u"&Yes");
    EXPECT_EQ(retry.Number(u"ModalResult"), 6);
    EXPECT_TRUE(retry.Bool(u"Default"));
}

TEST(ControlsBitBtn, TheGlyphIsDrawnBesideTheCaptionWithoutItsTransparentColour) {
    // A 4x4 glyph: red with a magenta bottom-left corner (the transparent colour).
    std::vector<uint32_t> pixels(16, 0xFF0000);
    // With four pixels a row, index 12 is row 3, column 0.
    pixels[12] = 0xFF00FF;
    const std::string glyph = Hex(GlyphData(Bmp24(4, 4, pixels)));
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 120
  object Btn: TBitBtn
    Left = 8
    Top = 8
    Width = 90
    Height = 30
    Caption = 'Go'
    Glyph.Data = {)" + glyph + R"(}
  end
end)");
    const WindowPixels shot(WindowOf(*form, u"Btn"));
    const RECT all{0, 0, shot.Width(), shot.Height()};
    // 16 pixels less the one in the corner. An exact count also shows that the glyph is drawn at
    // its own size and in its exact colour, neither stretched nor smoothed.
    EXPECT_EQ(shot.Count(all, RGB(255, 0, 0)), 15) << "every glyph pixel but the transparent one";
    EXPECT_EQ(shot.Count(all, RGB(255, 0, 255)), 0);
    // Glyph left of the caption: the red pixels lie left of the text's.
    int firstText = shot.Width(), lastRed = 0;
    // The search keeps the rightmost red and the leftmost black column. Starting from 0 and the
    // full width lets any pixel found replace the start value.
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) {
            if (shot.At(x, y) == RGB(255, 0, 0)) lastRed = std::max(lastRed, x);
            // The outer four pixels on each side are left out, so that a black border or focus
            // frame is not taken for text.
            if (shot.At(x, y) == RGB(0, 0, 0) && x > 3 && x < shot.Width() - 4 && y > 3 && y < shot.Height() - 4)
                firstText = std::min(firstText, x);
        }
    EXPECT_LT(lastRed, firstText);
    EXPECT_GE(firstText - lastRed, 4) << "the spacing";
}

TEST(ControlsBitBtn, LayoutMarginAndSpacingPlaceTheGlyphAgainstTheCaption) {
    UniqueScreenDc dc(::GetDC(nullptr));
    // Two images in a strip 16 wide make each one 8 wide; the layout must reserve room for one
    // image, not for the strip.
    const Bitmap glyph(16, 8);  // two 8x8 images side by side
    const RECT client{0, 0, 100, 60};
    struct Case {
        int layout, margin, spacing;
    };
    // The layouts 0 to 3 put the glyph left, right, above and below the caption. A margin of -1
    // centres glyph and caption as a group, and a spacing of -1 shares out the free space.
    for (const Case& c : {Case{0, -1, 4}, Case{1, -1, 4}, Case{2, -1, 6}, Case{3, -1, 6}, Case{0, 5, 3},
                          Case{1, 7, 2}, Case{0, -1, -1}}) {
        ButtonFace face;
        // The face holds a pointer to the bitmap, which therefore has to outlive it; here the
        // bitmap is declared outside the loop.
        face.glyph = &glyph;
        face.numGlyphs = 2;
        face.caption = u"Caption";
        face.layout = c.layout;
        face.margin = c.margin;
        face.spacing = c.spacing;
        const ButtonLayout l = LayOutButton(dc.Get(), client, face);
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " margin " << c.margin << " spacing " << c.spacing);
        EXPECT_EQ(l.glyph.right - l.glyph.left, 8) << "one image of the strip";
        EXPECT_EQ(l.glyph.bottom - l.glyph.top, 8);
        const int tw = l.text.right - l.text.left, th = l.text.bottom - l.text.top;
        // A caption measured as empty would make the distances below meaningless, so the test
        // stops here.
        ASSERT_GT(tw, 0);
        // The gap between glyph and caption along the layout's axis, and
        // the space before the first of them.
        int gap = 0, before = 0, after = 0;
        // The sides are mirrored so that one set of checks fits every layout: "before" is always
        // on the glyph's side. Layout 0 with margin 5 and spacing 3 puts the glyph at 5 to 13 and
        // the text at 16. Layout 1 with margin 7 and spacing 2 puts the glyph at 85 to 93 and the
        // text's right edge at 83.
        switch (c.layout) {
            case 0: gap = l.text.left - l.glyph.right; before = l.glyph.left; after = 100 - l.text.right; break;
            case 1: gap = l.glyph.left - l.text.right; before = 100 - l.glyph.right; after = l.text.left; break;
            case 2: gap = l.text.top - l.glyph.bottom; before = l.glyph.top; after = 60 - l.text.bottom; break;
            default: gap = l.glyph.top - l.text.bottom; before = 60 - l.glyph.bottom; after = l.text.top; break;
        }
        if (c.spacing >= 0) {
            EXPECT_EQ(gap, c.spacing);
        } else {
            // The free width, 100 - 8 - tw, is split into three parts: before, between and after.
            // It need not divide evenly, so one pixel of difference is allowed.
            EXPECT_NEAR(gap, before, 1) << "free space shared out evenly";
        }
        if (c.margin >= 0) {
            EXPECT_EQ(before, c.margin);
        } else {
            // An odd amount of free space cannot be halved exactly, hence the tolerance of one
            // pixel.
            EXPECT_NEAR(before, after, 1) << "centred";
        }
        // Across the axis both are centred.
        if (c.layout < 2) {
            // For the 8 pixel glyph this is 26. No tolerance is given here, so the layout has to
            // round as this integer division does.
            EXPECT_EQ(l.glyph.top, (60 - 8) / 2);
            EXPECT_EQ(l.text.top, (60 - th) / 2);
        } else {
            EXPECT_EQ(l.glyph.left, (100 - 8) / 2);
            EXPECT_EQ(l.text.left, (100 - tw) / 2);
        }
    }
}

TEST(ControlsBitBtn, ACloseButtonClosesTheForm) {
    auto form = ShownForm(R"(object F: TForm
  object Done: TBitBtn
    Left = 8
    Top = 8
    Kind = bkClose
  end
end)");
    int clicks = 0;
    Count(Find(*form, u"Done"), u"OnClick", clicks);
    EXPECT_EQ(WindowText(WindowOf(*form, u"Done")), u"&Close");
    // Asserted first, as the check after the click would prove nothing for a form that was never
    // visible.
    ASSERT_TRUE(::IsWindowVisible(form->Handle()));
    ::SendMessageW(WindowOf(*form, u"Done"), BM_CLICK, 0, 0);
    // The test looks at visibility only; the form object stays alive and is still owned here.
    EXPECT_FALSE(::IsWindowVisible(form->Handle()));
    // This kind closes the form instead of firing OnClick, so a handler put on such a button is
    // not called by the click.
    EXPECT_EQ(clicks, 0);
}

TEST(ControlsSpeedButton, GroupedButtonsStayDownOneAtATimeAndClicksFireOnClick) {
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 120
  object A: TSpeedButton
    Left = 8
    Top = 8
    GroupIndex = 1
    Down = True
    Caption = 'A'
  end
  object B: TSpeedButton
    Left = 40
    Top = 8
    GroupIndex = 1
    Caption = 'B'
  end
  object Free: TSpeedButton
    Left = 72
    Top = 8
    Caption = 'F'
  end
  object Edit1: TEdit
    Left = 30
    Top = 20
  end
end)");
    Component& a = Find(*form, u"A");
    Component& b = Find(*form, u"B");
    Component& free = Find(*form, u"Free");
    int clicksA = 0, clicksB = 0, clicksFree = 0;
    Count(a, u"OnClick", clicksA);
    Count(b, u"OnClick", clicksB);
    Count(free, u"OnClick", clicksFree);
    const HWND h = form->Handle();

    // Speed buttons are clicked through the form's window. B starts at x 40, and y 12 lies above
    // the edit, whose top is at 20, so the point belongs to B.
    Click(h, 50, 12);
    EXPECT_EQ(clicksB, 1);
    EXPECT_TRUE(b.Bool(u"Down"));
    EXPECT_FALSE(a.Bool(u"Down")) << "one of the group is down";
    Click(h, 50, 12);
    // The click is reported even though Down does not change.
    EXPECT_EQ(clicksB, 2);
    EXPECT_TRUE(b.Bool(u"Down")) << "without AllowAllUp the down one stays down";
    b.SetBool(u"AllowAllUp", true);
    Click(h, 50, 12);
    // With AllowAllUp the third click releases the button and leaves the whole group up.
    EXPECT_FALSE(b.Bool(u"Down"));

    Click(h, 80, 12);
    EXPECT_EQ(clicksFree, 1);
    // Free has no GroupIndex, so the write is refused and Down reads false straight away.
    free.SetBool(u"Down", true);
    EXPECT_FALSE(free.Bool(u"Down")) << "an ungrouped button does not stay down";

    // B is already up, so this write only has to press A. It also sets up the picture compared at
    // the end: A down, B up.
    a.SetBool(u"Down", true);
    EXPECT_EQ(clicksA, 0) << "a write of Down fires nothing";
    EXPECT_FALSE(b.Bool(u"Down"));
    // Three clicks hit B in all; neither the click on Free nor the writes of Down added one.
    EXPECT_EQ(clicksB, 3);

    // The edit lies over the buttons' lower part: the mouse finds the edit
    // there, and the edit's face covers the button's.
    EXPECT_EQ(::ChildWindowFromPointEx(h, POINT{50, 26}, CWP_SKIPINVISIBLE), WindowOf(*form, u"Edit1"));
    EXPECT_EQ(ClientPixel(h, 50, 26), ::GetSysColor(COLOR_WINDOW));

    // Down paints the pressed face: its pixels differ from an up button's.
    ::UpdateWindow(h);
    Pump();
    const WindowPixels shot(h);
    int differ = 0;
    // A and B have the same top and their lefts are 8 and 40, so x + 32 is the same spot on the
    // other button. The rows stop at 18, above the edit at 20, which would otherwise cover part of
    // both faces.
    for (int y = 9; y < 19; ++y)
        for (int x = 9; x < 30; ++x) differ += shot.At(x, y) != shot.At(x + 32, y);
    EXPECT_GT(differ, 5) << "A (down) and B (up) look different";
}

// A form whose yellow panel holds one control a row: C0, C1, ... of class
// `cls`, captioned "&A", "&B", ..., with `properties` (lines of the text
// form) added.
struct PanelControl {
    std::string cls;
    // Inserted as it stands before the control's "end", so each line needs its own line break at
    // the end.
    std::string properties;
};
// Builds the text of the whole form. The rows are 30 apart and 25 high, so control 0 is at top 8
// and control 2 at top 68. The 400 pixel panel holds 13 of them; the last would end at 393.
std::string PanelWith(const std::vector<PanelControl>& controls) {
    std::string text =
        "object F: TForm\n  ClientWidth = 300\n  ClientHeight = 400\n"
        "  object Panel1: TPanel\n    Left = 0\n    Top = 0\n    Width = 300\n    Height = 400\n"
        "    Color = clYellow\n    ParentBackground = False\n";
    for (size_t i = 0; i < controls.size(); ++i) {
        const std::string index = std::to_string(i);
        // The index gives both the name and the caption letter: 2 becomes C2 and '&C'. Each
        // control thus has an accelerator of its own, as long as there are no more than 26.
        text += "    object C" + index + ": " + controls[i].cls + "\n      Left = 8\n      Top = " +
                std::to_string(8 + 30 * i) + "\n      Width = 150\n      Height = 25\n      Caption = '&" +
                static_cast<char>('A' + i) + "'\n" + controls[i].properties + "    end\n";
    }
    return text + "  end\nend\n";
}

// Has to build the same names as PanelWith, since the tests find the controls by them.
Text ControlName(size_t index) { return u"C" + IntToText(static_cast<int64_t>(index)); }

TEST(ControlsButtonClass, KindStyleWordWrapCaptionAndAcceleratorOfEveryButton) {
    struct Case {
        PanelControl control;
        LONG_PTR type;  // the BS_TYPEMASK part of the window style
        bool wraps;     // WordWrap gives a multi-line caption
    };
    const std::vector<Case> cases = {
        {{"TButton", ""}, BS_PUSHBUTTON, true},
        {{"TButton", "      Default = True\n"}, BS_DEFPUSHBUTTON, true},
        {{"TRzCheckBox", ""}, BS_AUTOCHECKBOX, true},
        {{"TRzCheckBox", "      AllowGrayed = True\n"}, BS_AUTO3STATE, true},
        {{"TRzRadioButton", ""}, BS_RADIOBUTTON, true},
        {{"TBitBtn", ""}, BS_OWNERDRAW, false},  // paints its own one-line caption
    };
    std::vector<PanelControl> controls;
    // The order is kept, so cases[i] describes the control named C followed by i.
    for (const Case& c : cases) controls.push_back(c.control);
    auto form = ShownForm(PanelWith(controls));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.control.cls + " " + c.control.properties);
        Component& control = Find(*form, ControlName(i).c_str());
        // Going off, on and off again checks that the multi-line style is removed as well as
        // added.
        for (const bool wordWrap : {false, true, false}) {
            control.SetBool(u"WordWrap", wordWrap);
            // Fetched again after each write, so the checks hold even if changing WordWrap
            // recreates the window.
            const HWND window = WindowOf(*form, ControlName(i).c_str());
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(Style(window) & BS_TYPEMASK, c.type) << "WordWrap " << wordWrap;
            EXPECT_EQ((Style(window) & BS_MULTILINE) != 0, c.wraps && wordWrap) << "WordWrap " << wordWrap;
            // The caption must survive each change of WordWrap, with its accelerator mark.
            EXPECT_EQ(WindowText(window), Text(u"&") + static_cast<char16_t>(u'A' + i));
        }
        int clicks = 0;
        Count(control, u"OnClick", clicks);
        // The lower-case letter must match the upper-case one in the caption. The form has to say
        // that it handled the character.
        EXPECT_TRUE(form->DialogChar(static_cast<char16_t>(u'a' + i)));
        Pump();
        EXPECT_EQ(clicks, 1) << "its accelerator clicks it once";
        // The counter lives only for this pass of the loop, so the handler that counts into it
        // must be removed before it goes.
        control.Event(u"OnClick").handler = nullptr;
    }
}

TEST(ControlsTransparentCaptions, TheParentsBrushShowsBehindTheTextWhileTransparentIsSet) {
    struct Case {
        PanelControl control;
        bool transparent;
    };
    std::vector<Case> cases;
    // Three classes with Transparent off and on make six controls. Colour and font colour are the
    // same throughout, so only Transparent can cause a difference.
    for (const char* cls : {"TRzCheckBox", "TRzRadioButton", "TStaticText"})
        for (const bool transparent : {false, true})
            cases.push_back({{cls, std::string("      Color = clLime\n      Font.Color = clBlue\n      Transparent = ") +
                                       (transparent ? "True\n" : "False\n")},
                             transparent});
    std::vector<PanelControl> controls;
    for (const Case& c : cases) controls.push_back(c.control);
    auto form = ShownForm(PanelWith(controls));
    auto* panel = dynamic_cast<WinControlPeer*>(Find(*form, u"Panel1").Peer());
    ASSERT_NE(panel, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.control.cls + (c.transparent ? " transparent" : " opaque"));
        auto* control = dynamic_cast<WinControlPeer*>(Find(*form, ControlName(i).c_str()).Peer());
        ASSERT_NE(control, nullptr);
        // If both had the same brush, the comparison below could not tell the parent's from the
        // control's.
        ASSERT_NE(panel->Brush(), control->Brush());
        UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
        // A new device context starts out opaque. Each control gets a fresh one, so no mode or
        // colour is left over from the one before.
        ASSERT_EQ(::GetBkMode(dc.Get()), OPAQUE);
        // A check box, radio button or static asks its parent for its colours with this message
        // when it paints. Sending it by hand gives the returned brush and the context's settings
        // without any painting.
        const LRESULT brush = ::SendMessageW(panel->Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.Get()),
                                             reinterpret_cast<LPARAM>(control->Handle()));
        // The font colour, clBlue, applies whether the control is transparent or not.
        EXPECT_EQ(::GetTextColor(dc.Get()), RGB(0, 0, 255));
        if (c.transparent) {
            // The control's background is filled with the panel's brush, and the transparent mode
            // keeps the text from painting a box of its own over it.
            EXPECT_EQ(brush, reinterpret_cast<LRESULT>(panel->Brush()));
            EXPECT_EQ(::GetBkMode(dc.Get()), TRANSPARENT);
        } else {
            EXPECT_EQ(brush, reinterpret_cast<LRESULT>(control->Brush()));
            EXPECT_EQ(::GetBkMode(dc.Get()), OPAQUE);
            // The background behind the letters has to be clLime like the brush, or the text would
            // stand in a box of another colour.
            EXPECT_EQ(::GetBkColor(dc.Get()), RGB(0, 255, 0));
        }
    }
}

}  // namespace
}  // namespace qiv::ui::test
