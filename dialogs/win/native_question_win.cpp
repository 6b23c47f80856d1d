/*
 * Shows a question as a modal form built at run time: an icon, a text and a row of buttons. The
 * text and captions are first measured in the font of the form, LayoutQuestion turns those numbers
 * into rectangles, and the controls are placed by them before ShowModal runs. The modal result is
 * then translated into a QuestionButton. NativeQuestionOwner supplies a window to centre on, or
 * null for the screen.
 */
#include "dialogs/win/native_question_win.h"

#include <algorithm>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "dialogs/dialog_runtime.h"
#include "ui/win/form_win.h"

namespace qiv {

namespace {

// Form properties by the runtime's numbering.
constexpr int64_t kBsDialog = 3;
constexpr int64_t kBiSystemMenu = 1;
constexpr int64_t kPoScreenCenter = 4, kPoOwnerFormCenter = 7;

// What the layout is built from: the form's font measured on the screen.
QuestionMetrics Measure(const ui::Component& textControl, const Text& text, int iconSize) {
    QuestionMetrics m;
    m.iconSize = iconSize;
    UniqueWindowDc dc(nullptr);
    // Has to outlive the selection below, which puts the old font back before this one is deleted.
    const UniqueFont font = ui::CreateControlFont(textControl);
    const UniqueSelectObject select(dc.Get(), font.Get());
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc.Get(), &tm);
    m.charHeight = tm.tmHeight;
    static constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE alphabet{};
    ::GetTextExtentPoint32W(dc.Get(), kAlphabet, 52, &alphabet);
    // The mean width of the 52 letters, rounded to the nearest pixel. An alphabet 390 pixels wide
    // gives 390 / 26 = 15, then (15 + 1) / 2 = 8, where 390 / 52 is 7.5.
    m.averageCharWidth = (alphabet.cx / 26 + 1) / 2;

    // The right edge is only a limit: DT_CALCRECT narrows the rectangle for a short text and
    // extends it downwards for a wrapped one. DT_NOPREFIX counts an ampersand as a character,
    // matching ShowAccelChar being off.
    RECT r{0, 0, QuestionTextLimit(::GetSystemMetrics(SM_CXSCREEN)), 0};
    ::DrawTextW(dc.Get(), W(text), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    m.textWidth = r.right - r.left;
    m.textHeight = r.bottom - r.top;
    for (const QuestionButtonInfo& b : QuestionButtons()) {
        // Measured without DT_NOPREFIX, so an ampersand that marks an access key adds no width.
        // The widest caption is kept for the layout.
        RECT c{0, 0, 0, 0};
        ::DrawTextW(dc.Get(), W(b.caption), -1, &c, DT_CALCRECT | DT_SINGLELINE);
        m.widestCaption = std::max(m.widestCaption, static_cast<int>(c.right - c.left));
    }
    return m;
}

void Place(ui::Component& c, const QuestionRect& r) {
    c.SetNumber(u"Left", r.left);
    c.SetNumber(u"Top", r.top);
    c.SetNumber(u"Width", r.width);
    c.SetNumber(u"Height", r.height);
}

}  // namespace

QuestionButton ShowNativeQuestion(QuestionIcon icon, const Text& text, const Text& caption, HWND owner) {
    ui::TForm form;
    ui::Form& model = form.Model();
    model.SetNumber(u"BorderStyle", kBsDialog);
    model.SetNumber(u"BorderIcons", kBiSystemMenu);
    model.SetNumber(u"Position", owner ? kPoOwnerFormCenter : kPoScreenCenter);
    model.SetString(u"Caption", caption);
    // The text in the font the system gives message boxes.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // If the call fails, the form keeps the font it already has. This comes before the measuring
    // so that the layout fits the font shown.
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        model.SetString(u"Font.Name", FromW(metrics.lfMessageFont.lfFaceName));
        model.SetNumber(u"Font.Height", metrics.lfMessageFont.lfHeight);
    }

    ui::Component& message = form.CreateControl(u"TStaticText", u"Message");
    // The control keeps the size the layout gives it instead of fitting itself to its caption.
    message.SetBool(u"AutoSize", false);
    message.SetBool(u"ShowAccelChar", false);
    message.SetString(u"Caption", text);

    // A shared system icon, which must not be destroyed; hence the plain handle.
    const HICON picture = ::LoadIconW(nullptr, icon == QuestionIcon::Error ? IDI_HAND : IDI_QUESTION);
    const int iconSize = ::GetSystemMetrics(SM_CXICON);
    const QuestionLayout layout = LayoutQuestion(Measure(message, text, iconSize));
    Place(message, layout.text);
    const auto buttons = QuestionButtons();
    for (size_t i = 0; i < buttons.size(); ++i) {
        const QuestionButtonInfo& info = buttons[i];
        ui::Component& button = form.CreateControl(u"TButton", info.name);
        button.SetString(u"Caption", info.caption);
        button.SetNumber(u"ModalResult", info.modalResult);
        button.SetNumber(u"TabOrder", static_cast<int64_t>(i));
        // Enter answers Yes and Esc answers Cancel.
        button.SetBool(u"Default", info.button == QuestionButton::Yes);
        button.SetBool(u"Cancel", info.button == QuestionButton::Cancel);
        Place(button, layout.buttons[i]);
    }
    // The first button takes the focus, so the list must not be empty; the reference can be set
    // only once the loop has made the control.
    model.SetReference(u"ActiveControl", form.FindComponent(buttons[0].name));
    model.SetNumber(u"ClientWidth", layout.clientWidth);
    model.SetNumber(u"ClientHeight", layout.clientHeight);
    // Captures locals by reference, which holds because painting happens within ShowModal, before
    // this function returns.
    model.Event(u"OnPaint").handler = [&](ui::Component&, const ui::EventArgs&) {
        if (picture)
            ::DrawIconEx(form.PaintDc(), layout.icon.left, layout.icon.top, picture, iconSize, iconSize, 0, nullptr,
                         DI_NORMAL);
    };
    form.SetOwnerWindow(owner);
    return QuestionAnswerOf(form.ShowModal());
}

HWND NativeQuestionOwner() {
    const HWND wizard = reinterpret_cast<HWND>(DialogRuntime().WizardWindowHandle);
    // A stale handle or a hidden wizard gives null, and the question is then centred on the
    // screen.
    return wizard && ::IsWindow(wizard) && ::IsWindowVisible(wizard) ? wizard : nullptr;
}

}  // namespace qiv
