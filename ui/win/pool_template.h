// TPoolTemplate: the form class of every wizard page. An instance starts
// from the design-time template (name and caption "PoolTemplate", client
// 462 x 181, bsDialog, poScreenCenter, "MS Sans Serif" -11, the form
// events) and reads a dialog file into it. The class gives the pages their
// window look on newer systems (creation styles, dark frame, Mica, blurred
// backdrop, rounded corners), dragging by the glass area, Left / Right as
// Back / Next, the close button as Cancel and the page result that ends
// the page's wait.
//
// The control handlers (ui/win/pool_template_events.cpp) write the values
// of bound controls to their script variables and carry out the actions of
// clickable controls; after each change they refresh the computed texts,
// the bound controls and the page's rules.
//
// Collaborators of other parts of the dialogs (the pool form's tray icon,
// component menu, taskbar state, worker progress, the display's shown
// dialog and page transitions, the accent blur, the restart state, the
// component model) are reached through PageHooks(); an empty hook leaves
// its step out.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/text.h"
#include "ui/pool_template.h"
#include "ui/rules.h"
#include "ui/win/form_win.h"

namespace qiv::ui {

// The engine's folder picker with no title and no start folder, owned by
// `owner`; true with `folder` set when the user picked one.
bool BrowseForPageFolder(HWND owner, Text& folder);
// The question "Are you sure you want to cancel?" (the engine message of
// the current language) in a box owned by `owner`, captioned
// WizardCaption, Yes and No with No as the default; true for Yes.
bool ConfirmPageCancel(HWND owner);

// One item of the component check list, as the component model reads and
// writes it.
struct ComponentCheckMark {
    Text caption;
    bool checked = false;
};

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
    // The folder picker of the browse actions and the cancel question of
    // the close button and the cancel action.
    std::function<bool(HWND owner, Text& folder)> browseForFolder = BrowseForPageFolder;
    std::function<bool(HWND owner)> confirmCancel = ConfirmPageCancel;
    // The component model: the check marks of the component check list
    // written to the components (and read back into the marks), and the
    // lock of a component or one of its ancestors.
    std::function<void(std::vector<ComponentCheckMark>& marks)> updateComponentsFromCheckList;
    std::function<bool(TextView component)> componentOrParentLocked;
    // The pool form's install-option menu: remembers the tree's node it
    // acts on and opens at the screen point.
    std::function<void(Component& tree, intptr_t node, POINT screen)> popupComponentMenu;
    // The pool form's image list: the images and state images of a
    // component tree; empty or null: none.
    std::function<HIMAGELIST()> componentImageList;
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

    // The glass margins have been scaled to the screen's resolution.
    bool GlassScaled() const { return glassScaled_; }
    void SetGlassScaled(bool value) { glassScaled_ = value; }
    // The separator line under the glass area, made by the preparation.
    Component* SmartShape() const { return smartShape_; }
    void SetSmartShape(Component* shape) { smartShape_ = shape; }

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

    // The published handler of that name (ignoring case): the form's own
    // events and every control handler; empty for an unknown name.
    EventHandler Resolve(const Text& handlerName);

    // The rules of the page (RulesText and EvaluateRules).
    DialogRules& Rules() { return rules_; }
    void EvaluateRules() { rules_.EvaluateRules(); }

    // The value binding passes after a change: the computed texts and the
    // controls bound to variables.
    void RefreshComputedTexts();
    void LoadBoundControls();

    // The component chosen in the component chooser.
    const Text& SelectedComponentPath() const { return selectedComponentPath_; }
    void SetSelectedComponentPath(Text path) { selectedComponentPath_ = std::move(path); }

    // ---- control handlers
    // The click family: labels, glow labels, buttons, bit and speed
    // buttons, images, bitmap and Aero buttons (click) and shapes (mouse up).
    void ControlClick(Component& sender);
    void Edit1Change(Component& sender);
    void MaskEdit1Change(Component& sender);
    void MaskEdit1KeyUp(Component& sender);
    void Memo1Change(Component& sender);
    void RichEdit1Change(Component& sender);
    void CheckBox1Click(Component& sender);
    void RadioButton1Click(Component& sender);
    void ListBox1Click(Component& sender);
    void ComboBox1Click(Component& sender);
    void ComboBox1Change(Component& sender);
    void TrackBar1Change(Component& sender);
    void CheckListBox1Click(Component& sender);
    void CheckListBox1ClickCheck(Component& sender);
    void TreeView1Change(Component& sender);
    void TreeView1MouseUp(Component& sender, int x, int y);
    void TreeView1KeyUp(Component& sender, int key);
    void FileListBox1Change(Component& sender);
    void DirectoryListBox1Change(Component& sender);
    void DriveComboBox1Change(Component& sender);
    void PTShellTree1Change(Component& sender);
    void PTShellList1Change(Component& sender, int changeKind);
    void PTShellList1FolderChanged(Component& sender);
    void PTShellCombo1Change(Component& sender);
    // The HTML viewer: a click on a link (the page takes local .WAV and
    // .EXE files and mailto: and http: addresses), a meta refresh (the
    // target under the dialogs folder, loaded by MetaTimer after the delay
    // while the viewer still shows the page that asked for it).
    void htmlLite1HotSpotClick(Component& viewer, const Text& url, bool& handled);
    void htmlLite1MetaRefresh(Component& viewer, int delay, const Text& url);
    void MetaTimerTimer();

    // The folder of a pick into the page's target-folder edits (Tag 2), or
    // into the variable `variableName` with a trailing backslash.
    void SetTargetFolderFromBrowse(const Text& folder);
    void SetCustomFolderFromBrowse(const Text& folder, const Text& variableName);

    // The watched read-only memo and rich edit (at most one of each, null
    // for none): their window procedure becomes MemoScrollProc /
    // RichEditScrollProc, which hands every message to the one they had
    // and marks the text read once its end has been scrolled into view.
    void WatchScrollMemo(Component* memo);
    void WatchScrollRichEdit(Component* richEdit);
    Component* ScrollMemo() const { return scrollMemo_; }
    Component* ScrollRichEdit() const { return scrollRichEdit_; }
    LRESULT MemoScrollProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT RichEditScrollProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static std::unique_ptr<Form> TemplateWith(const Text& fileName);
    EventHandler ResolveControlHandler(const Text& handlerName);
    bool GlassAvailable() const;
    void ResetFrameExtension();
    void HideApplicationWindows();
    // What the value handlers share: the handler's value written to the
    // bound variable, then the passes that follow it.
    void AfterFolderControl(Component& sender, const Text& value, TextView handlerName, const Text& targetFolder);
    void MoveFocusOnFrom(const Component& control);
    Component* Watch(Component* control, WinControlPeer::WindowProcedure& saved,
                     LRESULT (TPoolTemplate::*proc)(UINT, WPARAM, LPARAM));
    void UnwatchScrollTexts();
    LRESULT ScrollProc(Component* watched, const WinControlPeer::WindowProcedure& saved, UINT message, WPARAM wParam,
                       LPARAM lParam);

    Component* smartShape_ = nullptr;
    int32_t dialogResult_ = drUndecided;
    bool canCloseWindow_ = false;
    bool modeless_ = false;
    bool windowIsActive_ = false;
    bool glassScaled_ = false;
    bool timerWin11_ = false;
    Text customButtonName_;
    DialogRules rules_;
    Text selectedComponentPath_;
    Text metaRefreshSource_;
    Component* metaRefreshViewer_ = nullptr;
    Component* scrollMemo_ = nullptr;
    Component* scrollRichEdit_ = nullptr;
    WinControlPeer::WindowProcedure savedMemoProc_;
    WinControlPeer::WindowProcedure savedRichEditProc_;
};

}  // namespace qiv::ui
