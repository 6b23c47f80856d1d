/*
 * Turns the component's properties into a TASKDIALOGCONFIG, runs the system's modal dialog with it
 * and stores the answers back in the properties. While the dialog runs, the system calls Callback
 * with the object's pointer, and Notified records the window and the clicked link for the handler.
 * The configuration points into local vectors and the properties themselves, so neither may change
 * or go away before the call returns.
 */
#include "dialogs/win/task_dialog_win.h"

#include <commctrl.h>

#include <vector>

#include "core/win/application_win.h"
#include "core/win/wide.h"
#include "ui/win/system_calls.h"
#include "ui/win/tray_icon_win.h"

namespace qiv {

namespace {

PCWSTR StandardIcon(TTaskDialogIcon icon) {
    switch (icon) {
    case TTaskDialogIcon::tdiNone: return nullptr;
    case TTaskDialogIcon::tdiWarning: return TD_WARNING_ICON;
    case TTaskDialogIcon::tdiError: return TD_ERROR_ICON;
    case TTaskDialogIcon::tdiInformation: return TD_INFORMATION_ICON;
    case TTaskDialogIcon::tdiShield: return TD_SHIELD_ICON;
    }
    // Reached only by a value outside the enumeration, which shows no icon.
    return nullptr;
}

// An empty text is left out of the dialog rather than shown as an empty
// element.
PCWSTR Optional(const Text& text) { return text.empty() ? nullptr : W(text); }

}  // namespace

bool TTaskDialog::Execute(HWND owner) {
    const auto taskDialogIndirect = ui::CommonControlsApi().TaskDialogIndirect;
    // Leaves every property untouched when the entry point is not available.
    if (!taskDialogIndirect) return false;

    std::vector<Text> buttonTexts;
    // Each button keeps a pointer into its text, and growing the vector could move the texts and
    // leave those pointers dangling. The reserve rules that out.
    buttonTexts.reserve(Buttons.size());
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (const TTaskDialogButtonItem& item : Buttons) {
        buttonTexts.push_back(ButtonText(item));
        // The modal result doubles as the button's id, so Notified can address the button by it
        // later.
        buttons.push_back({item.ModalResult, W(buttonTexts.back())});
    }
    std::vector<TASKDIALOG_BUTTON> radios;
    for (size_t i = 0; i < RadioButtons.size(); ++i)
        radios.push_back({RadioButtonId(static_cast<int>(i)), W(RadioButtons[i].Caption)});

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = owner;
    config.hInstance = ::GetModuleHandleW(nullptr);
    config.dwFlags = static_cast<TASKDIALOG_FLAGS>(Flags);
    config.dwCommonButtons = CommonButtons;
    config.pszWindowTitle = W(Caption);
    // The icon handle and the icon resource name share one union member, and the flag tells the
    // system which of them to read.
    if (Has(tfUseHiconMain))
        config.hMainIcon = ui::ProgramIcon(CustomMainIcon);
    else
        config.pszMainIcon = StandardIcon(MainIcon);
    config.pszMainInstruction = Optional(Title);
    config.pszContent = Optional(Content);
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.empty() ? nullptr : buttons.data();
    config.nDefaultButton = DefaultButtonId();
    config.cRadioButtons = static_cast<UINT>(radios.size());
    config.pRadioButtons = radios.empty() ? nullptr : radios.data();
    const int defaultRadio = DefaultRadioButton();
    // Zero names no radio button; the system then picks the first one unless the flags forbid a
    // default.
    config.nDefaultRadioButton = defaultRadio >= 0 ? RadioButtonId(defaultRadio) : 0;
    config.pszVerificationText = Optional(VerificationText);
    config.pszExpandedInformation = Optional(ExpandedText);
    config.pszExpandedControlText = Optional(ExpandButtonCaption);
    // Both states of the expander get the same caption, so its label does not change when it is
    // opened.
    config.pszCollapsedControlText = Optional(ExpandButtonCaption);
    if (Has(tfUseHiconFooter))
        config.hFooterIcon = ui::ProgramIcon(CustomFooterIcon);
    else
        config.pszFooterIcon = StandardIcon(FooterIcon);
    config.pszFooter = Optional(FooterText);
    config.pfCallback = &TTaskDialog::Callback;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);

    int button = 0;
    int radio = 0;
    BOOL checked = FALSE;
    const HRESULT shown = taskDialogIndirect(&config, &button, &radio, &checked);
    // Cleared before a kept exception can leave this method, so Handle never returns a dead window
    // afterwards. That exception also skips TakeAnswers, leaving the earlier answers in place.
    handle_ = nullptr;
    // What a handler raised while the dialog ran fails the showing.
    TApplication::RaiseKeptException();
    if (FAILED(shown)) return false;
    TakeAnswers(button, radio, checked != FALSE);
    return true;
}

HRESULT CALLBACK TTaskDialog::Callback(HWND window, UINT notification, WPARAM wParam, LPARAM lParam, LONG_PTR data) {
    // Exceptions must not pass through the system's own frames, so they are caught here and raised
    // again in Execute. S_OK lets a clicked button close the dialog.
    return AnswerMessage(
        [&] {
            reinterpret_cast<TTaskDialog*>(data)->Notified(window, notification, wParam, lParam);
            return S_OK;
        },
        [] { return S_OK; });
}

void TTaskDialog::Notified(HWND window, UINT notification, WPARAM, LPARAM lParam) {
    switch (notification) {
    case TDN_CREATED:
        handle_ = window;
        // The elevation shield can only be requested by a message to the existing window, not
        // through the configuration.
        for (const TTaskDialogButtonItem& item : Buttons)
            if (item.ElevationRequired)
                ::SendMessageW(window, TDM_SET_BUTTON_ELEVATION_REQUIRED_STATE, static_cast<WPARAM>(item.ModalResult),
                               TRUE);
        break;
    case TDN_HYPERLINK_CLICKED:
        // Stored before the handler runs, because the handler reads the target from the sender.
        URL = FromW(reinterpret_cast<const wchar_t*>(lParam));
        if (OnHyperlinkClicked) OnHyperlinkClicked(*this);
        break;
    case TDN_DESTROYED:
        handle_ = nullptr;
        break;
    default:
        break;
    }
}

}  // namespace qiv
