// The four-page wizard of tests/dialogs/fixtures/wizard, built by the
// ctest fixture with the host form compiler and setup builder
// (scripts/make-wizard-setup.sh), run as a user would run it: the engine
// shows its pages under Xvfb and the test drives them with real input
// (mouse clicks at the controls' places on screen and key presses through
// the system's input queue), reads the controls back from their windows,
// takes a picture of every page and compares it with the reference picture
// of the fixture (tests/dialogs/win/setup_run_support.h). The exit code
// says how the wizard ended and what it left in its variables (see
// wizard.setup).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "core/engine_messages.h"
#include "tests/dialogs/win/setup_run_support.h"

namespace qiv {
namespace {

using namespace setup_run;

// Keys held together: every key of `keys` pressed in order, then released
// in the opposite order.
void PressChord(std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (WORD key : keys) inputs.push_back(ui::test::KeyInput(key, false));
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) inputs.push_back(ui::test::KeyInput(*key, true));
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    ui::test::HandleInput();
}

long ProgressPosition(HWND bar) {
    DWORD_PTR position = 0;
    if (!::SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &position)) return -1;
    return static_cast<long>(position);
}

constexpr wchar_t kNext[] = L"&Next >";
constexpr wchar_t kBack[] = L"< &Back";
constexpr wchar_t kCancel[] = L"Cancel";
constexpr const char16_t* kCancelQuestion = u"Are you sure you want to cancel?";
// The folder the tests type into the folder page's edit (wizard.setup
// ends with 25 when TARGETDIR holds it).
constexpr char kTypedFolder[] = "C:\\Wizard Test\\Typed";

class WizardRun : public SetupRun {
protected:
    WizardRun() : SetupRun("wizard-setup", "tests/dialogs/fixtures/wizard") {}

    // Ticks the welcome page's box and goes on with Next.
    void AcceptAndGoOn() {
        HWND welcome = WaitForPage(u"Welcome");
        Click(FindControl(welcome, L"Button", L"I accept the terms"));
        HWND next = FindControl(welcome, L"Button", kNext);
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(next); }));
        Click(next);
    }
};

// Welcome: Next waits for the ticked box. Folder: Back and Next, the
// folder picker, a typed folder. Progress: the bar grows while the sleeps
// wait. Finish: Next ends the run with the typed folder in TARGETDIR.
TEST_F(WizardRun, RealInputWalksThePagesAndEachPageLooksAsItsPicture) {
    Start();
    HWND welcome = WaitForPage(u"Welcome");
    ASSERT_NE(welcome, nullptr);
    HWND next = FindControl(welcome, L"Button", kNext);
    HWND box = FindControl(welcome, L"Button", L"I accept the terms");
    ASSERT_NE(box, nullptr);
    // The page's rules hold Next while the box is clear: its window is
    // disabled and a click on it does nothing.
    EXPECT_FALSE(::IsWindowEnabled(next));
    EXPECT_FALSE(::IsWindowEnabled(FindControl(welcome, L"Button", kBack)));
    ExpectPicture(welcome, "Welcome");
    Click(next);
    ::Sleep(1500);
    EXPECT_EQ(Page(u"Destination Folder"), nullptr);
    EXPECT_EQ(Page(u"Welcome"), welcome);
    // The click on the box ticks it, and the rules enable Next.
    Click(box);
    EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(next); }));
    EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    Click(next);

    HWND folder = WaitForPage(u"Destination Folder");
    ExpectPicture(folder, "Folder");
    // Back shows the welcome page again, its box still ticked from
    // ACCEPTED and its Next enabled by the rules at once.
    Click(FindControl(folder, L"Button", kBack));
    welcome = WaitForPage(u"Welcome");
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(::SendMessageW(FindControl(welcome, L"Button", L"I accept the terms"), BM_GETCHECK, 0, 0), BST_CHECKED);
    next = FindControl(welcome, L"Button", kNext);
    EXPECT_TRUE(::IsWindowEnabled(next));
    Click(next);
    folder = WaitForPage(u"Destination Folder");
    ASSERT_NE(folder, nullptr);
    HWND edit = FindControl(folder, L"Edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(ControlText(edit), u"C:\\Program Files\\Maker\\Product");

    // The browse button opens the folder picker; Escape closes it and the
    // folder stays.
    Click(FindControl(folder, L"Button", L"B&rowse..."));
    HWND picker = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (picker = FindProcessWindow(setup_.processId, L"#32770", Text())) != nullptr; }))
        << "no folder picker";
    ::Sleep(500);
    ::SetForegroundWindow(picker);
    ui::test::PressKey(VK_ESCAPE);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(picker) || !::IsWindowVisible(picker); })) << "the picker stays";
    EXPECT_EQ(ControlText(edit), u"C:\\Program Files\\Maker\\Product");

    // A folder typed over the edit's text; every change writes TARGETDIR.
    Click(edit);
    PressChord({VK_END});
    PressChord({VK_SHIFT, VK_HOME});
    ui::test::TypeKeys(kTypedFolder);
    EXPECT_EQ(ControlText(edit), FromUtf8(kTypedFolder));
    Click(FindControl(folder, L"Button", kNext));

    // The progress page stays on screen while the sleeps wait: its timer
    // shows PROGRESS, 20 during the first sleep and 60 during the second.
    HWND progress = WaitForPage(u"Installing");
    ASSERT_NE(progress, nullptr);
    HWND bar = FindControl(progress, L"msctls_progress32");
    ASSERT_NE(bar, nullptr);
    const long first = ProgressPosition(bar);
    EXPECT_EQ(first, 20);
    ExpectPicture(progress, "Progress");
    long later = first;
    EXPECT_TRUE(WaitUntil([&] { return (later = ProgressPosition(bar)) != first || !Page(u"Installing"); }, 10000));
    EXPECT_EQ(later, 60);

    HWND finish = WaitForPage(u"Finished");
    EXPECT_EQ(Page(u"Installing"), nullptr);
    ExpectPicture(finish, "Finish");
    Click(FindControl(finish, L"Button", L"&Finish"));
    // Every page answered Next and TARGETDIR holds the typed folder.
    EXPECT_EQ(WaitForEnd(), 25);
}

// The Cancel button asks, and so does the page's close (Alt+F4); No keeps
// the page, Yes ends the run.
TEST_F(WizardRun, CancelAsksAndEndsTheRunWhenTheUserSaysYes) {
    Start();
    AcceptAndGoOn();
    HWND folder = WaitForPage(u"Destination Folder");
    ASSERT_NE(folder, nullptr);
    Click(FindControl(folder, L"Button", kCancel));
    AnswerBox(kCancelQuestion, IDNO);
    folder = WaitForPage(u"Destination Folder");
    ASSERT_NE(folder, nullptr);
    Click(folder);  // an empty spot of the page: it is the active window
    PressChord({VK_MENU, VK_F4});
    AnswerBox(kCancelQuestion, IDYES);
    EXPECT_EQ(WaitForEnd(), 22);
}

// The finish page's custom button ends the wizard with its name in the
// page's result variable.
TEST_F(WizardRun, TheCustomButtonsNameReachesItsVariable) {
    Start();
    AcceptAndGoOn();
    Click(FindControl(WaitForPage(u"Destination Folder"), L"Button", kNext));
    HWND finish = WaitForPage(u"Finished");
    Click(FindControl(finish, L"Button", L"&More info"));
    EXPECT_EQ(WaitForEnd(), 21);
}

// A cancel clicked during the ten-minute sleep: the sleeping worker does
// not stop, its watchdog ends it, the "Setup cancelled" box follows within
// seconds and, once answered, the run goes on to its end.
TEST_F(WizardRun, ACancelDuringALongSleepIsEndedByTheWatchdogAndTheRunEnds) {
    Start(u"WATCHDOG:TRUE");
    AcceptAndGoOn();
    Click(FindControl(WaitForPage(u"Destination Folder"), L"Button", kNext));
    HWND progress = WaitForPage(u"Installing");
    ASSERT_NE(progress, nullptr);
    HWND cancel = FindControl(progress, L"Button", kCancel);
    Click(cancel);
    AnswerBox(kCancelQuestion, IDYES);
    const DWORD answered = ::GetTickCount();
    // The page stays alive meanwhile, its Cancel button disabled.
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindowEnabled(cancel); }, 3000));
    HWND box = WaitForBox(Messages().MsgSetupCancelled);
    ASSERT_NE(box, nullptr);
    EXPECT_LE(::GetTickCount() - answered, 12000u) << "the watchdog fires 5 s after the cancel";
    ::Sleep(300);
    Click(::GetDlgItem(box, IDOK));
    EXPECT_EQ(WaitForEnd(), 24);
}

TEST_F(WizardRun, ASilentRunWalksEveryPageAsNext) {
    Start(u"/s");
    EXPECT_EQ(WaitForEnd(), 0);
    EXPECT_EQ(FindProcessWindow(setup_.processId, L"TPoolTemplate", Text()), nullptr);
}

}  // namespace
}  // namespace qiv
