// The form class of the Win32 runtime: owns the model form (ui/component.h)
// and its top-level window, and attaches a peer to every component whose
// class has one (ui/win/runtime.h).
//
// Window look: BorderStyle (bsNone, bsSingle, bsSizeable, bsDialog,
// bsToolWindow, bsSizeToolWin), BorderIcons, Position, ClientWidth /
// ClientHeight, Caption, Color, Font, AlphaBlend / AlphaBlendValue (a
// layered window always gets its opacity), the glass frame (handed to the
// window manager when composition is on) and the window corner preference
// of Windows 11, which every new window of the form gets again.
// Keys: KeyPreview shows keys to the form's OnKeyDown before the control.
// Events: OnCreate, OnShow, OnHide, OnCloseQuery, OnKeyDown, OnPaint,
// OnDestroy. ShowModal pumps one message at a time through the
// application object until ModalResult is set and closing is allowed.
#pragma once

#include <memory>

#include "ui/form_loader.h"
#include "ui/win/runtime.h"

namespace qiv::ui {

// Modal results.
inline constexpr int kMrNone = 0, kMrOk = 1, kMrCancel = 2;

class TForm : public WinControlPeer {
public:
    // Takes the model form; attaches the peers of its components.
    explicit TForm(std::unique_ptr<Form> model);
    explicit TForm(TextView className = u"TForm");
    ~TForm() override;

    Form& Model() const { return *model_; }
    Component* FindComponent(TextView name) const { return model_->FindComponent(name); }
    // Creates a control of a registered class with its peer, placed on
    // `parent` (the form when null).
    Component& CreateControl(TextView className, TextView name, Component* parent = nullptr);
    // Gives a peer to every component that has none and whose class has
    // one (after loading, or after components were added).
    void AttachPeers();
    // Fires OnCreate (once the form's components are loaded).
    void DoCreate();

    void Show();
    void Hide();
    int ShowModal();
    // OnCloseQuery decides; a modal form then ends with kMrCancel.
    void Close();
    // Asks OnCloseQuery: true when the form may close.
    virtual bool CloseQuery();
    bool Modal() const { return modal_; }
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }
    // The window that owns the form's window (centring of
    // poMainFormCenter / poOwnerFormCenter; disabled while modal).
    void SetOwnerWindow(HWND owner) { ownerWindow_ = owner; }

    // The window corner preference (0..3, see ui/control_logic.h).
    uint8_t CornerPreference() const { return cornerPreference_; }
    void SetCornerPreference(uint8_t value);
    uint8_t EffectiveCornerPreference() const;
    // The process's default, used by forms whose own value is not 1..3.
    static uint8_t& DefaultCornerPreference();

    // The focused control of the form, or null.
    WinControlPeer* ActiveControl() const;
    // Moves the focus along the tab order.
    void SelectNext(WinControlPeer* current, bool forward);
    // The dialog keys of the form, seen by every control's window.
    bool PreviewKeyDown(UINT virtualKey, int shift);
    bool DialogKey(WinControlPeer* focused, UINT virtualKey);
    bool DialogChar(char16_t c) override;

    // The tooltip window of the hints (Hint of the controls whose ShowHint,
    // or their parent's through ParentShowHint, is set); null before the
    // form's window exists.
    HWND HintWindow() const { return hintWindow_.Get(); }
    // Gives every control with a hint to show its tool again.
    void RefreshHints();

    // The device context of the WM_PAINT in progress (for OnPaint).
    HDC PaintDc() const { return paintDc_; }

    void CreateParams(Params& params) override;
    void CreateWindowHandle(const Params& params) override;
    void CreateWnd() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void Changed(const PropertyInfo& property) override;
    // Told after every property change of any component of the form (the
    // form's own included): fires the events of property writes that no
    // window peer fires (a track bar's Position).
    virtual void ComponentChanged(Component& component, const PropertyInfo& property);
    const char16_t* TextProperty() const override { return u"Caption"; }
    void PaintWindow(HDC dc) override;
    // Applies the corner preference when the system has it and the window
    // exists (Windows 10 and later; the result is ignored).
    void ApplyCornerPreference();
    void ApplyGlassFrame();
    void ApplyLayered();

private:
    // The model keeps the position and the sizes the window has.
    void TakeWindowBounds();

    std::unique_ptr<Form> model_;
    uint8_t cornerPreference_ = 0;
    bool modal_ = false;
    bool shown_ = false;
    int modalResult_ = kMrNone;
    HWND ownerWindow_ = nullptr;
    HWND lastFocus_ = nullptr;
    UniqueWindow hintWindow_;
    bool creatingTree_ = false;
    HDC paintDc_ = nullptr;
};

// The component stream of the dialog file `path`, 8-bit strings decoded
// with the system ANSI code page. Raises EInOutError when the file cannot
// be read, and the stream reader's errors.
FormNode ReadDialogStream(const Text& path);

// Reads a dialog file into a model form: the component stream of `path`,
// 8-bit strings decoded with the system ANSI code page, built through the
// form loader. Raises EInOutError when the file cannot be read, and the
// reader's and loader's errors.
std::unique_ptr<Form> ReadDialogFile(const Text& path, LoadReport* report = nullptr);

// A dialog file of the Windows side: reads the component stream of `path`
// (8-bit strings in the system ANSI code page), builds the model form
// through the form loader, binds its events through `resolve` (when
// given), attaches the peers, fires OnCreate and creates its windows.
std::unique_ptr<TForm> LoadDialogFile(const Text& path,
                                      const std::function<EventHandler(const Text&)>& resolve = {});

}  // namespace qiv::ui
