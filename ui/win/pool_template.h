// TPoolTemplate: the form class of every wizard page. An instance starts
// from the design-time template (name and caption "PoolTemplate", client
// 462 x 181, bsDialog, poScreenCenter, "MS Sans Serif" -11, the form
// events) and reads a dialog file into it. The class gives the pages their
// window look on newer systems (creation styles, dark frame, Mica, blurred
// backdrop, rounded corners), dragging by the glass area, Left / Right as
// Back / Next, the close button as Cancel and the page result that ends
// the page's wait.
//
// Collaborators of other parts of the dialogs (the pool form's tray icon,
// taskbar state, worker progress, the display's shown dialog and page
// transitions, the accent blur, the restart state) are reached through
// PageHooks(); an empty hook leaves its step out.
#pragma once

#include <functional>

#include "core/text.h"
#include "ui/pool_template.h"
#include "ui/rules.h"
#include "ui/win/form_win.h"

namespace qiv::ui {

struct PoolTemplateHooks {
    // GlassAvailable (form, False); empty: the glass frame is enabled and
    // the window manager composes.
    std::function<bool(const TForm& form)> glassAvailable;
    // ApplyAccentBlur on a sheet-of-glass window.
    std::function<void(HWND window)> applyAccentBlur;
    // A restart of the computer is under way (no cancel question then).
    std::function<bool()> rebootStarted;
    // The window of the wizard (WizardWindowHandle); empty: the page's own.
    std::function<HWND()> wizardWindow;
    // The pool form's tray icon is visible / restores the wizard from it /
    // the wizard went to the tray (WizardInTray).
    std::function<bool()> trayIconVisible;
    std::function<void()> restoreFromTray;
    std::function<void()> wizardToTray;
    // The taskbar button to the paused state and back.
    std::function<void()> pauseTaskbar;
    std::function<void()> restoreTaskbar;
    // The taskbar overlay is shown / apply it again.
    std::function<bool()> taskbarOverlayShown;
    std::function<void()> applyTaskbarOverlay;
    // The display operations have a dialog on screen / switch DWM
    // transitions off for a window.
    std::function<bool()> dialogOnScreen;
    std::function<void(HWND window)> disableWindowTransitions;
    // A worker is busy / refresh the page from the worker progress.
    std::function<bool()> workerBusy;
    std::function<void(TForm& page)> refreshProgress;
    // The pool form's Windows 7 timer on (FormShow).
    std::function<void()> enableTimerWin7;
    // Folder auto-completion for an edit window.
    std::function<void(HWND edit)> enableFolderAutoComplete;
    // The texts of the computed captions (the component model).
    ComputedTextSources computedTexts;
};

PoolTemplateHooks& PageHooks();

// Module state shared by all pages (HandlersMuted and DialogsFolderPath:
// ui/pool_template.h).
Text& ShownTargetFolder();
Text& TargetSubfolder();

// DWM window attributes the page sets.
inline constexpr DWORD kDwmUseImmersiveDarkModeOld = 19;
inline constexpr DWORD kDwmUseImmersiveDarkMode = 20;
inline constexpr DWORD kDwmSystemBackdropType = 38;
inline constexpr DWORD kDwmMicaEffect = 1029;

class TPoolTemplate : public TForm {
public:
    // Create(FileName): the template with the dialog file `fileName` (full
    // path) read into it, relative names of the file resolved against its
    // folder. Raises when the file cannot be read or names an unknown
    // class or property.
    explicit TPoolTemplate(const Text& fileName);
    ~TPoolTemplate() override;

    int32_t DialogResult() const { return dialogResult_; }
    void SetDialogResult(int32_t result) { dialogResult_ = result; }
    bool CanCloseWindow() const { return canCloseWindow_; }
    void SetCanCloseWindow(bool value) { canCloseWindow_ = value; }
    bool Modeless() const { return modeless_; }
    void SetModeless(bool value) { modeless_ = value; }
    bool WindowIsActive() const { return windowIsActive_; }
    const Text& CustomButtonName() const { return customButtonName_; }
    void SetCustomButtonName(Text name) { customButtonName_ = std::move(name); }

    // The rules of the page; their text (RulesText) is the rules file's
    // lines as one comma text.
    DialogRules& Rules() { return rules_; }
    void EvaluateRules() { rules_.EvaluateRules(); }

    // Value binding (ui/pool_template.h): the controls bound by Tag 100
    // from their variables, and the computed captions.
    void LoadBoundControls();
    void RefreshComputedTexts();

    // The component chosen in a component tree or check list.
    const Text& SelectedComponentPath() const { return selectedComponentPath_; }
    void SetSelectedComponentPath(Text path) { selectedComponentPath_ = std::move(path); }
    // The glass margins have been scaled to the screen's resolution.
    bool GlassScaled() const { return glassScaled_; }
    void SetGlassScaled(bool value) { glassScaled_ = value; }
    // The separator line under the glass area, made by the preparation.
    Component* SmartShape() const { return smartShape_; }
    void SetSmartShape(Component* shape) { smartShape_ = shape; }

    // The tracked read-only memo (ScrollMemo) and rich edit
    // (ScrollRichEdit): the control, its name and the window procedure it
    // had before MemoScrollProc / RichEditScrollProc took its messages.
    struct TrackedEdit {
        Component* control = nullptr;
        Text name;
        WinControlPeer::WindowProcedure savedProc;
    };
    const TrackedEdit& ScrollMemo() const { return scrollMemo_; }
    const TrackedEdit& ScrollRichEdit() const { return scrollRichEdit_; }
    // Makes `edit` the tracked memo (rich edit): its name and window
    // procedure are saved and its messages go to MemoScrollProc
    // (RichEditScrollProc). Nothing happens for a control without a window peer.
    void TrackScrollEdit(Component& edit, bool richEdit);
    // Puts the saved window procedure back and forgets the control and its name.
    void ReleaseScrollEdit(bool richEdit);
    // The window procedures of the tracked controls: they hand every
    // message on to the saved procedure.
    LRESULT MemoScrollProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT RichEditScrollProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Published handlers.
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool& canClose);
    void FormKeyDown(int key);
    void FormPaint();
    bool FormCanResize() const { return false; }
    bool FormHelp() const { return false; }
    void FormDestroy() {}
    void FormMouseDown(int x, int y);
    void Timer1Timer();
    void TimerWin11Timer();

    // The glass frame of the model.
    bool GlassEnabled() const;
    bool SheetOfGlass() const;
    GlassMargins Margins() const;

    void CreateParams(Params& params) override;
    void CreateWindowHandle(const Params& params) override;
    void CreateWnd() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static std::unique_ptr<Form> TemplateWith(const Text& fileName);
    EventHandler Resolve(const Text& handlerName);
    bool GlassAvailable() const;
    void ResetFrameExtension();
    void HideApplicationWindows();
    void AskCancel();

    LRESULT ForwardTracked(const TrackedEdit& tracked, UINT message, WPARAM wParam, LPARAM lParam);

    DialogRules rules_{Model()};
    Text selectedComponentPath_;
    Component* smartShape_ = nullptr;
    TrackedEdit scrollMemo_;
    TrackedEdit scrollRichEdit_;
    int32_t dialogResult_ = drUndecided;
    bool canCloseWindow_ = false;
    bool modeless_ = false;
    bool windowIsActive_ = false;
    bool glassScaled_ = false;
    bool timerWin11_ = false;
    Text customButtonName_;
};

}  // namespace qiv::ui
