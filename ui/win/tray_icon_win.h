// The setup's icon in the notification area, with the shell's own balloon
// tips. The object holds the shell's notification record (its version-2
// layout, 936 bytes) and a hidden window that receives the icon's mouse and
// balloon notifications; every change goes to the shell through
// Shell_NotifyIconW with that record.
//
// - Visible adds the icon (NIM_ADD) or removes it (NIM_DELETE); only these
//   two report a refusal of the shell, by raising EOutOfResources. Every
//   other call to the shell ignores its answer.
// - Hint is the tip (at most 127 characters), BalloonHint and BalloonTitle
//   the balloon's texts (255 and 63 characters); setting one of the two
//   balloon texts to a new value sends it to the shell at once, visible or
//   not. ShowBalloonHint shows the balloon with the current texts, flags
//   and time-out (3000 ms after construction).
// - A left button pressed and released on the icon is one OnClick; double
//   clicks of any button are OnDblClick. The icon comes back by itself
//   after the shell restarts ("TaskbarCreated") while it is visible.
// - Animate cycles the images of Icons at AnimateInterval.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdint>
#include <functional>

#include "core/text.h"
#include "core/win/handle.h"

namespace qiv::ui {

enum class TBalloonFlags : uint8_t { bfNone, bfInfo, bfWarning, bfError };

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// The keys and buttons held during a mouse event.
enum TShiftStateBits : uint8_t {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
};
using TShiftState = uint8_t;

// The shell's notification call; tests put a recorder in place (Wine never
// refuses an icon).
struct ShellNotifyFunctions {
    std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)> ShellNotifyIcon;
};
ShellNotifyFunctions& ShellNotifyApi();

// The notification record's size in its version-2 layout.
inline constexpr DWORD kNotifyIconDataSize = 936;
// The message through which the shell reports the icon's mouse events.
inline constexpr UINT kTrayCallbackMessage = WM_USER + 1;

// The registered "TaskbarCreated" message of a restarted shell.
UINT TaskbarCreatedMessage();

class TCustomTrayIcon {
public:
    TCustomTrayIcon();
    virtual ~TCustomTrayIcon();
    TCustomTrayIcon(const TCustomTrayIcon&) = delete;
    TCustomTrayIcon& operator=(const TCustomTrayIcon&) = delete;

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool value);

    int32_t IconIndex() const { return iconIndex_; }
    virtual void SetIconIndex(int32_t index);

    bool Animate() const { return animate_; }
    void SetAnimate(bool value);
    UINT AnimateInterval() const { return animateInterval_; }
    void SetAnimateInterval(UINT milliseconds);

    const Text& Hint() const { return hint_; }
    void SetHint(const Text& text);
    const Text& BalloonHint() const { return balloonHint_; }
    void SetBalloonHint(const Text& text);
    const Text& BalloonTitle() const { return balloonTitle_; }
    void SetBalloonTitle(const Text& text);
    int BalloonTimeout() const { return static_cast<int>(data_.uTimeout); }
    void SetBalloonTimeout(int milliseconds) { data_.uTimeout = static_cast<UINT>(milliseconds); }
    TBalloonFlags BalloonFlags() const { return balloonFlags_; }
    void SetBalloonFlags(TBalloonFlags flags) { balloonFlags_ = flags; }

    // The icon shown when there is no animation (a copy is kept; null
    // clears it, and the program's icon is shown instead).
    HICON Icon() const { return icon_.Get(); }
    void SetIcon(HICON icon);
    // The animation frames (not owned).
    HIMAGELIST Icons() const { return icons_; }
    void SetIcons(HIMAGELIST list);

    // Pops the icon's menu up at a screen point after a right click; empty:
    // no menu.
    std::function<void(POINT at)> PopupMenu;

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void()> OnAnimate;
    std::function<void(TShiftState shift, int x, int y)> OnMouseMove;
    std::function<void(TMouseButton button, TShiftState shift, int x, int y)> OnMouseDown;
    std::function<void(TMouseButton button, TShiftState shift, int x, int y)> OnMouseUp;

    // Shows the balloon; true when the shell took it.
    virtual bool ShowBalloonHint();
    // The current icon into the record; modified in the shell when visible.
    void Refresh();

    // The hidden window of the icon's notifications (also the icon's id).
    HWND Handle() const { return window_.Get(); }
    // The record as it was last handed to the shell.
    const NOTIFYICONDATAW& Data() const { return data_; }
    // The icon on show (animation frame or the default icon).
    HICON CurrentIcon() const { return currentIcon_.Get(); }

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void DoOnAnimate();

private:
    static LRESULT CALLBACK ClassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool Notify(DWORD command);
    void SetDefaultIcon();
    void SetCurrentIcon(HICON copy);
    void UpdateTimer(bool enabled);
    void Callback(LPARAM code);

    bool animate_ = false;
    NOTIFYICONDATAW data_{};
    bool clicked_ = false;
    UniqueIcon currentIcon_;
    UniqueIcon icon_;
    HIMAGELIST icons_ = nullptr;
    UniqueWindow window_;
    UINT animateInterval_ = 1000;
    bool timerEnabled_ = false;
    Text hint_;
    int32_t iconIndex_ = 0;
    bool visible_ = false;
    Text balloonHint_;
    Text balloonTitle_;
    TBalloonFlags balloonFlags_ = TBalloonFlags::bfNone;
};

class TTrayIcon : public TCustomTrayIcon {
public:
    using TCustomTrayIcon::TCustomTrayIcon;
};

// An icon resource of the program (its own icon is "MAINICON"), else the
// system's application icon; a shared icon, never to be destroyed.
HICON ProgramIcon(const Text& resourceName = u"MAINICON");

}  // namespace qiv::ui
