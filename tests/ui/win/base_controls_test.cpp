// The base controls under real windows, driven with window messages.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/win/wide.h"
#include "tests/ui/win/runtime_test_support.h"

namespace qiv::ui::test {
namespace {

// The caption tests' counterpart for TEdit: two tests parse this text, and each gets a form of its
// own, so no typed text carries over. The typing test relies on 'start' being five characters
// long.
constexpr std::string_view kEditForm = R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 120
  Position = poScreenCenter
  object Edit1: TEdit
    Left = 8
    Top = 8
    Text = 'start'
  end
end)";

TEST(BaseEdit, TypingFiresOnChangeOncePerCharacterAndTheModelReadsWhatTheWindowShows) {
    auto form = FormFromText(kEditForm);
    Component& edit = *form->FindComponent(u"Edit1");
    int changes = 0;
    // The handler is attached before the window exists, so an event fired by creating the window
    // would be counted too and break the totals below.
    Count(edit, u"OnChange", changes);
    form->Show();
    const HWND h = WindowOf(*form, u"Edit1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WindowText(h), u"start");
    ::SendMessageW(h, EM_SETSEL, 5, 5);
    // The caret stands at 5, the end of "start", so the three characters are appended.
    // SendMessageW returns only when the window has handled each one.
    for (wchar_t c : {L'-', L'x', L'y'}) ::SendMessageW(h, WM_CHAR, c, 1);
    Pump();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(WindowText(h), u"start-xy");
    EXPECT_EQ(edit.GetText(u"Text"), u"start-xy");
    ::SendMessageW(h, WM_KEYDOWN, VK_BACK, 1);
    ::SendMessageW(h, WM_CHAR, VK_BACK, 1);
    // Backspace arrives as a key press and a character, as from a real keyboard. The pair deletes
    // one character and counts as one change, 3 + 1 = 4.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(edit.GetText(u"Text"), u"start-x");
}

TEST(BaseEdit, WritingTextFiresOnChangeOnceAndTheSameTextNothing) {
    auto form = FormFromText(kEditForm);
    Component& edit = *form->FindComponent(u"Edit1");
    int changes = 0;
    Count(edit, u"OnChange", changes);
    // Without a window the write fires as well.
    edit.SetText(u"Text", u"before");
    // At this point the text lives in the model alone, so the event has to come from the property
    // write and not from an edit window.
    EXPECT_EQ(changes, 1);
    form->Show();
    const HWND h = WindowOf(*form, u"Edit1");
    EXPECT_EQ(WindowText(h), u"before");
    EXPECT_EQ(changes, 1) << "creating the window is no change";
    // With a window, the new text passes through both the model and the native edit, which reports
    // changes itself. The two together must count as one, taking the total from 1 to 2.
    edit.SetText(u"Text", u"after");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(WindowText(h), u"after");
    // Writing an equal value must leave the count at 2; a handler that writes its own text back
    // would otherwise be called again.
    edit.SetText(u"Text", u"after");
    EXPECT_EQ(changes, 2);
}

TEST(BaseEdit, PropertiesReachTheWindow) {
    auto form = FormFromText(R"(object F: TForm
  object Edit1: TEdit
    MaxLength = 4
    PasswordChar = '*'
    ReadOnly = True
    CharCase = ecUpperCase
  end
end)");
    Component& edit = *form->FindComponent(u"Edit1");
    form->Show();
    // This handle is used to the end of the test, so the later property writes must change the
    // existing window. If a write recreated it, the handle would be stale.
    const HWND h = WindowOf(*form, u"Edit1");
    EXPECT_EQ(::SendMessageW(h, EM_GETLIMITTEXT, 0, 0), 4);
    EXPECT_EQ(::SendMessageW(h, EM_GETPASSWORDCHAR, 0, 0), L'*');
    EXPECT_TRUE(::GetWindowLongPtrW(h, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(::GetWindowLongPtrW(h, GWL_STYLE) & ES_UPPERCASE);
    // ReadOnly has to go before the character is sent, because a read-only edit ignores typing and
    // Text would stay empty.
    edit.SetBool(u"ReadOnly", false);
    EXPECT_FALSE(::GetWindowLongPtrW(h, GWL_STYLE) & ES_READONLY);
    ::SendMessageW(h, WM_CHAR, L'a', 1);
    // A lower-case 'a' is sent and the ES_UPPERCASE style turns it into 'A' in the window.
    EXPECT_EQ(edit.GetText(u"Text"), u"A") << "the upper-case window text is what the model keeps";
    edit.SetNumber(u"MaxLength", 9);
    EXPECT_EQ(::SendMessageW(h, EM_GETLIMITTEXT, 0, 0), 9);
}

constexpr std::string_view kCheckForm = R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 120
  object Check1: TRzCheckBox
    Left = 8
    Top = 8
    Width = 150
    Height = 17
    Caption = '&Agree'
  end
end)";

TEST(BaseCheckBox, AClickTogglesAndFiresOnClickAndWritingCheckedFiresOnClick) {
    auto form = FormFromText(kCheckForm);
    Component& box = *form->FindComponent(u"Check1");
    int clicks = 0;
    Count(box, u"OnClick", clicks);
    form->Show();
    const HWND h = WindowOf(*form, u"Check1");
    ::SendMessageW(h, BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(box.Bool(u"Checked"));
    // The model's Checked and the native check mark are two copies of one state, so both are
    // compared after a click.
    EXPECT_EQ(::SendMessageW(h, BM_GETCHECK, 0, 0), BST_CHECKED);
    // A real mouse click.
    ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ::SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    Pump();
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(box.Bool(u"Checked"));

    // A native button sends no click notification when its check mark is set by message, so this
    // event comes from the property write. The mouse click left the box unchecked, so the write is
    // a real change and the count goes from 2 to 3.
    box.SetBool(u"Checked", true);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(::SendMessageW(h, BM_GETCHECK, 0, 0), BST_CHECKED);
    box.SetBool(u"Checked", true);
    EXPECT_EQ(clicks, 3) << "no change, no event";
    // The same property written as text must be converted and take the same path as the Boolean
    // write, event included. State follows Checked, so "False" reads as cbUnchecked.
    box.SetText(u"Checked", u"False");
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(box.GetText(u"State"), u"cbUnchecked");
}

TEST(BaseCheckBox, AllowGrayedCyclesThroughTheGrayedState) {
    auto form = FormFromText(kCheckForm);
    Component& box = *form->FindComponent(u"Check1");
    // Set before Show, so the window is created with three states.
    box.SetBool(u"AllowGrayed", true);
    int clicks = 0;
    Count(box, u"OnClick", clicks);
    form->Show();
    const HWND h = WindowOf(*form, u"Check1");
    // The order starts from the unchecked box of the form text; the third click brings it back to
    // where it began.
    const char16_t* expected[] = {u"cbChecked", u"cbGrayed", u"cbUnchecked"};
    for (const char16_t* state : expected) {
        ::SendMessageW(h, BM_CLICK, 0, 0);
        EXPECT_EQ(box.GetText(u"State"), state);
    }
    EXPECT_EQ(clicks, 3);
}

TEST(BaseButton, AClickFiresOnClickAndHandsItsModalResultToTheForm) {
    auto form = FormFromText(R"(object F: TForm
  object Button1: TButton
    Caption = 'Go'
    ModalResult = 6
  end
end)");
    int clicks = 0;
    Count(*form->FindComponent(u"Button1"), u"OnClick", clicks);
    form->Show();
    ::SendMessageW(WindowOf(*form, u"Button1"), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
    // The form was shown with Show and not modally, yet it still takes the 6 from the button.
    EXPECT_EQ(form->ModalResult(), 6);
    EXPECT_EQ(WindowText(WindowOf(*form, u"Button1")), u"Go");
}

TEST(BaseLabel, AutoSizeTakesTheMeasuredTextExtent) {
    auto form = FormFromText(R"(object F: TForm
  object Label1: TLabel
    Left = 20
    Top = 8
    Caption = 'Measured caption'
    Font.Name = 'Tahoma'
    Font.Height = -11
  end
end)");
    Component& label = *form->FindComponent(u"Label1");
    // The expected sizes come from GDI with the label's own font instead of fixed numbers, so they
    // hold whatever font and resolution the machine has.
    UniqueScreenDc dc(::GetDC(nullptr));
    UniqueFont font = CreateControlFont(label);
    SIZE extent{};
    SIZE wider{};
    {
        // The inner block limits how long the font stays selected; it is over before the font and
        // the device context are released.
        const UniqueSelectObject select(dc.Get(), font.Get());
        ::GetTextExtentPoint32W(dc.Get(), L"Measured caption", 16, &extent);
        ::GetTextExtentPoint32W(dc.Get(), L"Measured caption, longer", 24, &wider);
    }
    // The form text gives no Width or Height and the form is never shown, so the size must come
    // from measuring the caption without a window.
    EXPECT_EQ(label.Number(u"Width"), extent.cx);
    EXPECT_EQ(label.Number(u"Height"), extent.cy);
    label.SetText(u"Caption", u"Measured caption, longer");
    EXPECT_EQ(label.Number(u"Width"), wider.cx);
    // Right-justified: the right edge stays.
    label.SetText(u"Alignment", u"taRightJustify");
    // The sum is taken while the long caption is set. When the caption shrinks, Left must grow by
    // wider.cx - extent.cx to keep the sum.
    const int64_t right = label.Number(u"Left") + label.Number(u"Width");
    label.SetText(u"Caption", u"Measured caption");
    EXPECT_EQ(label.Number(u"Left") + label.Number(u"Width"), right);
    EXPECT_EQ(label.Number(u"Width"), extent.cx);
}

TEST(BaseLabel, PaintsBelowWindowedSiblingsAndAClickOnItFiresOnClick) {
    auto form = FormFromText(R"(object F: TForm
  ClientWidth = 240
  ClientHeight = 100
  Color = clWhite
  Position = poScreenCenter
  object Label1: TLabel
    Left = 10
    Top = 10
    Width = 120
    Height = 40
    AutoSize = False
    Color = clRed
    Caption = ''
  end
  object Edit1: TEdit
    Left = 70
    Top = 20
    Width = 100
    Height = 21
    Color = $0000FF00
  end
end)");
    int clicks = 0, editClicks = 0;
    Count(*form->FindComponent(u"Label1"), u"OnClick", clicks);
    Count(*form->FindComponent(u"Edit1"), u"OnClick", editClicks);
    form->Show();
    ::UpdateWindow(form->Handle());
    Pump();
    const HWND h = form->Handle();
    // The label covers x 10 to 130 and y 10 to 50, the edit x 70 to 170 and y 20 to 41. So (20,
    // 15) is in the label alone, (200, 80) in neither and (100, 30) in both.
    EXPECT_EQ(ClientPixel(h, 20, 15), RGB(255, 0, 0)) << "the label's own area";
    EXPECT_EQ(ClientPixel(h, 200, 80), RGB(255, 255, 255)) << "the form";
    EXPECT_EQ(ClientPixel(h, 100, 30), RGB(0, 255, 0)) << "the edit covers the label";

    ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 15));
    ::SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(20, 15));
    // The mouse messages go to the form's window at form coordinates; the form has to find the
    // label under the point and fire its event.
    EXPECT_EQ(clicks, 1);
    // Pressed on the label, released outside: no click.
    ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 15));
    ::SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(200, 80));
    EXPECT_EQ(clicks, 1);
    // Outside every control.
    ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 80));
    ::SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(200, 80));
    EXPECT_EQ(clicks, 1);
    // An invisible label takes no clicks.
    form->FindComponent(u"Label1")->SetBool(u"Visible", false);
    ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 15));
    ::SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(20, 15));
    // The point is the one that counted as a click at first, so only Visible makes the difference.
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace qiv::ui::test
