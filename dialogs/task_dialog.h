// The properties of the task dialog component, and the decisions about
// them that need no window. One component serves every statement that
// shows a task dialog: whatever a statement does not set keeps the value of
// the previous use, and an execution writes its answers (the button
// pressed, the radio button selected, the verification box) back into the
// same object. The Win32 component (dialogs/win/task_dialog_win.h) shows
// these properties through the system's TaskDialogIndirect.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace qiv {

// The system's standard task dialog icons.
enum class TTaskDialogIcon : uint8_t { tdiNone, tdiWarning, tdiError, tdiInformation, tdiShield };

// The common buttons, a set; the bit of each is the system's flag for it.
enum TTaskDialogCommonButton : uint8_t {
    tcbOk = 0x01,
    tcbYes = 0x02,
    tcbNo = 0x04,
    tcbCancel = 0x08,
    tcbRetry = 0x10,
    tcbClose = 0x20,
};
using TTaskDialogCommonButtons = uint8_t;

// The flags, a set; the bit of each is the system's flag for it.
enum TTaskDialogFlag : uint32_t {
    tfEnableHyperlinks = 0x0001,
    tfUseHiconMain = 0x0002,
    tfUseHiconFooter = 0x0004,
    tfAllowDialogCancellation = 0x0008,
    tfUseCommandLinks = 0x0010,
    tfExpandFooterArea = 0x0040,
    tfVerificationFlagChecked = 0x0100,
};
using TTaskDialogFlags = uint32_t;

// The identifiers the dialog answers for its common buttons.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdClose = 8;

// The identifier the dialog answers for a common button.
int CommonButtonId(TTaskDialogCommonButton button);

struct TTaskDialogButtonItem {
    Text Caption;
    // The note below a command link's caption; empty for none.
    Text CommandLinkHint;
    bool ElevationRequired = false;
    // What the dialog answers when the button is pressed.
    int ModalResult = 0;
    bool Default = false;
};

struct TTaskDialogRadioButtonItem {
    Text Caption;
    bool Default = false;
};

// The text of a custom button as the system takes it: the caption, and the
// command link's note on a second line.
Text ButtonText(const TTaskDialogButtonItem& button);

// Radio buttons are told to the system by identifiers of their own, apart
// from every button's (common button identifiers and custom ModalResults,
// which the statements make multiples of 10): the radio button at `index`.
int RadioButtonId(int index);
// The index of the radio button with identifier `id` among `count`; -1 for
// none.
int RadioButtonIndex(int id, int count);

struct TaskDialogProperties {
    // The window caption.
    Text Caption;
    // The main instruction.
    Text Title;
    // The content text (the component's Text).
    Text Content;
    TTaskDialogIcon MainIcon = TTaskDialogIcon::tdiInformation;
    TTaskDialogIcon FooterIcon = TTaskDialogIcon::tdiNone;
    // The resource names of the icons loaded into the custom main and
    // footer icons (shown with tfUseHiconMain / tfUseHiconFooter); empty
    // for none.
    Text CustomMainIcon;
    Text CustomFooterIcon;
    TTaskDialogCommonButtons CommonButtons = tcbOk;
    // The default among the common buttons, when no custom button is.
    TTaskDialogCommonButton DefaultButton = tcbOk;
    std::vector<TTaskDialogButtonItem> Buttons;
    std::vector<TTaskDialogRadioButtonItem> RadioButtons;
    TTaskDialogFlags Flags = tfEnableHyperlinks | tfAllowDialogCancellation;
    Text VerificationText;
    Text ExpandButtonCaption;
    Text ExpandedText;
    Text FooterText;

    // What the last execution answered: the identifier of the button
    // pressed, the index of the radio button selected (-1 for none) and,
    // in Flags, tfVerificationFlagChecked as the box was left.
    int ModalResult = 0;
    int RadioButton = -1;
    // The link the user clicked last (its href).
    Text URL;

    bool Has(TTaskDialogFlag flag) const { return (Flags & flag) != 0; }
    void SetFlag(TTaskDialogFlag flag, bool on) { Flags = on ? (Flags | flag) : (Flags & ~flag); }

    // The identifier of the default button: the custom button marked
    // Default (the first of them), else the default common button.
    int DefaultButtonId() const;
    // The index of the radio button marked Default (the first of them), -1
    // for none.
    int DefaultRadioButton() const;

    // Takes what an execution answered into ModalResult, RadioButton and
    // the tfVerificationFlagChecked flag.
    void TakeAnswers(int button, int radioButtonId, bool verificationChecked);
};

// The links that a click in a task dialog may open: http:, https: and
// mailto: (the scheme in any letter case). The texts of the dialogs carry
// the values of script variables, so any other link (a file, a program, a
// shell namespace) could start a program with one click.
bool IsOpenableLink(TextView url);

}  // namespace qiv
