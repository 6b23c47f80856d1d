// The native engine's question form on screen, answered with real input
// (tests/dialogs/win/native_question_driver.h): what each button and key
// answers, its owner and place, its icon, and its size.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "dialogs/dialog_runtime.h"
#include "dialogs/win/native_question_win.h"
#include "tests/dialogs/win/native_question_driver.h"

namespace qiv {
namespace {

using namespace question_driver;

// Puts the question up on the calling thread and has `answer` run on Drive's driver thread. Drive
// joins that thread before it returns, so both the result and `seen` are complete when a caller
// looks at them.
QuestionButton Ask(QuestionIcon icon, const Text& text, const Text& caption, HWND owner,
                   const std::function<void(HWND form)>& answer, Seen& seen) {
    QuestionButton result = QuestionButton::Cancel;
    // The call blocks in the form until it is answered, which is why the answer has to come from
    // another thread.
    Drive(caption, owner, [&] { result = ShowNativeQuestion(icon, text, caption, owner); }, answer, seen);
    return result;
}

// The button rows look for the labels with their ampersands. The underlined letters Y, N, O and A
// differ from each other, so "No to All" marks its o because "No" already has the N.
TEST(NativeQuestionForm, EachAnswerIsTheButtonClickedOrKeyPressed) {
    // The two key rows ignore the handle: SendInput goes to whichever window has the focus, so
    // they rely on the pause Drive makes before answering. The close row posts the command that
    // the window menu would send.
    const struct {
        const char* what;
        std::function<void(HWND)> answer;
        QuestionButton expected;
    } cases[] = {
        {"Yes", [](HWND f) { ClickButton(f, L"&Yes"); }, QuestionButton::Yes},
        {"No", [](HWND f) { ClickButton(f, L"&No"); }, QuestionButton::No},
        {"Cancel", [](HWND f) { ClickButton(f, L"Cancel"); }, QuestionButton::Cancel},
        {"No to All", [](HWND f) { ClickButton(f, L"N&o to All"); }, QuestionButton::NoToAll},
        {"Yes to All", [](HWND f) { ClickButton(f, L"Yes to &All"); }, QuestionButton::YesToAll},
        {"Escape", [](HWND) { PressKey(VK_ESCAPE); }, QuestionButton::Cancel},
        {"Enter on the default button", [](HWND) { PressKey(VK_RETURN); }, QuestionButton::Yes},
        {"the close box", [](HWND f) { ::PostMessageW(f, WM_SYSCOMMAND, SC_CLOSE, 0); }, QuestionButton::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Seen for each case, because the driver appends to `buttons` and `corner` and would
        // otherwise add to the previous case's lists.
        Seen seen;
        EXPECT_EQ(Ask(QuestionIcon::Error, u"Access is denied.\r\n\r\nWould you like to try again?", u"Error", nullptr,
                      c.answer, seen),
                  c.expected);
        // Without a form the driver leaves the remaining fields empty, so the comparisons below
        // would say nothing useful.
        ASSERT_NE(seen.form, nullptr) << "no question on screen";
        EXPECT_EQ(seen.text, u"Access is denied.\r\n\r\nWould you like to try again?");
        // Children are listed in z-order, so this checks the order of the buttons as well as their
        // labels.
        EXPECT_EQ(seen.buttons, (std::vector<Text>{u"&Yes", u"&No", u"Cancel", u"N&o to All", u"Yes to &All"}));
        EXPECT_EQ(seen.owner, nullptr);
    }
}

// A plain visible window standing in for the wizard.
struct OwnerWindow {
    OwnerWindow() {
        window = ::CreateWindowExW(0, L"STATIC", L"Wizard", WS_POPUP | WS_VISIBLE | WS_CAPTION, 40, 60, 640, 420,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ui::test::Pump();
    }
    // Windows lets a window be destroyed only by the thread that created it, so this object has to
    // live and die on the test's thread.
    ~OwnerWindow() { ::DestroyWindow(window); }
    HWND window;
};

// The halves are cut to whole pixels, so a form of odd size can be one pixel off; the callers
// allow a difference of 1. The wizard spans 40 to 680 across, which gives 360.
int CentreX(const RECT& r) { return (r.left + r.right) / 2; }
int CentreY(const RECT& r) { return (r.top + r.bottom) / 2; }

TEST(NativeQuestionForm, IsOwnedByTheWizardAndCentredOnItElseOnTheScreen) {
    OwnerWindow wizard;
    Seen owned;
    EXPECT_EQ(Ask(QuestionIcon::Confirmation, u"C:\\target\\file.dll", u"Overwrite", wizard.window,
                  [](HWND f) { ClickButton(f, L"&No"); }, owned),
              QuestionButton::No);
    ASSERT_NE(owned.form, nullptr);
    EXPECT_EQ(owned.owner, wizard.window);
    // Read from what the driver noted while the form was open; by now Ask has returned and the
    // owner should be enabled again, as the next check asks.
    EXPECT_TRUE(owned.ownerDisabled) << "the wizard takes no input while the question is open";
    EXPECT_TRUE(::IsWindowEnabled(wizard.window)) << "and takes it again afterwards";
    RECT w;
    ::GetWindowRect(wizard.window, &w);
    EXPECT_LE(std::abs(CentreX(owned.bounds) - CentreX(w)), 1);
    EXPECT_LE(std::abs(CentreY(owned.bounds) - CentreY(w)), 1);

    // With no owner the reference is the whole primary screen, not the work area without the
    // taskbar: on a screen 1920 wide the centre is expected at 959 to 961.
    Seen alone;
    Ask(QuestionIcon::Confirmation, u"C:\\target\\file.dll", u"Overwrite", nullptr,
        [](HWND f) { ClickButton(f, L"Cancel"); }, alone);
    ASSERT_NE(alone.form, nullptr);
    EXPECT_LE(std::abs(CentreX(alone.bounds) - ::GetSystemMetrics(SM_CXSCREEN) / 2), 1);
    EXPECT_LE(std::abs(CentreY(alone.bounds) - ::GetSystemMetrics(SM_CYSCREEN) / 2), 1);
}

// Takes the owner through three states: a visible window, the same window hidden while its handle
// is still registered, and no handle.
TEST(NativeQuestionForm, TheOwnerIsTheWizardWindowOnlyWhileItIsOnScreen) {
    OwnerWindow wizard;
    // The handle is shared by the whole process. The checks below are EXPECT, not ASSERT, so a
    // failing one still reaches the line that puts it back.
    const intptr_t saved = DialogRuntime().WizardWindowHandle;
    DialogRuntime().WizardWindowHandle = reinterpret_cast<intptr_t>(wizard.window);
    EXPECT_EQ(NativeQuestionOwner(), wizard.window);
    ::ShowWindow(wizard.window, SW_HIDE);
    EXPECT_EQ(NativeQuestionOwner(), nullptr);
    DialogRuntime().WizardWindowHandle = 0;
    EXPECT_EQ(NativeQuestionOwner(), nullptr);
    DialogRuntime().WizardWindowHandle = saved;
}

// Both questions have the same text, caption and button set, so a difference in the sampled corner
// comes from the icon.
TEST(NativeQuestionForm, ShowsTheErrorOrTheConfirmationIcon) {
    Seen error, confirmation;
    Ask(QuestionIcon::Error, u"Failed.", u"Error", nullptr, [](HWND f) { ClickButton(f, L"&No"); }, error);
    Ask(QuestionIcon::Confirmation, u"Failed.", u"Error", nullptr, [](HWND f) { ClickButton(f, L"&No"); },
        confirmation);
    ASSERT_FALSE(error.corner.empty());
    // The loop below indexes both lists with one counter, so their sizes must match first.
    ASSERT_EQ(error.corner.size(), confirmation.corner.size());
    // Plain background plus one other colour would give 2, so at least three distinct colours are
    // asked for.
    for (const auto* seen : {&error, &confirmation})
        EXPECT_GT(std::set<COLORREF>(seen->corner.begin(), seen->corner.end()).size(), 2u) << "no icon drawn";
    // Each comparison adds 0 or 1. The corner has at most 64 x 64 = 4096 pixels, and more than 100
    // of them must differ.
    size_t differing = 0;
    for (size_t i = 0; i < error.corner.size(); ++i) differing += error.corner[i] != confirmation.corner[i];
    EXPECT_GT(differing, 100u) << "the two kinds show the same icon";
}

TEST(NativeQuestionForm, IsSizedToItsTextWhichItShowsWhole) {
    Text longText = u"C:\\Program Files\\Maker\\Product\\a file of a rather long name.dll\r\n\r\n";
    // Twelve repeats of 61 characters make 732 without a line break, so the form has to wrap them
    // itself.
    for (int i = 0; i < 12; ++i) longText += u"Old file version: 1.2.3.4 Old file date: 01.02.2024 10:11:12 ";
    Seen shortOne, longOne;
    Ask(QuestionIcon::Error, u"Failed.", u"Error", nullptr, [](HWND f) { ClickButton(f, L"&No"); }, shortOne);
    Ask(QuestionIcon::Error, longText, u"Error", nullptr, [](HWND f) { ClickButton(f, L"&No"); }, longOne);
    ASSERT_NE(shortOne.form, nullptr);
    ASSERT_NE(longOne.form, nullptr);
    EXPECT_EQ(longOne.text, longText);
    const int shortWidth = shortOne.bounds.right - shortOne.bounds.left;
    const int longWidth = longOne.bounds.right - longOne.bounds.left;
    EXPECT_GT(longWidth, shortWidth);
    EXPECT_LE(longWidth, ::GetSystemMetrics(SM_CXSCREEN)) << "the text wraps within the screen";
    EXPECT_GT(longOne.bounds.bottom - longOne.bounds.top, shortOne.bounds.bottom - shortOne.bounds.top);
    // The text control is inside the form and holds the wrapped text.
    EXPECT_GE(longOne.textBounds.left, longOne.bounds.left);
    EXPECT_LE(longOne.textBounds.right, longOne.bounds.right);
    // Unwrapped, the long text would take three lines: the path, the blank line and the repeats.
    // More than three times the height of the one-line text therefore shows that the repeats were
    // wrapped.
    EXPECT_GT(longOne.textBounds.bottom - longOne.textBounds.top, 3 * (shortOne.textBounds.bottom - shortOne.textBounds.top));
}

}  // namespace
}  // namespace qiv
