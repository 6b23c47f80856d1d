/*
 * Keeps an icon in the taskbar's notification area and turns the shell's callbacks into events.
 * One record, data_, holds the whole state of the icon: setters change it and send it to the shell
 * through Notify. A hidden window receives the callbacks, the animation timer and the shell's
 * restart broadcast, and a table leads from its handle to the object. The displayed icon,
 * currentIcon_, is held apart from the assigned one, icon_, so that animation can change the first
 * without touching the second.
 */
#include "ui/win/tray_icon_win.h"

#include <algorithm>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/text_helpers.h"
#include "core/win/application_win.h"
#include "core/win/engine_image.h"
#include "core/win/wide.h"
#include "ui/win/system_calls.h"
#include "ui/win/window_table.h"

namespace qiv::ui {

static_assert(NOTIFYICONDATAW_V2_SIZE == kNotifyIconDataSize, "the record's version-2 layout");

namespace {

constexpr wchar_t kWindowClass[] = L"QivTrayIconWindow";
constexpr UINT_PTR kAnimationTimer = 1;
// The record's text fields, in characters without the terminator.
constexpr size_t kTipLength = 127;
constexpr size_t kInfoLength = 255;
constexpr size_t kInfoTitleLength = 63;

// A local static, so the table exists by the time the first window looks itself up in it.
WindowTable<TCustomTrayIcon*>& TrayWindows() {
    static WindowTable<TCustomTrayIcon*> table;
    return table;
}

// `text` into a fixed field of the record, cut to `length` characters.
template <size_t N>
void CopyCut(wchar_t (&field)[N], const Text& text, size_t length) {
    static_assert(N > 0);
    // The limit is the smaller of the field's size and the length plus its terminator: for a tip
    // of 127 characters, 128.
    SafeStrCopy(reinterpret_cast<char16_t*>(field), std::min(N, length + 1), text.c_str());
}

TShiftState KeyboardShift() {
    TShiftState shift = 0;
    // GetKeyState sets the high bit for a key that is down, which makes the value negative.
    if (::GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
    if (::GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
    if (::GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    return shift;
}

// The copy is a separate icon that its holder must destroy; the source handle keeps its own owner.
HICON CopyOf(HICON icon) { return icon ? ::CopyIcon(icon) : nullptr; }

}  // namespace

ShellNotifyFunctions& ShellNotifyApi() {
    static ShellNotifyFunctions table{[](DWORD message, NOTIFYICONDATAW* data) {
        return ::Shell_NotifyIconW(message, data);
    }};
    return table;
}

UINT TaskbarCreatedMessage() {
    // Registering the same name gives the same number throughout the session, so it can be kept.
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

HICON ProgramIcon(const Text& resourceName) {
    // Icons from LoadIconW are shared and must not be destroyed, so a caller that wants to own one
    // has to copy it first.
    if (HICON own = ::LoadIconW(::GetModuleHandleW(nullptr), W(resourceName))) return own;
    return ::LoadIconW(nullptr, IDI_APPLICATION);
}

TCustomTrayIcon::TCustomTrayIcon() {
    // Not message-only: such a window would miss the shell's
    // "TaskbarCreated" broadcast.
    window_ = CreateHiddenWindow(kWindowClass, &TCustomTrayIcon::ClassWindowProc, u"tray icon");
    // Adding comes after creation: WindowProc answers 0 to messages it does not know, and a 0 for
    // WM_NCCREATE would make the creation fail.
    TrayWindows().Add(window_.Get(), this);

    data_.cbSize = kNotifyIconDataSize;
    data_.hWnd = window_.Get();
    // The shell knows an icon by its window and this number together, so both must stay the same
    // from add to delete.
    data_.uID = static_cast<UINT>(reinterpret_cast<UINT_PTR>(window_.Get()));
    data_.uTimeout = 3000;
    data_.hIcon = currentIcon_.Get();
    data_.uFlags = NIF_MESSAGE | NIF_ICON;
    data_.uCallbackMessage = kTrayCallbackMessage;
    const Text title = FileTitle(ProgramFilePath());
    CopyCut(data_.szTip, title, kTipLength);
    if (!title.empty()) data_.uFlags |= NIF_TIP;
    Refresh();
}

TCustomTrayIcon::~TCustomTrayIcon() {
    // The icon is removed while its window still exists. The table entry goes last, before the
    // window_ member is destroyed, so messages sent during that destruction get the default
    // handling and do not reach a dying object.
    Notify(NIM_DELETE);
    UpdateTimer(false);
    TrayWindows().Remove(window_.Get());
}

LRESULT CALLBACK TCustomTrayIcon::ClassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Until the constructor adds the window (its creation messages), and for
    // a handle that is not ours, the system's default handling.
    return AnswerMessage(
        [&] {
            if (TCustomTrayIcon* icon = TrayWindows().Find(window)) return icon->WindowProc(message, wParam, lParam);
            return ::DefWindowProcW(window, message, wParam, lParam);
        },
        [&] { return ::DefWindowProcW(window, message, wParam, lParam); });
}

bool TCustomTrayIcon::Notify(DWORD command) { return ShellNotifyApi().ShellNotifyIcon(command, &data_) != FALSE; }

void TCustomTrayIcon::Refresh() {
    data_.hIcon = currentIcon_.Get();
    if (visible_) Notify(NIM_MODIFY);
}

// Takes ownership of `copy` and gives up the icon held before. data_ still has the old handle
// until Refresh, so callers must follow with it.
void TCustomTrayIcon::SetCurrentIcon(HICON copy) { currentIcon_.Reset(copy); }

void TCustomTrayIcon::SetDefaultIcon() {
    SetCurrentIcon(CopyOf(icon_ ? icon_.Get() : ProgramIcon()));
    Refresh();
}

void TCustomTrayIcon::UpdateTimer(bool enabled) {
    if (enabled)
        ::SetTimer(window_.Get(), kAnimationTimer, animateInterval_, nullptr);
    else if (timerEnabled_)
        ::KillTimer(window_.Get(), kAnimationTimer);
    timerEnabled_ = enabled;
}

void TCustomTrayIcon::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    // An animation that already has a frame keeps it when shown or hidden; otherwise the assigned
    // icon, or the program's, is put in first so that the add has a picture.
    if (!animate_ || !currentIcon_) SetDefaultIcon();
    if (value) {
        if (!Notify(NIM_ADD)) throw EOutOfResources(u"Cannot create shell notification icon");
    } else {
        if (!Notify(NIM_DELETE)) throw EOutOfResources(u"Cannot remove shell notification icon");
    }
    // Hiding stops the animation timer but leaves animate_ set, so showing the icon again resumes
    // it.
    if (animate_) UpdateTimer(value);
}

void TCustomTrayIcon::SetIconIndex(int32_t index) {
    if (index == iconIndex_) return;
    iconIndex_ = index;
    if (icons_) {
        // ImageList_GetIcon makes a new icon for the caller, so it can go to the owner without
        // another copy.
        if (auto getIcon = CommonControlsApi().ImageList_GetIcon) SetCurrentIcon(getIcon(icons_, index, ILD_NORMAL));
    }
    Refresh();
}

void TCustomTrayIcon::SetAnimate(bool value) {
    if (value == animate_) return;
    animate_ = value;
    const auto count = CommonControlsApi().ImageList_GetImageCount;
    if (icons_ && count && count(icons_) > 0 && visible_) UpdateTimer(value);
    // Stopping makes the frame on display the assigned icon. It is copied because icon_ and
    // currentIcon_ each destroy their own handle.
    if (!value && currentIcon_) icon_.Reset(CopyOf(currentIcon_.Get()));
}

void TCustomTrayIcon::SetAnimateInterval(UINT milliseconds) {
    animateInterval_ = milliseconds;
    // A running timer keeps its old interval until it is set again; a stopped one takes the new
    // value at its next start.
    if (timerEnabled_) UpdateTimer(true);
}

void TCustomTrayIcon::SetHint(const Text& text) {
    if (text == hint_) return;
    hint_ = text;
    CopyCut(data_.szTip, text, kTipLength);
    if (text.empty())
        data_.uFlags &= ~NIF_TIP;
    else
        data_.uFlags |= NIF_TIP;
    Refresh();
}

void TCustomTrayIcon::SetBalloonHint(const Text& text) {
    if (text == balloonHint_) return;
    balloonHint_ = text;
    CopyCut(data_.szInfo, text, kInfoLength);
    // The shell reads the balloon's fields only under NIF_INFO, which is not set here: the text
    // waits for ShowBalloonHint unless the flag is still set from an earlier balloon.
    Notify(NIM_MODIFY);
}

void TCustomTrayIcon::SetBalloonTitle(const Text& text) {
    if (text == balloonTitle_) return;
    balloonTitle_ = text;
    CopyCut(data_.szInfoTitle, text, kInfoTitleLength);
    Notify(NIM_MODIFY);
}

void TCustomTrayIcon::SetIcon(HICON icon) {
    icon_.Reset(CopyOf(icon));
    // Two copies, one for each owner; the caller keeps its own handle.
    SetCurrentIcon(CopyOf(icon));
    Refresh();
}

void TCustomTrayIcon::SetIcons(HIMAGELIST list) {
    // Only the handle is stored, so the list must outlive its use here. A new list changes nothing
    // on display until the index moves.
    icons_ = list;
    if (!list) SetDefaultIcon();
}

bool TCustomTrayIcon::ShowBalloonHint() {
    // The flag stays in the record until the shell reports the balloon hidden or timed out.
    data_.uFlags |= NIF_INFO;
    data_.dwInfoFlags = static_cast<DWORD>(balloonFlags_);
    return Notify(NIM_MODIFY);
}

void TCustomTrayIcon::DoOnAnimate() {
    if (OnAnimate) OnAnimate();
    const auto count = CommonControlsApi().ImageList_GetImageCount;
    // With three images the index goes 0, 1, 2 and back to 0. Without a list it goes to 0.
    if (icons_ && count && iconIndex_ < count(icons_) - 1)
        SetIconIndex(iconIndex_ + 1);
    else
        SetIconIndex(0);
    Refresh();
}

void TCustomTrayIcon::Callback(LPARAM code) {
    POINT at{};
    ::GetCursorPos(&at);
    // The callback carries just the mouse message, so the position, in screen coordinates, and the
    // keys are read at the time of handling.
    const TShiftState shift = KeyboardShift();
    switch (static_cast<UINT>(code)) {
    case WM_MOUSEMOVE:
        if (OnMouseMove) OnMouseMove(shift, at.x, at.y);
        break;
    case WM_LBUTTONDOWN:
        if (OnMouseDown) OnMouseDown(TMouseButton::mbLeft, shift | ssLeft, at.x, at.y);
        clicked_ = true;
        break;
    case WM_LBUTTONUP:
        // A click needs a press seen on the icon before the release. In a double click the second
        // press arrives as WM_LBUTTONDBLCLK, which does not set clicked_, so with OnClick assigned
        // the last release fires no second click.
        if (clicked_ && OnClick) {
            OnClick();
            clicked_ = false;
        }
        if (OnMouseUp) OnMouseUp(TMouseButton::mbLeft, shift | ssLeft, at.x, at.y);
        break;
    case WM_RBUTTONDOWN:
        if (OnMouseDown) OnMouseDown(TMouseButton::mbRight, shift | ssRight, at.x, at.y);
        break;
    case WM_RBUTTONUP:
        if (OnMouseUp) OnMouseUp(TMouseButton::mbRight, shift | ssRight, at.x, at.y);
        if (PopupMenu) {
            // The menu closes again when its owner is not in front.
            ::SetForegroundWindow(Application().Handle());
            // Handles the messages already waiting, such as those of the activation just asked
            // for, before the menu opens.
            TApplication::ProcessMessages();
            PopupMenu(at);
        }
        break;
    case WM_MBUTTONDOWN:
        if (OnMouseDown) OnMouseDown(TMouseButton::mbMiddle, shift | ssMiddle, at.x, at.y);
        break;
    case WM_MBUTTONUP:
        if (OnMouseUp) OnMouseUp(TMouseButton::mbMiddle, shift | ssMiddle, at.x, at.y);
        break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        if (OnDblClick) OnDblClick();
        break;
    case NIN_BALLOONHIDE:
    case NIN_BALLOONTIMEOUT:
        // With the flag left on, the next change of tip or icon would send the balloon's text
        // again and could bring it back.
        data_.uFlags &= ~NIF_INFO;
        break;
    default:
        // The balloon click among them: nothing.
        break;
    }
}

LRESULT TCustomTrayIcon::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        // The animation timer of the icon.
        if (wParam == kAnimationTimer) DoOnAnimate();
        return 0;
    case WM_QUERYENDSESSION:
        // Nonzero agrees to the end of the session; 0 would hold up the shutdown.
        return 1;
    case WM_ENDSESSION:
        // A nonzero wParam means the session really ends. The process may be stopped before the
        // destructor runs, so the icon is removed here.
        if (wParam != 0) Notify(NIM_DELETE);
        return 0;
    case kTrayCallbackMessage:
        Callback(lParam);
        return 0;
    default:
        // The icon is added again after the shell restarted.
        if (message == TaskbarCreatedMessage() && visible_) Notify(NIM_ADD);
        return 0;
    }
}

}  // namespace qiv::ui
