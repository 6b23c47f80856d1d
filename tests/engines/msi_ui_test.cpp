// The Windows Installer user interface handlers: the progress records,
// the progress accounting, the answers of every message kind (silent and
// not), the cancel answer and the files-in-use text of the record handler.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "engines/msi_api.h"
#include "engines/msi_run.h"
#include "engines/msi_ui.h"

namespace qiv {
namespace {

// One noted call of the message box fake, with its arguments in the order of the call.
struct Box {
    uintptr_t owner;
    Text text, caption;
    uint32_t flags;
};

// Replaces the window and taskbar calls by notes in boxes_ and taskbar_. The handlers keep their
// state in the process-wide MsiUi() and MsiJob(), so SetUp resets the fields used here; otherwise
// the sums of one test would start from the position of another.
class MsiUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        // The progress callback goes on only while this holds exactly "FALSE"; an absent value
        // would not do for the tests that expect to continue.
        ScriptVariables().SetItem(u"QUAV_thCancelled", u"FALSE");
        saved_ = MsiUiSystem();
        MsiUiFunctions& ui = MsiUiSystem();
        // button_ is read when the box is called, so a test can choose the user's answer just
        // before it sends a message.
        ui.MessageBox = [this](uintptr_t owner, const Text& text, const Text& caption, uint32_t flags) {
            boxes_.push_back({owner, text, caption, flags});
            return button_;
        };
        ui.TaskbarHold = [this](bool error) { taskbar_.push_back(error ? u"error" : u"pause"); };
        ui.TaskbarRestore = [this] { taskbar_.push_back(u"restore"); };
        MsiUiState& s = MsiUi();
        s.Silent = false;
        s.Title = u"Qiv Setup";
        s.ActionText.clear();
        s.Position = s.Total = s.Min = 0;
        s.TicksPerActionData = 0;
        // With 1 the progress ticks are added to the position; a reset record can turn the
        // direction round.
        s.Direction = 1;
        MsiJob().ParentWindow = 0x1234;
        MsiJob().LastMsiMessage.clear();
    }
    void TearDown() override {
        MsiUiSystem() = saved_;
        ClearVariables();
    }
    // Sends without a progress callback, so the answer comes from the message kind, the silent
    // flag and the chosen button.
    static int32_t Send(uint32_t type, const Text& message) { return MsiUiHandler(nullptr, type, message); }

    MsiUiFunctions saved_;
    std::vector<Box> boxes_;
    std::vector<Text> taskbar_;
    int32_t button_ = kIdOk;
};

// A field is a number from 1 to 4, a colon, a blank and digits. Reading stops at a start that does
// not fit, such as "5: 1 " or "1:2", and the fields not reached stay 0.
TEST(MsiProgressRecordTest, FieldsAreReadInOrderUntilAStartThatIsNoField) {
    struct Case {
        Text message;
        std::vector<int64_t> fields;
    } cases[] = {
        {u"1: 0 2: 1000 3: 0 4: 1 ", {0, 1000, 0, 1}},
        {u"1: 2 2: 250 ", {2, 250, 0, 0}},
        {u"1: 2 2: 250", {2, 250, 0, 0}},
        // The position number is not matched: fields go in reading order.
        {u"3: 7 1: 9 ", {7, 9, 0, 0}},
        // A sign is not read: the field has no digits and counts 0.
        {u"1: 2 2: -5 ", {2, 0, 0, 0}},
        {u"5: 1 ", {0, 0, 0, 0}},
        {u"1:2", {0, 0, 0, 0}},
        {u"", {0, 0, 0, 0}},
        // Values beyond 32 bits stay whole.
        {u"1: 3 2: 8589934592 ", {3, 8589934592LL, 0, 0}},
        // No more than four fields.
        {u"1: 1 2: 2 3: 3 4: 4 1: 9 ", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const MsiProgressFields p = ParseMsiProgressRecord(c.message);
        EXPECT_EQ(std::vector<int64_t>(std::begin(p.f), std::end(p.f)), c.fields) << ToUtf8(c.message);
    }
}

TEST_F(MsiUiTest, ProgressMessagesMoveThePositionAndTheTotal) {
    MsiUiState& s = MsiUi();
    // The first field names the kind of record: 0 resets and sets the total, 1 sets the ticks per
    // action data, 2 moves the position, 3 raises the total. Here the total is 1000, and the later
    // record of kind 3 makes it 1000 + 100 = 1100.
    EXPECT_EQ(Send(kMsiMessageProgress, u"1: 0 2: 1000 3: 0 4: 1 "), 1);
    EXPECT_EQ(s.Total, 1000);
    EXPECT_EQ(s.Position, 0);
    EXPECT_EQ(s.Direction, 1);
    Send(kMsiMessageProgress, u"1: 2 2: 250 ");
    EXPECT_EQ(s.Position, 250);
    Send(kMsiMessageProgress, u"1: 3 2: 100 ");
    EXPECT_EQ(s.Total, 1100);

    // Action info with ticks per action data: two data messages add 60.
    Send(kMsiMessageProgress, u"1: 1 2: 30 3: 1 ");
    Send(kMsiMessageActionData, u"File: a.txt");
    Send(kMsiMessageActionData, u"File: b.txt");
    // 250 + 2 * 30 = 310. The third field switches this counting on; with 0 in the next record the
    // following data message adds nothing.
    EXPECT_EQ(s.Position, 310);
    EXPECT_EQ(s.ActionText, u"File: b.txt");
    Send(kMsiMessageProgress, u"1: 1 2: 30 3: 0 ");
    Send(kMsiMessageActionData, u"File: c.txt");
    EXPECT_EQ(s.Position, 310);

    // A reset without a total keeps the total; direction backwards.
    s.Min = 7;
    Send(kMsiMessageProgress, u"1: 0 2: 0 3: 1 ");
    EXPECT_EQ(s.Total, 1100);
    EXPECT_EQ(s.Position, 0);
    EXPECT_EQ(s.Min, 0);
    EXPECT_EQ(s.TicksPerActionData, 0);
    Send(kMsiMessageProgress, u"1: 2 2: 40 ");
    // Direction backwards from 0: 0 - 40 = -40. The position is not held at 0.
    EXPECT_EQ(s.Position, -40);
    // A third field that is neither 0 nor 1 leaves the direction.
    Send(kMsiMessageProgress, u"1: 0 2: 10 3: 2 ");
    Send(kMsiMessageProgress, u"1: 2 2: 4 ");
    // The reset put the position back to 0 but left the direction backwards, so 4 ticks give -4.
    EXPECT_EQ(s.Position, -4);
    // An empty progress message moves nothing.
    Send(kMsiMessageProgress, u"");
    // Parsed, an empty message yields four zeros, the same fields as a reset. It has to be passed
    // over before that, or the position would jump to 0.
    EXPECT_EQ(s.Position, -4);
    EXPECT_EQ(s.Total, 10);
}

TEST_F(MsiUiTest, EveryKindHasItsAnswerSilentAndNot) {
    // Errors show an error icon but leave the taskbar alone, unlike fatal exits and a full disk.
    // Silent, most kinds answer 1, so the installation goes on, but a fatal exit answers 0. Kinds
    // without a box text answer the same in both modes.
    struct Case {
        uint32_t kind;
        int32_t shown, silent;
        Text text;           // the box text ("" none shown)
        uint32_t flags;      // the box's bits
        std::vector<Text> taskbar;
    } cases[] = {
        {kMsiMessageFatalExit, kIdOk, 0, u"Fatal Error\r\rm", 0x4 | kMbIconError, {u"error", u"restore"}},
        {kMsiMessageError, kIdOk, 1, u"Error\r\rm", 0x4 | kMbIconError, {}},
        {kMsiMessageWarning, kIdOk, 1, u"Warning\r\rm", 0x4 | kMbIconWarning, {u"pause", u"restore"}},
        {kMsiMessageUser, kIdOk, 1, u"m", 0x4 | kMbIconQuestion, {u"pause", u"restore"}},
        {kMsiMessageInfo, 1, 1, u"", 0, {}},
        {kMsiMessageFilesInUse, kIdOk, 1, u"Files in Use\r\rm", 0x4 | kMbIconWarning, {u"pause", u"restore"}},
        {kMsiMessageResolveSource, 0, 0, u"", 0, {}},
        {kMsiMessageOutOfDiskSpace, kIdOk, 1, u"Out of Disk Space\r\rm", 0x4 | kMbIconError, {u"error", u"restore"}},
        {kMsiMessageCommonData, 1, 1, u"", 0, {}},
        {kMsiMessageInitialize, 1, 1, u"", 0, {}},
        {kMsiMessageTerminate, 1, 1, u"", 0, {}},
        {kMsiMessageShowDialog, 1, 1, u"", 0, {}},
        {kMsiMessageRmFilesInUse, kIdOk, 1, u"Files in Use\r\rm", kMbYesNoCancel | kMbIconWarning,
         {u"pause", u"restore"}},
        {0x0F000000, 0, 0, u"", 0, {}},
    };
    for (const Case& c : cases) {
        for (bool silent : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.kind << (silent ? " silent" : ""));
            boxes_.clear();
            taskbar_.clear();
            MsiUi().Silent = silent;
            // The restart manager box has no OK button: its Yes is translated to kIdOk, so both
            // sorts of box end in the same expected answer.
            button_ = c.kind == kMsiMessageRmFilesInUse ? kIdYes : kIdOk;
            // The kind sits in the high bits and the buttons in the low ones, so 0x4 asks for Yes
            // and No. The boxes take these buttons over, except for the restart manager message,
            // which uses its own three.
            EXPECT_EQ(Send(c.kind | 0x4, u"m"), silent ? c.silent : c.shown);
            // Without a box the taskbar must stay untouched too, and the checks of boxes_[0] below
            // would have nothing to read.
            if (silent || c.text.empty()) {
                EXPECT_TRUE(boxes_.empty());
                EXPECT_TRUE(taskbar_.empty());
                continue;
            }
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_[0].text, c.text);
            EXPECT_EQ(boxes_[0].flags, c.flags);
            EXPECT_EQ(boxes_[0].owner, 0x1234u);
            EXPECT_EQ(boxes_[0].caption, u"Qiv Setup");
            EXPECT_EQ(taskbar_, c.taskbar);
        }
    }
}

// This memory is what the run falls back on when the system has no text for a result code, so it
// must work without a box. A warning does not replace it, since it need not be the cause of the
// failure.
TEST_F(MsiUiTest, FatalExitsAndErrorsAreRememberedAlsoWhenSilent) {
    MsiUi().Silent = true;
    EXPECT_EQ(Send(kMsiMessageError, u"Error 1304. Cannot write"), 1);
    EXPECT_EQ(MsiJob().LastMsiMessage, u"Error 1304. Cannot write");
    EXPECT_EQ(Send(kMsiMessageFatalExit, u"Fatal"), 0);
    EXPECT_EQ(MsiJob().LastMsiMessage, u"Fatal");
    Send(kMsiMessageWarning, u"not kept");
    EXPECT_EQ(MsiJob().LastMsiMessage, u"Fatal");
}

// The installer does not know Yes and No as answers to this message: Yes becomes OK, No becomes
// Ignore, and Cancel stays as it is.
TEST_F(MsiUiTest, RestartManagerButtonsBecomeTheInstallersAnswers) {
    for (const auto& [button, answer] : std::vector<std::pair<int32_t, int32_t>>{
             {kIdYes, kIdOk}, {kIdNo, kIdIgnore}, {kIdCancel, kIdCancel}}) {
        button_ = button;
        EXPECT_EQ(Send(kMsiMessageRmFilesInUse, u"app.exe"), answer) << button;
    }
}

TEST_F(MsiUiTest, ActionStartPublishesTheDescriptionAndTheCallbackSeesIt) {
    std::vector<Text> published;
    const MsiProgressCallback context = [&](const Text& text, int64_t position, int64_t max, int64_t min) {
        published.push_back(text + u"|" + IntToText(position) + u"|" + IntToText(max) + u"|" + IntToText(min));
        return true;
    };
    // The description is what follows the first period, without the blank; the colons in the time
    // do not matter. A text without a period is taken whole.
    EXPECT_EQ(MsiUiHandler(context, kMsiMessageActionStart, u"Action 12:00:01: InstallFiles. Copying new files"), 1);
    EXPECT_EQ(MsiUi().ActionText, u"Copying new files");
    MsiUiHandler(context, kMsiMessageActionStart, u"Action without a period");
    EXPECT_EQ(MsiUi().ActionText, u"Action without a period");
    // Every kind reaches the callback, also one the table does not know.
    MsiUiHandler(context, 0x0F000000, u"x");
    // The third entry repeats the second text: an unknown kind changes nothing but still reports
    // the current state, which gives a cancel the chance to be noticed.
    EXPECT_EQ(published, (std::vector<Text>{u"Copying new files|0|0|0", u"Action without a period|0|0|0",
                                            u"Action without a period|0|0|0"}));
}

TEST_F(MsiUiTest, ACancelInTheMailboxIsAnsweredTwoOnAnyMessage) {
    const MsiProgressCallback context = ReportMsiProgress;
    EXPECT_EQ(MsiUiHandler(context, kMsiMessageInfo, u"info"), 1);
    ScriptVariables().SetItem(u"QUAV_thCancelled", u"TRUE");
    EXPECT_EQ(MsiUiHandler(context, kMsiMessageInfo, u"info"), kIdCancel);
    MsiUi().Silent = true;
    // The cancel goes before the answer of the kind: a silent fatal exit would otherwise give 0.
    EXPECT_EQ(MsiUiHandler(context, kMsiMessageFatalExit, u"fatal"), kIdCancel);
    // Only exactly "FALSE" goes on.
    ScriptVariables().SetItem(u"QUAV_thCancelled", u"false");
    EXPECT_EQ(MsiUiHandler(context, kMsiMessageInfo, u"info"), kIdCancel);
}

// The values are stored as plain text, one variable each. The comma in the progress text must come
// back without quotes, so it does not pass through a comma list.
TEST_F(MsiUiTest, TheProgressCallbackWritesTheMailboxStraight) {
    EXPECT_TRUE(ReportMsiProgress(u"Copying, files", 250, 1100, 0));
    EXPECT_EQ(GetVariable(u"QUAV_thProgress"), u"250");
    EXPECT_EQ(GetVariable(u"QUAV_thMax"), u"1100");
    EXPECT_EQ(GetVariable(u"QUAV_thMin"), u"0");
    EXPECT_EQ(GetVariable(u"QUAV_thProgressText"), u"Copying, files");
}

TEST_F(MsiUiTest, TheRecordHandlerListsTheTextFieldsBelowTheFormattedRecord) {
    // TearDown puts back only the user interface table, so this test saves and restores the
    // installer table itself. The fakes refer to the local map and must not outlive it.
    const MsiApiFunctions saved = MsiApi();
    std::map<uint32_t, Text> fields{{1, u"Editor"}, {2, u"4711"}, {3, u""}, {4, u"Viewer"}};
    MsiApi().FormatRecord = [](MsiHandle, Text& text) {
        text = u"Files are in use";
        return 0u;
    };
    MsiApi().RecordGetFieldCount = [&](MsiHandle) { return static_cast<int32_t>(fields.size()); };
    MsiApi().RecordGetString = [&](MsiHandle, uint32_t field, Text& value) {
        value = fields[field];
        return 0u;
    };
    button_ = kIdNo;
    // Field 2 is a number and field 3 is empty, so only Editor and Viewer are listed. The record
    // handler offers three buttons for this kind and translates No to Ignore; the handle 9 is
    // ignored by the fakes.
    EXPECT_EQ(MsiUiRecordHandler(kMsiMessageFilesInUse, 9), kIdIgnore);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u"Files in Use\r\rFiles are in use\r\rEditor\rViewer");
    EXPECT_EQ(boxes_[0].flags, kMbYesNoCancel | kMbIconWarning);
    EXPECT_EQ(taskbar_, (std::vector<Text>{u"pause", u"restore"}));
    button_ = kIdYes;
    EXPECT_EQ(MsiUiRecordHandler(kMsiMessageRmFilesInUse, 9), kIdOk);
    // Other kinds are not handled; silent answers 1 without a box.
    EXPECT_EQ(MsiUiRecordHandler(kMsiMessageError, 9), 0);
    MsiUi().Silent = true;
    EXPECT_EQ(MsiUiRecordHandler(kMsiMessageFilesInUse, 9), 1);
    // Still two boxes, one for each of the answered records above; the other kind and the silent
    // call added none.
    EXPECT_EQ(boxes_.size(), 2u);
    MsiApi() = saved;
}

}  // namespace
}  // namespace qiv
