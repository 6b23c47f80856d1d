/*
 * Connects the controls of a component model to Win32 windows: a peer reads its control's
 * properties, makes the window from them and turns the window's messages into events. A factory
 * table maps class names to peers, and a handle table leads from a window back to its peer.
 * Creation runs from the parent down, through CreateWnd, CreateParams, CreateWindowHandle and
 * Attach; teardown clears both the peer's handle and the table entry. Messages enter through a
 * static window procedure, pass Answer and Dispatch and reach WndProc, which handles them,
 * reflects them to the child they concern or leaves them to DefaultHandler. Graphic controls have
 * no window, so their parent paints them and passes them the mouse.
 */
#include "ui/win/runtime.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/scope_exit.h"
#include "core/win/application_win.h"
#include "core/win/os_error.h"
#include "core/win/wide.h"
#include "ui/control_logic.h"
#include "ui/win/control_list.h"
#include "ui/win/form_win.h"
#include "ui/win/system_calls.h"
#include "ui/win/window_table.h"

namespace qiv::ui {

// ---------------------------------------------------------------- registry

#define QIV_DECLARE_PEER(cls) std::unique_ptr<ControlPeer> Make##cls##Peer(TForm& form, Component& control);
// The same two lists declare the factories here and fill kPeers below, so a class added to a list
// needs a matching Make function or the program does not link.
QIV_BASE_CONTROL_PEERS(QIV_DECLARE_PEER)
QIV_MORE_CONTROL_PEERS(QIV_DECLARE_PEER)
#undef QIV_DECLARE_PEER

namespace {

struct PeerEntry {
    const char16_t* className;
    PeerFactory make;
};

// The empty u"" literal joins the stringized name and makes the whole a char16_t literal: for cls
// = X the entry is {u"X", &MakeXPeer}.
#define QIV_PEER_ENTRY(cls) {u"" #cls, &Make##cls##Peer},
const PeerEntry kPeers[] = {QIV_BASE_CONTROL_PEERS(QIV_PEER_ENTRY) QIV_MORE_CONTROL_PEERS(QIV_PEER_ENTRY)};
#undef QIV_PEER_ENTRY

// The peer of each window that a peer made, from its creation (WM_NCCREATE
// for a class of our own, right after CreateWindowExW for a native class)
// until it is destroyed or its peer lets go of it.
WindowTable<WinControlPeer*>& Peers() {
    // A local static is built on first use, so the table exists however early a window is made.
    static WindowTable<WinControlPeer*> peers;
    return peers;
}

// The peer whose window of our own class the thread is making: the one
// that WM_NCCREATE attaches (what a WM_NCCREATE carries may come from any
// process).
thread_local WinControlPeer* tCreating = nullptr;

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

bool IsGeometry(TextView path) {
    return Same(path, u"Left") || Same(path, u"Top") || Same(path, u"Width") || Same(path, u"Height");
}

bool StartsWith(TextView text, TextView prefix) {
    return text.size() >= prefix.size() && Same(text.substr(0, prefix.size()), prefix);
}

}  // namespace

int ShiftState() {
    int shift = 0;
    // GetKeyState sets the high bit while a key is down, which makes the SHORT negative. The bits
    // add up: Shift with Ctrl gives 1 | 4 = 5. The state is that of the message being handled, not
    // of the keyboard at this instant.
    if (::GetKeyState(VK_SHIFT) < 0) shift |= 1;
    if (::GetKeyState(VK_MENU) < 0) shift |= 2;
    if (::GetKeyState(VK_CONTROL) < 0) shift |= 4;
    return shift;
}

namespace {

// A press or release of `button` at `point` of the parent, for a control
// with `bounds` there: the point in the control's own coordinates.
EventArgs MouseArgs(const RECT& bounds, POINT point, int button) {
    EventArgs args;
    args.button = button;
    args.shift = ShiftState();
    // With bounds.left = 40, a press at x = 55 of the parent becomes x = 15 of the control. A
    // release outside the control can give negative values.
    args.x = point.x - bounds.left;
    args.y = point.y - bounds.top;
    return args;
}

int NextControlId() {
    static int id = 100;
    // The first id is 101. Reflect finds controls by window handle, so the ids play no part in
    // routing messages.
    return ++id;
}

}  // namespace

// Searches the table in order and gives null for a class without a peer, which the caller has to
// check.
PeerFactory FindPeerFactory(TextView className) {
    for (const PeerEntry& e : kPeers)
        if (Same(e.className, className)) return e.make;
    return nullptr;
}

// ---------------------------------------------------------------- helpers

COLORREF ColorToRgb(int64_t color) {
    // The cut to 32 bits makes values with the top bit set negative, and that marks a system
    // color: 0xFF00000F turns negative and its low byte, 15, is the index given to GetSysColor.
    // Other values keep their low 24 bits, the 0x00BBGGRR layout of a COLORREF.
    const int32_t v = static_cast<int32_t>(color);
    if (v == 0x1FFFFFFF || v == 0x20000000) return ::GetSysColor(COLOR_BTNFACE);  // clNone, clDefault
    if (v < 0) return ::GetSysColor(v & 0xFF);
    return static_cast<COLORREF>(v & 0xFFFFFF);
}

// True only when the focus was really passed on. A missing FocusControl, one without a windowed
// peer or one that cannot take the focus gives false, so the caller can offer the character
// elsewhere.
bool FocusOnAccelerator(const Component& control, char16_t c) {
    if (!control.Bool(u"ShowAccelChar") || !IsAccelerator(c, control.String(u"Caption"))) return false;
    Component* target = control.Reference(u"FocusControl");
    auto* peer = target ? dynamic_cast<WinControlPeer*>(target->Peer()) : nullptr;
    if (!peer || !peer->CanFocus()) return false;
    peer->SetFocus();
    return true;
}

// DT_CALCRECT measures without drawing. `bounds` is a copy that DrawTextW adjusts; with
// DT_WORDBREAK in `flags` its width is the limit at which lines wrap.
RECT CaptionExtent(const Component& control, const Text& caption, RECT bounds, UINT flags) {
    UniqueScreenDc dc(::GetDC(nullptr));
    UniqueFont font = CreateControlFont(control);
    // Declared after the DC and the font, so it is destroyed before either of them.
    const UniqueSelectObject select(dc.Get(), font.Get());
    ::DrawTextW(dc.Get(), W(caption), -1, &bounds, flags | DT_CALCRECT);
    return bounds;
}

UniqueFont CreateControlFont(const Component& control) {
    LOGFONTW lf{};
    lf.lfHeight = static_cast<LONG>(control.Number(u"Font.Height"));
    // The style is a set of bits: 1 bold, 2 italic, 4 underline, 8 strikeout. A value of 3 gives a
    // bold italic font.
    const int64_t style = control.Number(u"Font.Style");
    lf.lfWeight = (style & 1) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style & 2) ? TRUE : FALSE;
    lf.lfUnderline = (style & 4) ? TRUE : FALSE;
    lf.lfStrikeOut = (style & 8) ? TRUE : FALSE;
    lf.lfCharSet = static_cast<BYTE>(control.Number(u"Font.Charset"));
    lf.lfEscapement = lf.lfOrientation = static_cast<LONG>(control.Number(u"Font.Orientation"));
    static constexpr BYTE kQuality[] = {DEFAULT_QUALITY,         DRAFT_QUALITY,       PROOF_QUALITY,
                                        NONANTIALIASED_QUALITY,  ANTIALIASED_QUALITY, CLEARTYPE_QUALITY,
                                        CLEARTYPE_NATURAL_QUALITY};
    const int64_t quality = control.Number(u"Font.Quality");
    // The property is an index into the table, so 5 selects CLEARTYPE_QUALITY. Anything outside 0
    // to 6 falls back to the default instead of reading past the array; the pitch below works the
    // same way.
    lf.lfQuality = quality >= 0 && quality < 7 ? kQuality[quality] : DEFAULT_QUALITY;
    static constexpr BYTE kPitch[] = {DEFAULT_PITCH, VARIABLE_PITCH, FIXED_PITCH};
    const int64_t pitch = control.Number(u"Font.Pitch");
    lf.lfPitchAndFamily = pitch >= 0 && pitch < 3 ? kPitch[pitch] : DEFAULT_PITCH;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    const Text& name = control.String(u"Font.Name");
    // Longer names are cut to 31 characters. The structure was zeroed, so the character after the
    // copied ones is the terminator.
    const size_t n = std::min<size_t>(name.size(), LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, name.data(), n * sizeof(wchar_t));
    return UniqueFont(::CreateFontIndirectW(&lf));
}

// ---------------------------------------------------------------- control

RECT ControlPeer::BoundsRect() const {
    const Component& c = Control();
    const LONG left = static_cast<LONG>(c.Number(u"Left")), top = static_cast<LONG>(c.Number(u"Top"));
    // Right and bottom are exclusive, as Win32 expects: Left 10 and Width 75 give a right edge of
    // 85. The numbers come from the model, so they are available before a window exists.
    return RECT{left, top, left + static_cast<LONG>(c.Number(u"Width")), top + static_cast<LONG>(c.Number(u"Height"))};
}

bool ControlPeer::Showing() const { return ShowingInModel(Control()); }
bool ControlPeer::EnabledAll() const { return EnabledInModel(Control()); }

// Null when there is no parent or when the parent's peer has no window of its own kind. The form's
// peer comes from OwnerForm rather than from the model's Peer.
WinControlPeer* ControlPeer::ParentPeer() const {
    Component* parent = Control().Parent();
    if (!parent) return nullptr;
    if (parent == &OwnerForm().Model()) return &OwnerForm();
    return dynamic_cast<WinControlPeer*>(parent->Peer());
}

// The result tells whether a handler ran. A class without this property, a property that is not an
// event and an empty slot all give false, so callers may fire names that a control does not have.
bool ControlPeer::Fire(TextView name, const EventArgs& args) {
    const PropertyInfo* p = Control().FindProperty(name);
    if (!p || p->def->type != PropType::Event) return false;
    EventSlot& slot = Control().Event(name);
    if (!slot.handler) return false;
    slot.handler(Control(), args);
    return true;
}

void ControlPeer::Invalidate() {
    WinControlPeer* parent = ParentPeer();
    if (!parent || !parent->HandleAllocated()) return;
    RECT r = BoundsRect();
    ::InvalidateRect(parent->Handle(), &r, TRUE);
}

void ControlPeer::PropertyChanged(Component& component, const PropertyInfo& property) {
    // A windowed control moves, hides and disables its own window in Changed. A graphic one is
    // only pixels on its parent, so the parent has to be drawn again.
    if (!Windowed() && (IsGeometry(property.path) || Same(property.path, u"Visible") ||
                        Same(property.path, u"Enabled"))) {
        // The old bounds are gone from the model: repaint the parent.
        WinControlPeer* parent = ParentPeer();
        if (parent && parent->HandleAllocated()) ::InvalidateRect(parent->Handle(), nullptr, TRUE);
    }
    Changed(property);
}

// Works on the new parent, which the model already holds. A window is destroyed and made again
// under it; if the new parent has no window yet, this one waits for the parent's CreateWnd or for
// HandleNeeded.
void ControlPeer::ParentChanged(Component& component) {
    if (auto* self = dynamic_cast<WinControlPeer*>(this)) {
        WinControlPeer* parent = ParentPeer();
        if (self->HandleAllocated()) self->DestroyHandle();
        if (parent && parent->HandleAllocated()) self->CreateWnd();
    } else if (WinControlPeer* parent = ParentPeer(); parent && parent->HandleAllocated()) {
        ::InvalidateRect(parent->Handle(), nullptr, TRUE);
    }
}

// ---------------------------------------------------------------- graphic

bool GraphicControlPeer::HitTest(POINT point) const {
    const RECT r = BoundsRect();
    return ::PtInRect(&r, point) != FALSE;
}

void GraphicControlPeer::MouseDown(POINT point, int button) {
    Fire(u"OnMouseDown", MouseArgs(BoundsRect(), point, button));
}

void GraphicControlPeer::MouseUp(POINT point, int button, bool inside) {
    const EventArgs args = MouseArgs(BoundsRect(), point, button);  // where it was before the click
    // Only the left button clicks, and only when released over the control. Click comes before
    // OnMouseUp.
    if (inside && button == 0) Click();
    Fire(u"OnMouseUp", args);
}

// ---------------------------------------------------------------- windowed

WinControlPeer::~WinControlPeer() {
    if (!window_) return;
    // Detached first: the window's last messages reach no half-destroyed peer.
    const HWND h = window_.Get();
    // Without the native procedure back in place, SubclassProc would find no peer and give the
    // last messages to DefWindowProcW, and the native class would never see its own WM_NCDESTROY.
    if (defaultProc_) ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(defaultProc_));
    Peers().Remove(h);
    window_.Reset();
}

WinControlPeer* WinControlPeer::FromHandle(HWND window) { return Peers().Find(window); }

// Makes the window on demand, with those of its ancestors first. A control with no parent stays
// without one, so callers must still check HandleAllocated.
void WinControlPeer::HandleNeeded() {
    if (HandleAllocated()) return;
    if (this == &OwnerForm()) {
        CreateWnd();
        return;
    }
    WinControlPeer* parent = ParentPeer();
    if (!parent) return;
    parent->HandleNeeded();  // creates this one with its parent's children
    // Needed when the parent already had its window: its HandleNeeded then returned at once and
    // created no children.
    if (!HandleAllocated() && parent->HandleAllocated()) CreateWnd();
}

void WinControlPeer::DestroyHandle() {
    if (!window_) return;
    // Copied first, because the WM_NCDESTROY sent during DestroyWindow empties window_.
    const HWND h = window_.Get();
    ::DestroyWindow(h);  // WM_NCDESTROY lets go of the handles of the tree
    // WndProc normally did this already. A replaced window procedure may not pass WM_NCDESTROY on,
    // and then these lines do the cleanup. Release gives up the handle without destroying the
    // window a second time.
    Peers().Remove(h);
    window_.Release();
}

void WinControlPeer::SaveTree() {
    SaveState();
    for (Component* child : Control().Children())
        if (auto* w = dynamic_cast<WinControlPeer*>(child->Peer()); w && w->HandleAllocated()) w->SaveTree();
}

// For changes that a window takes only at creation. The whole tree below is destroyed and made
// again from the model, so SaveTree has to run while the windows still exist. The flag stops a
// nested call from starting over in the middle.
void WinControlPeer::RecreateWnd() {
    if (!HandleAllocated() || recreating_) return;
    recreating_ = true;
    // The peer is kept rather than the HWND, because the handle changes while the peer stays. It
    // is null when the focus is in no window of ours.
    WinControlPeer* focused = FromHandle(::GetFocus());
    SaveTree();
    DestroyHandle();
    CreateWnd();
    if (focused && focused->HandleAllocated()) focused->SetFocus();
    recreating_ = false;
}

// Fills in what the model knows. className is not set here: while it is empty, CreateWindowHandle
// uses a class of our own named after ownClass. The parent needs its window first, since its
// handle is read here.
void WinControlPeer::CreateParams(Params& params) {
    const Component& c = Control();
    params.ownClass = c.Class().name;
    if (const char16_t* prop = TextProperty()) params.caption = c.GetText(prop);
    params.style = WS_CHILD | WS_CLIPSIBLINGS;
    if (c.Bool(u"Visible")) params.style |= WS_VISIBLE;
    if (!c.Bool(u"Enabled")) params.style |= WS_DISABLED;
    if (c.FindProperty(u"TabStop") && c.Bool(u"TabStop")) params.style |= WS_TABSTOP;
    const RECT r = BoundsRect();
    params.x = r.left;
    params.y = r.top;
    params.width = r.right - r.left;
    params.height = r.bottom - r.top;
    if (WinControlPeer* parent = ParentPeer()) params.parent = parent->Handle();
}

void WinControlPeer::CreateWindowHandle(const Params& params) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const bool own = params.className.empty();
    if (own) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        // The class is registered once, by the first window that needs it. A failed query may
        // leave wc altered, so it is cleared before being filled in.
        if (!::GetClassInfoExW(instance, W(params.ownClass), &wc)) {
            wc = WNDCLASSEXW{};
            wc.cbSize = sizeof(wc);
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = &WinControlPeer::OwnClassProc;
            wc.hInstance = instance;
            wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            wc.lpszClassName = W(params.ownClass);
            ThrowLastErrorIf(!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS,
                             u"Cannot register the window class " + params.ownClass);
        }
    }
    const bool child = (params.style & WS_CHILD) != 0;
    // This argument of CreateWindowExW is a child id for a child window but a menu for any other,
    // hence null there.
    const HMENU id = child ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextControlId())) : nullptr;
    // CreateWindowExW sends messages before it returns, so a window of our own class must find its
    // peer through tCreating. A native class sets it to null, so that no window made meanwhile is
    // taken for this peer's. The outer value comes back even on a throw, which lets creations
    // nest.
    WinControlPeer* const outer = std::exchange(tCreating, own ? this : nullptr);
    const auto made = MakeScopeExit([outer] { tCreating = outer; });
    const HWND h = ::CreateWindowExW(params.exStyle, W(own ? params.ownClass : params.className), W(params.caption),
                                     params.style, params.x, params.y, params.width, params.height, params.parent,
                                     id, instance, nullptr);
    ThrowLastErrorIf(h == nullptr, u"Cannot create the window of " + Control().Name());
    // A native window can be subclassed only once it exists, so the peer does not see its creation
    // messages.
    if (!own) Attach(h, true);
}

void WinControlPeer::Attach(HWND window, bool subclass) {
    window_.Reset(window);
    // Entered before the procedure is swapped, so SubclassProc finds the peer from its first
    // message on. The previous procedure goes into defaultProc_, and WndProc takes a non-null
    // value there as the sign of a native control.
    Peers().Add(window, this);
    if (subclass)
        defaultProc_ = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WinControlPeer::SubclassProc)));
}

void WinControlPeer::CreateWnd() {
    EnsureCommonControls();
    Params params;
    CreateParams(params);
    {
        // What the window says while it is made is the model's own state.
        syncing_ = creating_ = true;
        const auto made = MakeScopeExit([this] { syncing_ = creating_ = false; });
        CreateWindowHandle(params);
        ApplyFont();
        InitWindow();
    }
    // Children come after the parent, whose handle they need. Those that already have a window,
    // made on demand in the meantime, are skipped.
    for (Component* child : Control().Children())
        if (auto* w = dynamic_cast<WinControlPeer*>(child->Peer()); w && !w->HandleAllocated()) w->CreateWnd();
    if (this != &OwnerForm()) OwnerForm().RefreshHints();  // the tools name windows
}

void WinControlPeer::InitWindow() {}

void WinControlPeer::ApplyFont() {
    if (!HandleAllocated()) return;
    // WM_SETFONT does not hand over ownership, so the font must live as long as the window uses
    // it. The new one is sent before the move frees the old one.
    UniqueFont font = CreateControlFont(Control());
    ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), TRUE);
    font_ = std::move(font);  // the old one is selected nowhere any more
}

HFONT WinControlPeer::Font() {
    if (!font_) font_ = CreateControlFont(Control());
    return font_.Get();
}

HBRUSH WinControlPeer::Brush() {
    // Made on first use and kept, because answers to WM_CTLCOLOR messages lend the brush to the
    // system, which does not free it.
    if (!brush_) brush_.Reset(::CreateSolidBrush(ColorToRgb(Control().Number(u"Color"))));
    return brush_.Get();
}

bool WinControlPeer::ClickOnAccelerator(char16_t c) {
    if (!IsAccelerator(c, Control().String(u"Caption"))) return false;
    if (CanFocus()) SetFocus();
    // Runs even when the control could not take the focus.
    Click();
    return true;
}

// Asks both the model and the window, since the two can differ for a while, for example while a
// parent is being changed.
bool WinControlPeer::CanFocus() const {
    return HandleAllocated() && Showing() && EnabledAll() && ::IsWindowVisible(Handle()) &&
           ::IsWindowEnabled(Handle());
}

void WinControlPeer::SetFocus() {
    if (HandleAllocated()) ::SetFocus(Handle());
}

bool WinControlPeer::Focused() const { return HandleAllocated() && ::GetFocus() == Handle(); }

void WinControlPeer::Changed(const PropertyInfo& property) {
    const TextView path = property.path;
    // Without a window there is nothing to update: CreateParams and CreateWnd read the model
    // later.
    if (!HandleAllocated()) return;
    const HWND h = Handle();
    if (IsGeometry(path)) {
        // The change came from the window itself, so moving it again would only echo it.
        if (syncing_) return;
        const RECT r = BoundsRect();
        ::SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (Same(path, u"Visible") || Same(path, u"Enabled")) {
        // A focused control that goes away hands the focus on first.
        const bool on = Control().Bool(path);
        if (!on && Focused() && this != &OwnerForm()) OwnerForm().SelectNext(this, true);
        if (Same(path, u"Visible"))
            ::ShowWindow(h, on ? SW_SHOWNA : SW_HIDE);
        else
            ::EnableWindow(h, on ? TRUE : FALSE);
    } else if (StartsWith(path, u"Font.")) {
        ApplyFont();
        ::InvalidateRect(h, nullptr, TRUE);
    } else if (Same(path, u"Color")) {
        brush_.Reset();
        ::InvalidateRect(h, nullptr, TRUE);
    } else if (Same(path, u"TabStop")) {
        // The other style bits are read back and kept; only WS_TABSTOP changes.
        LONG_PTR style = ::GetWindowLongPtrW(h, GWL_STYLE);
        style = Control().Bool(u"TabStop") ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
        ::SetWindowLongPtrW(h, GWL_STYLE, style);
    } else if (const char16_t* prop = TextProperty(); prop && Same(path, prop) && !syncing_) {
        ::SetWindowTextW(h, W(Control().GetText(prop)));
    }
}

bool WinControlPeer::OnCtlColor(HDC dc, LRESULT& result) {
    ::SetTextColor(dc, ColorToRgb(Control().Number(u"Font.Color")));
    ::SetBkColor(dc, ColorToRgb(Control().Number(u"Color")));
    // The text color and the color behind the text are set on the DC; the brush returned fills the
    // rest of the control.
    result = reinterpret_cast<LRESULT>(Brush());
    return true;
}

bool WinControlPeer::OnCtlColorOverParent(HDC dc, LRESULT& result) {
    // The qualified call runs this class's answer even where OnCtlColor is overridden, so an
    // override may call this method without looping.
    if (!Control().Bool(u"Transparent")) return WinControlPeer::OnCtlColor(dc, result);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ColorToRgb(Control().Number(u"Font.Color")));
    WinControlPeer* parent = ParentPeer();
    // The parent's brush makes the control blend in with a plain parent. Either brush stays with
    // its owner and must not be deleted by the receiver.
    result = reinterpret_cast<LRESULT>(parent ? parent->Brush() : ::GetSysColorBrush(COLOR_BTNFACE));
    return true;
}

void WinControlPeer::PaintBackground(HDC dc, const RECT& client) {
    const Component& c = Control();
    // Bool is asked only when the class has the property; FindProperty guards the ones that lack
    // it.
    if (c.FindProperty(u"ParentBackground") && c.Bool(u"ParentBackground") && ParentPeer()) {
        PaintParentBackground(dc);
        return;
    }
    ::FillRect(dc, &client, Brush());
}

void WinControlPeer::PaintParentBackground(HDC dc) {
    WinControlPeer* parent = ParentPeer();
    if (!parent || !parent->HandleAllocated() || !HandleAllocated()) return;
    // If the control's client area starts at (20, 30) of the parent, the viewport moves by (-20,
    // -30), and the parent's point (20, 30) lands on the control's (0, 0). The shift is relative,
    // so it adds up when the parent in turn paints its own parent's background.
    POINT origin{0, 0};
    ::MapWindowPoints(Handle(), parent->Handle(), &origin, 1);
    RECT parentClient;
    ::GetClientRect(parent->Handle(), &parentClient);
    POINT old;
    ::OffsetViewportOrgEx(dc, -origin.x, -origin.y, &old);
    parent->PaintBackground(dc, parentClient);
    parent->PaintWindow(dc);
    ::SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

void WinControlPeer::PaintGraphicChildren(HDC dc, const RECT& clip) {
    // Painted from first to last, so later children lie on top; GraphicAt searches backwards to
    // match.
    for (Component* child : Control().Children()) {
        auto* g = dynamic_cast<GraphicControlPeer*>(child->Peer());
        if (!g || !g->Showing()) continue;
        const RECT bounds = g->BoundsRect();
        RECT common;
        if (!::IntersectRect(&common, &bounds, &clip)) continue;
        // Saves the clip region along with what Paint selects or sets, so one control cannot
        // disturb the next.
        const int saved = ::SaveDC(dc);
        ::IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
        g->Paint(dc, bounds);
        ::RestoreDC(dc, saved);
    }
}

GraphicControlPeer* WinControlPeer::GraphicAt(POINT point) const {
    const auto& children = Control().Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* g = dynamic_cast<GraphicControlPeer*>((*it)->Peer());
        // A hidden or disabled control is passed over, and one beneath it can get the mouse.
        if (g && g->Showing() && g->EnabledAll() && g->HitTest(point)) return g;
    }
    return nullptr;
}

void WinControlPeer::Paint() {
    PAINTSTRUCT ps;
    const HDC dc = ::BeginPaint(Handle(), &ps);
    RECT client;
    ::GetClientRect(Handle(), &client);
    const bool buffered = Control().FindProperty(u"DoubleBuffered") && Control().Bool(u"DoubleBuffered");
    // The client rectangle starts at 0, so right and bottom are the bitmap's size. An empty client
    // area has nothing to buffer.
    if (buffered && client.right > 0 && client.bottom > 0) {
        UniqueMemoryDc memory(::CreateCompatibleDC(dc));
        // Made compatible with the window's DC: a new memory DC holds a monochrome bitmap, and one
        // modelled on that would lose the colors.
        UniqueBitmap bitmap(::CreateCompatibleBitmap(dc, client.right, client.bottom));
        {
            const UniqueSelectObject select(memory.Get(), bitmap.Get());
            PaintBackground(memory.Get(), client);
            PaintWindow(memory.Get());
            PaintGraphicChildren(memory.Get(), ps.rcPaint);
            ::BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                     ps.rcPaint.bottom - ps.rcPaint.top, memory.Get(), ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
        }
    } else {
        PaintBackground(dc, client);
        PaintWindow(dc);
        PaintGraphicChildren(dc, ps.rcPaint);
    }
    ::EndPaint(Handle(), &ps);
}

// Windows sends these messages to the parent, though the child knows the answer. The child's
// window is taken from the place where each message carries it, and its peer answers. False leaves
// the message to default handling, as for a menu command, whose lParam is null and finds no peer.
bool WinControlPeer::Reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    HWND child = nullptr;
    switch (message) {
        case WM_COMMAND:
            child = reinterpret_cast<HWND>(lParam);
            break;
        case WM_NOTIFY:
            child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
            break;
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (item->CtlType != ODT_MENU) child = item->hwndItem;
            break;
        }
        default:
            child = reinterpret_cast<HWND>(lParam);
            break;
    }
    WinControlPeer* peer = FromHandle(child);
    if (!peer || peer == this) return false;
    switch (message) {
        case WM_COMMAND:
            return peer->OnCommand(HIWORD(wParam), result);
        case WM_NOTIFY:
            return peer->OnNotify(reinterpret_cast<NMHDR*>(lParam), result);
        case WM_DRAWITEM:
            return peer->OnDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam), result);
        case WM_HSCROLL:
        case WM_VSCROLL:
            return peer->OnScroll(LOWORD(wParam), result);
        default:
            return peer->OnCtlColor(reinterpret_cast<HDC>(wParam), result);
    }
}

bool WinControlPeer::HandleKeyDown(UINT virtualKey, LPARAM lParam) {
    TForm& form = OwnerForm();
    const int shift = ShiftState();
    EventArgs args;
    args.key = static_cast<int32_t>(virtualKey);
    args.shift = shift;
    // The order matters: the form previews the key, then OnKeyDown fires, then a control that
    // wants the key keeps it, and only what is left can act as a dialog key. True means the key is
    // used up and default handling is skipped.
    if (this != &form && form.PreviewKeyDown(virtualKey, shift)) return true;
    Fire(u"OnKeyDown", args);
    if (WantsKey(virtualKey)) return false;
    return form.DialogKey(this == &form ? nullptr : this, virtualKey);
}

bool WinControlPeer::MouseMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The cast to short keeps the sign. With the mouse captured the pointer may be left of the
    // window, and 0xFFFB must read as -5, not 65531.
    const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    const int button = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ? 0
                       : message == WM_RBUTTONDOWN || message == WM_RBUTTONUP ? 1
                                                                               : 2;
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (GraphicControlPeer* g = GraphicAt(pt)) {
                // Remembered until the release, which goes to the same control wherever the
                // pointer is by then. The capture brings that release here even from outside the
                // window.
                mouseGraphic_ = g;
                ::SetCapture(Handle());
                g->MouseDown(pt, button);
                return true;
            }
            return false;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            if (GraphicControlPeer* g = mouseGraphic_) {
                // Cleared before the handlers run, so messages they cause do not find a press that
                // is over.
                mouseGraphic_ = nullptr;
                if (::GetCapture() == Handle()) ::ReleaseCapture();
                g->MouseUp(pt, button, g->HitTest(pt));
                return true;
            }
            return false;
        default:
            return false;
    }
}

LRESULT WinControlPeer::DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam) {
    // Calls Handle(), so it needs a live window; WM_NCDESTROY below therefore makes the last call
    // itself.
    if (defaultProc_) return ::CallWindowProcW(defaultProc_, Handle(), message, wParam, lParam);
    return ::DefWindowProcW(Handle(), message, wParam, lParam);
}

LRESULT WinControlPeer::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    const bool own = defaultProc_ == nullptr;
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            if (Reflect(message, wParam, lParam, result)) return result;
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (HandleKeyDown(static_cast<UINT>(wParam), lParam)) return 0;
            break;
        case WM_CHAR:
            // The characters of the dialog keys handled on key down.
            if ((wParam == u'\t' && !WantsKey(VK_TAB)) || (wParam == u'\r' && !WantsKey(VK_RETURN)) ||
                (wParam == 0x1B && !WantsKey(VK_ESCAPE)))
                return 0;
            // A control that takes typed characters keeps plain letters, so accelerators reach it
            // only with Alt, through WM_SYSCHAR below.
            if (!WantsChars() && OwnerForm().DialogChar(static_cast<char16_t>(wParam))) return 0;
            break;
        case WM_SYSCHAR:
            if (OwnerForm().DialogChar(static_cast<char16_t>(wParam))) return 0;
            break;
        case WM_SETFOCUS:
            // Default handling comes first, so OnEnter runs with the native focus work done and,
            // for a control other than the form, with ActiveControl already naming it.
            result = DefaultHandler(message, wParam, lParam);
            if (this != &OwnerForm()) OwnerForm().Model().SetReference(u"ActiveControl", &Control());
            Fire(u"OnEnter");
            return result;
        case WM_KILLFOCUS:
            result = DefaultHandler(message, wParam, lParam);
            Fire(u"OnExit");
            return result;
        case WM_ERASEBKGND:
            if (own) return 1;  // WM_PAINT paints the background with the rest
            break;
        case WM_PAINT:
            if (own) {
                Paint();
                return 0;
            } else {
                // The native control paints itself first and the graphic children go over it. Its
                // own painting has already validated the update region, so they need a DC of their
                // own and are clipped to the whole client area.
                result = DefaultHandler(message, wParam, lParam);
                const bool graphic = std::any_of(Control().Children().begin(), Control().Children().end(),
                                                 [](Component* c) { return dynamic_cast<GraphicControlPeer*>(c->Peer()); });
                if (graphic) {
                    const UniqueWindowDc dc(Handle());
                    RECT client;
                    ::GetClientRect(Handle(), &client);
                    PaintGraphicChildren(dc.Get(), client);
                }
                return result;
            }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            if (MouseMessage(message, wParam, lParam)) return 0;
            break;
        case WM_NCDESTROY: {
            // The last message of a window. The handle and the native procedure are copied before
            // the members are cleared, because both are needed for the final call, in which a
            // native class frees its data.
            const HWND h = Handle();
            if (defaultProc_) ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(defaultProc_));
            Peers().Remove(h);
            const WNDPROC proc = std::exchange(defaultProc_, nullptr);
            window_.Release();
            mouseGraphic_ = nullptr;
            return proc ? ::CallWindowProcW(proc, h, message, wParam, lParam) : ::DefWindowProcW(h, message, wParam, lParam);
        }
        default:
            break;
    }
    return DefaultHandler(message, wParam, lParam);
}

// Gives a replacement something to pass messages on to. The lambda holds a bare `this`, so it must
// not be called once the peer is gone.
WinControlPeer::WindowProcedure WinControlPeer::WindowProc() {
    if (windowProc_) return windowProc_;
    return [this](UINT message, WPARAM wParam, LPARAM lParam) { return WndProc(message, wParam, lParam); };
}

LRESULT WinControlPeer::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (windowProc_) {
        // A copy: the procedure may be replaced while it runs.
        const WindowProcedure procedure = windowProc_;
        return procedure(message, wParam, lParam);
    }
    return WndProc(message, wParam, lParam);
}

LRESULT CALLBACK WinControlPeer::OwnClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The window being made takes its peer; a WM_NCCREATE sent to a window
    // that has one attaches nothing.
    if (message == WM_NCCREATE && tCreating && !FromHandle(window))
        std::exchange(tCreating, nullptr)->Attach(window, false);
    // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO for a top-level window, find
    // no peer yet and get default handling.
    return Answer(window, message, wParam, lParam);
}

LRESULT CALLBACK WinControlPeer::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Answer(window, message, wParam, lParam);
}

// Both window procedures end here. The caller is the system, through which no exception may
// unwind, hence noexcept. AnswerMessage gets two routes: the peer's full handling and its default
// handling. Each uses DefWindowProcW for a window without a peer.
LRESULT WinControlPeer::Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return AnswerMessage(
        [&] {
            if (WinControlPeer* peer = FromHandle(window)) return peer->Dispatch(message, wParam, lParam);
            return ::DefWindowProcW(window, message, wParam, lParam);
        },
        // Looked up again: the handler may have let go of the peer first.
        [&] {
            if (WinControlPeer* peer = FromHandle(window)) return peer->DefaultHandler(message, wParam, lParam);
            return ::DefWindowProcW(window, message, wParam, lParam);
        });
}

}  // namespace qiv::ui
