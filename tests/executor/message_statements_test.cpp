// "MessageBox", "Task Dialog" and "MessageBalloon" run through the dispatch
// against a system table that records what the statements hand to it: the
// task dialog's properties at each execution (one object shared by both
// dialog statements, as in the engine), the classic boxes, the balloon and
// the taskbar states; a test decides what the user answers.
#include "executor/message_statements.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "tests/executor/one_statement.h"
#include "tests/executor/task_dialog_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

constexpr char16_t kTag[] = u"Test";

// One call of ShowMessageBox. `owned` tells the first attempt, made with an owner window, from the
// second one made without.
struct Box {
    Text text;
    Text title;
    uint32_t style;
    bool owned;
};

using TaskbarCall = std::tuple<bool, bool, bool>;
// The flags stand in the order force, error, restore, as the SetTaskbarProgressState lambda in
// SetUp receives them. The closing call is expected with all three false, the restore flag
// included.
constexpr TaskbarCall kPaused{true, false, false};
constexpr TaskbarCall kError{true, true, false};
constexpr TaskbarCall kRestored{false, false, false};

// Each test runs a statement through DispatchStatement while the lambdas set in SetUp record what
// reaches the system and play the user. The lambdas capture `this`, so they must not be called
// once the fixture is gone. The inputs are `major`, `canShow`, the answer set by Answer() and
// `boxAnswers`; the other plain members collect the results, apart from `dialog`, which carries
// its state from one statement to the next.
class MessageStatementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        MessageStatementSystemFunctions& system = MessageStatementSystem();
        system.WindowsMajorVersion = [this] { return major; };
        // Returns a reference, not a copy: what one statement leaves in the dialog is still there
        // for the next, and several tests depend on that.
        system.TaskDialog = [this]() -> TaskDialogProperties& { return dialog; };
        // The snapshot is taken before `canShow` is looked at and before the answers go in. So
        // `shown` also counts a dialog that was refused, and its properties are those the
        // statement prepared.
        system.ExecuteTaskDialog = [this] {
            shown.push_back(dialog);
            if (!canShow) return false;
            // `radio` is a position in the list and has to be turned into a button id; -1 becomes
            // id 0, meaning that none is selected.
            dialog.TakeAnswers(button, radio >= 0 ? RadioButtonId(radio) : 0, checked);
            return true;
        };
        // Hands out the queued answers from the front. Once the queue is empty it returns 0, which
        // the statement takes as a box that could not be shown.
        system.ShowMessageBox = [this](const Text& text, const Text& title, uint32_t style, bool owned) {
            boxes.push_back({text, title, style, owned});
            const int answer = boxAnswers.empty() ? 0 : boxAnswers.front();
            if (!boxAnswers.empty()) boxAnswers.erase(boxAnswers.begin());
            return answer;
        };
        // Keeps the settings and also notes the call in `events`, because the balloon tests check
        // the order of the calls as well as their content.
        system.PrepareBalloon = [this](const BalloonSettings& s) {
            balloons.push_back(s);
            events.push_back(u"prepare");
        };
        system.ShowBalloon = [this] { events.push_back(u"show"); };
        system.RestoreTaskbarAfter = [this](int ms) {
            restoreAfter = ms;
            events.push_back(u"timer");
        };
        // Recorded twice: `taskbar` keeps the flags for comparing states, `events` only the moment
        // of the call among the balloon's calls.
        ExecutorPlatform().SetTaskbarProgressState = [this](bool force, bool error, bool restore) {
            taskbar.emplace_back(force, error, restore);
            events.push_back(u"taskbar");
        };
    }
    void TearDown() override { ClearVariables(); }

    // Passing tests need the outcome Next, so a statement that shows nothing or fails to show its
    // dialog must still let the run go on.
    static void Dispatch(const Text& command, std::initializer_list<Text> params) {
        OneStatement s(command, params);
        EXPECT_EQ(DispatchStatement(s.run), StatementOutcome::Next);
    }
    // The statement takes the title before the text, the reverse of the argument order of
    // ShowMessageBox. The codes are texts because the statement converts them itself.
    static void MessageBox(const Text& iconCode, const Text& buttonCode, const Text& variable = u"ANSWER") {
        Dispatch(u"MessageBox", {u"Box title", u"Box text", iconCode, buttonCode, variable});
    }
    static void TaskDialog(const test::TaskDialogStatement& p) { EXPECT_EQ(p.Dispatch(), StatementOutcome::Next); }
    // The user presses `id`, with the radio button at `radioIndex` selected
    // and the verification box as `boxChecked`.
    void Answer(int id, int radioIndex = -1, bool boxChecked = false) {
        button = id;
        radio = radioIndex;
        checked = boxChecked;
    }

    // These members are built before SetUp fills the tables, so they take hold of the values from
    // before the test's lambdas. Silent mode starts as false and the language as empty for each
    // test.
    ScopedValue<MessageStatementSystemFunctions> system_{MessageStatementSystem()};
    ScopedValue<ExecutorPlatformFunctions> platform_{ExecutorPlatform()};
    ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
    ScopedValue<Text> language_{qiv::Run().CurrentLanguage, Text()};

    // The version chooses the road: from 6 on the task dialog is used, below that "MessageBox"
    // falls back to the classic box and "Task Dialog" does nothing.
    int major = 10;
    // The design-time settings of the engine's dialog.
    TaskDialogProperties dialog;
    bool canShow = true;
    int button = kIdOk;
    int radio = -1;
    bool checked = false;
    // Copies, one for each execution, so a later statement that changes the shared `dialog` does
    // not alter what was recorded earlier.
    std::vector<TaskDialogProperties> shown;
    std::vector<Box> boxes;
    std::vector<int> boxAnswers;
    std::vector<BalloonSettings> balloons;
    // Stays at -1 as long as no timer was asked for.
    int restoreAfter = -1;
    std::vector<TaskbarCall> taskbar;
    std::vector<Text> events;
};

// ---- MessageBox ---------------------------------------------------------------

TEST_F(MessageStatementsTest, MessageBoxCodesGiveTheClassicStyleTheTaskDialogIconAndButtons) {
    // `style` is the sum of an icon part and a button part. Rows 3/1 and 3/4 show the split: the
    // error icon alone gives 0x10, and button code 4 adds 4 to make 0x14.
    struct Case {
        int icon, buttons;
        uint32_t style;
        std::optional<TTaskDialogIcon> taskIcon;
        TTaskDialogCommonButtons common;
    };
    using enum TTaskDialogIcon;
    const Case cases[] = {
        {0, 0, 0x42, tdiInformation, tcbCancel | tcbRetry | tcbClose},
        {1, 1, 0x20, tdiNone, tcbOk},
        {2, 2, 0x31, tdiWarning, tcbOk | tcbCancel},
        {3, 3, 0x15, tdiError, tcbCancel | tcbRetry},
        {3, 4, 0x14, tdiError, tcbYes | tcbNo},
        {3, 1, 0x10, tdiError, tcbOk},
        {0, 5, 0x43, tdiInformation, tcbYes | tcbNo | tcbCancel},
        // Outside the table: no icon and OK alone in the classic box, the
        // task dialog's icon left as it was and no common button.
        {4, 6, 0x00, std::nullopt, 0},
        {-1, -1, 0x00, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.icon << "/" << c.buttons);
        // The icon values lie in the upper hex digit and the button values in the lower one, so
        // adding them cannot carry from one into the other: 0x40 + 0x02 = 0x42.
        EXPECT_EQ(MessageBoxIconStyle(c.icon) + MessageBoxButtonStyle(c.buttons), c.style);
        EXPECT_EQ(MessageBoxTaskIcon(c.icon), c.taskIcon);
        EXPECT_EQ(MessageBoxCommonButtons(c.buttons), c.common);
    }
}

// The text written depends on the button code as well as on the button pressed: Cancel is written
// as ABORT under code 0 but as CANCEL under codes 2 and 3.
TEST_F(MessageStatementsTest, MessageBoxWritesWhatTheTaskDialogAnswered) {
    struct Case {
        Text buttonCode;
        int pressed;
        Text written;
    };
    const Case cases[] = {
        // Abort, Retry and Ignore are offered as Cancel, Retry and Close.
        {u"0", kIdClose, u"IGNORE"}, {u"0", kIdCancel, u"ABORT"}, {u"0", kIdRetry, u"RETRY"},
        {u"2", kIdCancel, u"CANCEL"}, {u"2", kIdOk, u"OK"},       {u"4", kIdYes, u"YES"},
        {u"5", kIdNo, u"NO"},         {u"3", kIdCancel, u"CANCEL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.buttonCode) + " " + std::to_string(c.pressed));
        // Without this, the answer of the row before could satisfy the check when a statement
        // writes nothing.
        ClearVariables();
        Answer(c.pressed);
        MessageBox(u"0", c.buttonCode);
        EXPECT_EQ(GetVariable(u"ANSWER"), c.written);
        // A task dialog that was shown must not be followed by the classic box.
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(MessageStatementsTest, MessageBoxClearsEverythingElseOfTheSharedDialog) {
    // The first dialog fills as many properties as it can, so that anything "MessageBox" forgets
    // to reset shows up in the second snapshot.
    Answer(kIdOk, 0, true);
    test::TaskDialogStatement p;
    p.mainIcon = u"4";
    p.customButtons = u"One,FALSE";
    p.radioButtons = u"A,x,B,x";
    p.expandCaption = u"More";
    p.expandedText = u"Details";
    p.verificationText = u"Remember";
    p.footer = u"Footer";
    p.footerIcon = u"2";
    TaskDialog(p);
    ASSERT_EQ(shown.size(), 1u);

    Answer(kIdYes);
    MessageBox(u"7", u"4");
    ASSERT_EQ(shown.size(), 2u);
    const TaskDialogProperties& box = shown[1];
    // The statement's title goes into Title, the heading inside the dialog; the window's caption
    // is the wizard's own.
    EXPECT_EQ(box.Caption, WizardCaption());
    EXPECT_EQ(box.Title, u"Box title");
    EXPECT_EQ(box.Content, u"Box text");
    // Icon code 7 sets no icon: the shield of the dialog before stays.
    EXPECT_EQ(box.MainIcon, TTaskDialogIcon::tdiShield);
    EXPECT_EQ(box.CommonButtons, tcbYes | tcbNo);
    EXPECT_TRUE(box.Buttons.empty());
    EXPECT_TRUE(box.RadioButtons.empty());
    EXPECT_EQ(box.VerificationText, u"");
    EXPECT_EQ(box.ExpandButtonCaption, u"");
    EXPECT_EQ(box.ExpandedText, u"");
    EXPECT_EQ(box.FooterText, u"");
    // Unlike the main icon, the footer icon is reset, since "MessageBox" has no footer and no code
    // that would set one.
    EXPECT_EQ(box.FooterIcon, TTaskDialogIcon::tdiNone);
    // Compared as a whole, not flag by flag: the command links and the expandable area of the
    // first dialog must have left no flag behind.
    EXPECT_EQ(box.Flags, tfEnableHyperlinks);
    EXPECT_EQ(GetVariable(u"ANSWER"), u"YES");
}

// The error state needs both icon code 3 and button code 1. Icon 3 with Yes and No (code 4) only
// pauses the taskbar, and so does OK alone with another icon.
TEST_F(MessageStatementsTest, MessageBoxHoldsTheTaskbarInTheErrorStateOnlyForTheErrorIconWithOkAlone) {
    const struct {
        Text icon, buttons;
        TaskbarCall held;
    } cases[] = {
        {u"3", u"1", kError},
        {u"3", u"4", kPaused},
        {u"0", u"1", kPaused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.icon + u"/" + c.buttons));
        taskbar.clear();
        MessageBox(c.icon, c.buttons);
        // Comparing the whole list also checks the count and the order: one call before the
        // dialog, one after it.
        EXPECT_EQ(taskbar, (std::vector<TaskbarCall>{c.held, kRestored}));
    }
}

TEST_F(MessageStatementsTest, MessageBoxBeforeWindowsSixIsTheClassicBoxWithoutOwnerWhenTheOwnedOneFails) {
    major = 5;
    // The first box, with an owner, returns 0, so the statement asks again without one. The second
    // returns 5, which is written as IGNORE.
    boxAnswers = {0, 5};
    MessageBox(u"2", u"0");
    ASSERT_EQ(boxes.size(), 2u);
    // Icon code 2 gives 0x30 and button code 0 gives 0x02.
    EXPECT_EQ(boxes[0].style, 0x32u);
    EXPECT_EQ(boxes[0].title, u"Box title");
    EXPECT_EQ(boxes[0].text, u"Box text");
    EXPECT_TRUE(boxes[0].owned);
    EXPECT_FALSE(boxes[1].owned);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(GetVariable(u"ANSWER"), u"IGNORE");
}

// After the box without an owner has failed too, there is no third attempt, and the variable keeps
// its old value instead of being emptied.
TEST_F(MessageStatementsTest, MessageBoxThatNoBoxCouldShowWritesNothing) {
    SetVariable(u"ANSWER", u"before", kTag);
    major = 5;
    boxAnswers = {0, 0};
    MessageBox(u"0", u"1");
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(GetVariable(u"ANSWER"), u"before");
}

TEST_F(MessageStatementsTest, MessageBoxWhoseTaskDialogCannotBeShownAsksWithTheClassicBox) {
    // The version still allows the task dialog here; only its execution fails. The statement then
    // uses the classic box, whose first answer, 6, is not 0, so no box without an owner follows.
    canShow = false;
    boxAnswers = {6};
    MessageBox(u"1", u"5");
    EXPECT_EQ(shown.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    // Icon code 1 gives 0x20 and button code 5 gives 0x03.
    EXPECT_EQ(boxes[0].style, 0x23u);
    EXPECT_EQ(GetVariable(u"ANSWER"), u"YES");
}

TEST_F(MessageStatementsTest, MessageBoxInASilentRunShowsNothingAndWritesNothing) {
    SetVariable(u"ANSWER", u"before", kTag);
    qiv::Run().SilentMode = true;
    MessageBox(u"0", u"0");
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(boxes.empty());
    // The taskbar must stay untouched as well, because there is no dialog to hold it for.
    EXPECT_TRUE(taskbar.empty());
    EXPECT_EQ(GetVariable(u"ANSWER"), u"before");
}

// The codes are converted before silent mode is looked at, so a bad code ends in an exception in
// either mode. An empty code is as wrong as a word: there is no default of 0.
TEST_F(MessageStatementsTest, CodesThatAreNoIntegersRaiseTheConversionErrorAlsoInASilentRun) {
    const struct {
        Text command;
        std::vector<Text> params;
    } cases[] = {
        {u"MessageBox", {u"t", u"x", u"info", u"0", u"V"}},
        {u"MessageBox", {u"t", u"x", u"0", u"", u"V"}},
        {u"Task Dialog", {u"t", u"x", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"0", u""}},
        {u"Task Dialog", {u"t", u"x", u"1", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"none", u""}},
        {u"MessageBalloon", {u"t", u"x", u"warning", u"10"}},
    };
    for (bool silent : {false, true}) {
        qiv::Run().SilentMode = silent;
        for (const auto& c : cases) {
            SCOPED_TRACE(ToUtf8(c.command) + (silent ? " silent" : ""));
            OneStatement s(c.command, {});
            // The parameters are added one by one because each row holds them in a vector, while
            // OneStatement is given an initializer list.
            for (const Text& param : c.params) s.block.Add(param);
            EXPECT_THROW(DispatchStatement(s.run), EConvertError);
        }
    }
    // The pass that is not silent proves the order: the conversion fails before anything is shown.
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(balloons.empty());
}

// ---- Task Dialog --------------------------------------------------------------

TEST_F(MessageStatementsTest, CustomButtonsBecomeCommandLinksAndReportTheirNumber) {
    // PICK serves both ways. Its value going in, 2, makes the second button the default, and the
    // number of the pressed button comes out in it.
    SetVariable(u"PICK", u"2", kTag);
    test::TaskDialogStatement p;
    // The list holds pairs of caption and elevation flag, and the flag is read without regard to
    // case. The reference to NEWLINE is resolved at dispatch, so it is enough that the variable is
    // set before TaskDialog(p). The line break then splits the first caption from its hint.
    p.customButtons = u"\"Install now$NEWLINE$Recommended\",TRUE,Later,false";
    p.customVariable = u"PICK";
    p.commonButtons = u"Yes,TRUE";
    p.resultVariable = u"COMMON";
    SetVariable(u"NEWLINE", u"\r\n", kTag);

    // A custom button's result is its position times ten, so 10 is the second button and is
    // reported as 10 / 10 + 1 = 2.
    Answer(10);
    TaskDialog(p);
    ASSERT_EQ(shown.size(), 1u);
    const TaskDialogProperties& d = shown[0];
    ASSERT_EQ(d.Buttons.size(), 2u);
    EXPECT_EQ(d.Buttons[0].Caption, u"Install now");
    EXPECT_EQ(d.Buttons[0].CommandLinkHint, u"Recommended");
    EXPECT_TRUE(d.Buttons[0].ElevationRequired);
    EXPECT_EQ(d.Buttons[0].ModalResult, 0);
    EXPECT_FALSE(d.Buttons[0].Default);
    EXPECT_EQ(d.Buttons[1].Caption, u"Later");
    EXPECT_EQ(d.Buttons[1].CommandLinkHint, u"");
    EXPECT_FALSE(d.Buttons[1].ElevationRequired);
    EXPECT_EQ(d.Buttons[1].ModalResult, 10);
    // The variable's value before the dialog picks the default.
    EXPECT_TRUE(d.Buttons[1].Default);
    EXPECT_EQ(d.DefaultButtonId(), 10);
    EXPECT_TRUE(d.Has(tfUseCommandLinks));
    // Caption and hint are joined again by a single line feed, although the variable held a
    // carriage return and a line feed.
    EXPECT_EQ(ButtonText(d.Buttons[0]), u"Install now\nRecommended");
    EXPECT_EQ(GetVariable(u"PICK"), u"2");
    // 10 is no common button's result, so the result variable is written as empty; it is not left
    // alone.
    EXPECT_EQ(GetVariable(u"COMMON"), u"");

    // The first custom button answers 0: number 1.
    Answer(0);
    TaskDialog(p);
    EXPECT_EQ(GetVariable(u"PICK"), u"1");
    EXPECT_EQ(GetVariable(u"COMMON"), u"");

    // A common button gives the opposite picture: its result belongs to no custom button, so PICK
    // loses the 1 it held and becomes empty.
    Answer(kIdYes);
    TaskDialog(p);
    EXPECT_EQ(GetVariable(u"PICK"), u"");
    EXPECT_EQ(GetVariable(u"COMMON"), u"YES");
}

// A name counts only when its pair's second half is TRUE in some case. "-1" does not do, nor does
// a name without a second half.
TEST_F(MessageStatementsTest, CommonButtonListsOfPairs) {
    const struct {
        Text pairs;
        TTaskDialogCommonButtons buttons;
    } cases[] = {
        {u"Ok,TRUE", tcbOk},
        {u"OK,true", tcbOk},
        // OK must be the whole name; the others are found in it,
        // case-sensitively, and one name may add several.
        {u"Okay,TRUE", 0},
        {u"YesNo,TRUE", tcbYes | tcbNo},
        {u"\"Retry or Cancel\",TRUE", tcbRetry | tcbCancel},
        {u"cancel,TRUE", 0},
        {u"Cancel,TRUE,Retry,FALSE,Close,TRUE", tcbCancel | tcbClose},
        {u"Cancel,-1", 0},
        {u"Cancel", 0},
        {u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pairs));
        EXPECT_EQ(TaskDialogCommonButtons(c.pairs), c.buttons);
    }
}

// A dialog cannot go without a button, so with an empty set the system adds OK itself. Its result
// has to be reported although the statement never asked for that button.
TEST_F(MessageStatementsTest, WithNoCommonButtonListedTheSystemsOkIsReportedAsOk) {
    test::TaskDialogStatement p;
    p.commonButtons = u"Cancel,FALSE";
    p.resultVariable = u"COMMON";
    Answer(kIdOk);
    TaskDialog(p);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].CommonButtons, 0);
    EXPECT_EQ(GetVariable(u"COMMON"), u"OK");
}

// Results 3 and 5 have no text, since no common button of the task dialog returns them; 10 has
// none because it is a custom button's.
TEST_F(MessageStatementsTest, TaskDialogResultTexts) {
    const struct {
        int result;
        Text text;
    } cases[] = {{1, u"OK"}, {2, u"CANCEL"}, {4, u"RETRY"}, {6, u"YES"}, {7, u"NO"}, {8, u"CLOSE"},
                 {0, u""},   {3, u""},       {5, u""},      {10, u""}};
    for (const auto& c : cases) EXPECT_EQ(TaskDialogResultText(c.result), c.text) << c.result;
    // Checks the step of ten: 0 gives 1, 10 gives 2, 20 gives 3 and 30 gives 4.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(CustomButtonNumber(10 * k), k + 1);
}

TEST_F(MessageStatementsTest, EachDialogShowsOnlyItsOwnRadioButtonsAndReportsThePositionInItsList) {
    // Variables count from 1 and the dialog from 0: "3" selects index 2 as the default, and the
    // user's index 0 comes back as "1".
    SetVariable(u"CHOICE", u"3", kTag);
    test::TaskDialogStatement first;
    first.radioButtons = u"Small,x,Medium,x,Large,x";
    first.radioVariable = u"CHOICE";
    Answer(kIdOk, 0);
    TaskDialog(first);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].RadioButtons.size(), 3u);
    EXPECT_EQ(shown[0].DefaultRadioButton(), 2);
    EXPECT_EQ(GetVariable(u"CHOICE"), u"1");

    test::TaskDialogStatement second;
    // Only the first half of each pair is used. The second may be a filler, as in the list above,
    // or empty, but it has to hold its place.
    second.radioButtons = u"Left,,Right,";
    second.radioVariable = u"SIDE";
    Answer(kIdOk, 1);
    TaskDialog(second);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown[1].RadioButtons.size(), 2u);
    EXPECT_EQ(shown[1].RadioButtons[0].Caption, u"Left");
    EXPECT_EQ(shown[1].RadioButtons[1].Caption, u"Right");
    // SIDE was not defined: no default.
    EXPECT_EQ(shown[1].DefaultRadioButton(), -1);
    // Index 1 is reported as 2. Had the three buttons of the first dialog stayed in the shared
    // object, "Right" would have been the fifth.
    EXPECT_EQ(GetVariable(u"SIDE"), u"2");

    // A dialog without radio buttons selects none.
    test::TaskDialogStatement none;
    none.radioVariable = u"SIDE";
    // The fake still answers with the index 1 set above; as this dialog has no radio buttons, the
    // variable is emptied all the same.
    TaskDialog(none);
    EXPECT_TRUE(shown[2].RadioButtons.empty());
    EXPECT_EQ(GetVariable(u"SIDE"), u"");
}

// The variable is read before the dialog and written after it. Only TRUE, in any case, ticks the
// box. Without a verification text neither its value nor the reported state counts, and the empty
// text is written.
TEST_F(MessageStatementsTest, TheVerificationVariableTicksTheBoxAndReceivesItsState) {
    const struct {
        const char* what;
        Text text;
        std::optional<Text> before;  // empty: the variable is not defined
        bool ticked;                 // the box before the dialog
        bool leftChecked;            // the box when the user answered
        Text written;
    } cases[] = {
        {"true in lower case ticks it", u"Remember", u"true", true, true, u"TRUE"},
        {"the user unticks it", u"Remember", u"TRUE", true, false, u"FALSE"},
        {"-1 is no TRUE", u"Remember", u"-1", false, false, u"FALSE"},
        {"undefined: not ticked", u"Remember", std::nullopt, false, true, u"TRUE"},
        {"no box: the empty text", u"", u"TRUE", false, true, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearVariables();
        // Keeps this row's dialog at shown[0]; the shared `dialog` itself goes on from row to row.
        shown.clear();
        if (c.before) SetVariable(u"KEEP", *c.before, kTag);
        test::TaskDialogStatement p;
        p.verificationText = c.text;
        p.verificationVariable = u"KEEP";
        Answer(kIdOk, -1, c.leftChecked);
        TaskDialog(p);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].VerificationText, c.text);
        EXPECT_EQ(shown[0].Has(tfVerificationFlagChecked), c.ticked);
        EXPECT_EQ(GetVariable(u"KEEP"), c.written);
    }
}

TEST_F(MessageStatementsTest, IconCodesSetTheIconOrKeepThePreviousOne) {
    // Codes 0 to 4 set an icon and codes outside the table keep the one before. Code 5 shows the
    // program's icon through a flag and leaves the icon property alone, so the row with 6 finds
    // the old icon again, with the flag gone.
    struct Case {
        Text main, footer;
        TTaskDialogIcon mainIcon, footerIcon;
        bool programMain, programFooter;
    };
    using enum TTaskDialogIcon;
    // Each row runs after the one before, on the same dialog.
    const Case cases[] = {
        {u"4", u"3", tdiShield, tdiError, false, false},
        {u"9", u"-1", tdiShield, tdiError, false, false},
        {u"0", u"1", tdiNone, tdiInformation, false, false},
        {u"2", u"4", tdiWarning, tdiShield, false, false},
        {u"5", u"5", tdiWarning, tdiShield, true, true},
        {u"6", u"6", tdiWarning, tdiShield, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.main + u"/" + c.footer));
        shown.clear();
        test::TaskDialogStatement p;
        p.mainIcon = c.main;
        p.footerIcon = c.footer;
        TaskDialog(p);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].MainIcon, c.mainIcon);
        EXPECT_EQ(shown[0].FooterIcon, c.footerIcon);
        EXPECT_EQ(shown[0].Has(tfUseHiconMain), c.programMain);
        EXPECT_EQ(shown[0].Has(tfUseHiconFooter), c.programFooter);
        if (c.programMain) EXPECT_EQ(shown[0].CustomMainIcon, u"MAINICON");
        if (c.programFooter) EXPECT_EQ(shown[0].CustomFooterIcon, u"MAINICON");
    }
}

// Either the caption or the text is enough to set the expand flag; only when both are empty is it
// left out.
TEST_F(MessageStatementsTest, TheExpandableAreaAndTheFooter) {
    const struct {
        Text caption, text;
        bool expand;
    } cases[] = {{u"More", u"", true}, {u"", u"Details", true}, {u"More", u"Details", true}, {u"", u"", false}};
    for (const auto& c : cases) {
        shown.clear();
        test::TaskDialogStatement p;
        p.expandCaption = c.caption;
        p.expandedText = c.text;
        p.footer = u"See the web site";
        TaskDialog(p);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Has(tfExpandFooterArea), c.expand);
        EXPECT_EQ(shown[0].ExpandButtonCaption, c.caption);
        EXPECT_EQ(shown[0].ExpandedText, c.text);
        EXPECT_EQ(shown[0].FooterText, u"See the web site");
        EXPECT_TRUE(shown[0].Has(tfEnableHyperlinks));
        EXPECT_FALSE(shown[0].Has(tfAllowDialogCancellation));
    }
}

// The two rows differ in the icon only, so it is the icon that turns the paused state into the
// error state.
TEST_F(MessageStatementsTest, TheTaskbarShowsTheErrorStateForTheErrorIcon) {
    const struct {
        Text icon;
        TaskbarCall held;
    } cases[] = {{u"3", kError}, {u"2", kPaused}};
    for (const auto& c : cases) {
        taskbar.clear();
        test::TaskDialogStatement p;
        p.mainIcon = c.icon;
        TaskDialog(p);
        EXPECT_EQ(taskbar, (std::vector<TaskbarCall>{c.held, kRestored}));
    }
}

TEST_F(MessageStatementsTest, ADialogThatCannotBeShownWritesNoVariable) {
    // Every variable the statement could write starts with a known value, so that an emptied one
    // would be noticed as well as a changed one.
    for (const Text name : {u"PICK", u"CHOICE", u"KEEP", u"COMMON"}) SetVariable(name, u"before", kTag);
    test::TaskDialogStatement p;
    p.customButtons = u"One,FALSE,Two,FALSE";
    p.customVariable = u"PICK";
    p.radioButtons = u"A,,B,";
    p.radioVariable = u"CHOICE";
    p.verificationText = u"Remember";
    p.verificationVariable = u"KEEP";
    p.resultVariable = u"COMMON";
    canShow = false;
    TaskDialog(p);
    EXPECT_EQ(shown.size(), 1u);
    for (const Text name : {u"PICK", u"CHOICE", u"KEEP", u"COMMON"}) EXPECT_EQ(GetVariable(name), u"before");
    // The taskbar is held before the dialog is tried, so it has to be restored on the failing path
    // too.
    EXPECT_EQ(taskbar, (std::vector<TaskbarCall>{kPaused, kRestored}));
}

TEST_F(MessageStatementsTest, TaskDialogBeforeWindowsSixAndInASilentRunDoesNothing) {
    SetVariable(u"COMMON", u"before", kTag);
    test::TaskDialogStatement p;
    p.resultVariable = u"COMMON";
    // With a version below 6 the statement returns before the conversion; otherwise "none" would
    // raise EConvertError here.
    major = 5;
    // Not even the icon codes are read.
    p.mainIcon = u"none";
    TaskDialog(p);
    // With the version high enough, silent mode alone has to stop the second statement. The icon
    // code must be a valid number now, because a silent run does convert it.
    major = 6;
    p.mainIcon = u"1";
    qiv::Run().SilentMode = true;
    TaskDialog(p);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(taskbar.empty());
    EXPECT_EQ(GetVariable(u"COMMON"), u"before");
}

TEST_F(MessageStatementsTest, TheTextsAreTheStatementsTranslationsOneToEight) {
    const Text guid = u"{0A1B2C3D-0000-4000-8000-000000000001}";
    RunState& run = qiv::Run();
    // The three lists are global and shared by the whole run, so they are held here before the
    // test empties and refills them.
    ScopedValue<TStringList> setup(run.TranslationSetupList), original(run.TranslationOriginalList),
        translated(run.TranslationLanguageList);
    run.TranslationSetupList.Clear();
    run.TranslationOriginalList.Clear();
    run.TranslationLanguageList.Clear();
    // Texts 1 to 8 in their reading order: title, content, custom buttons,
    // radio buttons, expand caption, expanded text, verification, footer.
    const Text originals[] = {u"T", u"C", u"B,FALSE", u"R,", u"E", u"X", u"V", u"F"};
    for (int i = 0; i < 8; ++i) {
        // Only the first of the eight entries carries the statement's id; the empty ones after it
        // belong to the same statement, and the three lists run in parallel by index.
        run.TranslationSetupList.Add(i == 0 ? guid : Text());
        run.TranslationOriginalList.Add(originals[i]);
        run.TranslationLanguageList.Add(u"de-" + originals[i]);
    }
    run.CurrentLanguage = u"German";
    // The parameters between the texts are icon codes and result variables, which have no
    // translation. So text 3 is the fifth parameter, and text 8, the footer, the thirteenth.
    OneStatement s(u"Task Dialog",
                   {u"T", u"C", u"1", u"", u"B,FALSE", u"", u"R,", u"", u"E", u"X", u"V", u"", u"F", u"0", u""}, guid);
    DispatchStatement(s.run);
    ASSERT_EQ(shown.size(), 1u);
    const TaskDialogProperties& d = shown[0];
    EXPECT_EQ(d.Title, u"de-T");
    EXPECT_EQ(d.Content, u"de-C");
    ASSERT_EQ(d.Buttons.size(), 1u);
    // The translation replaces the whole list "B,FALSE" before it is split into pairs, so the
    // prefix ends up in the caption.
    EXPECT_EQ(d.Buttons[0].Caption, u"de-B");
    ASSERT_EQ(d.RadioButtons.size(), 1u);
    EXPECT_EQ(d.RadioButtons[0].Caption, u"de-R");
    EXPECT_EQ(d.ExpandButtonCaption, u"de-E");
    EXPECT_EQ(d.ExpandedText, u"de-X");
    EXPECT_EQ(d.VerificationText, u"de-V");
    EXPECT_EQ(d.FooterText, u"de-F");
}

// ---- MessageBalloon -----------------------------------------------------------

TEST_F(MessageStatementsTest, BalloonDisplayTimeAndKind) {
    // The time is kept between 10 and 30 seconds: 5 and -3 rise to 10, 60 falls to 30, 15 stays.
    // An empty text or one that is no number gives 10 and raises no error, unlike the kind.
    const struct {
        Text parameter;
        int seconds;
    } times[] = {{u"5", 10}, {u"60", 30}, {u"", 10}, {u"soon", 10}, {u"15", 15}, {u"-3", 10}, {u"30", 30}};
    for (const auto& c : times) EXPECT_EQ(BalloonSeconds(c.parameter), c.seconds) << ToUtf8(c.parameter);
    EXPECT_EQ(BalloonFlagsOfKind(0), 1);
    EXPECT_EQ(BalloonFlagsOfKind(1), 2);
    EXPECT_EQ(BalloonFlagsOfKind(2), 3);
    // A kind outside 0 to 2 gives no value at all, which is different from a flag of 0.
    EXPECT_EQ(BalloonFlagsOfKind(3), std::nullopt);
    EXPECT_EQ(BalloonFlagsOfKind(-1), std::nullopt);
}

// The time asked for, 60, is cut to 30 seconds, and the balloon and the timer that restores the
// taskbar must get the same 30000 milliseconds.
TEST_F(MessageStatementsTest, BalloonGoesToTheTrayIconWithTheTaskbarPausedUntilItsTimeIsUp) {
    SetVariable(u"TITLE", u"Demo Product", kTag);
    Dispatch(u"MessageBalloon", {u"Done", u"Files copied", u"1", u"60"});
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].Title, u"Done");
    EXPECT_EQ(balloons[0].Message, u"Files copied");
    EXPECT_EQ(balloons[0].Flags, 2);
    EXPECT_EQ(balloons[0].TimeoutMilliseconds, 30000);
    EXPECT_EQ(balloons[0].Hint, u"Demo Product");
    EXPECT_EQ(restoreAfter, 30000);
    // Nothing restores the taskbar but the timer.
    EXPECT_EQ(taskbar, (std::vector<TaskbarCall>{kPaused}));
    // The balloon is prepared first and shown last; the taskbar is paused and its timer started in
    // between.
    EXPECT_EQ(events, (std::vector<Text>{u"prepare", u"taskbar", u"timer", u"show"}));

    Dispatch(u"MessageBalloon", {u"Note", u"x", u"5", u""});
    ASSERT_EQ(balloons.size(), 2u);
    // Kind 5 is outside the table, so the settings carry no flags, yet the balloon is still
    // prepared.
    EXPECT_EQ(balloons[1].Flags, std::nullopt);
    EXPECT_EQ(balloons[1].TimeoutMilliseconds, 10000);
}

TEST_F(MessageStatementsTest, BalloonInASilentRunShowsNothing) {
    qiv::Run().SilentMode = true;
    Dispatch(u"MessageBalloon", {u"Done", u"Files copied", u"0", u"10"});
    // All four balloon steps report to `events`, so an empty list rules out the preparation, the
    // taskbar, the timer and the display at once.
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace qiv
