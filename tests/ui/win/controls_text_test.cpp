// Memo, static text, panel and group box under real windows.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/ui/win/controls_test_support.h"

namespace qiv::ui::test {
namespace {

// Each test builds a form from text in the streamed form notation and compares what the component
// model says with what the real windows report through styles, text, parents and pixels.
// Properties go from the text or a setter down to the window, while sent keys, characters and
// clicks go the other way and are read back from the model or counted as events. Some setters make
// the window again, so a handle is looked up anew after those and kept only across edits that the
// same window takes. The two memo tests share the form text below, each with a form of its own.
constexpr std::string_view kMemoForm = R"(object F: TForm
  ClientWidth = 320
  ClientHeight = 200
  object Memo1: TMemo
    Left = 8
    Top = 8
    Lines.Strings = (
      'one'
      'two')
    MaxLength = 2147483647
    ScrollBars = ssVertical
    Alignment = taCenter
  end
  object Memo2: TMemo
    Left = 8
    Top = 100
    WordWrap = False
    ScrollBars = ssBoth
    ReadOnly = True
    WantReturns = False
  end
end)";

TEST(ControlsMemo, StreamedPropertiesReachTheWindow) {
    auto form = ShownForm(kMemoForm);
    const HWND m1 = WindowOf(*form, u"Memo1"), m2 = WindowOf(*form, u"Memo2");
    // The lines are joined by CR LF with none after the last; a trailing break would make the line
    // count below 3.
    EXPECT_EQ(WindowText(m1), u"one\r\ntwo");
    EXPECT_EQ(::SendMessageW(m1, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(static_cast<DWORD>(::SendMessageW(m1, EM_GETLIMITTEXT, 0, 0)), 2147483647u);
    // Masking both bars and comparing with one proves the vertical bar present and the horizontal
    // one absent.
    EXPECT_EQ(Style(m1) & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL);
    EXPECT_TRUE(Style(m1) & ES_CENTER);
    // ES_AUTOHSCROLL turns wrapping off in a multi-line edit. Memo1 sets no WordWrap in the form
    // text, so this also checks the default.
    EXPECT_FALSE(Style(m1) & ES_AUTOHSCROLL) << "a wrapped memo";
    EXPECT_FALSE(Style(m1) & ES_READONLY);
    EXPECT_EQ(Style(m2) & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL | WS_HSCROLL);
    EXPECT_TRUE(Style(m2) & ES_AUTOHSCROLL);
    EXPECT_TRUE(Style(m2) & ES_READONLY);

    // Styles a live edit does not take come with a new window.
    Component& memo1 = Find(*form, u"Memo1");
    // 3 asks for both bars. The horizontal one appears only after WordWrap goes off below, since
    // wrapped text never needs it.
    memo1.SetNumber(u"ScrollBars", 3);
    // The handle in m1 may belong to a destroyed window by now, so it is not used again.
    const HWND renewed = WindowOf(*form, u"Memo1");
    EXPECT_EQ(Style(renewed) & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL) << "word wrap leaves no horizontal bar";
    memo1.SetBool(u"WordWrap", false);
    EXPECT_EQ(Style(WindowOf(*form, u"Memo1")) & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL | WS_HSCROLL);
    EXPECT_EQ(WindowText(WindowOf(*form, u"Memo1")), u"one\r\ntwo");
    // ReadOnly is an edit the living window takes: m2 from the top of the test must still be the
    // memo's window for the next check to hold.
    Find(*form, u"Memo2").SetBool(u"ReadOnly", false);
    EXPECT_FALSE(Style(m2) & ES_READONLY);
}

TEST(ControlsMemo, WritingTheLinesFiresOnChangeOnceAndTypingOncePerChange) {
    // The form is compiled but not shown, so the counter is attached before the window exists and
    // would catch a change fired by its creation.
    auto form = CompiledForm(kMemoForm);
    Component& memo = Find(*form, u"Memo1");
    int changes = 0;
    Count(memo, u"OnChange", changes);
    form->Show();
    EXPECT_EQ(changes, 0) << "creating the window is no change";
    const HWND h = WindowOf(*form, u"Memo1");

    TStringList lines;
    lines.Add(u"alpha");
    lines.Add(u"beta");
    lines.Add(u"gamma");
    memo.SetStrings(u"Lines.Strings", lines);
    // Three lines written in one call count as one change, not one per line.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(WindowText(h), u"alpha\r\nbeta\r\ngamma");

    // Typed at the end: one change per character; Enter makes a new line
    // (the memo keeps Enter from the form's dialog keys).
    ::SetFocus(h);
    // With start and end both at the text length the selection is empty and the caret stands after
    // "gamma", so the characters are inserted and replace nothing.
    const int end = ::GetWindowTextLengthW(h);
    ::SendMessageW(h, EM_SETSEL, end, end);
    ::SendMessageW(h, WM_CHAR, L'!', 1);
    ::SendMessageW(h, WM_KEYDOWN, VK_RETURN, 1);
    ::SendMessageW(h, WM_CHAR, L'\r', 1);
    ::SendMessageW(h, WM_CHAR, L'z', 1);
    Pump();
    // One change from SetStrings, then one each for '!', Enter and 'z' make 4; the key-down
    // message of Enter adds none.
    EXPECT_EQ(changes, 4);
    const TStringList& now = memo.Strings(u"Lines.Strings");
    ASSERT_EQ(now.Count(), 4);
    EXPECT_EQ(now[2], u"gamma!");
    EXPECT_EQ(now[3], u"z");
    // Enter went into the memo as a line break and did not end the form with a result.
    EXPECT_EQ(form->ModalResult(), kMrNone);
}

TEST(ControlsStaticText, CaptionAlignmentAndBorderReachTheWindowAndItsAcceleratorFocusesItsControl) {
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 120
  object Static1: TStaticText
    Left = 8
    Top = 8
    Caption = '&Name:'
    Alignment = taRightJustify
    BorderStyle = sbsSunken
    FocusControl = Edit1
  end
  object Static2: TStaticText
    Left = 8
    Top = 40
    AutoSize = False
    Width = 90
    Height = 20
    Caption = 'plain'
    BorderStyle = sbsSingle
    Alignment = taCenter
  end
  object Button1: TButton
    Left = 200
    Top = 8
  end
  object Edit1: TEdit
    Left = 100
    Top = 70
  end
end)");
    const HWND s1 = WindowOf(*form, u"Static1"), s2 = WindowOf(*form, u"Static2");
    EXPECT_EQ(WindowText(s1), u"&Name:");
    // The alignments are values of one field, not separate bits, so the field is masked out and
    // compared as a whole.
    EXPECT_EQ(Style(s1) & SS_TYPEMASK, static_cast<LONG_PTR>(SS_RIGHT));
    EXPECT_TRUE(Style(s1) & SS_SUNKEN);
    EXPECT_EQ(Style(s2) & SS_TYPEMASK, static_cast<LONG_PTR>(SS_CENTER));
    EXPECT_TRUE(Style(s2) & WS_BORDER);

    // AutoSize fits the caption (and its border); a fixed one keeps its size.
    Component& static1 = Find(*form, u"Static1");
    RECT r;
    ::GetWindowRect(s1, &r);
    // The expected width comes from the model and not from a fixed number, because the measured
    // caption depends on the font.
    EXPECT_EQ(r.right - r.left, static1.Number(u"Width"));
    EXPECT_GT(static1.Number(u"Width"), 10);
    static1.SetString(u"Caption", u"&Name of the product:");
    EXPECT_EQ(WindowText(s1), u"&Name of the product:");
    ::GetWindowRect(s1, &r);
    EXPECT_EQ(r.right - r.left, static1.Number(u"Width"));
    EXPECT_EQ(Find(*form, u"Static2").Number(u"Width"), 90);

    // Focus starts on the button, so finding it on the edit shows that the accelerator moved it.
    // Bit 29 of lParam marks Alt as held down, and 'n' matches the "&N" that the new caption still
    // has.
    const HWND button = WindowOf(*form, u"Button1");
    ::SetFocus(button);
    ::SendMessageW(button, WM_SYSCHAR, L'n', 1 << 29);
    EXPECT_EQ(::GetFocus(), WindowOf(*form, u"Edit1"));
}

TEST(ControlsContainers, PanelAndGroupBoxPaintTheirColoursBevelsAndCaptionsAndHoldTheirChildren) {
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 400
  ClientHeight = 200
  Color = clWhite
  object Panel1: TPanel
    Left = 8
    Top = 8
    Width = 120
    Height = 60
    Caption = ''
    Color = clRed
    ParentBackground = False
    BevelOuter = bvLowered
    object Edit1: TEdit
      Left = 10
      Top = 20
      Width = 50
    end
  end
  object Panel2: TPanel
    Left = 140
    Top = 8
    Width = 120
    Height = 60
    Caption = 'Panel caption'
    Color = clRed
    BevelOuter = bvNone
  end
  object Group1: TGroupBox
    Left = 8
    Top = 90
    Width = 200
    Height = 100
    Caption = 'Group'
    object Button1: TButton
      Left = 10
      Top = 30
    end
  end
end)");
    const HWND panel1 = WindowOf(*form, u"Panel1"), panel2 = WindowOf(*form, u"Panel2");
    // Nesting in the form text must become real window parentage, not just an offset on the form.
    EXPECT_EQ(::GetParent(WindowOf(*form, u"Edit1")), panel1);
    EXPECT_EQ(::GetParent(WindowOf(*form, u"Button1")), WindowOf(*form, u"Group1"));
    const WindowPixels p1(panel1), p2(panel2);
    EXPECT_EQ(p1.At(0, 0), ::GetSysColor(COLOR_BTNSHADOW)) << "lowered: the shadow at the top left";
    // The panel is 120 by 60, so its last pixel is (119, 59).
    EXPECT_EQ(p1.At(119, 59), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    // (5, 5) lies inside the bevel and clear of the edit, which starts at (10, 20).
    EXPECT_EQ(p1.At(5, 5), RGB(255, 0, 0)) << "its own colour";
    // Panel2 is clRed as well but does not switch ParentBackground off, so the white of the form
    // wins over its own colour.
    EXPECT_EQ(p2.At(5, 5), RGB(255, 255, 255)) << "ParentBackground shows the form's colour";
    // A minimum count is used because the exact pixels of the glyphs depend on the font.
    EXPECT_GT(p2.Count(RECT{0, 0, 120, 60}, RGB(0, 0, 0)), 20) << "the caption in the font's colour";

    // The group box: its caption is drawn into the top of the etched frame.
    const WindowPixels g(WindowOf(*form, u"Group1"));
    // Halfway down the left edge, away from the caption, only the frame is drawn.
    EXPECT_EQ(g.At(0, 60), ::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_GT(g.Count(RECT{8, 0, 60, 16}, RGB(0, 0, 0)), 10);

    int clicks = 0;
    Count(Find(*form, u"Panel2"), u"OnClick", clicks);
    Click(panel2, 30, 30);
    EXPECT_EQ(clicks, 1);
    Find(*form, u"Panel1").SetText(u"Color", u"clLime");
    ::UpdateWindow(panel1);
    Pump();
    // The pixels are read anew, since p1 was taken while the panel was still red.
    EXPECT_EQ(WindowPixels(panel1).At(5, 5), RGB(0, 255, 0));
}

}  // namespace
}  // namespace qiv::ui::test
