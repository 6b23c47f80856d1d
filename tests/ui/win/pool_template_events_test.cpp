// The wizard page's control handlers under real windows: pages loaded from
// dialog files whose events name the handlers, driven by real clicks and
// keys through the system's input queue, and the script variables read
// back from the store.
#include "ui/win/pool_template.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/engine_messages.h"
#include "core/executor_globals.h"
#include "core/variable_access.h"
#include "core/win/wide.h"
#include "tests/ui/win/page_test_support.h"
#include "tests/ui/win/runtime_test_support.h"
#include "ui/pool_template_events.h"
#include "ui/rules.h"
#include "ui/win/item_views.h"

namespace qiv::ui::test {
namespace {

// Keeps a page hook for the test and puts the one in force back.
template <class Hook>
class HookFor {
public:
    // Saves the hook in force before the body overwrites it. Both parameters deduce the one type
    // Hook, so callers wrap their lambda in a std::function of the hook's exact type; a bare
    // lambda would not deduce.
    HookFor(Hook& hook, Hook value) : hook_(hook), saved_(hook) { hook_ = std::move(value); }
    // Runs also when an ASSERT leaves the test early, so a lambda that refers to the test's locals
    // does not stay behind in the global hooks.
    ~HookFor() { hook_ = std::move(saved_); }

private:
    // Bound to the caller's hook object itself, which must therefore outlive this guard.
    Hook& hook_;
    Hook saved_;
};

// The Tag of a control chooses the action: 1 next, 2 back, 3 cancel, 5 a custom result that
// carries the control's name. Plain has no Tag, which the rule of the tests below reads as 0.
// BackShape acts on OnMouseUp, the others on OnClick.
constexpr std::string_view kButtons = R"(object Buttons: TPoolTemplate
  ClientWidth = 460
  ClientHeight = 200
  object Info: TLabel
    Left = 8
    Top = 8
    Caption = 'before'
  end
  object NextLabel: TLabel
    Left = 8
    Top = 30
    Width = 60
    Height = 16
    AutoSize = False
    Caption = 'Next label'
    Tag = 1
    OnClick = Label1Click
  end
  object BackShape: TShape
    Left = 100
    Top = 30
    Width = 30
    Height = 20
    Tag = 2
    OnMouseUp = Shape1MouseUp
  end
  object CustomImage: TImage
    Left = 140
    Top = 30
    Width = 30
    Height = 20
    Tag = 5
    OnClick = Image1Click
  end
  object BackSpeed: TSpeedButton
    Left = 180
    Top = 30
    Width = 40
    Height = 22
    Caption = 'Back'
    Tag = 2
    OnClick = SpeedButton1Click
  end
  object Plain: TButton
    Left = 8
    Top = 70
    Caption = 'Plain'
    TabOrder = 0
    OnClick = Button1Click
  end
  object Next: TButton
    Left = 90
    Top = 70
    Caption = 'Next'
    Tag = 1
    TabOrder = 1
    OnClick = Button1Click
  end
  object Finish: TBitBtn
    Left = 170
    Top = 70
    Caption = 'Finish'
    Tag = 5
    TabOrder = 2
    OnClick = BitBtn1Click
  end
  object Cancel: TButton
    Left = 250
    Top = 70
    Caption = 'Cancel'
    Tag = 3
    TabOrder = 3
    OnClick = Button1Click
  end
  object BackBmp: TRzBmpButton
    Left = 330
    Top = 70
    Width = 60
    Height = 25
    Caption = 'Back'
    Tag = 2
    TabOrder = 4
    OnClick = Button1Click
  end
end)";

TEST(PageClicks, EachClickableControlCarriesOutItsTag) {
    struct Row {
        const char16_t* control;
        int32_t result;
        const char16_t* customName;
    };
    // Finish and CustomImage share Tag 5 and give the same result, so the button name is what
    // tells them apart. The other rows expect the name to stay empty.
    const Row rows[] = {
        {u"Next", drNext, u""},          {u"NextLabel", drNext, u""},   {u"BackShape", drBack, u""},
        {u"BackSpeed", drBack, u""},     {u"Finish", drCustom, u"Finish"}, {u"CustomImage", drCustom, u"CustomImage"},
        {u"Plain", drUndecided, u""},      {u"BackBmp", drBack, u""},
    };
    // A rule that fires on every pass shows that the click ran the rules.
    ShownPage shown(u"Buttons.dfm", kButtons, {u"    Plain.Tag = 0)  THEN  Info.Caption := ruled;"});
    // One page serves all the rows, so each pass first wipes the result, the name and the caption
    // that the previous click left.
    for (const Row& row : rows) {
        SCOPED_TRACE(ToUtf8(row.control));
        // Plain expects drUndecided, so a click that reached no handler must not look like a
        // success: it would leave 99 here.
        shown.page.SetDialogResult(99);
        shown.page.SetCustomButtonName(u"");
        // The rule has already written "ruled" in earlier passes; only with the caption put back
        // does finding it again prove that this click ran the rules.
        shown.Control(u"Info").SetString(u"Caption", u"before");
        // Controls with a window are clicked at its centre, windowless ones at the centre of their
        // bounds on the parent's window, so both ways of delivering a click are covered.
        ClickControl(shown.page, row.control);
        EXPECT_EQ(shown.page.DialogResult(), row.result);
        EXPECT_EQ(shown.page.CustomButtonName(), row.customName);
        EXPECT_EQ(shown.Control(u"Info").String(u"Caption"), u"ruled");
    }
}

TEST(PageClicks, MutedHandlersDecideNothing) {
    ShownPage shown(u"ButtonsMuted.dfm", kButtons, {u"    Plain.Tag = 0)  THEN  Info.Caption := ruled;"});
    // Has to follow the construction of ShownPage, whose constructor unmutes the handlers.
    HandlersMuted() = true;
    shown.page.SetDialogResult(drNext);
    ClickControl(shown.page, u"Next");
    // The flag is global, so it is put back before the checks and later tests start unmuted.
    HandlersMuted() = false;
    // The result went in as drNext and Next would also give drNext. Finding drUndecided shows that
    // the muted click resets the result without carrying out the Tag.
    EXPECT_EQ(shown.page.DialogResult(), drUndecided);
    // The caption is still the one from the dialog file: the rules did not run on the muted click,
    // nor earlier while the page was being shown.
    EXPECT_EQ(shown.Control(u"Info").String(u"Caption"), u"before");
}

TEST(PageClicks, CancelAsksAndYesCancelsThePage) {
    struct Row {
        int answer;
        int32_t result;
        bool cancelled;
    };
    // IDNO must leave the page as it was and IDYES must cancel it; each answer gets its own page,
    // since a cancelled page keeps its button disabled.
    for (const Row& row : {Row{IDNO, drUndecided, false}, Row{IDYES, drCancel, true}}) {
        SCOPED_TRACE(row.answer);
        // Drops the QUAV_IsCancelled of an earlier pass or test, which would make the check for an
        // undefined variable fail.
        ClearVariables();
        std::vector<std::string> taskbar;
        // Both hooks write to one list, so the final comparison covers the order of the calls as
        // well as their number. The list is declared before the hooks and outlives them.
        HookFor pause(PageHooks().pauseTaskbar, std::function<void()>([&] { taskbar.push_back("paused"); }));
        HookFor restore(PageHooks().restoreTaskbar, std::function<void()>([&] { taskbar.push_back("restored"); }));
        ShownPage shown(u"Cancel.dfm", kButtons);
        // Must exist before the click: the question box runs its own message loop inside the click
        // handler, and the timer set here fires in that loop to press the button.
        BoxAnswer answer(row.answer);
        ClickControl(shown.page, u"Cancel");
        // Gives the box time to appear and be answered, at least 20 times 120 ms of sleep, and
        // stops as soon as the answer is in.
        for (int i = 0; i < 20 && !answer.answered; ++i) HandleInput();
        HandleInput();
        // The flag also turns true when the timer gives up after 51 tries without a box. The text,
        // caption and owner below are what prove that a box was shown.
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(answer.text, Messages().MsgConfirmCancel);
        EXPECT_EQ(answer.caption, WizardCaption());
        EXPECT_EQ(answer.owner, shown.page.Handle());
        // No is the default button, so an Enter pressed by habit does not cancel.
        EXPECT_EQ(answer.defaultId, IDNO);
        EXPECT_EQ(shown.page.DialogResult(), row.result);
        EXPECT_EQ(IsVariableDefined(u"QUAV_IsCancelled"), row.cancelled);
        // Read only in the cancelled case; after No the variable is not defined at all.
        if (row.cancelled) {
            EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"TRUE");
        }
        // Checked on the model and then on the real window, because the property could change
        // without reaching the window.
        EXPECT_EQ(shown.Control(u"Cancel").Bool(u"Enabled"), !row.cancelled);
        EXPECT_EQ(::IsWindowEnabled(shown.Window(u"Cancel")) != FALSE, !row.cancelled);
        // The pause and the restore come once each, in this order, for both answers: going on
        // after No must not leave the taskbar paused.
        EXPECT_EQ(taskbar, (std::vector<std::string>{"paused", "restored"}));
    }
    // The variable store is global and is left empty for the next test.
    ClearVariables();
}

// TargetEdit shows the target folder and is bound to TARGETDIR by its Hint. Browse has Tag 4 and
// picks a new target; the button with Tag 6 has no Hint and stores its folder under its own
// component name, DATADIR2.
constexpr std::string_view kFolders = R"(object Folders: TPoolTemplate
  ClientWidth = 460
  ClientHeight = 120
  object TargetEdit: TEdit
    Left = 8
    Top = 8
    Width = 340
    Hint = 'TARGETDIR'
    Tag = 2
    TabOrder = 0
    OnChange = Edit1Change
  end
  object Browse: TButton
    Left = 360
    Top = 8
    Caption = 'Browse'
    Tag = 4
    TabOrder = 1
    OnClick = Button1Click
  end
  object DATADIR2: TButton
    Left = 360
    Top = 40
    Caption = 'Data'
    Tag = 6
    TabOrder = 2
    OnClick = Button1Click
  end
end)";

// TARGETDIR under a fresh folder in which only "Program Files" exists.
Text FolderBase() {
    // TempFolder ends in a backslash and so does this path, so names are appended directly. A
    // folder left from an earlier call makes CreateDirectoryW fail, which does no harm here.
    const Text base = TempFolder() + u"targets\\";
    ::CreateDirectoryW(W(base), nullptr);
    ::CreateDirectoryW(W(base + u"Program Files"), nullptr);
    return base;
}

TEST(PageBrowse, PickedFolderMovesTheTargetOnAPathBoundary) {
    const Text base = FolderBase();
    // Only "Program Files" exists on disk, so the target splits into an existing parent and the
    // subfolder "Maker\Product" that a new pick has to carry along.
    const Text target = base + u"Program Files\\Maker\\Product";
    struct Row {
        const char* what;
        Text picked;
        bool chosen;
        Text expected;
    };
    // Picking D:\Apps gives D:\Apps\Maker\Product, and picking the parent itself gives the old
    // target again. "Prog" is a textual prefix of "Program Files" but a different folder, so a
    // comparison that ignores path boundaries would wrongly keep the target.
    const Row rows[] = {
        {"another folder gets the product's subfolder", u"D:\\Apps", true, u"D:\\Apps\\Maker\\Product"},
        {"the existing parent keeps the target", base + u"Program Files", true, target},
        {"a name that only begins like the parent is the user's choice", base + u"Prog", true,
         base + u"Prog\\Maker\\Product"},
        {"a cancelled pick changes nothing", u"", false, target},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClearVariables();
        SetVariable(u"TARGETDIR", target, u"test");
        // Stands in for the folder dialog: it checks that an owner window is passed, hands over
        // the row's folder and reports whether the user confirmed. It is declared before the page,
        // so it is still in force when the page is destroyed.
        HookFor browse(PageHooks().browseForFolder, std::function<bool(HWND, Text&)>([&](HWND owner, Text& folder) {
                           EXPECT_NE(owner, nullptr);
                           folder = row.picked;
                           return row.chosen;
                       }));
        ShownPage shown(u"Folders.dfm", kFolders);
        // The dialog file gives the edit no text, so the starting target is put there by hand.
        shown.Control(u"TargetEdit").SetString(u"Text", target);
        ClickControl(shown.page, u"Browse");
        // The new folder has to arrive in three places: the model's property, the text of the real
        // window and the bound variable.
        EXPECT_EQ(shown.Control(u"TargetEdit").String(u"Text"), row.expected);
        EXPECT_EQ(WindowText(shown.Window(u"TargetEdit")), row.expected);
        EXPECT_EQ(GetVariable(u"TARGETDIR"), row.expected);
        // Browsing changes a value but does not leave the page.
        EXPECT_EQ(shown.page.DialogResult(), drUndecided);
    }
    ClearVariables();
}

TEST(PageBrowse, CustomFolderGoesToTheVariableTheButtonNames) {
    struct Row {
        const char16_t* picked;
        bool chosen;
        const char16_t* expected;  // null: not written
    };
    const Row rows[] = {{u"E:\\Data", true, u"E:\\Data\\"}, {u"E:\\Data\\", true, u"E:\\Data\\"}, {u"", true, nullptr},
                        {u"E:\\Data", false, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(ToUtf8(row.picked));
        // Without this the value written by the previous row would still be defined when a row
        // expects none.
        ClearVariables();
        HookFor browse(PageHooks().browseForFolder, std::function<bool(HWND, Text&)>([&](HWND, Text& folder) {
                           folder = row.picked;
                           return row.chosen;
                       }));
        ShownPage shown(u"Custom.dfm", kFolders);
        ClickControl(shown.page, u"DATADIR2");
        if (row.expected) {
            EXPECT_EQ(GetVariable(u"DATADIR2"), row.expected);
        } else {
            EXPECT_FALSE(IsVariableDefined(u"DATADIR2"));
        }
    }
    ClearVariables();
}

// A control writes to the variable its Hint names; Blue has no Hint and so no variable. 'serial1'
// is lower case on purpose of the check that reads SERIAL1: case does not matter. ExtendedSelect =
// False makes each plain click in Letters toggle one item, without Ctrl.
constexpr std::string_view kFields = R"(object Fields: TPoolTemplate
  ClientWidth = 460
  ClientHeight = 260
  object Serial1: TEdit
    Left = 8
    Top = 8
    Width = 80
    Hint = 'serial1'
    MaxLength = 5
    TabOrder = 0
    OnChange = Edit1Change
  end
  object Serial2: TEdit
    Left = 100
    Top = 8
    Width = 80
    Hint = 'SERIAL2'
    TabOrder = 1
    OnChange = Edit1Change
  end
  object Agree: TRzCheckBox
    Left = 8
    Top = 40
    Width = 120
    Height = 17
    Caption = 'I agree'
    Hint = 'AGREE'
    TabOrder = 2
    OnClick = CheckBox1Click
  end
  object Red: TRzRadioButton
    Left = 8
    Top = 64
    Width = 80
    Height = 17
    Caption = 'Red'
    Hint = 'RED'
    TabOrder = 3
    OnClick = RadioButton1Click
  end
  object Green: TRzRadioButton
    Left = 100
    Top = 64
    Width = 80
    Height = 17
    Caption = 'Green'
    Hint = 'GREEN'
    Checked = True
    TabOrder = 4
    OnClick = RadioButton1Click
  end
  object Blue: TRzRadioButton
    Left = 200
    Top = 64
    Width = 80
    Height = 17
    Caption = 'Blue'
    TabOrder = 5
    OnClick = RadioButton1Click
  end
  object Letters: TListBox
    Left = 8
    Top = 90
    Width = 100
    Height = 60
    Hint = 'LETTERS'
    MultiSelect = True
    ExtendedSelect = False
    Items.Strings = (
      'A'
      'B'
      'C')
    TabOrder = 6
    OnClick = ListBox1Click
  end
  object Choice: TComboBox
    Left = 120
    Top = 90
    Width = 100
    Hint = 'CHOICE'
    Style = csDropDownList
    Items.Strings = (
      'one'
      'two')
    TabOrder = 7
    OnChange = ComboBox1Change
  end
  object Notes: TMemo
    Left = 240
    Top = 90
    Width = 200
    Height = 80
    Hint = 'NOTES'
    TabOrder = 8
    OnChange = Memo1Change
  end
end)";

TEST(PageFields, TypedTextGoesToTheBoundVariableAndAFullFieldMovesOn) {
    ClearVariables();
    ShownPage shown(u"Fields.dfm", kFields);
    const HWND serial1 = shown.Window(u"Serial1");
    ClickCenter(serial1);
    // Fatal, since the typed keys go to whichever window has the focus and the checks below would
    // mean nothing elsewhere.
    ASSERT_EQ(::GetFocus(), serial1);
    TypeKeys("abcd");
    EXPECT_EQ(GetVariable(u"SERIAL1"), u"abcd");
    EXPECT_EQ(::GetFocus(), serial1) << "four of five characters";
    // Reaches the MaxLength of 5, and the focus goes to the next control in tab order.
    TypeKeys("e");
    EXPECT_EQ(GetVariable(u"SERIAL1"), u"abcde");
    EXPECT_EQ(::GetFocus(), shown.Window(u"Serial2")) << "the fifth character moves on";
    // Typed without a click, so the keys reach Serial2 only if the focus really moved there.
    TypeKeys("X9");
    EXPECT_EQ(GetVariable(u"SERIAL2"), u"X9");

    // A text pasted shorter than the maximum keeps the focus.
    ClickCenter(serial1);
    ::SendMessageW(serial1, EM_SETSEL, 0, -1);
    ::SendMessageW(serial1, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"xy"));
    // The two messages above went straight to the edit; this handles whatever the change left in
    // the queue before the variable and the focus are read.
    HandleInput();
    EXPECT_EQ(GetVariable(u"SERIAL1"), u"xy");
    EXPECT_EQ(::GetFocus(), serial1);
    ClearVariables();
}

TEST(PageFields, ChoicesWriteTheirStates) {
    ClearVariables();
    ShownPage shown(u"Choices.dfm", kFields);
    // The box starts unchecked, so the first click gives TRUE and the second FALSE.
    ClickControl(shown.page, u"Agree");
    EXPECT_EQ(GetVariable(u"AGREE"), u"TRUE");
    ClickControl(shown.page, u"Agree");
    EXPECT_EQ(GetVariable(u"AGREE"), u"FALSE");

    // Every bound radio button of the page writes its own state.
    ClickControl(shown.page, u"Red");
    // Green is checked in the dialog file. Clicking Red unchecks it, and the one click has to
    // write both variables, although Green itself was never clicked.
    EXPECT_EQ(GetVariable(u"RED"), u"TRUE");
    EXPECT_EQ(GetVariable(u"GREEN"), u"FALSE");
    // Blue has no variable of its own, yet its click must still write FALSE for Red, which it
    // unchecks.
    ClickControl(shown.page, u"Blue");
    EXPECT_EQ(GetVariable(u"RED"), u"FALSE");
    EXPECT_EQ(GetVariable(u"GREEN"), u"FALSE");

    // A multi-selection list: A and C selected.
    const HWND letters = shown.Window(u"Letters");
    // The list reports item rectangles in its own client coordinates, which is what ClickAt takes,
    // so the test does not depend on the font's row height.
    RECT item;
    ::SendMessageW(letters, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    ClickAt(letters, item.left + 5, (item.top + item.bottom) / 2);
    // Each selected item is followed by the marker, the last one included.
    EXPECT_EQ(GetVariable(u"LETTERS"), u"A$NEWLINE$");
    ::SendMessageW(letters, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    ClickAt(letters, item.left + 5, (item.top + item.bottom) / 2);
    // The second click adds C and keeps A; B is not selected and leaves no empty entry.
    EXPECT_EQ(GetVariable(u"LETTERS"), u"A$NEWLINE$C$NEWLINE$");

    // A drop-down list: the keyboard picks the second item.
    ClickCenter(shown.Window(u"Choice"));
    // The click opened the list with nothing selected: the first Down goes to "one", the second to
    // "two", and Enter closes the list on it.
    PressKey(VK_DOWN);
    PressKey(VK_DOWN);
    PressKey(VK_RETURN);
    EXPECT_EQ(GetVariable(u"CHOICE"), u"two");

    // A memo's lines with the newline marker.
    ClickCenter(shown.Window(u"Notes"));
    TypeKeys("ab\rc");
    // For a memo the marker stands between lines and not after the last one, unlike the list box
    // above.
    EXPECT_EQ(GetVariable(u"NOTES"), u"ab$NEWLINE$c");
    ClearVariables();
}

// An edit mask has three parts: the pattern, whether the literals belong to the value (0 no, 1
// yes), and the character shown for an empty place. In the patterns 0 is a required digit, L a
// required letter, and > turns what follows into upper case.
constexpr std::string_view kMaskedFields = R"(object Masked: TPoolTemplate
  ClientWidth = 320
  ClientHeight = 200
  object Phone: TMaskEdit
    Left = 8
    Top = 8
    Width = 150
    Hint = 'PHONE'
    EditMask = '(000) 000;0;_'
    TabOrder = 0
    OnChange = MaskEdit1Change
    OnKeyUp = MaskEdit1KeyUp
  end
  object Code: TMaskEdit
    Left = 8
    Top = 40
    Width = 150
    Hint = 'CODE'
    EditMask = '>LL-00;1;_'
    TabOrder = 1
    OnChange = MaskEdit1Change
    OnKeyUp = MaskEdit1KeyUp
  end
  object Notes: TRichEdit
    Left = 8
    Top = 80
    Width = 300
    Height = 80
    Hint = 'NOTES'
    TabOrder = 2
    OnChange = RichEdit1Change
  end
end)";

TEST(PageFields, MaskedAndRichEditsWriteWhatTheyReturn) {
    ClearVariables();
    ShownPage shown(u"Masked.dfm", kMaskedFields);
    const HWND phone = shown.Window(u"Phone");
    // The click sets the focus but leaves the caret where the mouse hit, so the selection is then
    // moved to the start for the digits to fill the mask from its first place.
    ClickCenter(phone);
    ::SendMessageW(phone, EM_SETSEL, 0, 0);
    TypeKeys("55512");
    // Five of the six places are filled, shown as (555) 12_. Without the literals the value is the
    // five digits and a space for the empty place.
    EXPECT_EQ(GetVariable(u"PHONE"), u"55512 ") << "without the literals";
    EXPECT_EQ(::GetFocus(), phone);
    // The sixth digit completes the mask. The move hangs on OnKeyUp here, so it needs the key's
    // release, which TypeKeys sends as well.
    TypeKeys("3");
    EXPECT_EQ(GetVariable(u"PHONE"), u"555123");
    EXPECT_EQ(::GetFocus(), shown.Window(u"Code")) << "the filled mask moves on at the key release";
    ::SendMessageW(shown.Window(u"Code"), EM_SETSEL, 0, 0);
    TypeKeys("ab42");
    // Four keys give five characters: typing 4 steps over the hyphen, and with 1 in the mask's
    // second part the hyphen is kept in the value.
    EXPECT_EQ(GetVariable(u"CODE"), u"AB-42") << "with the literals, upper-cased";

    ClickCenter(shown.Window(u"Notes"));
    TypeKeys("hi\rthere");
    // A rich edit ends its last line with the marker too, where the plain memo does not.
    EXPECT_EQ(GetVariable(u"NOTES"), u"hi$NEWLINE$there$NEWLINE$");
    ClearVariables();
}

// The memo's MaxLength doubles as the "read" mark: it starts at 1048576 and becomes kReadToEnd
// once the end was seen, so that a rule can test it like any other property.
constexpr std::string_view kReadme = R"(object Readme: TPoolTemplate
  ClientWidth = 300
  ClientHeight = 200
  object Memo1: TMemo
    Left = 8
    Top = 8
    Width = 280
    Height = 80
    ReadOnly = True
    ScrollBars = ssVertical
    MaxLength = 1048576
    TabOrder = 0
  end
  object Next: TButton
    Left = 200
    Top = 150
    Caption = 'Next'
    Tag = 1
    TabOrder = 1
  end
end)";

TEST(PageReadToEnd, ScrollingToTheEndMarksTheTextRead) {
    enum class Way { Keys, Wheel, Bar };
    struct Row {
        const char* what;
        Way way;
    };
    const Row rows[] = {{"keys", Way::Keys}, {"wheel", Way::Wheel}, {"scroll bar", Way::Bar}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The two rules are opposites on the same property, so Next is disabled until the memo is
        // marked and enabled afterwards.
        ShownPage shown(u"Readme.dfm", kReadme,
                        {u"    Memo1.MaxLength <> 2147483647)  THEN  Next.Enabled := False;",
                         u"    Memo1.MaxLength = 2147483647)  THEN  Next.Enabled := True;"});
        Component& memo = shown.Control(u"Memo1");
        TStringList lines;
        // 24 lines do not fit in a memo 80 pixels high, so there is something to scroll.
        for (int i = 1; i <= 24; ++i) lines.Add(u"Line " + IntToText(i));
        memo.SetStrings(u"Lines.Strings", lines);
        shown.page.WatchScrollMemo(&memo);
        // ShownPage only sets the rules' text. This first run is what disables Next.
        shown.page.EvaluateRules();
        // Fatal, because a button that was enabled from the start would make the check at the end
        // worthless.
        ASSERT_FALSE(shown.Control(u"Next").Bool(u"Enabled"));
        const HWND window = shown.Window(u"Memo1");
        RECT client;
        ::GetClientRect(window, &client);
        // Gives the memo the focus, which the Page Down key needs.
        ClickAt(window, 10, 10);
        // One scrolling action of the row's kind; the code below repeats it without knowing which.
        auto step = [&] {
            switch (row.way) {
                case Way::Keys: PressKey(VK_NEXT); break;
                case Way::Wheel: WheelAt(window, client.right / 2, client.bottom / 2, -1); break;
                case Way::Bar: {
                    // The bar's track just above its down arrow, below the
                    // thumb until the end: a page down.
                    RECT r;
                    ::GetWindowRect(window, &r);
                    // The point is in the scroll bar, outside the client area. ClickAt takes
                    // client coordinates and converts them back, so a value beyond the client edge
                    // still lands on the right screen point.
                    POINT p{r.right - 4, r.bottom - ::GetSystemMetrics(SM_CYVSCROLL) - 3};
                    ::ScreenToClient(window, &p);
                    ClickAt(window, p.x, p.y);
                    break;
                }
            }
        };
        // A single step must not count as the end, or the mark would only mean that the user
        // scrolled.
        step();
        EXPECT_EQ(memo.Number(u"MaxLength"), 1048576) << "one step is not the end";
        EXPECT_FALSE(shown.Control(u"Next").Bool(u"Enabled"));
        // Stops at the mark; the bound of 40 steps ends the loop when the mark never comes, and
        // the next check then fails.
        for (int i = 0; i < 40 && memo.Number(u"MaxLength") != kReadToEnd; ++i) step();
        EXPECT_EQ(memo.Number(u"MaxLength"), kReadToEnd);
        // The test does not run the rules again after the scrolling, so the watch must have done
        // it when it set the mark.
        EXPECT_TRUE(shown.Control(u"Next").Bool(u"Enabled"));
        EXPECT_TRUE(::IsWindowEnabled(shown.Window(u"Next")));
    }
}

TEST(PageReadToEnd, TheWatchOutlivesANewWindow) {
    ShownPage shown(u"ReadmeRecreate.dfm", kReadme);
    Component& memo = shown.Control(u"Memo1");
    TStringList lines;
    lines.Add(u"short");
    memo.SetStrings(u"Lines.Strings", lines);
    // Set before the window is replaced: the watch belongs to the component and has to be carried
    // over to the new window.
    shown.page.WatchScrollMemo(&memo);
    EXPECT_EQ(shown.page.ScrollMemo(), &memo);
    memo.SetBool(u"WordWrap", false);  // a style the live window cannot take: a new window
    // The window is looked up only now, since a handle taken before the WordWrap change would
    // belong to the destroyed window.
    ClickAt(shown.Window(u"Memo1"), 5, 5);
    PressKey(VK_DOWN);
    EXPECT_EQ(memo.Number(u"MaxLength"), kReadToEnd) << "a text that fits is read at the first key";
}

// The handler names a dialog file or the preparation may bind.
TEST(PageHandlers, EveryPublishedHandlerNameResolves) {
    TPoolTemplate page(WriteDialog(u"Names.dfm", kButtons));
    // Resolve only looks a name up, so the page need not be shown. The last entry repeats
    // Edit1Change in lower case: dialog files may spell handler names in any case.
    for (const char16_t* name :
         {u"Label1Click", u"GlowLabel1Click", u"Button1Click", u"BitBtn1Click", u"SpeedButton1Click", u"Image1Click",
          u"Shape1MouseUp", u"RzBmpButton1Click", u"AeroButton1Click", u"AeroPngButton1Click",
          u"AeroBackButton1Click", u"Edit1Change", u"MaskEdit1Change", u"MaskEdit1KeyUp", u"Memo1Change",
          u"RichEdit1Change", u"CheckBox1Click", u"RadioButton1Click", u"ListBox1Click", u"ComboBox1Click",
          u"ComboBox1Change", u"TrackBar1Change", u"CheckListBox1Click", u"CheckListBox1ClickCheck",
          u"TreeView1Change", u"TreeView1MouseUp", u"TreeView1KeyUp", u"FileListBox1Change",
          u"DirectoryListBox1Change", u"DriveComboBox1Change", u"PTShellTree1Change", u"PTShellList1Change",
          u"PTShellList1FolderChanged", u"PTShellCombo1Change", u"edit1change"})
        EXPECT_TRUE(page.Resolve(name)) << ToUtf8(name);
    // A name that merely resembles a handler must not resolve.
    EXPECT_FALSE(page.Resolve(u"Edit2Change"));
}

// Controls without a window of their own: the handlers read what the model
// holds, and the item state through the control's view.
constexpr std::string_view kModelControls = R"(object Models: TPoolTemplate
  object TrackBar1: TTrackBar
    Hint = 'LEVEL'
    OnChange = TrackBar1Change
  end
  object RichEdit1: TRichEdit
    Hint = 'LICENSE'
    OnChange = RichEdit1Change
  end
  object Folder1: TDirectoryListBox
    Hint = 'PICKED'
    Tag = 1
    OnChange = DirectoryListBox1Change
  end
  object Drive1: TDriveComboBox
    Hint = 'DRIVE'
    OnChange = DriveComboBox1Change
  end
  object Target: TEdit
    Hint = 'TARGETDIR'
    Tag = 2
    OnChange = Edit1Change
  end
  object Features: TTreeView
    Hint = 'FEATURE'
    Tag = 1
    OnChange = TreeView1Change
    OnMouseUp = TreeView1MouseUp
  end
  object Options: TCheckListBox
    Hint = 'OPTIONS'
    Items.Strings = (
      'App'
      'Docs')
    OnClickCheck = CheckListBox1ClickCheck
  end
end)";

// A tree and a check list as their views report them.
class ItemViewsPeer : public ComponentPeer, public TreeNodeView, public CheckListView {
public:
    // The tests read the state through the views, so property writes need no reaction here.
    void PropertyChanged(Component&, const PropertyInfo&) override {}
    std::optional<Node> SelectedNode() const override { return selected; }
    // Icons take x from 0 to 15 and the text starts at 16, in agreement with NodeTextRect. A point
    // at x 5 is therefore on the icon, one at x 30 on the text.
    bool OnNodeIcon(intptr_t, POINT point) const override { return point.x < 16; }
    std::optional<RECT> NodeTextRect(intptr_t) const override { return RECT{16, 0, 60, 16}; }
    // An item beyond the vector counts as unchecked, so a test may leave the vector short or
    // empty.
    bool Checked(int index) const override { return index < static_cast<int>(checks.size()) && checks[index]; }
    // Unlike the read, a write to an item beyond the vector throws and so fails the test.
    void SetChecked(int index, bool checked) override { checks.at(static_cast<size_t>(index)) = checked; }
    std::optional<Node> selected;
    std::vector<bool> checks;
};

void FireEvent(Component& c, const char16_t* event, const EventArgs& args = {}) {
    // Guards the call below against an unbound event. ASSERT leaves only this function, so the
    // calling test goes on to its own checks.
    ASSERT_TRUE(c.Event(event).handler) << ToUtf8(c.Name());
    c.Event(event).handler(c, args);
}

TEST(PageModelControls, ValuesOfControlsWithoutWindows) {
    ClearVariables();
    TPoolTemplate page(WriteDialog(u"Models.dfm", kModelControls));
    // These tests do not use ShownPage, which would unmute the handlers, so they do it themselves.
    HandlersMuted() = false;
    page.FindComponent(u"TrackBar1")->SetNumber(u"Position", 7);  // the write fires OnChange
    EXPECT_EQ(GetVariable(u"LEVEL"), u"7");

    TStringList lines;
    lines.Add(u"first");
    lines.Add(u"second");
    page.FindComponent(u"RichEdit1")->SetStrings(u"Lines.Strings", lines);
    FireEvent(*page.FindComponent(u"RichEdit1"), u"OnChange");
    EXPECT_EQ(GetVariable(u"LICENSE"), u"first$NEWLINE$second$NEWLINE$");

    // The drive is held as the number of its letter's character code; the handler turns E into the
    // root path E:\.
    page.FindComponent(u"Drive1")->SetNumber(u"Drive", u'E');
    FireEvent(*page.FindComponent(u"Drive1"), u"OnChange");
    EXPECT_EQ(GetVariable(u"DRIVE"), u"E:\\");

    // A Tag-1 folder control moves the target folder too.
    ShownTargetFolder() = u"C:\\Program Files\\Maker\\Product";
    // The part of the target kept when the folder moves: D:\Apps plus Maker\Product gives
    // D:\Apps\Maker\Product.
    TargetSubfolder() = u"Maker\\Product";
    page.FindComponent(u"Folder1")->SetString(u"Directory", u"D:\\Apps");
    FireEvent(*page.FindComponent(u"Folder1"), u"OnChange");
    // The control's own variable gets the folder as picked, while the target below gets it with
    // the product's subfolder.
    EXPECT_EQ(GetVariable(u"PICKED"), u"D:\\Apps");
    EXPECT_EQ(page.FindComponent(u"Target")->String(u"Text"), u"D:\\Apps\\Maker\\Product");
    EXPECT_EQ(GetVariable(u"TARGETDIR"), u"D:\\Apps\\Maker\\Product");
    // Both values are global and would otherwise lead later tests to a target that is not theirs.
    ShownTargetFolder().clear();
    TargetSubfolder().clear();
    ClearVariables();
}

TEST(PageModelControls, ComponentTreeWritesTheNodeAndOpensTheMenuOnUnlockedIcons) {
    ClearVariables();
    auto& components = Globals().Components;
    // A copy, since the test replaces the global list and has to put it back at the end.
    const auto savedComponents = components;
    // A node's data is a position in this list counted from one: 1 is App, 2 App\Tools, 3 Locked.
    // 0 stands for a node without a component.
    components = {{u"App", u"TRUE", u""}, {u"App\\Tools", u"TRUE", u""}, {u"Locked", u"TRUE", u""}};
    TPoolTemplate page(WriteDialog(u"Tree.dfm", kModelControls));
    HandlersMuted() = false;
    Component& tree = *page.FindComponent(u"Features");
    auto owned = std::make_unique<ItemViewsPeer>();
    // Taken before the pointer is moved into the tree, which owns the peer from then on; the test
    // steers the selection through this reference.
    ItemViewsPeer& view = *owned;
    tree.SetPeer(std::move(owned));

    FireEvent(tree, u"OnChange");
    EXPECT_FALSE(IsVariableDefined(u"FEATURE")) << "no node selected";
    view.selected = TreeNodeView::Node{11, 2, {u"App", u"Tools"}};
    FireEvent(tree, u"OnChange");
    // The variable gets the last part of the node's path, while the page reports the whole path.
    EXPECT_EQ(GetVariable(u"FEATURE"), u"Tools");
    EXPECT_EQ(page.SelectedComponentPath(), u"App\\Tools");

    std::vector<intptr_t> opened;
    HookFor popup(PageHooks().popupComponentMenu,
                  std::function<void(Component&, intptr_t, POINT)>([&](Component&, intptr_t node, POINT) {
                      opened.push_back(node);
                  }));
    // Locks by name. The nodes below are all called "Node", so the name asked about has to come
    // from the component list through the node's data.
    HookFor locked(PageHooks().componentOrParentLocked,
                   std::function<bool(TextView)>([](TextView name) { return name == u"Locked"; }));
    struct Row {
        const char* what;
        int32_t data;
        int x;
        int button;
        bool opens;
    };
    // The menu opens for either button, but only on the icon, for a node that has a component, and
    // when that component is not locked.
    const Row rows[] = {
        {"left button on an unlocked icon", 2, 5, 0, true},
        {"right button on an unlocked icon", 1, 5, 1, true},
        {"on the text, not the icon", 2, 30, 0, false},
        {"a locked component", 3, 5, 0, false},
        {"a grouping node", 0, 5, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        opened.clear();
        // The node's handle is 40 plus its data, 42 for data 2, so the check can tell that the
        // hook received the handle and not the data.
        view.selected = TreeNodeView::Node{40 + row.data, row.data, {u"Node"}};
        EventArgs args;
        args.button = row.button;
        args.x = row.x;
        args.y = 4;
        FireEvent(tree, u"OnMouseUp", args);
        // Also catches a menu opened twice, since exactly one entry is expected.
        EXPECT_EQ(opened, row.opens ? std::vector<intptr_t>{40 + row.data} : std::vector<intptr_t>{});
    }
    components = savedComponents;
    ClearVariables();
}

TEST(PageModelControls, CheckListWritesItsCheckedItemsOrTheComponents) {
    ClearVariables();
    TPoolTemplate page(WriteDialog(u"Checks.dfm", kModelControls));
    HandlersMuted() = false;
    Component& list = *page.FindComponent(u"Options");
    auto owned = std::make_unique<ItemViewsPeer>();
    ItemViewsPeer& view = *owned;
    list.SetPeer(std::move(owned));
    // App is off and Docs on, so only "Docs" and its marker are written.
    view.checks = {false, true};
    FireEvent(list, u"OnClickCheck");
    EXPECT_EQ(GetVariable(u"OPTIONS"), u"Docs$NEWLINE$");

    // As the component chooser the marks go to the component model, which
    // may change them back (a locked component keeps its state). Muted
    // handlers do not keep this one quiet.
    list.SetNumber(u"Tag", 1);
    // Removed so that the check at the end shows whether the second event wrote it again.
    DeleteVariable(u"OPTIONS");
    std::vector<std::pair<Text, bool>> seen;
    // The hook gets the marks by reference: it records what the list showed, then clears the
    // second mark as a locked component would.
    HookFor update(PageHooks().updateComponentsFromCheckList,
                   std::function<void(std::vector<ComponentCheckMark>&)>([&](std::vector<ComponentCheckMark>& marks) {
                       for (const ComponentCheckMark& m : marks) seen.emplace_back(m.caption, m.checked);
                       marks[1].checked = false;
                   }));
    view.checks = {true, true};
    // Set for this one event only: the hook must be called although the handlers are muted.
    HandlersMuted() = true;
    FireEvent(list, u"OnClickCheck");
    HandlersMuted() = false;
    EXPECT_EQ(seen, (std::vector<std::pair<Text, bool>>{{u"App", true}, {u"Docs", true}}));
    // The mark cleared by the hook has come back to the view, so the handler writes the changed
    // marks to the list.
    EXPECT_EQ(view.checks, (std::vector<bool>{true, false}));
    EXPECT_FALSE(IsVariableDefined(u"OPTIONS"));
    ClearVariables();
}

}  // namespace
}  // namespace qiv::ui::test
