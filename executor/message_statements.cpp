/*
 * Shows message boxes, task dialogs and tray balloons for script statements and writes the user's
 * answers into script variables. Small pure functions map the numeric codes to styles, icons,
 * buttons and result texts; the Run functions combine them and reach the system only through
 * replaceable tables. Each Run function translates its texts and parses its codes before it tests
 * for a silent run. The message box and the task dialog fill the same dialog object, so each has
 * to reset whatever the other may have left there. Its ModalResult carries the answer back, and
 * variables are written only after the taskbar has been restored.
 */
#include "executor/message_statements.h"

#include <algorithm>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "executor/executor_platform.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

// The resource of the program's own icon.
constexpr char16_t kProgramIconResource[] = u"MAINICON";

// The classic box's style of the error icon with the OK button alone: the
// one box that shows the taskbar's error state.
constexpr uint32_t kErrorOkStyle = 0x10;

// The items of a comma text taken two by two; a last item without its
// partner pairs with the empty text.
template <class Visit>
void ForEachPair(TextView commaText, Visit visit) {
    // The visitor gets a pair number counted from 0: "A,TRUE,B" is visited as 0 with A and TRUE,
    // then 1 with B and the empty text. An empty list visits nothing.
    TStringList items;
    items.SetCommaText(commaText);
    for (int i = 0; i < items.Count(); i += 2) {
        const Text second = i + 1 < items.Count() ? items[i + 1] : Text();
        visit(i / 2, items[i], second);
    }
}

// The value of the variable `name` when it is defined and reads as the
// decimal text of `number` (compared ignoring case).
bool VariableNamesNumber(const Text& name, int number) {
    // The comparison is between texts, not numbers: for 2 the value "2" matches and "02" does not.
    return !name.empty() && IsVariableDefined(name) && TextEqual(GetVariable(name), IntToText(number), true);
}

bool Contains(TextView text, TextView word) { return text.find(word) != TextView::npos; }

// The classic box: owned by the wizard window first, without owner when
// that cannot be shown.
int ClassicMessageBox(const Text& text, const Text& title, uint32_t style) {
    MessageStatementSystemFunctions& system = MessageStatementSystem();
    // An answer of 0 means that no box appeared, so only then is a second one tried; the user is
    // not asked twice. If both fail, the 0 goes back to the caller.
    const int answer = system.ShowMessageBox(text, title, style, true);
    return answer != 0 ? answer : system.ShowMessageBox(text, title, style, false);
}

}  // namespace

// ---- Decisions ----------------------------------------------------------------

uint32_t MessageBoxIconStyle(int iconCode) {
    // Icon values fill the second hexadecimal digit and button values the first, so RunMessageBox
    // can add them: a warning with Yes and No is 0x30 + 4 = 0x34.
    switch (iconCode) {
    case 0: return 0x40;  // MB_ICONINFORMATION
    case 1: return 0x20;  // MB_ICONQUESTION
    case 2: return 0x30;  // MB_ICONWARNING
    case 3: return 0x10;  // MB_ICONERROR
    default: return 0;
    }
}

uint32_t MessageBoxButtonStyle(int buttonCode) {
    // These are the Win32 MB_ button values, whose order differs from the statement's codes, so
    // the code cannot be passed through as it is.
    switch (buttonCode) {
    case 0: return 2;  // Abort, Retry, Ignore
    case 1: return 0;  // OK
    case 2: return 1;  // OK, Cancel
    case 3: return 5;  // Retry, Cancel
    case 4: return 4;  // Yes, No
    case 5: return 3;  // Yes, No, Cancel
    default: return 0;
    }
}

std::optional<TTaskDialogIcon> MessageBoxTaskIcon(int iconCode) {
    // The task dialog has no standard question icon, so code 1 removes the icon, while the classic
    // box does show one. tdiNone is a choice here; nullopt means hands off.
    switch (iconCode) {
    case 0: return TTaskDialogIcon::tdiInformation;
    case 1: return TTaskDialogIcon::tdiNone;
    case 2: return TTaskDialogIcon::tdiWarning;
    case 3: return TTaskDialogIcon::tdiError;
    default: return std::nullopt;
    }
}

TTaskDialogCommonButtons MessageBoxCommonButtons(int buttonCode) {
    switch (buttonCode) {
    // The task dialog has no common Abort or Ignore button. MessageBoxAnswer reverses this
    // substitution, so the two must be changed together.
    case 0: return tcbCancel | tcbRetry | tcbClose;
    case 1: return tcbOk;
    case 2: return tcbOk | tcbCancel;
    case 3: return tcbCancel | tcbRetry;
    case 4: return tcbYes | tcbNo;
    case 5: return tcbYes | tcbNo | tcbCancel;
    default: return 0;
    }
}

int MessageBoxAnswer(int taskDialogResult, int buttonCode) {
    // Converts to the numbers the classic box returns, so that both kinds of box share
    // MessageBoxResultText. Cancel needs the button code: with code 0 it becomes 3 and "ABORT",
    // with code 2 it becomes 2 and "CANCEL".
    switch (taskDialogResult) {
    case kIdOk: return 1;
    case kIdCancel: return buttonCode == 0 ? 3 : 2;  // Abort offered as Cancel
    case kIdRetry: return 4;
    case kIdYes: return 6;
    case kIdNo: return 7;
    case kIdClose: return 5;  // Ignore offered as Close
    default: return 0;
    }
}

Text MessageBoxResultText(int answer) {
    switch (answer) {
    case 1: return u"OK";
    case 2: return u"CANCEL";
    case 3: return u"ABORT";
    case 4: return u"RETRY";
    case 5: return u"IGNORE";
    case 6: return u"YES";
    case 7: return u"NO";
    default: return Text();
    }
}

TaskDialogIconChoice TaskDialogIconOf(int code) {
    // The numbering differs from that of MessageBox: code 1 is information here but the question
    // there, so the two tables cannot be merged.
    switch (code) {
    case 0: return {true, false, TTaskDialogIcon::tdiNone};
    case 1: return {true, false, TTaskDialogIcon::tdiInformation};
    case 2: return {true, false, TTaskDialogIcon::tdiWarning};
    case 3: return {true, false, TTaskDialogIcon::tdiError};
    case 4: return {true, false, TTaskDialogIcon::tdiShield};
    case 5: return {true, true, TTaskDialogIcon::tdiNone};
    default: return {};
    }
}

TTaskDialogCommonButtons TaskDialogCommonButtons(TextView pairs) {
    TTaskDialogCommonButtons buttons = 0;
    ForEachPair(pairs, [&](int, const Text& name, const Text& shown) {
        // A name without its partner arrives with an empty text and is skipped.
        // "Ok,TRUE,Cancel,FALSE,Yes,true" gives OK and Yes.
        if (!TextEqual(shown, u"TRUE", true)) return;
        if (Contains(name, u"Cancel")) buttons |= tcbCancel;
        if (Contains(name, u"Retry")) buttons |= tcbRetry;
        if (Contains(name, u"Close")) buttons |= tcbClose;
        if (TextEqual(name, u"Ok", true)) buttons |= tcbOk;
        if (Contains(name, u"Yes")) buttons |= tcbYes;
        if (Contains(name, u"No")) buttons |= tcbNo;
    });
    return buttons;
}

Text TaskDialogResultText(int result) {
    // RunTaskDialog takes an empty text as the sign of a custom button, so a common button added
    // to the dialog needs its own case here.
    switch (result) {
    case kIdOk: return u"OK";
    case kIdCancel: return u"CANCEL";
    case kIdRetry: return u"RETRY";
    case kIdYes: return u"YES";
    case kIdNo: return u"NO";
    case kIdClose: return u"CLOSE";
    default: return Text();
    }
}

// Reverses the 10 * k that RunTaskDialog assigns: the third button has k = 2 and ModalResult 20,
// and 20 / 10 + 1 gives 3.
int CustomButtonNumber(int result) { return result / 10 + 1; }

int BalloonSeconds(TextView parameter) {
    int32_t seconds = 10;
    if (!TryStrToInt(parameter, seconds)) return 10;
    // "5" becomes 10, "20" stays 20 and "45" becomes 30.
    return std::clamp(seconds, 10, 30);
}

std::optional<int> BalloonFlagsOfKind(int kind) {
    if (kind < 0 || kind > 2) return std::nullopt;
    return kind + 1;
}

// ---- Statements ---------------------------------------------------------------

StatementOutcome RunMessageBox(ExecutorRun& run) {
    StatementParams params(run);
    const Text title = params.Translated(1);
    const Text text = params.Translated(2);
    const int iconCode = StrToInt(params.Raw(3));
    const int buttonCode = StrToInt(params.Raw(4));
    // Icon code 3 with button code 1 gives 0x10 + 0, which equals kErrorOkStyle and holds the
    // taskbar; with Yes and No the sum is 0x14 and does not.
    const uint32_t style = MessageBoxIconStyle(iconCode) + MessageBoxButtonStyle(buttonCode);
    if (Run().SilentMode) return StatementOutcome::Next;

    ScopedTaskbarHold taskbar(style == kErrorOkStyle);
    MessageStatementSystemFunctions& system = MessageStatementSystem();
    int answer = 0;
    if (system.WindowsMajorVersion() >= 6) {
        TaskDialogProperties& dialog = system.TaskDialog();
        dialog.Caption = WizardCaption();
        dialog.Title = title;
        dialog.Content = text;
        if (const auto icon = MessageBoxTaskIcon(iconCode)) dialog.MainIcon = *icon;
        // The dialog object is shared, so the buttons, texts and footer of an earlier "Task
        // Dialog" would reappear in this box if they were not cleared.
        dialog.RadioButtons.clear();
        dialog.Buttons.clear();
        dialog.VerificationText.clear();
        dialog.ExpandButtonCaption.clear();
        dialog.ExpandedText.clear();
        dialog.FooterText.clear();
        dialog.FooterIcon = TTaskDialogIcon::tdiNone;
        // Assigned rather than added to, which also drops the command link, program icon and check
        // box flags of an earlier dialog.
        dialog.Flags = tfEnableHyperlinks;
        dialog.CommonButtons = MessageBoxCommonButtons(buttonCode);
        // A task dialog that cannot be shown still asks: the classic box.
        answer = system.ExecuteTaskDialog() ? MessageBoxAnswer(dialog.ModalResult, buttonCode)
                                            : ClassicMessageBox(text, title, style);
    } else {
        answer = ClassicMessageBox(text, title, style);
    }
    taskbar.Restore();

    // An answer outside the table (no box could be shown) writes nothing.
    const Text result = MessageBoxResultText(answer);
    if (!result.empty()) WriteResultCreating(params.ResultName(5), result, StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunTaskDialog(ExecutorRun& run) {
    MessageStatementSystemFunctions& system = MessageStatementSystem();
    // Task dialogs exist from Windows 6 on. Unlike RunMessageBox there is no classic substitute,
    // so on older systems the statement ends without touching its variables.
    if (system.WindowsMajorVersion() < 6) return StatementOutcome::Next;
    StatementParams params(run);
    const Text title = params.Translated(1);
    const Text content = params.Translated(2);
    const Text customButtons = params.Translated(5);
    const Text radioButtons = params.Translated(7);
    const Text expandButtonCaption = params.Translated(9);
    const Text expandedText = params.Translated(10);
    const Text verificationText = params.Translated(11);
    const Text footerText = params.Translated(13);
    const int mainIconCode = StrToInt(params.Raw(3));
    const int footerIconCode = StrToInt(params.Raw(14));
    if (Run().SilentMode) return StatementOutcome::Next;

    ScopedTaskbarHold taskbar(mainIconCode == 3);
    TaskDialogProperties& dialog = system.TaskDialog();
    dialog.Caption = WizardCaption();
    dialog.Title = title;
    dialog.Content = content;

    // The variable works both ways: its value before the dialog picks the default button ("2" for
    // the second), and the answer is written to it afterwards. The radio and verification
    // variables do the same.
    const Text customVariable = params.ResultName(6);
    dialog.Buttons.clear();
    // This reset must stay ahead of the code below, which only adds flags.
    dialog.Flags = tfEnableHyperlinks;
    ForEachPair(customButtons, [&](int k, const Text& caption, const Text& elevation) {
        TTaskDialogButtonItem button;
        // The predefined NEWLINE puts the command link's note on a line of
        // its own.
        const size_t lineBreak = caption.find(u"\r\n");
        // Without a line break the count is npos and substr returns the whole caption.
        // "Install\r\nNeeds 2 GB" splits into the caption "Install" and the hint "Needs 2 GB".
        button.Caption = caption.substr(0, lineBreak);
        if (lineBreak != Text::npos) button.CommandLinkHint = caption.substr(lineBreak + 2);
        button.ElevationRequired = TextEqual(elevation, u"TRUE", true);
        // The buttons get 0, 10, 20 and so on. These values must stay clear of the common button
        // identifiers, because the answer is looked up among those first.
        button.ModalResult = 10 * k;
        button.Default = VariableNamesNumber(customVariable, k + 1);
        dialog.Flags |= tfUseCommandLinks;
        dialog.Buttons.push_back(std::move(button));
    });

    const Text radioVariable = params.ResultName(8);
    dialog.RadioButtons.clear();
    // The second item of a pair is ignored but still has to be in the list: "Small,,Large," gives
    // two radio buttons, "Small,Large" only one.
    ForEachPair(radioButtons, [&](int k, const Text& caption, const Text&) {
        dialog.RadioButtons.push_back({caption, VariableNamesNumber(radioVariable, k + 1)});
    });

    if (!expandButtonCaption.empty() || !expandedText.empty()) dialog.Flags |= tfExpandFooterArea;
    dialog.ExpandButtonCaption = expandButtonCaption;
    dialog.ExpandedText = expandedText;
    dialog.VerificationText = verificationText;
    const Text verificationVariable = params.ResultName(12);
    if (!verificationText.empty() && !verificationVariable.empty() && IsVariableDefined(verificationVariable) &&
        TextEqual(GetVariable(verificationVariable), u"TRUE", true))
        dialog.Flags |= tfVerificationFlagChecked;

    dialog.FooterText = footerText;
    const TaskDialogIconChoice mainIcon = TaskDialogIconOf(mainIconCode);
    // Tested before Changed because code 5 sets both. MainIcon is then left alone and the flag
    // selects the custom icon.
    if (mainIcon.ProgramIcon) {
        dialog.Flags |= tfUseHiconMain;
        dialog.CustomMainIcon = kProgramIconResource;
    } else if (mainIcon.Changed) {
        dialog.MainIcon = mainIcon.Icon;
    }
    // For a code outside 0 to 5 the earlier footer icon stays, which is none if a MessageBox used
    // the dialog last.
    const TaskDialogIconChoice footerIcon = TaskDialogIconOf(footerIconCode);
    if (footerIcon.ProgramIcon) {
        dialog.Flags |= tfUseHiconFooter;
        dialog.CustomFooterIcon = kProgramIconResource;
    } else if (footerIcon.Changed) {
        dialog.FooterIcon = footerIcon.Icon;
    }

    dialog.CommonButtons = TaskDialogCommonButtons(params.Raw(4));

    const bool shown = system.ExecuteTaskDialog();
    taskbar.Restore();
    // Nothing was answered: every variable keeps its value, as in a silent
    // run (the dialog's answer is no press of the first custom button).
    if (!shown) return StatementOutcome::Next;

    const Text tag = StatementTag(run);
    const Text commonText = TaskDialogResultText(dialog.ModalResult);
    // Found by elimination: any result that is no common button counts as custom. The first custom
    // button answers 0, so 0 must not be read as no answer.
    const bool customPressed = commonText.empty();
    WriteResultCreating(params.ResultName(15), commonText, tag);
    // Stays empty when the dialog had no check box, which sets that case apart from an unchecked
    // one, "FALSE".
    Text verification;
    if (!verificationText.empty()) verification = dialog.Has(tfVerificationFlagChecked) ? u"TRUE" : u"FALSE";
    WriteResultCreating(verificationVariable, verification, tag);
    // RadioButton counts from 0 and is negative without a choice. Adding 1 gives the number that
    // preselects the same radio button next time.
    WriteResultCreating(radioVariable, dialog.RadioButton >= 0 ? IntToText(dialog.RadioButton + 1) : Text(), tag);
    WriteResultCreating(customVariable, customPressed ? IntToText(CustomButtonNumber(dialog.ModalResult)) : Text(),
                        tag);
    return StatementOutcome::Next;
}

StatementOutcome RunMessageBalloon(ExecutorRun& run) {
    StatementParams params(run);
    BalloonSettings settings;
    settings.Title = params.Translated(1);
    settings.Message = params.Translated(2);
    settings.Flags = BalloonFlagsOfKind(StrToInt(params.Raw(3)));
    const int seconds = BalloonSeconds(params.Raw(4));
    if (Run().SilentMode) return StatementOutcome::Next;

    MessageStatementSystemFunctions& system = MessageStatementSystem();
    settings.TimeoutMilliseconds = seconds * 1000;
    settings.Hint = GetVariable(u"TITLE");
    // Comes before the taskbar is touched: this call raises when the shell refuses the icon, and
    // the taskbar would otherwise stay paused with no timer to restore it.
    system.PrepareBalloon(settings);
    // Paused while the balloon shows; the timer puts the taskbar back.
    ExecutorPlatform().SetTaskbarProgressState(true, false, false);
    // The statement does not wait for the balloon, so a timer has to end the pause; a display time
    // of 10 seconds restores the taskbar after 10000 milliseconds, while later statements may
    // already be running.
    system.RestoreTaskbarAfter(settings.TimeoutMilliseconds);
    system.ShowBalloon();
    return StatementOutcome::Next;
}

}  // namespace qiv
