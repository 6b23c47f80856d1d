/*
 * Runs a top-level window from a form model and keeps the two in step. Property writes are passed
 * on to the form, where Changed turns them into window calls; moves and sizes made in the window
 * return through TakeWindowBounds. The flag syncing_ marks writes that come from the form itself,
 * so that they are not applied to the window again. On top of this sit showing and hiding, the
 * modal loop, and the dialog keys for the focused control. Dialog files are read into a node tree
 * and loaded into a model, which then gets its form.
 */
#include "ui/win/form_win.h"

#include <vector>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/file_utils.h"
#include "core/scope_exit.h"
#include "core/win/application_win.h"
#include "core/win/platform_facts.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "ui/control_logic.h"
#include "ui/form_stream.h"
#include "ui/win/system_calls.h"

#include <commctrl.h>

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

bool StartsWith(TextView text, TextView prefix) {
    return text.size() >= prefix.size() && Same(text.substr(0, prefix.size()), prefix);
}

// The model form tells its runtime form of every property change.
class FormModelPeer : public ComponentPeer {
public:
    explicit FormModelPeer(TForm& form) : form_(&form) {}
    void PropertyChanged(Component& component, const PropertyInfo& property) override {
        form_->PropertyChanged(component, property);
    }

private:
    // Not owned. The form owns the model and the model owns this peer, so the form outlives it.
    TForm* form_;
};

// The model stores these as numbers, so the order is fixed: bsNone is 0 and bsSizeable is 2.
enum BorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
// Also stored by number. poDesigned has no case of its own in CreateParams and keeps the position
// and size taken from the model.
enum Position {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
// Bits of BorderIcons: 3 is a system menu with a minimise button but no maximise button.
constexpr int64_t kBiSystemMenu = 1, kBiMinimize = 2, kBiMaximize = 4, kBiHelp = 8;

// One value for all forms. Changing it does not touch open windows; a form picks it up when
// ApplyCornerPreference next runs.
uint8_t g_defaultCornerPreference = 0;

}  // namespace

// The base is initialised before model_, so it takes its reference while `model` still owns the
// object. The move afterwards changes the owner, not the address.
TForm::TForm(std::unique_ptr<Form> model) : WinControlPeer(*this, *model), model_(std::move(model)) {
    model_->SetPeer(std::make_unique<FormModelPeer>(*this));
    model_->SetObserver([this](Component& c, const PropertyInfo& p) { ComponentChanged(c, p); });
    AttachPeers();
}

TForm::TForm(TextView className) : TForm(std::make_unique<Form>(className)) {}

TForm::~TForm() {
    // Fired first, while the model, the controls and their windows can still be used by the
    // handler.
    Fire(u"OnDestroy");
    // From here on, changes made during the teardown no longer come back to ComponentChanged.
    model_->SetObserver(nullptr);
    // The controls' windows go with the form's window; their peers let go
    // of the handles on WM_NCDESTROY.
    DestroyHandle();
    // Done here and not left to the members' own destruction: the peers go with the model, and
    // they refer to this form, whose members must still be alive then.
    model_.reset();
}

void TForm::AttachPeers() {
    std::vector<Component*> attached;
    for (const auto& c : model_->Components()) {
        // This makes repeated calls harmless: only components added since the last call get a
        // peer. A class without a factory stays without one, and ComponentChanged fires its
        // events.
        if (c->Peer()) continue;
        if (PeerFactory make = FindPeerFactory(c->Class().name)) {
            c->SetPeer(make(*this, *c));
            attached.push_back(c.get());
        }
    }
    // Before the form has a window there is nothing more to do; the controls' windows are made
    // along with the form's.
    if (!HandleAllocated() || attached.empty()) return;
    // Components read into a form whose window exists get theirs now.
    for (Component* c : attached)
        if (auto* w = dynamic_cast<WinControlPeer*>(c->Peer())) w->HandleNeeded();
    ::InvalidateRect(Handle(), nullptr, TRUE);
    RefreshHints();
}

Component& TForm::CreateControl(TextView className, TextView name, Component* parent) {
    Component& c = model_->CreateComponent(className, name);
    // The peer is attached before the parent is set, so it is already in place while SetParent
    // runs.
    if (PeerFactory make = FindPeerFactory(c.Class().name)) c.SetPeer(make(*this, c));
    c.SetParent(parent ? parent : model_.get());
    return c;
}

void TForm::DoCreate() { Fire(u"OnCreate"); }

namespace {
// Climbs until a control decides for itself or the top is reached. A button with ParentShowHint
// on, in a panel with ParentShowHint off and ShowHint on, shows its hint whatever the form says.
bool ShowsHint(const Component& control) {
    for (const Component* c = &control; c; c = c->Parent()) {
        if (!c->FindProperty(u"ShowHint")) return false;
        if (!c->Bool(u"ParentShowHint") || !c->Parent()) return c->Bool(u"ShowHint");
    }
    return false;
}
}  // namespace

void TForm::RefreshHints() {
    // While the window tree is being built a call here would do work for a half-made form;
    // CreateWnd calls again once the tree is complete.
    if (!HandleAllocated() || creatingTree_) return;
    // One tooltip for the form, made anew with the tools of today's windows.
    hintWindow_.Reset(::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr));
    if (!hintWindow_) return;
    for (const auto& c : model_->Components()) {
        auto* peer = dynamic_cast<ControlPeer*>(c->Peer());
        if (!peer || !c->FindProperty(u"Hint") || c->String(u"Hint").empty() || !ShowsHint(*c)) continue;
        WinControlPeer* parent = peer->ParentPeer();
        // A tool needs the parent's window. A control skipped here gets its hint at a later
        // refresh.
        if (!parent || !parent->HandleAllocated()) continue;
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        // With TTF_SUBCLASS the tooltip watches the mouse messages of the window itself, so the
        // form need not relay them.
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = parent->Handle();
        if (auto* w = dynamic_cast<WinControlPeer*>(peer)) {
            if (!w->HandleAllocated()) continue;
            tool.uFlags |= TTF_IDISHWND;
            tool.uId = reinterpret_cast<UINT_PTR>(w->Handle());
        } else {
            // A control without a window is a rectangle inside its parent's window. The
            // component's address serves as an id that is unique among the tools.
            tool.uId = reinterpret_cast<UINT_PTR>(c.get());
            tool.rect = peer->BoundsRect();
        }
        Text hint = c->String(u"Hint");
        // "Save|Saves the file" becomes "Save"; without a bar, find gives npos and the whole text
        // stays.
        hint = hint.substr(0, hint.find(u'|'));  // the short hint; the long one is for status lines
        tool.lpszText = W(hint.data());
        ::SendMessageW(hintWindow_.Get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void TForm::ComponentChanged(Component& component, const PropertyInfo& property) {
    const TextView path = property.path;
    // A graphic control's tool holds a fixed rectangle, so moving or sizing the control calls for
    // new tools. The tool of a windowed control names the window and follows it.
    if (hintWindow_ && (Same(path, u"Hint") || Same(path, u"ShowHint") || Same(path, u"ParentShowHint") ||
                        ((Same(path, u"Left") || Same(path, u"Top") || Same(path, u"Width") || Same(path, u"Height")) &&
                         component.IsA(u"TGraphicControl"))))
        RefreshHints();
    // The form itself goes on although it has a peer, because that peer only forwards the change.
    if (component.Peer() && &component != model_.get()) return;  // its peer fires what the write fires
    if (const char16_t* event = EventOfPropertyWrite(component, property)) {
        const EventSlot& slot = component.Event(event);
        if (slot.handler) slot.handler(component, EventArgs{});
    }
}

// ---------------------------------------------------------------- window

void TForm::CreateParams(Params& params) {
    // The base CreateParams is not called: style and exStyle are assigned here, not added to.
    const Form& f = Model();
    params.ownClass = f.Class().name;
    params.caption = f.String(u"Caption");
    params.style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    params.exStyle = 0;
    const int64_t border = f.Number(u"BorderStyle");
    const int64_t icons = f.Number(u"BorderIcons");
    switch (border) {
        case bsNone:
            params.style |= WS_POPUP;
            break;
        case bsSingle:
        case bsToolWindow:
            params.style |= WS_CAPTION | WS_BORDER;
            break;
        case bsSizeable:
        case bsSizeToolWin:
            params.style |= WS_CAPTION | WS_THICKFRAME;
            break;
        case bsDialog:
            params.style |= WS_POPUP | WS_CAPTION;
            params.exStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
            break;
    }
    if (border == bsToolWindow || border == bsSizeToolWin) params.exStyle |= WS_EX_TOOLWINDOW;
    // Without a system menu the caption shows no buttons, so the other icons count only inside
    // this test. With all four icons set, bsSizeable gets minimise and maximise, while bsDialog
    // gets the help button.
    if (border != bsNone && (icons & kBiSystemMenu)) {
        params.style |= WS_SYSMENU;
        const bool minMax = border == bsSingle || border == bsSizeable;
        if (minMax && (icons & kBiMinimize)) params.style |= WS_MINIMIZEBOX;
        if (minMax && (icons & kBiMaximize)) params.style |= WS_MAXIMIZEBOX;
        // The help button shows only without minimise and maximise buttons.
        if ((icons & kBiHelp) && !(params.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)))
            params.exStyle |= WS_EX_CONTEXTHELP;
    }
    if (f.Bool(u"AlphaBlend")) params.exStyle |= WS_EX_LAYERED;
    // A window recreated while the form is shown comes back visible; a first one stays hidden
    // until Show.
    if (shown_) params.style |= WS_VISIBLE;
    if (!f.Bool(u"Enabled")) params.style |= WS_DISABLED;

    // Size: the client size where one is set, else the outer size.
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectEx(&frame, params.style, FALSE, params.exStyle);
    // Adjusting an empty rectangle leaves just the frame, with left and top negative: -8 to 8 is a
    // frame width of 16, so a client width of 300 asks for 316. The styles must be final before
    // this, as they decide the frame.
    const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    const int clientWidth = static_cast<int>(f.Number(u"ClientWidth"));
    const int clientHeight = static_cast<int>(f.Number(u"ClientHeight"));
    params.width = clientWidth > 0 ? clientWidth + frameWidth : static_cast<int>(f.Number(u"Width"));
    params.height = clientHeight > 0 ? clientHeight + frameHeight : static_cast<int>(f.Number(u"Height"));
    params.x = static_cast<int>(f.Number(u"Left"));
    params.y = static_cast<int>(f.Number(u"Top"));
    // For a window without WS_CHILD this is the owner, not a parent.
    params.parent = ownerWindow_;

    const int64_t position = f.Number(u"Position");
    // On an area from 0 to 1920 a width of 400 gives x = (1920 - 400) / 2 = 760. A window larger
    // than the area overhangs it equally on both sides. Needs params.width and params.height to be
    // set already.
    auto centreOn = [&](const RECT& area) {
        params.x = area.left + ((area.right - area.left) - params.width) / 2;
        params.y = area.top + ((area.bottom - area.top) - params.height) / 2;
    };
    RECT area{};
    switch (position) {
        case poDefault:
            params.x = params.y = CW_USEDEFAULT;
            params.width = params.height = CW_USEDEFAULT;
            break;
        case poDefaultPosOnly:
            params.x = params.y = CW_USEDEFAULT;
            break;
        case poDefaultSizeOnly:
            params.width = params.height = CW_USEDEFAULT;
            break;
        case poMainFormCenter:
        case poOwnerFormCenter:
            // Without a visible owner the form is centred on the screen instead.
            if (ownerWindow_ && ::IsWindowVisible(ownerWindow_) && ::GetWindowRect(ownerWindow_, &area)) {
                centreOn(area);
                break;
            }
            [[fallthrough]];
        case poScreenCenter:
            // SM_CXSCREEN and SM_CYSCREEN describe the primary monitor only.
            area = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
            centreOn(area);
            break;
        case poDesktopCenter:
            // The virtual screen spans all monitors and may start below zero: a left edge of -1920
            // with a width of 3840 ends at 1920.
            area.left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
            area.top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
            area.right = area.left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
            area.bottom = area.top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
            centreOn(area);
            break;
        default:
            break;
    }
}

void TForm::CreateWindowHandle(const Params& params) { WinControlPeer::CreateWindowHandle(params); }

void TForm::CreateWnd() {
    {
        creatingTree_ = true;
        // Clears the flag even when the creation throws; otherwise RefreshHints would do nothing
        // from then on.
        const auto created = MakeScopeExit([this] { creatingTree_ = false; });
        WinControlPeer::CreateWnd();
    }
    // Has to stay outside the block above, since it returns at once while creatingTree_ is set.
    RefreshHints();
    ApplyLayered();
    ApplyGlassFrame();
    ApplyCornerPreference();
    // Only now are the real bounds known, for instance where CW_USEDEFAULT left the choice to the
    // system.
    TakeWindowBounds();
}

void TForm::TakeWindowBounds() {
    RECT r;
    ::GetWindowRect(Handle(), &r);
    RECT client;
    ::GetClientRect(Handle(), &client);
    // Without the flag, writing ClientWidth would make Changed resize the window in the middle of
    // this update.
    syncing_ = true;
    Model().SetNumber(u"Left", r.left);
    Model().SetNumber(u"Top", r.top);
    Model().SetNumber(u"Width", r.right - r.left);
    Model().SetNumber(u"Height", r.bottom - r.top);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    Model().SetNumber(u"ClientWidth", client.right);
    Model().SetNumber(u"ClientHeight", client.bottom);
    syncing_ = false;
}

void TForm::ApplyLayered() {
    if (!HandleAllocated()) return;
    // Tests the window's style and not the model, because the attributes can be set only on a
    // window that has the layered bit.
    if (!(::GetWindowLongPtrW(Handle(), GWL_EXSTYLE) & WS_EX_LAYERED)) return;
    // A layered window without attributes is never drawn.
    const BYTE alpha = Model().Bool(u"AlphaBlend") ? static_cast<BYTE>(Model().Number(u"AlphaBlendValue")) : 255;
    ::SetLayeredWindowAttributes(Handle(), 0, alpha, LWA_ALPHA);
}

void TForm::ApplyGlassFrame() {
    if (!HandleAllocated()) return;
    const DwmFunctions& dwm = DwmApi();
    if (!dwm.DwmIsCompositionEnabled || !dwm.DwmExtendFrameIntoClientArea) return;
    BOOL composition = FALSE;
    if (FAILED(dwm.DwmIsCompositionEnabled(&composition)) || !composition) return;
    const Form& f = Model();
    // Zero margins are sent as well when the glass is off, since that is what takes back a frame
    // extended earlier.
    MARGINS margins{0, 0, 0, 0};
    if (f.Bool(u"GlassFrame.Enabled")) {
        // Margins of -1 extend the frame over the whole client area. MARGINS lists left, right,
        // top, bottom, not the order of a RECT.
        if (f.Bool(u"GlassFrame.SheetOfGlass"))
            margins = MARGINS{-1, -1, -1, -1};
        else
            margins = MARGINS{static_cast<int>(f.Number(u"GlassFrame.Left")), static_cast<int>(f.Number(u"GlassFrame.Right")),
                              static_cast<int>(f.Number(u"GlassFrame.Top")), static_cast<int>(f.Number(u"GlassFrame.Bottom"))};
    }
    dwm.DwmExtendFrameIntoClientArea(Handle(), &margins);
}

uint8_t& TForm::DefaultCornerPreference() { return g_defaultCornerPreference; }

uint8_t TForm::EffectiveCornerPreference() const {
    // The qualifier is needed: inside the class the plain name finds this member, not the free
    // function.
    return ui::EffectiveCornerPreference(cornerPreference_, g_defaultCornerPreference);
}

void TForm::SetCornerPreference(uint8_t value) {
    // Kept even without a window; CreateWnd applies it later.
    cornerPreference_ = value;
    ApplyCornerPreference();
}

void TForm::ApplyCornerPreference() {
    if (!HandleAllocated() || Facts().version().major < 10) return;
    auto fn = DwmApi().DwmSetWindowAttribute;
    if (!fn) return;
    // The attribute is read as a four-byte value, so the byte is widened first.
    const DWORD preference = EffectiveCornerPreference();
    fn(Handle(), kDwmWindowCornerPreference, &preference, sizeof(preference));  // refused where unknown
}

void TForm::Changed(const PropertyInfo& property) {
    const TextView path = property.path;
    // Nothing is lost without a window: the model already holds the new value, and CreateParams
    // and the Apply calls read it when the window is made.
    if (!HandleAllocated()) return;
    if (Same(path, u"BorderStyle") || Same(path, u"BorderIcons")) {
        RecreateWnd();
    } else if (Same(path, u"AlphaBlend")) {
        LONG_PTR ex = ::GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
        ex = Model().Bool(u"AlphaBlend") ? (ex | WS_EX_LAYERED) : (ex & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
        ::SetWindowLongPtrW(Handle(), GWL_EXSTYLE, ex);
        // Must follow the style change, because ApplyLayered returns early while the layered bit
        // is missing.
        ApplyLayered();
    } else if (Same(path, u"AlphaBlendValue")) {
        ApplyLayered();
    } else if (StartsWith(path, u"GlassFrame.")) {
        ApplyGlassFrame();
        ::InvalidateRect(Handle(), nullptr, TRUE);
    } else if ((Same(path, u"ClientWidth") || Same(path, u"ClientHeight")) && !syncing_) {
        // Turns the client size into the outer size SetWindowPos expects. The WM_SIZE that follows
        // writes the resulting bounds back to the model.
        RECT r{0, 0, static_cast<LONG>(Model().Number(u"ClientWidth")), static_cast<LONG>(Model().Number(u"ClientHeight"))};
        ::AdjustWindowRectEx(&r, static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_STYLE)), FALSE,
                             static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_EXSTYLE)));
        ::SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (Same(path, u"Visible")) {
        // Show and Hide write Visible themselves with syncing_ set, and this test keeps that write
        // from calling them again.
        if (!syncing_) Model().Bool(u"Visible") ? Show() : Hide();
    } else {
        WinControlPeer::Changed(property);
    }
}

void TForm::PaintWindow(HDC dc) {
    paintDc_ = dc;
    Fire(u"OnPaint");
    // The DC belongs to this one paint, so it is not kept after the handler returns.
    paintDc_ = nullptr;
}

// ---------------------------------------------------------------- showing

void TForm::Show() {
    HandleNeeded();
    // Already on screen: the form is only brought to the front, and OnShow does not fire again.
    if (shown_ && ::IsWindowVisible(Handle())) {
        ::SetForegroundWindow(Handle());
        return;
    }
    // Fires before the window appears, so what the handler changes is in place when the user first
    // sees the form.
    Fire(u"OnShow");
    shown_ = true;
    syncing_ = true;
    Model().SetBool(u"Visible", true);
    syncing_ = false;
    ::ShowWindow(Handle(), SW_SHOW);
    ::SetForegroundWindow(Handle());
    // A focus already on one of the controls is left alone. Otherwise the model's ActiveControl
    // gets it if it can take it, else SelectNext looks for a tab stop.
    if (!ActiveControl()) {
        WinControlPeer* first = nullptr;
        if (Component* active = Model().Reference(u"ActiveControl"))
            first = dynamic_cast<WinControlPeer*>(active->Peer());
        if (first && first->CanFocus())
            first->SetFocus();
        else
            SelectNext(nullptr, true);
    }
}

void TForm::Hide() {
    if (!HandleAllocated() || !shown_) return;
    shown_ = false;
    ::ShowWindow(Handle(), SW_HIDE);
    syncing_ = true;
    Model().SetBool(u"Visible", false);
    syncing_ = false;
    Fire(u"OnHide");
}

bool TForm::CloseQuery() {
    // Stays true without a handler; a handler refuses by writing false through the pointer.
    bool canClose = true;
    EventArgs args;
    args.canClose = &canClose;
    Fire(u"OnCloseQuery", args);
    return canClose;
}

void TForm::Close() {
    // A modal form only notes the result here. The loop in ShowModal then asks CloseQuery, so the
    // question is put once.
    if (modal_) {
        modalResult_ = kMrCancel;
        return;
    }
    // Closing hides the form; its window and model stay and can be shown again.
    if (CloseQuery()) Hide();
}

int TForm::ShowModal() {
    if (modal_) throw ENotSupportedException(u"Cannot make a modal form modal again");
    HandleNeeded();
    modalResult_ = kMrNone;
    modal_ = true;
    const HWND owner = ::GetWindow(Handle(), GW_OWNER);
    // An owner that was disabled before, perhaps by another modal form, must not be enabled when
    // this one ends.
    const bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
    int result = kMrCancel;
    try {
        Show();
        TApplication& app = Application();
        for (;;) {
            app.HandleMessage();
            if (app.Terminated()) modalResult_ = kMrCancel;
            if (modalResult_ == kMrNone) continue;
            // When the application is ending, CloseQuery is not asked, so a handler cannot hold it
            // up.
            if (app.Terminated() || CloseQuery()) break;
            modalResult_ = kMrNone;  // closing refused: the form stays
        }
        // Copied before Hide, so an OnHide handler that changes modalResult_ does not alter what
        // is returned.
        result = modalResult_;
    } catch (...) {
        modal_ = false;
        if (ownerWasEnabled) ::EnableWindow(owner, TRUE);
        throw;
    }
    // Comes before Hide: with the owner still disabled, Windows would activate some other window
    // when this one disappears.
    if (ownerWasEnabled) ::EnableWindow(owner, TRUE);
    Hide();
    modal_ = false;
    return result;
}

// ---------------------------------------------------------------- keys

WinControlPeer* TForm::ActiveControl() const {
    WinControlPeer* peer = FromHandle(::GetFocus());
    // The form's own window and the controls of other forms do not count as an active control.
    if (!peer || peer == this || &peer->OwnerForm() != this) return nullptr;
    return peer;
}

void TForm::SelectNext(WinControlPeer* current, bool forward) {
    const std::vector<Component*> order = TabOrderList(Model());
    Component* next = NextInTabOrder(order, current ? &current->Control() : nullptr, forward, [](const Component& c) {
        auto* w = dynamic_cast<WinControlPeer*>(c.Peer());
        return w && c.FindProperty(u"TabStop") && c.Bool(u"TabStop") && w->CanFocus();
    });
    // The cast needs no check, as the test above accepts only components whose peer is a
    // WinControlPeer.
    if (next) static_cast<WinControlPeer*>(next->Peer())->SetFocus();
}

bool TForm::PreviewKeyDown(UINT virtualKey, int shift) {
    if (!Model().Bool(u"KeyPreview")) return false;
    EventArgs args;
    args.key = static_cast<int32_t>(virtualKey);
    args.shift = shift;
    Fire(u"OnKeyDown", args);
    // False even after the event has fired: the form sees the key first but does not report it as
    // handled.
    return false;
}

bool TForm::DialogKey(WinControlPeer* focused, UINT virtualKey) {
    // GetKeyState is negative while a key is down. With Alt held, all keys but Tab are left alone
    // here.
    if (::GetKeyState(VK_MENU) < 0 && virtualKey != VK_TAB) return false;
    auto findButton = [&](const char16_t* flag) -> WinControlPeer* {
        for (const auto& c : Model().Components()) {
            auto* w = dynamic_cast<WinControlPeer*>(c->Peer());
            // The first match in component order wins; a button that cannot take the focus is
            // passed over.
            if (w && w->IsButton() && c->FindProperty(flag) && c->Bool(flag) && w->CanFocus()) return w;
        }
        return nullptr;
    };
    switch (virtualKey) {
        case VK_TAB:
            if (::GetKeyState(VK_CONTROL) < 0) return false;
            SelectNext(focused, ::GetKeyState(VK_SHIFT) >= 0);
            return true;
        case VK_RETURN: {
            // A focused button takes Enter ahead of the default one.
            WinControlPeer* target = focused && focused->IsButton() ? focused : findButton(u"Default");
            if (!target) return false;
            target->Click();
            return true;
        }
        case VK_ESCAPE: {
            WinControlPeer* target = findButton(u"Cancel");
            if (!target) return false;
            target->Click();
            return true;
        }
        default:
            return false;
    }
}

bool TForm::DialogChar(char16_t c) {
    for (const auto& component : Model().Components()) {
        auto* peer = dynamic_cast<ControlPeer*>(component->Peer());
        // Hidden and disabled controls are skipped, so that their accelerators do not act. The
        // first control to accept the character ends the search.
        if (peer && peer->Showing() && peer->EnabledAll() && peer->DialogChar(c)) return true;
    }
    return false;
}

LRESULT TForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            Close();
            // Not passed on, because the default handling of WM_CLOSE would destroy the window.
            return 0;
        case WM_DESTROY:
            hintWindow_.Reset();  // its tools name the windows that go now
            break;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                // Remembered so that the same control gets the focus back when the form is
                // activated again. The handle may be dead by then, hence the IsWindow and IsChild
                // tests.
                if (WinControlPeer* active = ActiveControl()) lastFocus_ = active->Handle();
            } else if (lastFocus_ && ::IsWindow(lastFocus_) && ::IsChild(Handle(), lastFocus_)) {
                ::SetFocus(lastFocus_);
                // The default handling would move the focus to the form's own window, so it is
                // skipped.
                return 0;
            }
            break;
        case WM_MOVE:
        case WM_SIZE:
            // A minimised window reports a position far off the screen and an empty client area,
            // which must not overwrite the model's bounds.
            if (HandleAllocated() && !::IsIconic(Handle())) {
                const LRESULT result = DefaultHandler(message, wParam, lParam);
                TakeWindowBounds();
                return result;
            }
            break;
        default:
            break;
    }
    return WinControlPeer::WndProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- files

// Dialog files are small: a larger one is damaged and is not read whole.
constexpr uint64_t kDialogFileLimit = 256 * 1024 * 1024;

FormNode ReadDialogStream(const Text& path) {
    const std::string bytes = ReadWholeFile(path, FileSharing::ReadOnly, kDialogFileLimit);
    // The parser gets a view of `bytes`, not a copy, so the buffer has to live until the call
    // returns.
    return ReadFormStream({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, AnsiToText);
}

std::unique_ptr<Form> ReadDialogFile(const Text& path, LoadReport* report) {
    const FormNode root = ReadDialogStream(path);
    auto form = std::make_unique<Form>(root.className);
    LoadReport loaded = LoadForm(*form, root);
    // Loading runs the same way without a report; only a caller that passes one learns what was
    // noted.
    if (report) *report = std::move(loaded);
    return form;
}

std::unique_ptr<TForm> LoadDialogFile(const Text& path, const std::function<EventHandler(const Text&)>& resolve) {
    auto form = std::make_unique<TForm>(ReadDialogFile(path));
    // Handlers are bound before DoCreate, or OnCreate would find none. The window comes after it,
    // so changes made in OnCreate are already in the model when the window is created. The form is
    // returned without a call to Show.
    if (resolve) form->Model().BindEvents(resolve);
    form->DoCreate();
    form->HandleNeeded();
    return form;
}

}  // namespace qiv::ui
