/*
 * Maps between a task dialog's buttons and their numeric identifiers, and stores the dialog's
 * outcome in its properties. Defaults are worked out from the button lists, with the common button
 * as the fallback. TakeAnswers goes the other way, turning a radio identifier made by
 * RadioButtonId back into an index through RadioButtonIndex.
 */
#include "dialogs/task_dialog.h"

#include "core/case_map.h"

namespace qiv {

namespace {

// Radio identifiers end in 5: never a multiple of 10 (a custom button's)
// nor a common button's identifier.
constexpr int kRadioIdStep = 10;
constexpr int kRadioIdOffset = 5;

}  // namespace

int CommonButtonId(TTaskDialogCommonButton button) {
    switch (button) {
    case tcbOk: return kIdOk;
    case tcbYes: return kIdYes;
    case tcbNo: return kIdNo;
    case tcbCancel: return kIdCancel;
    case tcbRetry: return kIdRetry;
    case tcbClose: return kIdClose;
    }
    return 0;
}

Text ButtonText(const TTaskDialogButtonItem& button) {
    if (button.CommandLinkHint.empty()) return button.Caption;
    return button.Caption + u"\n" + button.CommandLinkHint;
}

// Index 0 gives 5, index 2 gives 25.
int RadioButtonId(int index) { return index * kRadioIdStep + kRadioIdOffset; }

int RadioButtonIndex(int id, int count) {
    // With three radio buttons 25 gives 2, while 0 (too low), 20 (not ending in 5) and 35 (past
    // the last) give -1.
    if (id < kRadioIdOffset || (id - kRadioIdOffset) % kRadioIdStep != 0) return -1;
    const int index = (id - kRadioIdOffset) / kRadioIdStep;
    return index < count ? index : -1;
}

int TaskDialogProperties::DefaultButtonId() const {
    // The first custom button marked as default wins over DefaultButton.
    for (const TTaskDialogButtonItem& button : Buttons)
        if (button.Default) return button.ModalResult;
    return CommonButtonId(DefaultButton);
}

int TaskDialogProperties::DefaultRadioButton() const {
    for (size_t i = 0; i < RadioButtons.size(); ++i)
        if (RadioButtons[i].Default) return static_cast<int>(i);
    return -1;
}

void TaskDialogProperties::TakeAnswers(int button, int radioButtonId, bool verificationChecked) {
    ModalResult = button;
    // An identifier that matches no radio button leaves RadioButton at -1.
    RadioButton = RadioButtonIndex(radioButtonId, static_cast<int>(RadioButtons.size()));
    SetFlag(tfVerificationFlagChecked, verificationChecked);
}

bool IsOpenableLink(TextView url) {
    // The colon is part of each prefix, so "httpx:" does not pass as "http:".
    for (TextView scheme : {TextView(u"http:"), TextView(u"https:"), TextView(u"mailto:")})
        if (url.size() >= scheme.size() && TextEqual(url.substr(0, scheme.size()), scheme, true)) return true;
    return false;
}

}  // namespace qiv
