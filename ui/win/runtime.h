// The Win32 control runtime of the form runtime: one peer per component
// (ui/component.h) that turns the model's controls into windows.
//
//  - WinControlPeer: a windowed control. It owns its HWND, created over a
//    native class (EDIT, BUTTON, ...; subclassed) or over a class of our
//    own (containers and forms), when its parent has a window. Window
//    creation runs in overridable steps: CreateParams -> CreateWindowHandle
//    -> CreateWnd. Its window procedure reflects WM_COMMAND, WM_NOTIFY,
//    WM_DRAWITEM, WM_HSCROLL, WM_VSCROLL and WM_CTLCOLOR* to the peer of
//    the child that sent them (found in the runtime's own table of
//    windows, ui/win/window_table.h;
//    a window the table does not hold gets nothing reflected),
//    paints its graphic children below its windowed ones and hit-tests
//    them, and routes keys: the form's key preview, then the control, then
//    the dialog keys (Tab, Enter, Esc, Alt+letter) unless the control wants
//    them. Arrow keys are never taken from a control.
//  - GraphicControlPeer: a windowless control (label, image, shape, bevel,
//    gauge, speed button, glow label), painted by its parent's window.
//
// Adding a control class is one file, ui/win/control_<name>.cpp, which
// defines `std::unique_ptr<ControlPeer> MakeTXxxPeer(TForm&, Component&)`,
// plus its line X(TXxx) in the list of ui/win/control_list.h (the
// controls of this base) or ui/win/control_list_controls.h (the others).
// Classes without a peer stay plain components that keep their properties.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "core/text.h"
#include "core/win/handle.h"
#include "ui/component.h"

namespace qiv::ui {

class TForm;
class WinControlPeer;

// TColor -> COLORREF: system colours (0xFF0000nn) through GetSysColor.
COLORREF ColorToRgb(int64_t color);
// The font of a control's Font.* properties.
UniqueFont CreateControlFont(const Component& control);

class ControlPeer : public ComponentPeer {
public:
    ControlPeer(TForm& form, Component& control) : form_(&form), control_(&control) {}
    ~ControlPeer() override = default;

    Component& Control() const { return *control_; }
    TForm& OwnerForm() const { return *form_; }
    virtual bool Windowed() const { return false; }

    // Bounds in the parent's client coordinates, from the model.
    RECT BoundsRect() const;
    // Visible / enabled, itself and every parent.
    bool Showing() const;
    bool EnabledAll() const;
    WinControlPeer* ParentPeer() const;

    void PropertyChanged(Component& component, const PropertyInfo& property) override;
    void ParentChanged(Component& component) override;

    // Fires the event `name` through the component's slot; false when the
    // slot is unbound.
    bool Fire(TextView name, const EventArgs& args = {});
    // A click by the user or by a key: fires OnClick.
    virtual void Click() { Fire(u"OnClick"); }
    // Alt+letter (or a plain letter when the focus is not in a text
    // control): true when this control took the accelerator.
    virtual bool DialogChar(char16_t c) { return false; }
    // Repaints the control's area (graphic) or window (windowed).
    virtual void Invalidate();

protected:
    // Told after every property change, after the base's handling of
    // geometry, visibility and enabling.
    virtual void Changed(const PropertyInfo& property) {}

private:
    TForm* form_;
    Component* control_;
};

class GraphicControlPeer : public ControlPeer {
public:
    using ControlPeer::ControlPeer;
    // Paints the control; `bounds` is its rectangle in the parent's client
    // coordinates of `dc`.
    virtual void Paint(HDC dc, const RECT& bounds) = 0;
    // The control takes the mouse at this point of the parent (default:
    // anywhere in its bounds).
    virtual bool HitTest(POINT point) const;
    virtual void MouseDown(POINT point, int button);
    virtual void MouseUp(POINT point, int button, bool inside);
};

class WinControlPeer : public ControlPeer {
public:
    using ControlPeer::ControlPeer;
    ~WinControlPeer() override;

    bool Windowed() const override { return true; }
    HWND Handle() const { return window_.Get(); }
    bool HandleAllocated() const { return window_.Valid(); }
    // Creates the window (and its parents') when the chain of parents
    // reaches a form.
    void HandleNeeded();
    // Destroys the window and those of the children.
    void DestroyHandle();
    // A new window that keeps the control's state (text, selection,
    // checked state, items), for a property a live window cannot change.
    void RecreateWnd();

    struct Params {
        Text className;   // native class; empty for a class of our own
        Text ownClass;    // the name of our own class (default "QivControl")
        Text caption;
        DWORD style = 0;
        DWORD exStyle = 0;
        int x = 0, y = 0, width = 0, height = 0;
        HWND parent = nullptr;
    };
    virtual void CreateParams(Params& params);
    virtual void CreateWindowHandle(const Params& params);
    // CreateParams -> CreateWindowHandle, then font, state (InitWindow)
    // and the windows of the children.
    virtual void CreateWnd();

    virtual bool CanFocus() const;
    void SetFocus();
    bool Focused() const;

    // Reflected from the parent window; true when handled.
    virtual bool OnCommand(WORD code, LRESULT& result) { return false; }
    // WM_HSCROLL / WM_VSCROLL that the control sent its parent (track bars,
    // up-downs).
    virtual bool OnScroll(WORD code, LRESULT& result) { return false; }
    virtual bool OnNotify(NMHDR* header, LRESULT& result) { return false; }
    virtual bool OnDrawItem(DRAWITEMSTRUCT* item, LRESULT& result) { return false; }
    // WM_CTLCOLOR*: the font colour and the control's brush.
    virtual bool OnCtlColor(HDC dc, LRESULT& result);

    // Keys the control keeps for itself instead of the dialog handling
    // (a memo's Enter and Tab).
    virtual bool WantsKey(UINT virtualKey) const { return false; }
    // Typed characters go to the control (edits): letters are then no
    // accelerators without Alt.
    virtual bool WantsChars() const { return false; }
    // The control is a push button (Enter clicks the focused one).
    virtual bool IsButton() const { return false; }

    HFONT Font();
    HBRUSH Brush();
    // Paints what the parent shows behind this control (its background and
    // its own painting) into `dc`, in this control's client coordinates:
    // for ParentBackground and transparent controls.
    void PaintParentBackground(HDC dc);

    // The window procedure of the control; calls DefaultHandler for what it
    // leaves alone.
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);

    // What the control's window is handed its messages through: WndProc
    // unless another procedure was put in front of it, which then passes
    // on what it does not keep to the one it replaced (WindowProc() gives
    // the one in force). It outlives a new window of the control; an empty
    // procedure puts WndProc back.
    using WindowProcedure = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;
    WindowProcedure WindowProc();
    void SetWindowProc(WindowProcedure procedure) { windowProc_ = std::move(procedure); }
    LRESULT DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam);

    // The peer of a window that a peer of this process made, from the
    // runtime's own table; null for any other window (another process's
    // windows included, whatever they carry).
    static WinControlPeer* FromHandle(HWND window);

protected:
    void Changed(const PropertyInfo& property) override;
    // The accelerator of a control that a key acts on like a click
    // (buttons, check and radio boxes): it takes the focus when it can,
    // then it is clicked. False when `c` is not its Caption's accelerator.
    bool ClickOnAccelerator(char16_t c);
    // OnCtlColor of a control with a Transparent property: while it is set,
    // the text in the font colour with no background of its own, over the
    // parent's brush (the button face's without a parent); else the
    // control's own colours.
    bool OnCtlColorOverParent(HDC dc, LRESULT& result);
    // Pushes the model's state into a new window (after creation and after
    // a recreation). The base sets the window text from TextProperty().
    virtual void InitWindow();
    // Before a recreation: what only the window knows (selection).
    virtual void SaveState() {}
    // The property shown as the window text: "Caption", "Text" or empty.
    virtual const char16_t* TextProperty() const { return nullptr; }
    // The control's part of WM_PAINT of an own-class window: the
    // background (the parent's where ParentBackground is set, else the
    // control's colour), then (for a form) its OnPaint, before graphic
    // children.
    virtual void PaintBackground(HDC dc, const RECT& client);
    virtual void PaintWindow(HDC dc) {}
    // The graphic children of this window, in paint order.
    void PaintGraphicChildren(HDC dc, const RECT& clip);
    GraphicControlPeer* GraphicAt(POINT point) const;
    // A change that came from the window itself (typing, a click) is
    // being written into the model: the window needs no update.
    bool syncing_ = false;
    // The window is being made: its notifications report no user action.
    bool creating_ = false;

private:
    static LRESULT CALLBACK OwnClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Both procedures: the peer's handling, or the default one when a
    // handler raised (the exception waits for the message loop).
    static LRESULT Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    void Attach(HWND window, bool subclass);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    bool HandleKeyDown(UINT virtualKey, LPARAM lParam);
    bool Reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool MouseMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void SaveTree();
    void ApplyFont();

    UniqueWindow window_;
    WindowProcedure windowProc_;
    WNDPROC defaultProc_ = nullptr;  // subclassed native window
    UniqueFont font_;
    UniqueBrush brush_;
    GraphicControlPeer* mouseGraphic_ = nullptr;  // the graphic child that took the mouse
    bool recreating_ = false;
};

// The accelerator of a caption that hands the focus on (labels, static
// texts): when `c` is the accelerator of `control`'s Caption (and it shows
// accelerators), its FocusControl takes the focus. False when the key is
// not for it or the FocusControl cannot take the focus.
bool FocusOnAccelerator(const Component& control, char16_t c);

// The extent of `caption` in `control`'s font: DrawTextW with DT_CALCRECT
// and `flags` over `bounds` (its width is kept for word wrapping).
RECT CaptionExtent(const Component& control, const Text& caption, RECT bounds, UINT flags);

// The keys held as the events report them: 1 Shift, 2 Alt, 4 Ctrl.
int ShiftState();

// The factory of a class's peer, or null when the class has none.
using PeerFactory = std::unique_ptr<ControlPeer> (*)(TForm& form, Component& control);
PeerFactory FindPeerFactory(TextView className);

}  // namespace qiv::ui
