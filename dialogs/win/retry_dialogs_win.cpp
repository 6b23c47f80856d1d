// The retry questions as windows: each form is built from its resource
// (TQIVPROXY, TQIVPROXYEX, TQIVEXTRACT), owned by the wizard window, takes
// the texts of the current language when shown, pauses the taskbar
// progress while it is on screen, and is read back once its modal loop
// ends. The two forms with a timer answer by themselves when the user
// leaves them alone for RetryDialogTimeout() milliseconds.
#include <windows.h>

#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/retry_dialogs.h"
#include "dialogs/taskbar_state.h"
#include "ui/form_loader.h"
#include "ui/form_stream.h"
#include "ui/win/form_win.h"
#include "ui/win/set_language.h"

namespace qiv {

namespace {

constexpr UINT_PTR kAnswerTimer = 1;

// Parses the resource bytes into a node tree, then fills an empty form model from that tree; the
// caller owns the result.
std::unique_ptr<ui::Form> RetryModel(RetryForm kind) {
    RegisterRetryFormClasses();
    const std::vector<uint8_t> bytes = ui::FormResource(W(RetryFormResource(kind)));
    const ui::FormNode root = ui::ReadFormStream(bytes, AnsiToText);
    auto model = std::make_unique<ui::Form>(u"TForm");
    ui::LoadForm(*model, root);
    return model;
}

// The kind given at construction selects the resource, the captions and what a timeout does.
// Callers build one on the stack for each question and read its controls after ShowModal returns,
// while the form object still exists.
class RetryDialog : public ui::TForm {
public:
    explicit RetryDialog(RetryForm kind) : TForm(RetryModel(kind)), kind_(kind) {
        // Handler names other than these two get an empty handler.
        Model().BindEvents([this](const Text& handler) -> ui::EventHandler {
            if (handler == u"FormShow") return [this](ui::Component&, const ui::EventArgs&) { FormShow(); };
            if (handler == u"FormHide") return [this](ui::Component&, const ui::EventArgs&) { FormHide(); };
            return {};
        });
        DoCreate();
        SetOwnerWindow(reinterpret_cast<HWND>(DialogRuntime().WizardWindowHandle));
    }

    // The name must be that of a component on this form, because the result of the lookup is
    // dereferenced directly.
    bool Selected(TextView name) const { return FindComponent(name)->Bool(u"Checked"); }
    Text EditText(TextView name) const { return FindComponent(name)->String(u"Text"); }
    void SetEditText(TextView name, const Text& text) { FindComponent(name)->SetString(u"Text", text); }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kAnswerTimer) {
            // A Windows timer keeps firing until it is killed, so it is stopped first and the
            // timeout answers once.
            StopTimer();
            const RetryTimeoutAction action = RetryTimeoutActionOf(kind_);
            // The choice is checked before the modal result is set, because the caller reads it as
            // soon as the modal loop ends. A modal result of 0 leaves the form open with its timer
            // stopped.
            if (action.selectFirstChoice) FindComponent(RetryFirstChoice(kind_))->SetBool(u"Checked", true);
            if (action.modalResult != 0) SetModalResult(action.modalResult);
            return 0;
        }
        return TForm::WndProc(message, wParam, lParam);
    }

private:
    void FormShow() {
        for (const RetryFormText& t : RetryFormTexts(kind_)) {
            // An empty component name stands for the form itself, so that text becomes the window
            // caption.
            ui::Component& target = t.component.empty() ? Model() : *FindComponent(t.component);
            target.SetString(u"Caption", t.text);
        }
        // A form without a Timer component waits for the user without limit. The component's
        // Enabled property records that the Windows timer is running, which StopTimer relies on.
        if (ui::Component* timer = FindComponent(u"Timer")) {
            timer->SetNumber(u"Interval", RetryDialogTimeout());
            timer->SetBool(u"Enabled", true);
            ::SetTimer(Handle(), kAnswerTimer, RetryDialogTimeout(), nullptr);
        }
        SetTaskbarProgressState(true, false, false);
    }

    void FormHide() {
        SetTaskbarProgressState(false, false, false);
        StopTimer();
    }

    // Does nothing when the timer is absent or already stopped, so FormHide can call it again
    // after a timeout has done so.
    void StopTimer() {
        if (ui::Component* timer = FindComponent(u"Timer"); timer && timer->Bool(u"Enabled")) {
            timer->SetBool(u"Enabled", false);
            ::KillTimer(Handle(), kAnswerTimer);
        }
    }

    RetryForm kind_;
};

RetryDownloadAnswer ProxyWindow(ProxySettings& proxy) {
    RetryDialog form(RetryForm::Proxy);
    form.SetEditText(u"Server", proxy.server);
    form.SetEditText(u"Port", proxy.port);
    form.SetEditText(u"User", proxy.user);
    form.SetEditText(u"Password", proxy.password);
    const int result = form.ShowModal();
    // The edited values are copied back whatever button ended the dialog, so the caller has to
    // judge by the answer whether to use them.
    proxy = {form.EditText(u"Server"), form.EditText(u"Port"), form.EditText(u"User"), form.EditText(u"Password")};
    return ProxyAnswerOf(result);
}

ProxyExAnswer ProxyExWindow() {
    RetryDialog form(RetryForm::ProxyEx);
    const int result = form.ShowModal();
    // The radio state is read after the loop, so it reflects the user's choice or the one a
    // timeout made.
    return ProxyExAnswerOf(result, form.Selected(u"Resume"));
}

ExtractAnswer ExtractWindow() {
    RetryDialog form(RetryForm::Extract);
    const int result = form.ShowModal();
    return ExtractAnswerOf(result, form.Selected(u"Download"));
}

}  // namespace

RetryDialogCalls MakeRetryDialogSystem() { return {ProxyWindow, ProxyExWindow, ExtractWindow}; }

}  // namespace qiv
