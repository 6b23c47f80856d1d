// Focus and keys of the form runtime: the tab order, the default and
// cancel buttons, accelerators and the arrow keys that stay with an edit,
// all without the system's dialog manager.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/win/runtime_test_support.h"

namespace qiv::ui::test {
namespace {

// Holds a key down in the thread's keyboard state for a scope (Shift+Tab,
// Alt).
class HeldKey {
public:
    // Messages sent directly do not change the thread's key table, so a modifier that code looks
    // up there has to be set by hand.
    explicit HeldKey(BYTE key) : key_(key) {
        BYTE state[256];
        ::GetKeyboardState(state);
        // The high bit means the key is down; the other bits, such as the toggle state, stay as
        // they are.
        state[key_] |= 0x80;
        ::SetKeyboardState(state);
    }
    // Reads the table afresh and clears just the one bit, so other changes made during the scope
    // survive.
    ~HeldKey() {
        BYTE state[256];
        ::GetKeyboardState(state);
        state[key_] &= 0x7F;
        ::SetKeyboardState(state);
    }

private:
    BYTE key_;
};

// Sends straight to the window procedure and bypasses the queue, so the form must handle these
// keys without help from a message loop. In the key-up value the two top bits mark a key that was
// down and is now released.
void PressKey(HWND target, UINT key) {
    ::SendMessageW(target, WM_KEYDOWN, key, 1);
    ::SendMessageW(target, WM_KEYUP, key, 0xC0000001);
}

// Last is declared first but has the highest TabOrder, so a walk in order of declaration would
// give a different result.
constexpr std::string_view kTabForm = R"(object F: TForm
  ClientWidth = 320
  ClientHeight = 200
  object Last: TButton
    Left = 8
    Top = 150
    TabOrder = 6
  end
  object First: TEdit
    Left = 8
    Top = 8
    TabOrder = 0
  end
  object Disabled: TEdit
    Left = 8
    Top = 32
    TabOrder = 1
    Enabled = False
  end
  object Second: TRzCheckBox
    Left = 8
    Top = 56
    Width = 100
    Height = 17
    TabOrder = 2
  end
  object Hidden: TEdit
    Left = 8
    Top = 80
    TabOrder = 3
    Visible = False
  end
  object NoStop: TEdit
    Left = 8
    Top = 104
    TabOrder = 4
    TabStop = False
  end
  object Third: TEdit
    Left = 160
    Top = 8
    TabOrder = 5
  end
end)";

TEST(RuntimeKeys, TabWalksTheTabOrderAndSkipsWhatCannotTakeTheFocus) {
    auto form = FormFromText(kTabForm);
    form->Show();
    Pump();
    ASSERT_EQ(::GetFocus(), WindowOf(*form, u"First")) << "the first control of the tab order has the focus";
    std::vector<Text> walked;
    // Starting at First, the walk passes over 1 (disabled), 3 (hidden) and 4 (no tab stop), visits
    // 2, 5 and 6, and wraps round to 0 with the fourth Tab.
    for (int i = 0; i < 4; ++i) {
        // The focus is looked up anew for each key, since the previous Tab has moved it.
        PressKey(::GetFocus(), VK_TAB);
        walked.push_back(form->ActiveControl() ? form->ActiveControl()->Control().Name() : u"(none)");
    }
    EXPECT_EQ(walked, (std::vector<Text>{u"Second", u"Third", u"Last", u"First"}));
    // The model's reference must follow the real focus, not just keep a value from loading.
    EXPECT_EQ(form->Model().Reference(u"ActiveControl"), form->FindComponent(u"First"));
    {
        // Shift is held for this one key. Going back from First wraps round to Last.
        HeldKey shift(VK_SHIFT);
        PressKey(::GetFocus(), VK_TAB);
    }
    EXPECT_EQ(::GetFocus(), WindowOf(*form, u"Last"));
    // A control made unfocusable at run time leaves the walk.
    form->FindComponent(u"First")->SetBool(u"Enabled", false);
    // From Last the walk wraps round, finds First disabled and goes on to Second.
    PressKey(::GetFocus(), VK_TAB);
    EXPECT_EQ(::GetFocus(), WindowOf(*form, u"Second"));
    // The focused control disabled or hidden: the focus goes on.
    form->FindComponent(u"Second")->SetBool(u"Enabled", false);
    // No key was pressed: disabling the focused control must itself pass the focus on, by the same
    // order.
    EXPECT_EQ(::GetFocus(), WindowOf(*form, u"Third"));
    form->FindComponent(u"Third")->SetBool(u"Visible", false);
    EXPECT_EQ(::GetFocus(), WindowOf(*form, u"Last"));
    EXPECT_EQ(form->Model().Reference(u"ActiveControl"), form->FindComponent(u"Last"));
}

constexpr std::string_view kDialogForm = R"(object F: TForm
  ClientWidth = 320
  ClientHeight = 120
  KeyPreview = True
  object Label1: TLabel
    Left = 8
    Top = 12
    Caption = '&Name'
    FocusControl = Edit2
  end
  object Edit1: TEdit
    Left = 60
    Top = 8
    TabOrder = 0
    Text = 'abcd'
  end
  object Edit2: TEdit
    Left = 60
    Top = 36
    TabOrder = 1
  end
  object Agree: TRzCheckBox
    Left = 8
    Top = 64
    Width = 100
    Height = 17
    Caption = '&Agree'
    TabOrder = 2
  end
  object OK: TButton
    Left = 150
    Top = 90
    Caption = '&OK'
    Default = True
    ModalResult = 1
    TabOrder = 3
  end
  object Cancel: TButton
    Left = 235
    Top = 90
    Caption = 'Cancel'
    Cancel = True
    ModalResult = 2
    TabOrder = 4
  end
end)";

TEST(RuntimeKeys, EnterPressesTheDefaultButtonAndEscTheCancelButton) {
    struct Case {
        const char16_t* focus;
        UINT key;
        int result;
        // Name of the button expected to receive the one click; the other must receive none.
        const char16_t* clicked;
    };
    const Case cases[] = {
        {u"Edit1", VK_RETURN, kMrOk, u"OK"},
        {u"Edit1", VK_ESCAPE, kMrCancel, u"Cancel"},
        {u"Cancel", VK_RETURN, kMrCancel, u"Cancel"},  // the focused button takes Enter
        {u"OK", VK_ESCAPE, kMrCancel, u"Cancel"},
    };
    for (const Case& c : cases) {
        auto form = FormFromText(kDialogForm);
        int okClicks = 0, cancelClicks = 0;
        Count(*form->FindComponent(u"OK"), u"OnClick", okClicks);
        Count(*form->FindComponent(u"Cancel"), u"OnClick", cancelClicks);
        // Chosen before the window exists, so that the form starts with this control focused.
        form->Model().SetReference(u"ActiveControl", form->FindComponent(c.focus));
        // The control needs a window before a key can be posted to it. The key then waits until
        // the loop of ShowModal takes it out.
        form->HandleNeeded();
        ::PostMessageW(WindowOf(*form, c.focus), WM_KEYDOWN, c.key, 1);
        ModalGuard guard(*form, 99);
        EXPECT_EQ(form->ShowModal(), c.result) << int(c.key);
        // Checks the click as well as the result, as a form closed without pressing the button
        // could return the same number.
        EXPECT_EQ(okClicks, Text(c.clicked) == u"OK" ? 1 : 0);
        EXPECT_EQ(cancelClicks, Text(c.clicked) == u"Cancel" ? 1 : 0);
        EXPECT_FALSE(::IsWindowVisible(form->Handle())) << "ShowModal hides the form";
    }
}

TEST(RuntimeKeys, AltAcceleratorsFocusAndClick) {
    auto form = FormFromText(kDialogForm);
    int okClicks = 0, agreeClicks = 0;
    Count(*form->FindComponent(u"OK"), u"OnClick", okClicks);
    Count(*form->FindComponent(u"Agree"), u"OnClick", agreeClicks);
    form->Show();
    Pump();
    // Bit 29 in the messages below says that Alt is held. The first goes to the edit, although the
    // accelerator belongs to a label.
    const HWND edit1 = WindowOf(*form, u"Edit1");
    ::SendMessageW(edit1, WM_SYSCHAR, L'n', 1 << 29);
    EXPECT_EQ(::GetFocus(), WindowOf(*form, u"Edit2")) << "the label's accelerator focuses its FocusControl";
    ::SendMessageW(::GetFocus(), WM_SYSCHAR, L'A', 1 << 29);
    // The letters are sent as n, A and o while the captions mark N, A and O, so case must not
    // matter.
    EXPECT_EQ(::GetFocus(), WindowOf(*form, u"Agree"));
    EXPECT_TRUE(form->FindComponent(u"Agree")->Bool(u"Checked"));
    EXPECT_EQ(agreeClicks, 1);
    ::SendMessageW(::GetFocus(), WM_SYSCHAR, L'o', 1 << 29);
    EXPECT_EQ(okClicks, 1);
    // The button's ModalResult reaches the form even though it was opened with Show and no modal
    // loop is running.
    EXPECT_EQ(form->ModalResult(), kMrOk);
    // Without Alt a letter typed into an edit is text, not an accelerator.
    form->SetModalResult(kMrNone);
    ::SendMessageW(edit1, EM_SETSEL, 4, 4);
    ::SendMessageW(edit1, WM_CHAR, L'o', 1);
    EXPECT_EQ(okClicks, 1);
    // The caret was placed at 4, behind "abcd", so the letter is appended there.
    EXPECT_EQ(form->FindComponent(u"Edit1")->GetText(u"Text"), u"abcdo");
    // ...but on a button it is one.
    ::SendMessageW(WindowOf(*form, u"Agree"), WM_CHAR, L'o', 1);
    // A button has no use for typed text, so the same letter without Alt presses OK a second time.
    EXPECT_EQ(okClicks, 2);
}

TEST(RuntimeKeys, ArrowKeysReachAnEditInsideTheFormThroughTheModalLoop) {
    auto form = FormFromText(kDialogForm);
    // Two separate records, one for the form's preview and one for the edit, so that a key lost at
    // either level shows up.
    std::vector<int32_t> previewed, editKeys;
    form->Model().Event(u"OnKeyDown").handler = [&](Component&, const EventArgs& a) { previewed.push_back(a.key); };
    form->FindComponent(u"Edit1")->Event(u"OnKeyDown").handler = [&](Component&, const EventArgs& a) {
        editKeys.push_back(a.key);
    };
    form->HandleNeeded();
    const HWND edit = WindowOf(*form, u"Edit1");
    ::SendMessageW(edit, EM_SETSEL, 4, 4);
    ::PostMessageW(edit, WM_KEYDOWN, VK_LEFT, 1);
    ::PostMessageW(edit, WM_KEYDOWN, VK_LEFT, 1);
    ::PostMessageW(edit, WM_KEYDOWN, VK_RIGHT, 1);
    ::PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    ModalGuard guard(*form, 99);
    // The posted Enter presses the default button and thereby ends the loop, after the three
    // arrows ahead of it in the queue.
    EXPECT_EQ(form->ShowModal(), kMrOk);
    DWORD start = 0, end = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // The caret goes from 4 to 3, to 2 and back to 3, so each arrow acted on the edit and none
    // moved the focus.
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(end, 3u);
    const std::vector<int32_t> keys{VK_LEFT, VK_LEFT, VK_RIGHT, VK_RETURN};
    EXPECT_EQ(previewed, keys) << "KeyPreview: the form sees every key first";
    EXPECT_EQ(editKeys, keys);
}

TEST(RuntimeKeys, WithoutKeyPreviewTheFormDoesNotSeeTheControlsKeys) {
    auto form = FormFromText(kDialogForm);
    form->Model().SetBool(u"KeyPreview", false);
    int previewed = 0;
    Count(form->Model(), u"OnKeyDown", previewed);
    form->Show();
    // Sent to the edit directly, the same way a preview would catch it, so a count of 0 is due to
    // KeyPreview being off.
    PressKey(WindowOf(*form, u"Edit1"), VK_LEFT);
    EXPECT_EQ(previewed, 0);
}

}  // namespace
}  // namespace qiv::ui::test
