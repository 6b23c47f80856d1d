// The language form from the program's own form resource: the icon by the
// system version, the texts of the current language, the list with its
// preselected item, and its answers (OK with the chosen item, Esc, the
// Cancel button or the close box as Cancel), driven with window messages
// while its modal loop runs.
#include "ui/win/set_language.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "core/engine_messages.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "tests/ui/win/runtime_test_support.h"

namespace qiv::ui::test {
namespace {

// Runs `action` once from inside the next modal loop, after `ms`.
class DuringModal {
public:
    // The timer belongs to no window, so Fired runs only when some loop on this thread dispatches
    // its WM_TIMER; the object must therefore be made on the test's thread before the modal call.
    // A timer callback takes no user pointer, which is why the action sits in one static slot. A
    // second object made while the first still waits would overwrite its action.
    explicit DuringModal(std::function<void()> action, UINT ms = 100) {
        Action() = std::move(action);
        timer_ = ::SetTimer(nullptr, 0, ms, &DuringModal::Fired);
    }
    // Covers a loop that ended before the timer fired. The slot is emptied because the action may
    // hold references to the test's local variables.
    ~DuringModal() {
        ::KillTimer(nullptr, timer_);
        Action() = nullptr;
    }
    DuringModal(const DuringModal&) = delete;
    DuringModal& operator=(const DuringModal&) = delete;

private:
    static std::function<void()>& Action() {
        static std::function<void()> action;
        return action;
    }
    // SetTimer repeats until killed, so the timer goes first. The action is then moved out and the
    // slot emptied before the call, because the action may itself dispatch messages and must not
    // be entered twice.
    static void CALLBACK Fired(HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        std::function<void()> action = std::move(Action());
        Action() = nullptr;
        if (action) action();
    }
    UINT_PTR timer_ = 0;
};

// The shown language form's window.
HWND LanguageWindow() { return ::FindWindowW(nullptr, W(Messages().MsgSelectLanguageCaption)); }

// The button of the form whose text is `text`.
HWND ButtonWith(const Text& text) {
    // Each call continues after the child found before it, and a null result ends the walk. The
    // texts are compared whole, with the ampersand of an access key, so callers pass the message
    // text unchanged.
    for (HWND b = ::FindWindowExW(LanguageWindow(), nullptr, L"Button", nullptr); b;
         b = ::FindWindowExW(LanguageWindow(), b, L"Button", nullptr))
        if (WindowText(b) == text) return b;
    return nullptr;
}

// The tests that press keys or click buttons need real child windows, so they skip when either
// factory is missing.
bool HasPeers() { return FindPeerFactory(u"TComboBox") && FindPeerFactory(u"TBitBtn"); }

// A last resort that ends a modal loop the test could not end; the test
// fails when it had to.
class CloseLater {
public:
    // The delay is far longer than the 100 ms of DuringModal, so it matters only when the action
    // failed to end the loop. The flag is static and is reset here, as one test makes a guard per
    // pass.
    explicit CloseLater(UINT ms = 8000) {
        fired_ = false;
        timer_ = ::SetTimer(nullptr, 0, ms, &CloseLater::Fired);
    }
    // Runs after the modal call has returned. A fatal assertion cannot stand in a destructor,
    // hence EXPECT.
    ~CloseLater() {
        ::KillTimer(nullptr, timer_);
        EXPECT_FALSE(fired_) << "the form did not answer by itself";
    }
    CloseLater(const CloseLater&) = delete;
    CloseLater& operator=(const CloseLater&) = delete;

private:
    static void CALLBACK Fired(HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        fired_ = true;
        // Posted rather than sent, so this callback returns before the form handles the close.
        if (HWND w = LanguageWindow()) ::PostMessageW(w, WM_CLOSE, 0, 0);
    }
    static inline bool fired_ = false;
    UINT_PTR timer_ = 0;
};

TStringList Items(std::initializer_list<const char16_t*> names) {
    TStringList list;
    for (const char16_t* n : names) list.Add(n);
    return list;
}

// The icon choice is checked by replacing the version the program sees; the layout is checked once
// afterwards on a form built without that replacement. The rows sit around the limit 5.1: 5.0 gets
// Image2 and 5.1 gets Image1, while 4.10 shows that a high minor number does not make up for a
// lower major one.
TEST(SetLanguageForm, ResourceLayoutAndIconByVersion_ViaSeam) {
    struct Row {
        DWORD major, minor;
        bool xpIcon;
    };
    const Row rows[] = {{5, 0, false}, {5, 1, true}, {5, 2, true}, {6, 1, true}, {10, 0, true}, {4, 10, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.major << "." << row.minor);
        PlatformFacts facts = SystemFacts();
        facts.version = [row] {
            WindowsVersion v;
            v.major = row.major;
            v.minor = row.minor;
            return v;
        };
        // Must precede the form, whose icons are expected to follow these facts. Being declared
        // first, it also outlives the form.
        ScopedFacts scoped(facts);
        TSetLanguage form;
        EXPECT_EQ(form.FindComponent(u"Image1")->Bool(u"Visible"), row.xpIcon);
        EXPECT_EQ(form.FindComponent(u"Image2")->Bool(u"Visible"), !row.xpIcon);
    }
    TSetLanguage form;
    const Form& m = form.Model();
    EXPECT_EQ(m.Number(u"ClientWidth"), 350);
    EXPECT_EQ(m.Number(u"ClientHeight"), 127);
    EXPECT_EQ(m.GetText(u"BorderStyle"), u"bsDialog");
    EXPECT_EQ(m.GetText(u"Position"), u"poScreenCenter");
    EXPECT_EQ(m.String(u"Font.Name"), u"Tahoma");
    EXPECT_EQ(m.Number(u"Font.Height"), -11);
    const Component& combo = form.LangCombo();
    EXPECT_EQ(combo.GetText(u"Style"), u"csDropDownList");
    EXPECT_EQ(combo.Number(u"TabOrder"), 0);
    EXPECT_EQ(combo.Number(u"Left"), 56);
    EXPECT_EQ(combo.Number(u"Width"), 273);
    const Component& ok = *form.FindComponent(u"BitBtn1");
    const Component& cancel = *form.FindComponent(u"BitBtn2");
    EXPECT_TRUE(ok.Bool(u"Default"));
    EXPECT_EQ(ok.Number(u"ModalResult"), 1);
    EXPECT_TRUE(cancel.Bool(u"Cancel"));
    EXPECT_EQ(cancel.Number(u"ModalResult"), 2);
    EXPECT_FALSE(form.FindComponent(u"Label1")->Bool(u"AutoSize"));
    EXPECT_TRUE(form.FindComponent(u"Label1")->Bool(u"WordWrap"));
}

TEST(SetLanguageForm, ShowTakesTheTextsOfTheCurrentLanguage) {
    // The messages are shared by the whole program, so a full copy is put back at the end. The
    // checks between are non-fatal, so a failed comparison still reaches that line.
    EngineMessages saved = Messages();
    Messages().MsgSelectLanguageCaption = u"Sprache w\u00e4hlen";
    Messages().MsgSelectLanguageText = u"Bitte die Sprache w\u00e4hlen:";
    Messages().MsgOK = u"&Gut";
    Messages().MsgCancel = u"&Abbruch";
    TSetLanguage form;
    form.Show();
    EXPECT_EQ(WindowText(form.Handle()), u"Sprache w\u00e4hlen");
    EXPECT_EQ(form.FindComponent(u"Label1")->String(u"Caption"), u"Bitte die Sprache w\u00e4hlen:");
    EXPECT_EQ(form.FindComponent(u"BitBtn1")->String(u"Caption"), u"&Gut");
    EXPECT_EQ(form.FindComponent(u"BitBtn2")->String(u"Caption"), u"&Abbruch");
    form.Hide();
    Messages() = saved;
}

TEST(SetLanguageForm, CloseBoxCancels) {
    // Starts at 1 rather than 0, so that a cancel which reset the choice to the first item would
    // show.
    int selected = 1;
    // The window is looked up when the timer fires, as it does not exist yet on this line.
    DuringModal close([] { ::PostMessageW(LanguageWindow(), WM_CLOSE, 0, 0); });
    EXPECT_FALSE(ShowLanguageChoice(Items({u"English", u"German"}), selected));
    EXPECT_EQ(selected, 1);
}

TEST(SetLanguageForm, ListsTheItemsPreselectsAndAnswersTheChosenItemOnEnter) {
    if (!HasPeers()) GTEST_SKIP() << "combo box and bit button windows are not in this build";
    const TStringList items = Items({u"English", u"German", u"French"});
    int selected = 1;
    // Both start at -1, so an action that never ran fails the checks below.
    int count = -1, initial = -1;
    Text label;
    // The keys are posted so that they pass through the modal loop's queue instead of going
    // straight to the combo box's window procedure. Starting from index 1, Down moves to 2 and
    // Enter confirms, which gives the selected value 2 expected below.
    DuringModal act([&] {
        const HWND form = LanguageWindow();
        const HWND combo = ::FindWindowExW(form, nullptr, L"ComboBox", nullptr);
        count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
        initial = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
        // The list has the focus (first in tab order): Down picks the
        // next item, Enter presses the default button.
        ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_DOWN, 0x01500001);
        ::PostMessageW(::GetFocus(), WM_KEYUP, VK_DOWN, 0xC1500001);
        ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
        ::PostMessageW(::GetFocus(), WM_KEYUP, VK_RETURN, 0xC01C0001);
    });
    CloseLater fallback;
    EXPECT_TRUE(ShowLanguageChoice(items, selected));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(initial, 1);
    EXPECT_EQ(selected, 2);
}

TEST(SetLanguageForm, EscapeAndTheCancelButtonAnswerCancel) {
    if (!HasPeers()) GTEST_SKIP() << "combo box and bit button windows are not in this build";
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "Esc" : "Cancel button");
        int selected = 0;
        // The way is captured by value and the action runs inside the modal call of the same pass.
        DuringModal act([way] {
            if (way == 0) {
                ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            } else {
                const HWND button = ButtonWith(Messages().MsgCancel);
                // A missing button only records a failure here; the click then reaches no window
                // and the fallback has to end the loop.
                EXPECT_NE(button, nullptr);
                ::SendMessageW(button, BM_CLICK, 0, 0);
            }
        });
        // Made anew in each pass, so each way of cancelling has its own time limit and its own
        // check.
        CloseLater fallback;
        EXPECT_FALSE(ShowLanguageChoice(Items({u"English", u"German"}), selected));
        EXPECT_EQ(selected, 0);
    }
}

// Calls ShowModal directly, so the list is filled by hand and the raw modal result is seen instead
// of the yes or no of ShowLanguageChoice.
TEST(SetLanguageForm, ModalResultOfTheButtons) {
    if (!HasPeers()) GTEST_SKIP() << "combo box and bit button windows are not in this build";
    TSetLanguage form;
    form.LangCombo().SetStrings(u"Items.Strings", Items({u"English"}));
    DuringModal act([] {
        const HWND ok = ButtonWith(Messages().MsgOK);
        EXPECT_NE(ok, nullptr);
        ::SendMessageW(ok, BM_CLICK, 0, 0);
    });
    CloseLater fallback;
    EXPECT_EQ(form.ShowModal(), kMrOk);
}

}  // namespace
}  // namespace qiv::ui::test
