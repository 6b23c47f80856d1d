// An exception that leaves an event handler of the runtime's windows while
// the system dispatches a message: it waits at our window procedure, the
// message gets the window's default handling, and the application's message
// loop raises it on its own stack. Real windows, real input under Xvfb.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/string_list.h"
#include "core/win/application_win.h"
#include "tests/ui/win/page_test_support.h"
#include "tests/ui/win/runtime_test_support.h"
#include "ui/pool_template.h"
#include "ui/win/pool_template.h"

namespace qiv::ui::test {
namespace {

constexpr std::string_view kHandlersForm = R"(object Handlers: TForm
  Left = 40
  Top = 40
  ClientWidth = 300
  ClientHeight = 100
  Caption = 'Handlers'
  object Go: TButton
    Left = 8
    Top = 8
    Width = 100
    Height = 30
    Caption = 'Go'
  end
  object Field: TEdit
    Left = 8
    Top = 50
    Width = 150
    Height = 21
    Text = 'abcdef'
  end
end)";

// Runs the application's loop over what has come for the thread, for a
// second at most, and gives the text of the EConvertError it raised;
// nothing when it raised none. Another exception fails the test.
std::optional<std::string> ConvertErrorAtTheLoop() {
    for (int pass = 0; pass < 60; ++pass) {
        try {
            TApplication::ProcessMessages();
        } catch (const EConvertError& error) {
            return std::string(error.what());
        }
        ::Sleep(15);
    }
    return std::nullopt;
}

// A press and release of the left button at the centre of `window`, left in
// the system's input queue for the loop.
void PressCentre(HWND window) {
    RECT r;
    ::GetClientRect(window, &r);
    MouseTo(window, r.right / 2, r.bottom / 2);
    INPUT press[2] = {MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP)};
    ::SendInput(2, press, sizeof(INPUT));
}

void Raise(Component&, const EventArgs&) { throw EConvertError(u"'wide' is not a valid integer value"); }

struct ShownForm {
    ShownForm() : form(FormFromText(kHandlersForm)) {
        form->Show();
        ::UpdateWindow(form->Handle());
        BringToFront(form->Handle());
    }
    ~ShownForm() { form->Hide(); }
    Component& Control(const char16_t* name) { return *form->FindComponent(name); }
    std::unique_ptr<TForm> form;
};

TEST(HandlerException, AClickHandlerThatRaisesReachesTheLoopAndTheFormGoesOn) {
    Application();
    ShownForm shown;
    const HWND button = WindowOf(*shown.form, u"Go");
    struct Case {
        const char* name;
        void (*click)(HWND button);
    };
    const Case cases[] = {
        {"a click through the input queue", &PressCentre},
        {"BM_CLICK sent from our code", [](HWND b) { ::SendMessageW(b, BM_CLICK, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.Control(u"Go").Event(u"OnClick").handler = &Raise;
        c.click(button);
        EXPECT_EQ(ConvertErrorAtTheLoop(), std::optional<std::string>("'wide' is not a valid integer value"));

        int clicks = 0;
        Count(shown.Control(u"Go"), u"OnClick", clicks);
        c.click(button);
        EXPECT_EQ(ConvertErrorAtTheLoop(), std::nullopt);
        EXPECT_EQ(clicks, 1);
    }
}

TEST(HandlerException, TheControlsOwnHandlingAnswersTheMessageWhoseHandlerRaised) {
    Application();
    ShownForm shown;
    const HWND field = WindowOf(*shown.form, u"Field");
    shown.Control(u"Field").Event(u"OnKeyDown").handler = &Raise;
    ::SendMessageW(field, EM_SETSEL, 0, 0);
    ::SendMessageW(field, WM_KEYDOWN, VK_END, 1);
    // The edit took the key: the caret is behind the last character.
    DWORD start = 0, end = 0;
    ::SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 6u);
    EXPECT_EQ(end, 6u);
    EXPECT_EQ(ConvertErrorAtTheLoop(), std::optional<std::string>("'wide' is not a valid integer value"));
}

constexpr std::string_view kRulesPage = R"(object RulesPage: TPoolTemplate
  ClientWidth = 300
  ClientHeight = 100
  object Plain: TButton
    Left = 8
    Top = 8
    Width = 80
    Caption = 'Plain'
    TabOrder = 0
    OnClick = Button1Click
  end
  object Next: TButton
    Left = 100
    Top = 8
    Width = 80
    Caption = 'Next'
    Tag = 1
    TabOrder = 1
    OnClick = Button1Click
  end
end)";

TEST(HandlerException, ARuleThePropertyRefusesRaisesAtTheLoopOfTheClickedPage) {
    Application();
    TPoolTemplate page(WriteDialog(u"RulesPage.dfm", kRulesPage));
    HandlersMuted() = false;
    page.Show();
    ::UpdateWindow(page.Handle());
    BringToFront(page.Handle());
    TStringList rules;
    rules.Add(u"IF (Plain.Tag = 0)  THEN  Plain.Left := wide;");
    page.Rules().SetRulesText(rules.CommaText());
    // What the rules raise when run directly.
    std::optional<std::string> refused;
    try {
        page.Rules().EvaluateRules();
    } catch (const EConvertError& error) {
        refused = error.what();
    }
    ASSERT_TRUE(refused);

    page.SetDialogResult(drUndecided);
    PressCentre(WindowOf(page, u"Plain"));
    EXPECT_EQ(ConvertErrorAtTheLoop(), refused);

    // The page still answers its buttons.
    page.Rules().SetRulesText(Text());
    PressCentre(WindowOf(page, u"Next"));
    EXPECT_EQ(ConvertErrorAtTheLoop(), std::nullopt);
    EXPECT_EQ(page.DialogResult(), drNext);
    page.Hide();
}

}  // namespace
}  // namespace qiv::ui::test
