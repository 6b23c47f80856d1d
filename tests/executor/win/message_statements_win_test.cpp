// "MessageBox" and "Task Dialog" on real windows: each statement runs
// through the dispatch on the test's thread and shows the run's task
// dialog (or the classic box) under the display; a driver thread reads the
// dialog's controls and clicks them with the mouse, and the test checks
// what the statement wrote.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "dialogs/win/input_box_win.h"
#include "dialogs/win/pool_components_win.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"
#include "tests/executor/task_dialog_statement.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/dialog_driver.h"
#include "tests/support/win/recording_shell.h"
#include "ui/win/system_calls.h"

namespace qiv {
namespace {

using test::ChildWindows;
using test::DriveNextDialog;
using test::FindChild;
using test::LabelsOf;
using test::PostClick;
using test::ScopedValue;

// Runs message, input, browse and sound statements against real windows and checks the variables
// they write. A statement blocks the test's thread while its dialog is open, so a test starts the
// driver first, then dispatches, then calls get() on the driver's future. Only after get() may it
// read what the driver's callback stored in the test's locals. The variables are shared by the
// whole process, so the fixture clears them around each test.
constexpr char16_t kTag[] = u"Test";

// Lists a dialog's children one per line, so that a failed lookup shows in the log what the dialog
// really offered.
std::string Dump(HWND dialog) {
    std::string out;
    for (const test::ChildWindow& child : ChildWindows(dialog))
        out += ToUtf8(child.className) + " \"" + ToUtf8(child.text) + "\" id " + std::to_string(child.id) + "\n";
    return out;
}

// Asks the control itself; an indeterminate box counts as not checked.
bool Checked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

class MessageStatementsWin : public ::testing::Test {
protected:
    void SetUp() override { ClearVariables(); }
    void TearDown() override { ClearVariables(); }

    // Title, text and answer variable are fixed, so tests vary only the icon and button codes and
    // read ANSWER afterwards. windows.h makes MessageBox a macro, which renames this helper and
    // its calls alike.
    static void MessageBox(const Text& iconCode, const Text& buttonCode) {
        test::OneStatement s(u"MessageBox", {u"Box title", u"Box text", iconCode, buttonCode, u"ANSWER"});
        EXPECT_EQ(DispatchStatement(s.run), StatementOutcome::Next);
    }
    // Expects Next even when no dialog could be shown: the refused dialog test goes through here
    // as well.
    static void TaskDialog(const test::TaskDialogStatement& p) { EXPECT_EQ(p.Dispatch(), StatementOutcome::Next); }

    // Clicks the button labelled `label` of the next dialog; without one,
    // the test fails and the dialog is closed, or its first button pressed.
    static std::future<void> Press(const Text& label, std::function<void(HWND)> before = nullptr) {
        // The label and the callback are copied because the driver runs on after Press has
        // returned. What the callback itself captures by reference has to live until get().
        return DriveNextDialog([label, before](HWND dialog) {
            // Inside the lambda a failed ASSERT leaves only the lambda; the test's own thread
            // carries on.
            ASSERT_NE(dialog, nullptr) << "no dialog came";
            // Runs while the dialog is still open and before the button is looked up, so it can
            // read controls or click others first.
            if (before) before(dialog);
            HWND button = FindChild(dialog, u"Button", label);
            EXPECT_NE(button, nullptr) << ToUtf8(label) << " not found in\n" << Dump(dialog);
            // Without this way out the dialog would stay open, the dispatch would not return and
            // the test would hang instead of failing.
            if (!button) {
                ::PostMessageW(dialog, WM_CLOSE, 0, 0);
                button = FindChild(dialog, u"Button", u"");
            }
            PostClick(button);
        });
    }

    // Silent mode is off here because the tests need the dialogs to appear.
    ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
};

TEST_F(MessageStatementsWin, AbortRetryIgnoreIsOfferedAsCancelRetryCloseAndAnsweredAsAbortRetryIgnore) {
    // A task dialog has no common buttons for Abort or Ignore, so Cancel and Close take their
    // places and the answer is translated back. Pressing Close, for instance, writes IGNORE.
    const struct {
        Text click;
        Text written;
    } cases[] = {{u"Close", u"IGNORE"}, {u"Cancel", u"ABORT"}, {u"Retry", u"RETRY"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.click));
        std::vector<Text> buttons;
        Text caption;
        auto driver = Press(c.click, [&](HWND dialog) {
            buttons = LabelsOf(dialog, u"Button");
            caption = test::WindowTextOf(dialog);
        });
        MessageBox(u"0", u"0");
        driver.get();
        // Sorted because the check is about which buttons exist, not their order.
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(buttons, (std::vector<Text>{u"Cancel", u"Close", u"Retry"}));
        EXPECT_EQ(caption, WizardCaption());
        EXPECT_EQ(GetVariable(u"ANSWER"), c.written);
    }
}

TEST_F(MessageStatementsWin, TheOtherButtonCodesAnswerTheButtonPressed) {
    // One button is pressed for each code, and the variable receives its name in capitals.
    const struct {
        Text buttonCode, click, written;
    } cases[] = {
        {u"1", u"OK", u"OK"}, {u"2", u"Cancel", u"CANCEL"}, {u"3", u"Retry", u"RETRY"},
        {u"4", u"No", u"NO"}, {u"5", u"Yes", u"YES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.buttonCode + u" " + c.click));
        auto driver = Press(c.click);
        MessageBox(u"2", c.buttonCode);
        driver.get();
        EXPECT_EQ(GetVariable(u"ANSWER"), c.written);
    }
}

TEST_F(MessageStatementsWin, BeforeWindowsSixTheClassicBoxTakesTheTitleAsCaption) {
    // Copies the current facts and replaces only the version. 5.1 lies below 6, which selects the
    // classic box.
    PlatformFacts facts = Facts();
    facts.version = [] { return WindowsVersion{5, 1, 2600}; };
    ScopedFacts xp(std::move(facts));
    std::vector<Text> buttons;
    Text caption;
    auto driver = Press(u"Ignore", [&](HWND dialog) {
        buttons = LabelsOf(dialog, u"Button");
        caption = test::WindowTextOf(dialog);
    });
    MessageBox(u"3", u"0");
    driver.get();
    // Not sorted this time: the classic box must list its own three buttons in this order.
    EXPECT_EQ(buttons, (std::vector<Text>{u"Abort", u"Retry", u"Ignore"}));
    // The task dialog shows WizardCaption() in this place; the classic box has the statement's
    // title instead.
    EXPECT_EQ(caption, u"Box title");
    EXPECT_EQ(GetVariable(u"ANSWER"), u"IGNORE");
}

// The system refuses every task dialog.
HRESULT WINAPI RefusedTaskDialog(const TASKDIALOGCONFIG*, int*, int*, BOOL*) { return E_OUTOFMEMORY; }

TEST_F(MessageStatementsWin, ATaskDialogThatCannotBeShownWritesNothingAndAMessageBoxAsksClassically) {
    // Replaces the pointer through which the task dialog is called, so the refusal needs no real
    // shortage of memory.
    ScopedValue<decltype(ui::CommonControlsApi().TaskDialogIndirect)> refused(
        ui::CommonControlsApi().TaskDialogIndirect, RefusedTaskDialog);
    // A marker value in each variable makes a write visible, even a write of the empty text.
    for (const Text name : {u"PICK", u"COMMON", u"RADIO", u"KEEP"}) SetVariable(name, u"before", kTag);
    test::TaskDialogStatement p;
    p.customButtons = u"One,FALSE,Two,FALSE";
    p.customVariable = u"PICK";
    p.radioButtons = u"A,,B,";
    p.radioVariable = u"RADIO";
    p.verificationText = u"Remember";
    p.verificationVariable = u"KEEP";
    p.resultVariable = u"COMMON";
    // No driver is started, since no dialog will come for it to handle.
    TaskDialog(p);
    for (const Text name : {u"PICK", u"COMMON", u"RADIO", u"KEEP"}) EXPECT_EQ(GetVariable(name), u"before");

    std::vector<Text> buttons;
    // The refusal still holds, so the Yes/No question reaches the user only through the classic
    // box.
    auto driver = Press(u"Yes", [&](HWND dialog) { buttons = LabelsOf(dialog, u"Button"); });
    MessageBox(u"1", u"4");
    driver.get();
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<Text>{u"No", u"Yes"}));
    EXPECT_EQ(GetVariable(u"ANSWER"), u"YES");
}

TEST_F(MessageStatementsWin, CustomButtonsAreCommandLinksThatReportTheirNumber) {
    SetVariable(u"NEWLINE", u"\r\n", kTag);
    test::TaskDialogStatement p;
    // The list alternates label and flag. The first label is quoted, and its $NEWLINE$ becomes the
    // line break that splits the link's text from its note.
    p.customButtons = u"\"Install now$NEWLINE$Recommended\",TRUE,Later,FALSE";
    p.customVariable = u"PICK";
    p.commonButtons = u"Yes,TRUE";
    p.resultVariable = u"COMMON";
    // Each row runs after the one before: the number written by one
    // dialog picks the default command link of the next.
    const struct {
        // PICK starts empty, so Install now is the default. Clicking Later writes 2, which makes
        // Later the default of row two; Install now then writes 1 and is the default of row three.
        // There the common button Yes empties PICK and fills COMMON, so one press leaves a value
        // in just one of the two.
        Text click, pick, common;
        Text defaultLink;
    } cases[] = {
        {u"Later", u"2", u"", u"Install now"},
        {u"Install now", u"1", u"", u"Later"},
        {u"Yes", u"", u"YES", u"Install now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.click));
        Text installText;
        std::vector<Text> links, defaults;
        auto driver = Press(c.click, [&](HWND dialog) {
            installText = test::WindowTextOf(FindChild(dialog, u"Button", u"Install now"));
            for (const test::ChildWindow& child : ChildWindows(dialog)) {
                // The button's kind is held in the low bits of the style; without the mask the
                // other style bits would spoil the comparison.
                const LONG type = ::GetWindowLongW(child.window, GWL_STYLE) & BS_TYPEMASK;
                // Cuts off the note. A label without a line break, such as Later, makes find
                // return npos, and substr then keeps the whole text.
                const Text firstLine = child.text.substr(0, child.text.find(u'\n'));
                // The default link has a style of its own, so both styles must be accepted or it
                // would be missing from the list.
                if (type == BS_COMMANDLINK || type == BS_DEFCOMMANDLINK) links.push_back(firstLine);
                if (type == BS_DEFCOMMANDLINK) defaults.push_back(firstLine);
            }
        });
        TaskDialog(p);
        driver.get();
        EXPECT_EQ(links, (std::vector<Text>{u"Install now", u"Later"}));
        EXPECT_EQ(defaults, (std::vector<Text>{c.defaultLink}));
        // The note is the command link's second line.
        EXPECT_EQ(installText.substr(installText.find(u'\n') + 1), u"Recommended");
        EXPECT_EQ(GetVariable(u"PICK"), c.pick);
        EXPECT_EQ(GetVariable(u"COMMON"), c.common);
    }
}

TEST_F(MessageStatementsWin, TheRadioButtonSelectedIsReportedByItsPositionInTheStatementsOwnList) {
    // The variable works both ways: its 2 selects the second button when the dialog opens, and the
    // user's choice is written back to it.
    SetVariable(u"SIZE", u"2", kTag);
    test::TaskDialogStatement first;
    // Again pairs, here with the second field left empty. The six fields make three buttons, so
    // Medium is number 2 and Large number 3.
    first.radioButtons = u"Small,,Medium,,Large,";
    first.radioVariable = u"SIZE";
    first.resultVariable = u"COMMON";
    bool mediumPreselected = false;
    auto driver = Press(u"OK", [&](HWND dialog) {
        // Has to be read before the click on Large, which takes the selection away from Medium.
        mediumPreselected = Checked(FindChild(dialog, u"Button", u"Medium"));
        PostClick(FindChild(dialog, u"Button", u"Large"));
    });
    TaskDialog(first);
    driver.get();
    EXPECT_TRUE(mediumPreselected);
    EXPECT_EQ(GetVariable(u"SIZE"), u"3");
    EXPECT_EQ(GetVariable(u"COMMON"), u"OK");

    test::TaskDialogStatement second;
    // Numbering starts afresh with each statement: Right is 2 here, although the dialog before had
    // three buttons of its own.
    second.radioButtons = u"Left,,Right,";
    second.radioVariable = u"SIDE";
    std::vector<Text> radios;
    driver = Press(u"OK", [&](HWND dialog) {
        // The style test leaves out the dialog's push buttons, which are also of the class Button.
        for (const test::ChildWindow& child : ChildWindows(dialog))
            if ((::GetWindowLongW(child.window, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                radios.push_back(child.text);
        PostClick(FindChild(dialog, u"Button", u"Right"));
    });
    TaskDialog(second);
    driver.get();
    EXPECT_EQ(radios, (std::vector<Text>{u"Left", u"Right"}));
    EXPECT_EQ(GetVariable(u"SIDE"), u"2");
}

TEST_F(MessageStatementsWin, TheVerificationBoxIsTickedFromItsVariableAndReadBack) {
    // The value is read without regard to case and written back in capitals: "true" shows a ticked
    // box and, left alone, comes back as TRUE. A click reverses the state shown, so TRUE with a
    // click ends as FALSE.
    const struct {
        Text before;
        bool click;
        bool tickedAtShow;
        Text written;
    } cases[] = {
        {u"true", false, true, u"TRUE"},
        {u"TRUE", true, true, u"FALSE"},
        {u"FALSE", true, false, u"TRUE"},
        {u"FALSE", false, false, u"FALSE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.before) + (c.click ? " clicked" : ""));
        SetVariable(u"KEEP", c.before, kTag);
        test::TaskDialogStatement p;
        p.verificationText = u"Do not ask again";
        p.verificationVariable = u"KEEP";
        bool tickedAtShow = false;
        auto driver = Press(u"OK", [&](HWND dialog) {
            const HWND box = FindChild(dialog, u"Button", u"Do not ask again");
            // Taken before the click, which would change it.
            tickedAtShow = Checked(box);
            if (c.click) PostClick(box);
        });
        TaskDialog(p);
        driver.get();
        EXPECT_EQ(tickedAtShow, c.tickedAtShow);
        EXPECT_EQ(GetVariable(u"KEEP"), c.written);
    }
}

TEST_F(MessageStatementsWin, AClickedLinkOpensOnlyWhenItIsAWebOrMailLink) {
    std::vector<Text> opened;
    std::atomic<HWND> owner{nullptr};
    // Takes the place of the call that opens a link, so nothing is launched and each link let
    // through is recorded with its owner window.
    ScopedValue<OpenLinkCall> seam(OpenLinkSeam(), [&](HWND window, const Text& url) {
        owner = window;
        opened.push_back(url);
    });
    for (const Text url : {u"file:///C:/windows/system32/winver.exe", u"C:\\windows\\system32\\winver.exe",
                           u"https://example.com/help", u"mailto:help@example.com"}) {
        SCOPED_TRACE(ToUtf8(url));
        test::TaskDialogStatement p;
        // The link starts the content, so that a click at its top left
        // corner hits it.
        p.content = u"<a href=\"" + url + u"\">Read the notes</a> before you go on.";
        // The link is clicked first and OK afterwards; the click has to reach the dialog while it
        // is still open.
        auto driver = Press(u"OK", [&](HWND dialog) {
            const HWND link = FindChild(dialog, u"SysLink", u"<a href");
            ASSERT_NE(link, nullptr) << Dump(dialog);
            test::PostClickAt(link, 4, 5);
        });
        TaskDialog(p);
        driver.get();
    }
    // All four links were clicked, but the file address and the bare path never reached the call.
    EXPECT_EQ(opened, (std::vector<Text>{u"https://example.com/help", u"mailto:help@example.com"}));
    EXPECT_NE(owner.load(), nullptr) << "owned by the dialog's window";
}

TEST_F(MessageStatementsWin, ABalloonShowsAtTheTrayIconUntilTheRunEnds) {
    // Declared outside the inner block so that it outlives the runner and also records the calls
    // made as the run ends.
    test::RecordingShell shell;
    {
        ExecutorRunner runner("title = Demo Product\n> MessageBalloon \"Done\" \"Files copied\" \"2\" \"5\"\n");
        ASSERT_TRUE(runner.Run());
        EXPECT_TRUE(runner.Boxes().empty());
    }
    // Finds the first change that carries balloon data; a change of the icon or tip alone lacks
    // NIF_INFO and is passed over.
    const auto shownAt = std::find_if(shell.calls.begin(), shell.calls.end(), [](const test::ShellCall& call) {
        return call.message == NIM_MODIFY && (call.data.uFlags & NIF_INFO) != 0;
    });
    // Must be fatal, because the iterator is dereferenced below.
    ASSERT_NE(shownAt, shell.calls.end());
    EXPECT_EQ(std::count_if(shell.calls.begin(), shownAt,
                            [](const test::ShellCall& call) { return call.message == NIM_ADD; }),
              1)
        << "the icon is added before its balloon shows";
    const NOTIFYICONDATAW& balloon = shownAt->data;
    EXPECT_EQ(FromW(balloon.szInfo), u"Files copied");
    EXPECT_EQ(FromW(balloon.szInfoTitle), u"Done");
    // The statement's icon code "2" arrives as the error icon.
    EXPECT_EQ(balloon.dwInfoFlags, DWORD(NIIF_ERROR));
    // In milliseconds: the "5" of the statement reaches the shell as 10000, not 5000.
    EXPECT_EQ(balloon.uTimeout, 10000u);
    EXPECT_EQ(FromW(balloon.szTip), u"Demo Product");
    // The run's end takes the icon out of the notification area.
    EXPECT_EQ(shell.Last().message, DWORD(NIM_DELETE));
    // The icon object outlives the run and is merely hidden, so the test frees the pool itself at
    // the end.
    ASSERT_NE(PoolTrayIconIfMade(), nullptr);
    EXPECT_FALSE(PoolTrayIconIfMade()->Visible());
    FreePoolComponents();
}

TEST_F(MessageStatementsWin, PromptForTextGivesWhatTheUserTypedOrNothingForCancel) {
    // The second row types before it cancels, to show that the text is dropped and not kept.
    const struct {
        Text typed;
        Text click;
        Text written;
    } cases[] = {{u"Serial 42-X", u"OK", u"Serial 42-X"}, {u"typed, then cancelled", u"Cancel", u""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.click));
        Text caption, prompt;
        auto driver = Press(c.click, [&](HWND dialog) {
            caption = test::WindowTextOf(dialog);
            prompt = test::WindowTextOf(::GetDlgItem(dialog, kInputBoxPromptId));
            const HWND edit = ::GetDlgItem(dialog, kInputBoxEditId);
            // The characters are posted ahead of the click on the button, so the edit has them all
            // when OK is handled.
            for (char16_t ch : c.typed) ::PostMessageW(edit, WM_CHAR, ch, 1);
        });
        test::OneStatement s(u"Prompt for Text", {u"Registration", u"SERIAL", u"Enter your serial number:"});
        DispatchStatement(s.run);
        driver.get();
        EXPECT_EQ(caption, u"Registration");
        EXPECT_EQ(prompt, u"Enter your serial number:");
        EXPECT_EQ(GetVariable(u"SERIAL"), c.written);
    }
}

TEST_F(MessageStatementsWin, BrowseForFileGivesTheFileChosenInTheSystemsDialog) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so the name can be appended directly.
    const Text folder = FromW(temp) + u"qiv-browse-test";
    ::CreateDirectoryW(W(folder), nullptr);
    const Text file = folder + u"\\notes.txt";
    ::CloseHandle(::CreateFileW(W(file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    // The statement names its start folder as $FOLDER$. The dialog opens there, which lets the
    // driver enter just notes.txt and still get the full path.
    SetVariable(u"FOLDER", folder, kTag);

    Text title;
    auto driver = Press(u"Open", [&](HWND dialog) {
        title = test::WindowTextOf(dialog);
        // The file name box: the edit of the combo box, or the edit itself.
        HWND name = FindChild(dialog, u"Edit", u"");
        // Ends only this callback; Press goes on to click Open, so the dialog does not stay open.
        ASSERT_NE(name, nullptr) << Dump(dialog);
        ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"notes.txt"));
    });
    test::OneStatement s(u"Browse for File",
                         {u"Pick the notes", u"", u"FALSE", u"PICKED", u"txt", u"$FOLDER$", u"Text files|*.txt"});
    DispatchStatement(s.run);
    driver.get();
    EXPECT_EQ(title, u"Pick the notes");
    EXPECT_TRUE(TextEqual(GetVariable(u"PICKED"), file, true)) << ToUtf8(GetVariable(u"PICKED"));

    // Cancelled: the empty text.
    driver = Press(u"Cancel");
    DispatchStatement(s.run);
    driver.get();
    // PICKED still held the path from the first run, so the empty text proves that cancelling
    // overwrites it.
    EXPECT_EQ(GetVariable(u"PICKED"), u"");
    ::DeleteFileW(W(file));
    ::RemoveDirectoryW(W(folder));
}

TEST_F(MessageStatementsWin, BrowseForFolderEndsTheFolderChosenInTheSystemsDialogWithOneBackslash) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const Text root = FromW(temp) + u"qiv-folder-test";
    // Lies inside root, so it has to be removed first at the end: RemoveDirectoryW takes only
    // empty folders.
    const Text picked = root + u"\\picked";
    ::CreateDirectoryW(W(root), nullptr);
    ::CreateDirectoryW(W(picked), nullptr);
    SetVariable(u"ROOT", root, kTag);
    const struct {
        Text typed;
        Text written;
    } cases[] = {{picked, picked + u"\\"}, {u"C:\\", u"C:\\"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.typed));
        Text title;
        // Uses the driver directly rather than Press, because OK is found by its control id and
        // not by its label.
        auto driver = DriveNextDialog([&](HWND dialog) {
            ASSERT_NE(dialog, nullptr);
            title = test::WindowTextOf(dialog);
            // The folder goes into the name field; then the dialog's OK.
            ::SendMessageW(::GetDlgItem(dialog, 1152), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(c.typed)));
            PostClick(::GetDlgItem(dialog, IDOK));
        });
        test::OneStatement s(u"Browse for Folder", {u"Where to?", u"$ROOT$", u"TARGETDIR"});
        DispatchStatement(s.run);
        driver.get();
        EXPECT_EQ(title, u"Where to?");
        EXPECT_TRUE(TextEqual(GetVariable(u"TARGETDIR"), c.written, true)) << ToUtf8(GetVariable(u"TARGETDIR"));
    }
    ::RemoveDirectoryW(W(picked));
    ::RemoveDirectoryW(W(root));
}

TEST_F(MessageStatementsWin, PlaySoundBindsTheSystemsPlayerFromTheSystemFolder) {
    // A system sound by name and a file that does not exist: the statement must go on to the next
    // one in both cases.
    for (const Text sound : {u"SystemAsterisk", u"C:\\no such folder\\chime.wav"}) {
        test::OneStatement s(u"Play Sound", {sound, u"", u"FALSE", u"FALSE"});
        EXPECT_EQ(DispatchStatement(s.run), StatementOutcome::Next);
    }
    // No sound is named and the last field is TRUE, the reverse of the calls above; this form must
    // also go on.
    test::OneStatement stop(u"Play Sound", {u"", u"", u"", u"TRUE"});
    EXPECT_EQ(DispatchStatement(stop.run), StatementOutcome::Next);
    // Looks up a module already in the process and loads nothing itself, so a null result means
    // the statements did not bring the player in.
    const HMODULE winmm = ::GetModuleHandleW(L"winmm.dll");
    ASSERT_NE(winmm, nullptr);
    wchar_t loaded[MAX_PATH] = {}, system[MAX_PATH] = {};
    ::GetModuleFileNameW(winmm, loaded, MAX_PATH);
    ::GetSystemDirectoryW(system, MAX_PATH);
    // Compares full paths, so a winmm.dll picked up from another folder would fail the test.
    EXPECT_TRUE(TextEqual(FromW(loaded), FromW(system) + u"\\winmm.dll", true)) << ToUtf8(FromW(loaded));
}

}  // namespace
}  // namespace qiv
