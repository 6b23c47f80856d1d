// The worker mailbox: what DlgSetProgress writes for each kind of report,
// what DlgRefreshProgress reads back and shows on a page's controls and on
// the taskbar button, and the forced taskbar states around message boxes.
#include "dialogs/worker_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/taskbar_state.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// Var and Put go straight to the variable manager, so a test sees the stored text itself, and
// numbers are compared as text, such as "25".
Text Var(TextView name) { return ScriptVariables().GetItem(name); }
void Put(TextView name, TextView value) { ScriptVariables().SetItem(name, Text(value)); }

// Records what the refresh asks of the taskbar button.
class RecordingButton : public TaskbarButton {
public:
    // With false the code under test finds no usable taskbar list, and the tests then expect an
    // empty log.
    bool ready = true;
    std::vector<std::string> calls;
    bool Ready() override { return ready; }
    void SetProgressState(int state) override { calls.push_back("state " + std::to_string(state)); }
    void SetProgressValue(uint64_t completed, uint64_t total) override {
        calls.push_back("value " + std::to_string(completed) + "/" + std::to_string(total));
    }
    // The description is appended even when nothing is shown, so hiding with an empty text is
    // logged as "no overlay " with its trailing space.
    void SetOverlay(bool show, const Text& description) override {
        calls.push_back(std::string(show ? "overlay " : "no overlay ") + ToUtf8(description));
    }
};

// Shared ground for all the tests here. The ScopedValue members are built before SetUp runs and
// destroyed after TearDown, so they bracket the changes a test makes to the process-wide hooks,
// requests, silent flag and dialog name. Variables are cleared at both ends, because they too are
// shared by the whole process.
class WorkerProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        // Reads tick_ at the moment of the call, so a test can move the clock simply by changing
        // the member.
        ProgressHooks().tickCount = [this] { return tick_; };
        ActiveTaskbarButton() = &button_;
    }
    void TearDown() override {
        // The global pointer refers to a member of this fixture and would dangle once the fixture
        // is destroyed.
        ActiveTaskbarButton() = nullptr;
        ClearVariables();
    }

    uint32_t tick_ = 4242;
    RecordingButton button_;
    ScopedValue<ProgressHookFunctions> hooks_{ProgressHooks()};
    // Starts from empty requests, so a state or overlay forced by an earlier test cannot be
    // applied again here.
    ScopedValue<TaskbarRequests> requests_{RememberedTaskbarRequests(), TaskbarRequests{}};
    ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
    ScopedValue<Text> current_{DialogRuntime().CurrentDialogName, Text()};
};

// Each row starts from a filled mailbox, which makes a value left alone distinguishable from one
// that was written.
TEST_F(WorkerProgressTest, SetProgressWritesTheMailboxForEachKindOfReport) {
    struct Case {
        const char* what;
        Text text;
        int64_t position, max, min;
        // Expected afterwards; the mailbox starts with the values of the
        // row "before".
        Text progress, progressText, thProgress, thMax, thMin;
    };
    const Text before = u"old";
    // The percentage is the position over the width of the range: 1 of 4 gives 25, and 30 with the
    // limits 20 and 60 gives 30 of 40, so 75. A maximum of 100 skips the division, so 7 stays 7
    // even with a minimum of 50. When the range is empty or reversed there is nothing to divide
    // by, and the result is 100 from the maximum upwards and 0 below it. Position -1 leaves all
    // the numbers as they were, but an empty text still replaces the old one.
    const Case cases[] = {
        {"heartbeat only, empty text", u"", -1, 0, 0, u"9", u"", u"9", u"99", u"1"},
        {"text kept", u"$IGNORE$", 50, 100, 0, u"50", before, u"50", u"100", u"0"},
        {"a quarter", u"x", 1, 4, 0, u"25", u"x", u"1", u"4", u"0"},
        {"a maximum of 100 is taken as a percentage", u"x", 7, 100, 50, u"7", u"x", u"7", u"100", u"50"},
        {"not divided by the minimum", u"x", 30, 60, 20, u"75", u"x", u"30", u"60", u"20"},
        {"64-bit numbers", u"big", 2500000000, 10000000000, 0, u"25", u"big", u"2500000000", u"10000000000", u"0"},
        {"empty range, position below", u"x", 3, 5, 5, u"0", u"x", u"3", u"5", u"5"},
        {"empty range, position at the maximum", u"x", 5, 5, 5, u"100", u"x", u"5", u"5", u"5"},
        {"reversed range, position past the maximum", u"x", 8, 3, 10, u"100", u"x", u"8", u"3", u"10"},
        {"reversed range, position below the maximum", u"x", 2, 3, 10, u"0", u"x", u"2", u"3", u"10"},
        {"zero range at zero", u"x", 0, 0, 0, u"100", u"x", u"0", u"0", u"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearVariables();
        Put(u"PROGRESS", u"9");
        Put(u"PROGRESSTEXT", before);
        Put(u"QUAV_thProgressText", before);
        Put(u"QUAV_thProgress", u"9");
        Put(u"QUAV_thMax", u"99");
        Put(u"QUAV_thMin", u"1");
        // A new tick for each row shows that every report stamps the heartbeat, also the one that
        // carries no position.
        ++tick_;
        DlgSetProgress(c.text, c.position, c.max, c.min);
        EXPECT_EQ(Var(u"QUAV_LastDelegateTick"), IntToText(tick_));
        EXPECT_EQ(Var(u"PROGRESS"), c.progress);
        EXPECT_EQ(Var(u"PROGRESSTEXT"), c.progressText);
        EXPECT_EQ(Var(u"QUAV_thProgressText"), c.progressText);
        EXPECT_EQ(Var(u"QUAV_thProgress"), c.thProgress);
        EXPECT_EQ(Var(u"QUAV_thMax"), c.thMax);
        EXPECT_EQ(Var(u"QUAV_thMin"), c.thMin);
    }
}

TEST_F(WorkerProgressTest, SetProgressFromTheMailboxReadsItsNumbersAndRaisesOnOneThatIsNone) {
    Put(u"QUAV_thProgressText", u"Copying");
    Put(u"QUAV_thProgress", u"3");
    Put(u"QUAV_thMax", u"12");
    Put(u"QUAV_thMin", u"0");
    // With $QUAV$ as the text the numbers passed along are ignored: 3 of 12 from the mailbox gives
    // 25, whereas the argument 99 with a maximum of 100 would have given 99.
    DlgSetProgress(u"$QUAV$", 99, 100, 0);
    EXPECT_EQ(Var(u"PROGRESS"), u"25");
    EXPECT_EQ(Var(u"PROGRESSTEXT"), u"Copying");

    Put(u"QUAV_thMax", u"twelve");
    // The worker's side lets the conversion error out to its caller. DlgRefreshProgress treats the
    // same bad mailbox differently and carries on with what it has.
    EXPECT_THROW(DlgSetProgress(u"$QUAV$", 99, 100, 0), EConvertError);
    // The heartbeat was stamped before the reading failed.
    EXPECT_EQ(Var(u"QUAV_LastDelegateTick"), IntToText(tick_));
}

// Only "TRUE" in either case and "-1" count as a cancel; "1" and an empty text do not. What is
// published is the answer in a fixed form, so "-1" arrives in QUAV_thCancelled as "TRUE".
TEST_F(WorkerProgressTest, RefreshAnswersTheCancelAndPublishesItOnlyWhenAsked) {
    struct Case {
        Text isCancelled;
        bool publish;
        bool answer;
        Text published;  // QUAV_thCancelled afterwards ("unset": not written)
    };
    const Case cases[] = {
        {u"TRUE", true, true, u"TRUE"},  {u"true", true, true, u"TRUE"}, {u"-1", true, true, u"TRUE"},
        {u"FALSE", true, false, u"FALSE"}, {u"", true, false, u"FALSE"},  {u"1", true, false, u"FALSE"},
        {u"TRUE", false, true, u"unset"},  {u"FALSE", false, false, u"unset"},
    };
    // The answer must not depend on the silent flag: a silent run refreshes no controls, yet a
    // worker still has to learn of a cancel.
    for (const bool silent : {false, true}) {
        qiv::Run().SilentMode = silent;
        for (const Case& c : cases) {
            SCOPED_TRACE(ToUtf8(c.isCancelled) + (c.publish ? " published" : "") + (silent ? " silent" : ""));
            Put(u"QUAV_IsCancelled", c.isCancelled);
            // Set again before each call, since otherwise a row that must not publish would find
            // the value of the row before it.
            Put(u"QUAV_thCancelled", u"unset");
            EXPECT_EQ(DlgRefreshProgress(u"x", c.publish, 0, 100, 0), c.answer);
            EXPECT_EQ(Var(u"QUAV_thCancelled"), c.published);
        }
    }
}

// A page with one control of each refreshed kind.
class RefreshPageTest : public WorkerProgressTest {
protected:
    void SetUp() override {
        WorkerProgressTest::SetUp();
        page_.SetString(u"Hint", u"page.dfm");
        // Gives every handler name a handler that logs this name, so a test can fire an event and
        // see which one was really bound.
        page_.BindEvents([this](const Text& name) -> ui::EventHandler {
            return [this, name](ui::Component&, const ui::EventArgs&) { clicked_.push_back(ToUtf8(name)); };
        });
        DialogRuntime().CurrentDialogName = u"3";
        // Only the dialog "3" has a form. Any other name gets a null pointer, which stands for a
        // current dialog without a window.
        ProgressHooks().dialogForm = [this](const Text& name) { return name == u"3" ? &page_ : nullptr; };
        // The cached text holds the control's name and a reference, so "[C0] two" proves both that
        // the right entry was fetched and that $STEP$ was expanded.
        ProgressHooks().cachedText = [](const Text& hint, const Text& name, Text& text) {
            if (hint != u"page.dfm") return false;
            text = u"[" + name + u"] $STEP$";
            return true;
        };
        // Adds 100 for a foreign page, so a total of 1 means exactly one run, and on this page.
        ProgressHooks().evaluateRules = [this](ui::Form& page) { rulesRun_ += &page == &page_ ? 1 : 100; };
        SetVariable(u"STEP", u"two", u"Test");
    }

    // The tag decides where a control gets its content. In these tests 0 means the cached caption,
    // 1 the reported text or progress, and 100 the variable whose name is in the control's Hint.
    ui::Component& Add(TextView className, TextView name, int tag = 0) {
        ui::Component& c = page_.CreateComponent(className, name);
        c.SetNumber(u"Tag", tag);
        return c;
    }

    ui::Form page_;
    std::vector<std::string> clicked_;
    int rulesRun_ = 0;
};

TEST_F(RefreshPageTest, CaptionsComeFromTheCacheExpandedAndButtonsGetTheirClickHandlersAgain) {
    struct Row {
        const char16_t* className;
        int tag;
        // The handler name follows from the class and not from the control's own name: the TButton
        // called C5 gets "Button1Click", and so do TBitBtn and TRzBmpButton.
        const char* handler;  // the OnClick bound afterwards; "" none
        Text caption;
    };
    const Row rows[] = {
        {u"TLabel", 0, "Label1Click", u"[C0] two"},
        {u"TStaticText", 0, "", u"[C1] two"},
        {u"TStaticText", 1, "", u"Working"},
        {u"TGlowLabel", 1, "", u"Working"},
        {u"TPanel", 0, "", u"[C4] two"},
        {u"TButton", 0, "Button1Click", u"[C5] two"},
        {u"TBitBtn", 0, "Button1Click", u"[C6] two"},
        {u"TAeroButton", 0, "AeroButton1Click", u"[C7] two"},
        // No caption of their own.
        {u"TAeroBackButton", 0, "AeroBackButton1Click", u"-"},
        {u"TAeroPngButton", 0, "AeroPngButton1Click", u"-"},
        {u"TRzBmpButton", 0, "Button1Click", u"[C10] two"},
    };
    std::vector<ui::Component*> controls;
    int i = 0;
    for (const Row& row : rows) {
        ui::Component& c = Add(row.className, u"C" + IntToText(i++), row.tag);
        // A foreign name put in beforehand. Classes that are not rebound must still have it after
        // the refresh, and the others must have lost it.
        c.Event(u"OnClick").handlerName = u"Other";
        controls.push_back(&c);
    }
    // This one name is exempt: its caption stays, although a TLabel with tag 0 would otherwise
    // take the cached text.
    ui::Component& designer = Add(u"TLabel", u"cmpFormDesigner");
    designer.SetString(u"Caption", u"designer");

    DlgRefreshProgress(u"Working", false, 0, 100, 0);
    for (size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(ToUtf8(rows[k].className) + " tag " + std::to_string(rows[k].tag));
        ui::Component& c = *controls[k];
        // The mark "-" asks for more than an empty caption: the refresh must not even create the
        // property on these classes.
        if (rows[k].caption == u"-")
            EXPECT_EQ(c.FindProperty(u"Caption"), nullptr);
        else
            EXPECT_EQ(c.String(u"Caption"), rows[k].caption);
        const bool rebound = rows[k].handler[0] != 0;
        EXPECT_EQ(ToUtf8(c.Event(u"OnClick").handlerName), rebound ? rows[k].handler : "Other");
        if (rebound) {
            clicked_.clear();
            // Comparing the name alone would pass with an empty handler, so the handler is called
            // and has to log itself.
            c.Event(u"OnClick").handler(c, {});
            EXPECT_EQ(clicked_, std::vector<std::string>{rows[k].handler});
        }
    }
    EXPECT_EQ(designer.String(u"Caption"), u"designer");
    EXPECT_EQ(rulesRun_, 1);
}

// A bar with tag 1 takes the mode and the reported range, one with tag 100 takes its position from
// a variable on a fixed range of 0 to 100, and one with tag 0 is reset to 0. The last two ignore
// the mode. A bound text that is no number shows as a full bar, 100.
TEST_F(RefreshPageTest, ProgressBarsFollowTheModeOrTheirBoundVariable) {
    struct Case {
        const char* what;
        int tag;
        Text mode;
        Text bound;
        Text style, state;
        int64_t max, min, position, marqueeInterval;
    };
    const Case cases[] = {
        {"normal", 1, u"", u"", u"pbstNormal", u"pbsNormal", 400, 100, 250, 10},
        {"error", 1, u"ERROR", u"", u"pbstNormal", u"pbsError", 400, 100, 250, 10},
        {"paused", 1, u"PAUSE", u"", u"pbstNormal", u"pbsPaused", 400, 100, 250, 10},
        {"marquee", 1, u"MARQUEE", u"", u"pbstMarquee", u"pbsNormal", 100, 0, 0, 40},
        {"marquee in lower case is no marquee", 1, u"marquee", u"", u"pbstNormal", u"pbsNormal", 400, 100, 250, 10},
        {"mode through a reference", 1, u"$OTHERMODE$", u"", u"pbstNormal", u"pbsError", 400, 100, 250, 10},
        {"bound", 100, u"MARQUEE", u"63", u"pbstNormal", u"pbsNormal", 100, 0, 63, 10},
        {"bound to no number", 100, u"", u"lots", u"pbstNormal", u"pbsNormal", 100, 0, 100, 10},
        {"neither", 0, u"ERROR", u"5", u"pbstNormal", u"pbsNormal", 100, 0, 0, 10},
    };
    SetVariable(u"OTHERMODE", u"ERROR", u"Test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new form for every row, so that no property set for one mode can satisfy the checks of
        // the next. The hook holds a reference to this local and has to be replaced before each
        // refresh.
        ui::Form fresh;
        ProgressHooks().dialogForm = [&fresh](const Text&) { return &fresh; };
        ui::Component& bar = fresh.CreateComponent(u"TProgressBar", u"Bar");
        bar.SetNumber(u"Tag", c.tag);
        bar.SetString(u"Hint", u"PERCENT");
        SetVariable(u"PROGRESSMODE", c.mode, u"Test");
        SetVariable(u"PERCENT", c.bound, u"Test");
        // The arguments after the flag are position, maximum and minimum, in this order: 250
        // within 100 to 400.
        DlgRefreshProgress(u"x", false, 250, 400, 100);
        EXPECT_EQ(bar.GetText(u"Style"), c.style);
        EXPECT_EQ(bar.GetText(u"State"), c.state);
        EXPECT_EQ(bar.Number(u"Max"), c.max);
        EXPECT_EQ(bar.Number(u"Min"), c.min);
        EXPECT_EQ(bar.Number(u"Position"), c.position);
        EXPECT_EQ(bar.Number(u"MarqueeInterval"), c.marqueeInterval);
    }
}

// In marquee mode the gauge keeps its own limits and ignores the reported ones. From 1 with the
// limits 1 and 3 it goes to 2 and 3, and then back to the minimum 1, not to 0.
TEST_F(RefreshPageTest, AGaugeMovesOneStepInMarqueeModeAndWrapsAfterItsMaximum) {
    ui::Component& gauge = Add(u"TGauge", u"Gauge1", 1);
    gauge.SetNumber(u"MaxValue", 3);
    gauge.SetNumber(u"MinValue", 1);
    gauge.SetNumber(u"Progress", 1);
    SetVariable(u"PROGRESSMODE", u"MARQUEE", u"Test");
    std::vector<int64_t> seen;
    for (int i = 0; i < 5; ++i) {
        DlgRefreshProgress(u"x", false, 0, 100, 0);
        seen.push_back(gauge.Number(u"Progress"));
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{2, 3, 1, 2, 3}));

    SetVariable(u"PROGRESSMODE", u"", u"Test");
    DlgRefreshProgress(u"x", false, 70, 80, 60);
    EXPECT_EQ(gauge.Number(u"MaxValue"), 80);
    EXPECT_EQ(gauge.Number(u"MinValue"), 60);
    EXPECT_EQ(gauge.Number(u"Progress"), 70);

    // A variable that was never set counts as a text that is no number, hence the full gauge of
    // 100.
    ui::Component& bound = Add(u"TGauge", u"Gauge2", 100);
    bound.SetString(u"Hint", u"UNSET_VARIABLE");
    DlgRefreshProgress(u"x", false, 70, 80, 60);
    EXPECT_EQ(bound.Number(u"MaxValue"), 100);
    EXPECT_EQ(bound.Number(u"Progress"), 100);
}

TEST_F(RefreshPageTest, LargeRangesAreDividedBy1024UntilTheyFit32Bits) {
    ui::Component& bar = Add(u"TProgressBar", u"Bar", 1);
    struct Case {
        int64_t position, max, min;
        int64_t shownPosition, shownMax, shownMin;
    };
    // All three numbers are divided together, so their proportion holds, and fractions are
    // dropped: 5000000000 / 1024 gives 4882812. The largest 32-bit value is left alone, with its
    // minimum of -5, while one more than that is already divided. 2^62 needs four rounds, since
    // after three it is still 2^32.
    const Case cases[] = {
        {2500000000, 5000000000, 0, 2441406, 4882812, 0},
        {2147483647, 2147483647, -5, 2147483647, 2147483647, -5},
        {2147483648, 2147483648, 1024, 2097152, 2097152, 1},
        {int64_t{1} << 62, int64_t{1} << 62, 0, 1 << 22, 1 << 22, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        button_.calls.clear();
        DlgRefreshProgress(u"x", false, c.position, c.max, c.min);
        EXPECT_EQ(bar.Number(u"Max"), c.shownMax);
        EXPECT_EQ(bar.Number(u"Min"), c.shownMin);
        EXPECT_EQ(bar.Number(u"Position"), c.shownPosition);
        // The taskbar gets the same reduced numbers as the bar, not the original ones.
        EXPECT_EQ(button_.calls, (std::vector<std::string>{"state 2", "value " + std::to_string(c.shownPosition) +
                                                                           "/" + std::to_string(c.shownMax)}));
    }
}

TEST_F(RefreshPageTest, FromTheMailboxAReadingThatFailsKeepsWhatWasReadBefore) {
    ui::Component& bar = Add(u"TProgressBar", u"Bar", 1);
    ui::Component& text = Add(u"TStaticText", u"Text", 1);
    Put(u"QUAV_thProgressText", u"Mailbox");
    Put(u"QUAV_thProgress", u"40");
    Put(u"QUAV_thMax", u"not a number");
    Put(u"QUAV_thMin", u"20");
    // The text and the position 40 are read before the maximum fails. From there on the arguments
    // stay in force, so the minimum is 1 although the mailbox holds a valid 20.
    DlgRefreshProgress(u"$QUAV$", true, 5, 50, 1);
    EXPECT_EQ(text.String(u"Caption"), u"Mailbox");
    EXPECT_EQ(bar.Number(u"Position"), 40);
    EXPECT_EQ(bar.Number(u"Max"), 50);
    EXPECT_EQ(bar.Number(u"Min"), 1);
}

TEST_F(RefreshPageTest, NothingIsRefreshedInASilentRunOrWithoutACurrentDialog) {
    ui::Component& text = Add(u"TStaticText", u"Text", 1);
    // Each round sets only one of the two conditions, silent with a current dialog and then not
    // silent without one, so each must be enough by itself.
    for (const bool silent : {true, false}) {
        qiv::Run().SilentMode = silent;
        DialogRuntime().CurrentDialogName = silent ? u"3" : u"";
        DlgRefreshProgress(u"Working", true, 1, 2, 0);
        EXPECT_EQ(text.String(u"Caption"), u"");
        EXPECT_TRUE(button_.calls.empty());
        EXPECT_EQ(rulesRun_, 0);
    }
    // A current dialog without a form still moves the taskbar.
    DialogRuntime().CurrentDialogName = u"4";
    // Relies on the silent flag being false after the last round of the loop.
    DlgRefreshProgress(u"Working", true, 1, 2, 0);
    EXPECT_EQ(button_.calls, (std::vector<std::string>{"state 2", "value 1/2"}));
    EXPECT_EQ(rulesRun_, 0);
}

TEST_F(RefreshPageTest, TheTaskbarButtonFollowsTheModeAndTheCustomValues) {
    struct Case {
        const char* what;
        Text mode, customEnabled, percent, max;
        bool ready;
        std::vector<std::string> calls;
    };
    // The normal state and the value go out first, and an error or pause follows as a further
    // state; marquee sends its state alone. The mode is compared with its case, whereas the custom
    // switch also accepts "true". If one custom number is unusable the value call is dropped, but
    // the states are still sent. The 7 and 9 in the other rows must have no effect.
    const Case cases[] = {
        {"normal", u"", u"FALSE", u"7", u"9", true, {"state 2", "value 30/60"}},
        {"marquee", u"MARQUEE", u"FALSE", u"7", u"9", true, {"state 1"}},
        {"error", u"ERROR", u"FALSE", u"7", u"9", true, {"state 2", "value 30/60", "state 4"}},
        {"paused", u"PAUSE", u"FALSE", u"7", u"9", true, {"state 2", "value 30/60", "state 8"}},
        {"paused in lower case", u"pause", u"FALSE", u"7", u"9", true, {"state 2", "value 30/60"}},
        {"custom values", u"", u"true", u"7", u"9", true, {"state 2", "value 7/9"}},
        {"custom values that are no numbers", u"ERROR", u"TRUE", u"7", u"x", true, {"state 2", "state 4"}},
        {"no taskbar list", u"ERROR", u"FALSE", u"7", u"9", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        button_.calls.clear();
        button_.ready = c.ready;
        SetVariable(u"PROGRESSMODE", c.mode, u"Test");
        SetVariable(u"CUSTOM_TASKBAR_PROGRESS_ENABLED", c.customEnabled, u"Test");
        SetVariable(u"CUSTOM_TASKBAR_PROGRESS_PERCENT", c.percent, u"Test");
        SetVariable(u"CUSTOM_TASKBAR_PROGRESS_MAX", c.max, u"Test");
        DlgRefreshProgress(u"x", false, 30, 60, 0);
        EXPECT_EQ(button_.calls, c.calls);
    }
}

// The mode is saved only when the first state is forced. If the second call saved as well, the
// restore would bring back PAUSE instead of MARQUEE. Error is the second argument, and a first
// argument of false restores.
TEST_F(WorkerProgressTest, ForcedStatesSaveTheProgressModeOnceAndTheRestoreBringsItBack) {
    Put(u"PROGRESSMODE", u"MARQUEE");
    SetTaskbarProgressState(true, false, false);
    EXPECT_EQ(Var(u"PROGRESSMODE"), u"PAUSE");
    SetTaskbarProgressState(true, true, false);
    EXPECT_EQ(Var(u"PROGRESSMODE"), u"ERROR");
    SetTaskbarProgressState(false, false, false);
    EXPECT_EQ(Var(u"PROGRESSMODE"), u"MARQUEE");
    // Nothing saved: the restore empties the mode.
    SetTaskbarProgressState(false, false, false);
    EXPECT_EQ(Var(u"PROGRESSMODE"), u"");
    EXPECT_EQ(button_.calls, (std::vector<std::string>{"state 8", "state 4", "state 1", "state 2"}));
}

TEST_F(WorkerProgressTest, ReapplyingUsesTheRememberedRequests) {
    Put(u"TITLE", u"Product");
    SetTaskbarProgressState(true, true, false);
    SetTaskbarOverlay(true, false);
    // The wizard window was made anew: the requests are applied again,
    // whatever the arguments say.
    Put(u"PROGRESSMODE", u"");
    button_.calls.clear();
    // The last argument asks for a reapply, so the remembered "on" wins over the false passed
    // here, and the overlay is described by TITLE.
    SetTaskbarOverlay(false, true);
    SetTaskbarProgressState(false, false, true);
    EXPECT_EQ(Var(u"PROGRESSMODE"), u"ERROR");
    EXPECT_EQ(button_.calls, (std::vector<std::string>{"overlay Product", "state 4"}));

    // Called without a reapply, so this replaces what is remembered by "off"; the reapply below
    // must then answer "off" despite its true arguments.
    SetTaskbarOverlay(false, false);
    SetTaskbarProgressState(false, false, false);
    button_.calls.clear();
    SetTaskbarOverlay(true, true);
    SetTaskbarProgressState(true, true, true);
    EXPECT_EQ(button_.calls, (std::vector<std::string>{"no overlay ", "state 2"}));

    // Without a taskbar list only the mode changes.
    button_.ready = false;
    button_.calls.clear();
    // The mode variable is written regardless of the button, so the pages can show the pause where
    // there is no taskbar list.
    SetTaskbarProgressState(true, false, false);
    EXPECT_EQ(Var(u"PROGRESSMODE"), u"PAUSE");
    EXPECT_TRUE(button_.calls.empty());
}

}  // namespace
}  // namespace qiv
