// "Display Dialog" and "Hide Dialog" over registered pages of real dialog
// files: the condition variable, the result texts, the window handle of a
// modeless page, the detaching of the page shown before, hiding, and the
// wizard loop walked with Next and Back.
#include "executor/dialog_statements.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "dialogs/dialog_display.h"
#include "executor/command_table.h"
#include "tests/dialogs/fake_page.h"
#include "tests/executor/one_statement.h"
#include "tests/support/executor_runner.h"

namespace qiv {
namespace {

using test::Fake;
using test::FakeDialogs;
using test::FakePage;
using test::OneStatement;

// Dialogs "0" and "1" (the names of statements 1 and 2), registered.
void TwoPages(FakeDialogs& dialogs) {
    // The folder has to be set up before the pages are registered. A dialog's name is the index of
    // its statement less one, while "First" and "Second" are the titles the statements pass.
    DlgInitialize(dialogs.Folder());
    dialogs.Register(u"0", "First");
    dialogs.Register(u"1", "Second");
}

// Every modal wait is answered from `answers` by the page on screen.
void Answer(FakeDialogs& dialogs, std::deque<std::pair<int32_t, Text>>& answers, std::vector<Text>* shown = nullptr) {
    // The callback keeps a reference to the caller's answers and a copy of the pointer to shown,
    // so both objects must outlive the last wait.
    dialogs.onMessage = [&answers, shown] {
        auto* page = static_cast<FakePage*>(DialogRuntime().ShownDialog);
        ASSERT_NE(page, nullptr);
        // An unexpected extra wait fails here instead of reading the front of an empty queue.
        ASSERT_FALSE(answers.empty());
        // The hint identifies the page, which lets a test check the order in which pages came up.
        if (shown) shown->push_back(page->Model().String(u"Hint"));
        page->dialogResult = answers.front().first;
        page->customButtonName = answers.front().second;
        // One answer is used for each wait, so answers left in the queue mean that fewer pages
        // waited than expected.
        answers.pop_front();
    };
}

TEST(DisplayDialog, ResultTextsOfAModalPage) {
    // Results 6, 7 and 2 have fixed texts and ignore the button. Result 12 gives the name of the
    // button in capitals, so "btnMore" becomes "BTNMORE".
    const struct {
        int32_t result;
        const char16_t* button;
        const char16_t* text;
    } cases[] = {{6, u"", u"NEXT"}, {7, u"", u"BACK"}, {2, u"", u"CANCEL"}, {12, u"btnMore", u"BTNMORE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        FakeDialogs dialogs;
        TwoPages(dialogs);
        std::deque<std::pair<int32_t, Text>> answers{{c.result, c.button}};
        Answer(dialogs, answers);
        // The parameters are the title, the result variable, the modal flag, the condition
        // variable, one left empty here, and the sense of the condition.
        OneStatement statement(u"Display Dialog", {u"First", u"RESULT", u"TRUE", u"", u"", u""});
        EXPECT_EQ(RunDisplayDialog(statement.run), StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"RESULT"), c.text);
        // A modal page has been answered by the time the statement ends, so the variable is set to
        // "0" rather than left undefined.
        EXPECT_EQ(GetVariable(u"WINDOWHANDLE"), u"0");
        EXPECT_EQ(DialogRuntime().WizardWindowHandle, 0);
        EXPECT_EQ(statement.run.LastShownDialog, u"0");
        // The page is only noted here; the next dialog statement of the run does the detaching.
        EXPECT_EQ(statement.run.PendingDetachDialog, u"0");
    }
    // An unknown result gives an empty text even when a button name is passed.
    EXPECT_EQ(DialogResultText(99, u"x"), u"");
}

TEST(DisplayDialog, AModelessPageLeavesItsWindowInWINDOWHANDLE) {
    FakeDialogs dialogs;
    TwoPages(dialogs);
    // The empty third parameter makes the page modeless: the statement returns while the page is
    // still on screen.
    OneStatement statement(u"Display Dialog", {u"First", u"RESULT", u"", u"", u"", u""});
    RunDisplayDialog(statement.run);
    const intptr_t window = DlgGetForm(u"0", false)->WindowHandle(false);
    EXPECT_EQ(GetVariable(u"RESULT"), u"NOTMODAL");
    EXPECT_EQ(DialogRuntime().WizardWindowHandle, window);
    EXPECT_EQ(GetVariable(u"WINDOWHANDLE"), IntToText(window));
    // Nothing is pending, since the page stays in use after the statement. The zero message count
    // below shows that no modal wait took place.
    EXPECT_EQ(statement.run.PendingDetachDialog, u"");
    EXPECT_EQ(dialogs.messages, 0);
}

TEST(DisplayDialog, TheConditionVariableDecidesWhetherThePageShows) {
    // The page shows when exactly one of these holds: the variable is true, or the sense is TRUE.
    // An undefined variable counts as false, so with the sense TRUE the page shows.
    const struct {
        const char* what;
        const char16_t* variable;  // parameter 4
        const char16_t* value;     // nullptr: undefined
        const char16_t* sense;     // parameter 6
        bool shown;
    } cases[] = {
        {"undefined, empty sense: skipped", u"SHOWIT", nullptr, u"", false},
        {"undefined, sense TRUE: shown", u"SHOWIT", nullptr, u"TRUE", true},
        {"true, empty sense: shown", u"SHOWIT", u"TRUE", u"", true},
        {"true, sense TRUE: skipped", u"SHOWIT", u"TRUE", u"TRUE", false},
        {"written with dollars", u"$SHOWIT$", u"TRUE", u"", true},
        {"with dollars, false", u"$SHOWIT$", u"FALSE", u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialogs dialogs;
        TwoPages(dialogs);
        // A null value leaves the variable undefined, which is a different case from "FALSE".
        if (c.value) SetVariable(u"SHOWIT", c.value, u"Test");
        OneStatement statement(u"Display Dialog", {u"First", u"RESULT", u"", c.variable, u"", c.sense});
        RunDisplayDialog(statement.run);
        // A skipped statement does not touch its result variable, not even to empty it.
        EXPECT_EQ(IsVariableDefined(u"RESULT"), c.shown);
        EXPECT_EQ(statement.run.LastShownDialog, c.shown ? u"0" : u"");
        EXPECT_EQ(Fake(DlgGetForm(u"0", false)).shows, c.shown ? 1 : 0);
    }
}

TEST(DisplayDialog, TheNextDialogDetachesThePageShownBefore) {
    FakeDialogs dialogs;
    TwoPages(dialogs);
    std::deque<std::pair<int32_t, Text>> answers{{6, u""}, {6, u""}};
    Answer(dialogs, answers);
    // Both statements must share one run object, because PendingDetachDialog carries the first
    // page over to the second statement.
    OneStatement first(u"Display Dialog", {u"First", u"", u"TRUE", u"", u"", u""});
    // A second statement of the same run: index 2, dialog "1".
    const Text second = u"{0A1B2C3D-0000-4000-8000-000000000002}";
    // The command, the GUID and the block lines of the second statement must be added together.
    // Its lines follow the order of the first: the GUID, then the six parameters.
    first.commands.Add(u"Display Dialog");
    first.guids.Add(second);
    for (const Text& line : {second, Text(u"Second"), Text(), Text(u"TRUE"), Text(), Text(), Text()})
        first.block.Add(line);
    RunDisplayDialog(first.run);
    // Still 0 after one dialog, as there was no earlier page to detach.
    EXPECT_EQ(DialogRuntime().DetachedDialogHandle, 0);
    first.run.StatementIndex = 2;
    RunDisplayDialog(first.run);
    // The second statement takes "0" from the pending name, stores that page's window and leaves
    // its own name "1" pending in turn.
    EXPECT_EQ(DialogRuntime().DetachedDialogHandle, DlgGetForm(u"0", false)->WindowHandle(false));
    EXPECT_EQ(first.run.PendingDetachDialog, u"1");
    EXPECT_EQ(first.run.LastShownDialog, u"1");
    EXPECT_EQ(Fake(DlgGetForm(u"0", false)).hides, 1);
}

TEST(DisplayDialog, InsideAWizardLoopTheResultSetsTheDirection) {
    // Next and a custom button keep the direction of 1, Back turns it to -1 and Cancel sets it to
    // 0, which ends the loop.
    const struct {
        int32_t result;
        int direction;  // from a direction of +1
    } cases[] = {{6, 1}, {7, -1}, {2, 0}, {12, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        FakeDialogs dialogs;
        TwoPages(dialogs);
        std::deque<std::pair<int32_t, Text>> answers{{c.result, u"Custom"}};
        Answer(dialogs, answers);
        OneStatement statement(u"Display Dialog", {u"First", u"", u"FALSE", u"", u"", u""});
        // Set by hand, so the statement behaves as inside a loop without a Wizard Loop statement
        // having run.
        statement.run.InWizardLoop = true;
        statement.run.WizardDirection = 1;
        RunDisplayDialog(statement.run);
        EXPECT_EQ(statement.run.WizardDirection, c.direction);
        // Always modal inside a loop, and the window handle is left alone.
        EXPECT_EQ(dialogs.messages, 1);
        EXPECT_FALSE(IsVariableDefined(u"WINDOWHANDLE"));
        EXPECT_EQ(statement.run.PendingDetachDialog, u"0");
    }
}

TEST(DisplayDialog, SilentRunsReportNext) {
    FakeDialogs dialogs;
    TwoPages(dialogs);
    // The qualified name is needed: inside a test body a plain Run would find the private member
    // of testing::Test. No answers are queued, because a silent run shows no page and waits for
    // nothing.
    qiv::Run().SilentMode = true;
    OneStatement statement(u"Display Dialog", {u"First", u"RESULT", u"TRUE", u"", u"", u""});
    RunDisplayDialog(statement.run);
    EXPECT_EQ(GetVariable(u"RESULT"), u"NEXT");
    EXPECT_EQ(Fake(DlgGetForm(u"0", false)).shows, 0);
}

TEST(HideDialog, HidesThePageOnScreenAndMarksItForDetaching) {
    FakeDialogs dialogs;
    TwoPages(dialogs);
    // Modeless, so that the page is still on screen when the hide statement runs.
    OneStatement statement(u"Display Dialog", {u"First", u"", u"", u"", u"", u""});
    RunDisplayDialog(statement.run);
    FakePage& page = Fake(DlgGetForm(u"0", false));
    // The same run is used again with another command, so the hide statement finds the page
    // through the state the display statement left.
    statement.run.CurrentCommand = u"Hide Dialog";
    EXPECT_EQ(RunHideDialog(statement.run), StatementOutcome::Next);
    EXPECT_EQ(page.hides, 1);
    EXPECT_EQ(DialogRuntime().ShownDialog, nullptr);
    EXPECT_EQ(DialogRuntime().WizardWindowHandle, 0);
    // Back to "0" from the window number that the modeless page had put there.
    EXPECT_EQ(GetVariable(u"WINDOWHANDLE"), u"0");
    EXPECT_EQ(statement.run.PendingDetachDialog, u"0");
    // The name moves from the last shown dialog to the pending one, so the next dialog statement
    // can still detach the hidden page.
    EXPECT_EQ(statement.run.LastShownDialog, u"");
}

TEST(DisplayDialog, AWizardLoopWalksForwardAndBack) {
    ExecutorRunner runner(
        "title = Wizard\n"
        "> Wizard Loop\n"
        "> Display Dialog \"A\" \"RESULT\" \"\" \"\"\n"
        "> Display Dialog \"B\" \"RESULT\" \"\" \"\"\n"
        "> End\n"
        "> Terminate Install\n");
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    // Wizard Loop is statement 1, so the two dialogs are statements 2 and 3 and their names are
    // "1" and "2".
    dialogs.Register(u"1", "A");
    dialogs.Register(u"2", "B");
    // Next, Back, Next, then a custom button, which keeps the direction
    // forward: out of the loop.
    std::deque<std::pair<int32_t, Text>> answers{{6, u""}, {7, u""}, {6, u""}, {12, u"Finish"}};
    std::vector<Text> shown;
    Answer(dialogs, answers, &shown);
    ASSERT_TRUE(runner.Run());
    // Next leads from A to B, Back returns to A, Next goes to B again, and the custom button there
    // leaves through the End. The pages wait although their modal parameter is empty, because they
    // are inside the loop.
    EXPECT_EQ(shown, (std::vector<Text>{u"A.dfm", u"B.dfm", u"A.dfm", u"B.dfm"}));
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(GetVariable(u"RESULT"), u"FINISH");
    // The run's clean-up freed every page.
    EXPECT_TRUE(DialogRuntime().DialogNames.empty());
}

TEST(DisplayDialog, APageThatCannotBeLoadedIsARuntimeErrorNamingTheDialog) {
    ExecutorRunner runner("title = Broken\n> Display Dialog \"Gone\" \"\" \"TRUE\" \"\"\n> Terminate Install\n");
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    // Registering a page whose file does not exist returns -1 but does not stop the test; the
    // error box comes from the run.
    EXPECT_EQ(DlgRegister(u"0", dialogs.Folder() + u"Gone.dfm"), -1);
    runner.Run();
    // Fatal on failure, because the first box is read below.
    ASSERT_EQ(runner.Boxes().size(), 1u);
    // The message names the dialog by its registered name "0", not by the title "Gone", and
    // includes the full path.
    const Text expected = u"Dialog 0 cannot be loaded from " + dialogs.Folder() + u"Gone.dfm: Cannot open file";
    EXPECT_NE(runner.Boxes()[0].find(expected), Text::npos) << ToUtf8(runner.Boxes()[0]);
    EXPECT_EQ(qiv::Run().ExitCode, 11);
}

}  // namespace
}  // namespace qiv
