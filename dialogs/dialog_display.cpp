/*
 * Moves wizard pages on and off the screen and keeps the record of which page is up in
 * DialogRuntime(). DlgShow places the new page, hands it to DlgRunTransition, hides the page it
 * replaces and, when modal, handles messages until the page has a result. The shown page, its
 * handle and the last position live in that shared state, so one call works from what the last one
 * left. DlgHide clears the record for a page it takes down, and DlgDetach empties event slots by a
 * table searched by class.
 */
#include "dialogs/dialog_display.h"

#include <initializer_list>

#include "core/case_map.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/setter_tags.h"
#include "core/statement_params.h"
#include "core/variable_access.h"
#include "ui/pool_template.h"

namespace qiv {

namespace {

using ui::Component;

bool ForcedDoubleBuffer() { return TextEqual(ExpandSettingTokens(u"#FORCE_DOUBLEBUFFER#"), u"True", true); }

DialogPage& PageOf(const Text& name) {
    DialogPage* page = DlgGetForm(name, true);
    if (!page) throw EDialogError(u"Dialog " + UpperCase(name) + u" is not registered");
    return *page;
}

// Blending is switched on before the value is set and off only after it, so going back to 255
// happens while the blend still applies.
void SetAlpha(DialogPage& page, bool on, int value) {
    ui::Form& form = page.Model();
    if (on) form.SetBool(u"AlphaBlend", true);
    form.SetNumber(u"AlphaBlendValue", value);
    if (!on) form.SetBool(u"AlphaBlend", false);
}

// Hides the given window and also the recorded shown and detached ones; a handle of 0 stands for
// no window and is passed over.
void HideWindows(intptr_t window) {
    const DialogRuntimeState& state = DialogRuntime();
    DialogSystemCalls& system = DialogSystem();
    for (const intptr_t w : {window, state.ShownDialogHandle, state.DetachedDialogHandle})
        if (w != 0) system.HideWindow(w);
}

void RememberPosition(DialogPage& page) {
    DialogRuntimeState& state = DialogRuntime();
    state.LastDialogLeft = static_cast<int>(page.Model().Number(u"Left"));
    state.LastDialogTop = static_cast<int>(page.Model().Number(u"Top"));
}

// Hides a page that the engine itself takes off the screen.
void HidePage(DialogPage& page) {
    DialogRuntimeState& state = DialogRuntime();
    // The handle is taken before the page hides, because HideWindows() needs it afterwards.
    const intptr_t window = page.WindowHandle(false);
    if (window != 0 && DialogSystem().EnableWindowTransitions) DialogSystem().EnableWindowTransitions(window);
    page.SetCanCloseWindow(true);
    page.Hide();
    state.WizardWindowHandle = 0;
    HideWindows(window);
    DialogSystem().ProcessMessages();
}

void ForgetShown(DialogPage& page) {
    DialogRuntimeState& state = DialogRuntime();
    // The shown page is cleared only if it is this one, so hiding some other page keeps the
    // record. The current name is cleared in either case.
    if (state.ShownDialog == &page) {
        state.ShownDialog = nullptr;
        state.ShownDialogHandle = 0;
    }
    state.CurrentDialogName.clear();
    RememberPosition(page);
}

// The handlers the preparation attaches, by class: the first row whose
// class the component belongs to applies.
struct DetachRow {
    std::initializer_list<const char16_t*> classes;
    std::initializer_list<const char16_t*> events;
};

const DetachRow kDetachRows[] = {
    {{u"TFileListBox", u"TDirectoryListBox", u"TPTShellTree", u"TDriveComboBox", u"TPTShellCombo", u"TTrackBar",
      u"TComboBox", u"TEdit"},
     {u"OnChange"}},
    {{u"TPTShellList"}, {u"OnChange", u"OnFolderChanged"}},
    {{u"TLabel", u"TGroupBox", u"TAeroButton", u"TButton", u"TAeroBackButton", u"TAeroPngButton", u"TRzBmpButton",
      u"TSpeedButton", u"TBitBtn", u"TImage", u"TRzCheckBox", u"TRzRadioButton", u"TListBox", u"TCheckListBox"},
     {u"OnClick"}},
    {{u"TGlowLabel"}, {}},
    {{u"TShape"}, {u"OnMouseUp"}},
    {{u"TMemo", u"TRichEdit"}, {u"OnChange"}},
    {{u"THtmlViewer"}, {u"OnMetaRefresh", u"OnHotSpotClick"}},
    {{u"TTreeView"}, {u"OnChange"}},
    {{u"TMaskEdit"}, {u"OnChange", u"OnKeyUp"}},
    {{u"TFlashFrame"}, {}},
};

// Stops at the first matching row, even one with an empty event list; a component without a row is
// left as it is.
void Detach(DialogPage& page, Component& c) {
    for (const DetachRow& row : kDetachRows) {
        bool matches = false;
        for (const char16_t* cls : row.classes) matches = matches || c.IsA(cls);
        if (!matches) continue;
        for (const char16_t* event : row.events) c.SetText(event, u"");
        if (c.IsA(u"TTreeView")) c.SetBool(u"ReadOnly", true);
        const bool richEdit = c.IsA(u"TRichEdit");
        // Preparation makes an unbound edit read-only and tracks one of each kind as the page's
        // scroll edit. Only that edit, found again by name, is released here.
        if ((richEdit || c.IsA(u"TMemo")) && c.Bool(u"ReadOnly") &&
            TextEqual(c.Name(), page.ScrollEditName(richEdit), true))
            page.ReleaseScrollEdit(richEdit);
        return;
    }
}

}  // namespace

bool TransitionRequested() {
    const Text fx = GetVariable(u"FX");
    return fx == u"SLIDE" || fx == u"FADE";
}

int TransitionDuration() { return StrToIntDef(GetVariable(u"FXTIME"), 1000); }

void DlgRunTransition(DialogPage& page, DialogPage* oldPage) {
    DialogRuntimeState& state = DialogRuntime();
    // In the tray the function returns before Show(), so the page stays hidden and
    // WizardWindowHandle keeps its old value.
    if (state.WizardInTray) {
        state.DeferredDialog = &page;
        return;
    }
    state.DeferredDialog = nullptr;
    if (!oldPage || oldPage == &page || !TransitionRequested()) {
        page.Show();
        state.WizardWindowHandle = page.WindowHandle();
        return;
    }
    // The steps of a transition around showing the page; the animation
    // itself is not part of this build, so the page comes at once.
    state.LastDialogLeft = static_cast<int>(oldPage->Model().Number(u"Left"));
    state.LastDialogTop = static_cast<int>(oldPage->Model().Number(u"Top"));
    // The page is first shown at alpha 0, so the move to the old page's position below isn't seen;
    // alpha 255 then brings it up in place.
    SetAlpha(page, true, 0);
    page.Show();
    DialogSystem().ProcessMessages();
    (void)TransitionDuration();
    page.Model().SetNumber(u"Left", state.LastDialogLeft);
    page.Model().SetNumber(u"Top", state.LastDialogTop);
    SetAlpha(page, true, 255);
    page.Show();
    SetAlpha(page, false, 255);
    state.WizardWindowHandle = page.WindowHandle();
    if (DialogSystem().EnableWindowTransitions) DialogSystem().EnableWindowTransitions(state.WizardWindowHandle);
}

int64_t DlgShow(const Text& name, Text& customButton, bool modal) {
    DialogRuntimeState& state = DialogRuntime();
    DialogSystemCalls& system = DialogSystem();
    SetVariableChecked(u"QUAV_IsCancelled", u"FALSE", kTagShowDesign);
    const Text savedFolder = system.CurrentFolder();
    system.SetCurrentFolder(state.DialogsFolder);
    state.CurrentDialogName = name;
    if (Run().SilentMode) return kDialogNext;

    DialogPage& page = PageOf(name);
    ui::Form& form = page.Model();
    const bool wasVisible = page.Visible();

    const int width = static_cast<int>(form.Number(u"Width"));
    const int height = static_cast<int>(form.Number(u"Height"));
    // The remembered size changes only when a page is centred. After a centred 500 by 400 page,
    // another of that size reuses the last position, while one of 520 by 400 is centred and
    // becomes the size to compare with.
    if (!state.RecenterNext && (width != state.LastDialogWidth || height != state.LastDialogHeight))
        state.RecenterNext = true;
    if (state.RecenterNext) {
        form.SetText(u"Position", u"poScreenCenter");
        state.LastDialogWidth = width;
        state.LastDialogHeight = height;
    } else {
        form.SetText(u"Position", u"poDesigned");
        form.SetNumber(u"Left", state.LastDialogLeft);
        form.SetNumber(u"Top", state.LastDialogTop);
    }
    // Cleared once used, so a request to recentre holds for one page only.
    state.RecenterNext = false;

    SetVariableChecked(u"QUAV_IsCancelled", u"FALSE", kTagShowDesign);
    page.SetModeless(!modal);
    page.RecreateWindow();
    // The result must be reset before the loop below, or an answer left from an earlier showing
    // would end the wait at once.
    if (modal) page.SetDialogResult(ui::drUndecided);
    page.SetCanCloseWindow(false);

    // Read before ShownDialog is replaced further down; it is the only link to the page that has
    // to be hidden.
    DialogPage* old = state.ShownDialog;
    DlgRunTransition(page, old);
    const bool doubleBuffer = GlassAvailable(form, false) || ForcedDoubleBuffer();
    if (wasVisible && doubleBuffer) form.SetBool(u"DoubleBuffered", true);

    // The old page goes only after DlgRunTransition() has dealt with the new one. Showing the same
    // page again hides nothing.
    if (old && old != &page) {
        const bool fx = TransitionRequested();
        if (fx) {
            SetAlpha(*old, true, 0);
            system.ProcessMessages();
        }
        old->SetCanCloseWindow(true);
        old->Hide();
        HideWindows(old->WindowHandle(false));
        if (fx) SetAlpha(*old, false, 255);
    }
    state.ShownDialog = &page;
    state.ShownDialogHandle = page.WindowHandle();
    if (!doubleBuffer) form.SetBool(u"DoubleBuffered", false);

    int64_t result = 0;
    // The wait has no time limit: it ends when something run by HandleMessage() gives the page a
    // result.
    if (modal) {
        while (page.DialogResult() == ui::drUndecided) system.HandleMessage();
        result = page.DialogResult();
        customButton = result == kDialogCustom ? page.CustomButtonName() : Text();
        state.CurrentDialogName.clear();
    } else {
        result = state.ShownDialogHandle;
    }
    RememberPosition(page);
    if (system.FolderExists(savedFolder)) system.SetCurrentFolder(savedFolder);
    return result;
}

void DlgHide(const Text& name) {
    // The current dialog's name is copied: forgetting the page clears it.
    for (const Text& dialog : {Text(DialogRuntime().CurrentDialogName), name}) {
        // A name without a page is passed over, where DlgShow and DlgDetach raise EDialogError. If
        // both names mean one page, the second pass finds ShownDialog already cleared.
        DialogPage* page = DlgGetForm(dialog, true);
        if (!page) continue;
        HidePage(*page);
        ForgetShown(*page);
    }
}

void DlgDetach(const Text& name) {
    if (Run().SilentMode) return;
    DialogPage& page = PageOf(name);
    DialogRuntime().DetachedDialogHandle = page.WindowHandle();
    bool& muted = ui::HandlersMuted();
    // Muted until the function leaves, even by an exception, so that the computed texts and rules
    // applied at the end don't set off control handlers.
    muted = true;
    const auto unmute = MakeScopeExit([&] { muted = false; });
    for (const auto& c : page.Model().Components())
        if (!TextEqual(c->Name(), u"cmpFormDesigner", true)) Detach(page, *c);
    Detach(page, page.Model());
    page.RefreshComputedTexts();
    page.Rules().EvaluateRules();
}

}  // namespace qiv
