// TRzBmpButton: a push button of our own window class that shows one of
// its four bitmaps (Bitmaps.Up, .Down, .Disabled, .Hot) at their own size
// from its top-left corner, the Up bitmap standing in for a state that has
// none, and its Caption centred over it in its Font (moved a pixel right
// and down while pressed, greyed while disabled). The left mouse button
// pressed and released over it, Space, Enter while it has the focus and
// its accelerator click it: the click hands ModalResult to the form and
// fires OnClick.
#include <windows.h>

#include <optional>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/control_paint.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

enum State { kUp, kDown, kDisabled, kHot, kStates };
constexpr const char16_t* kBitmapNames[kStates] = {u"Bitmaps.Up", u"Bitmaps.Down", u"Bitmaps.Disabled",
                                                  u"Bitmaps.Hot"};

class RzBmpButtonPeer : public WinControlPeer {
public:
    RzBmpButtonPeer(TForm& form, Component& control) : WinControlPeer(form, control) {
        for (int s = 0; s < kStates; ++s) bitmaps_[s] = DecodeBitmapProperty(control, kBitmapNames[s]);
    }

    bool IsButton() const override { return true; }
    bool DialogChar(char16_t c) override { return ClickOnAccelerator(c); }

    void Click() override {
        if (const int result = static_cast<int>(Control().Number(u"ModalResult"))) OwnerForm().SetModalResult(result);
        Fire(u"OnClick");
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        switch (message) {
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:  // a quick second press is a press too
                if (CanFocus()) SetFocus();
                ::SetCapture(Handle());
                mouseDown_ = true;
                SetHot(Inside(pt));
                Repaint();
                return 0;
            case WM_LBUTTONUP:
                if (mouseDown_) {
                    mouseDown_ = false;
                    if (::GetCapture() == Handle()) ::ReleaseCapture();
                    Repaint();
                    if (Inside(pt)) Click();
                }
                return 0;
            case WM_MOUSEMOVE:
                if (!hot_) {
                    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, Handle(), 0};
                    ::TrackMouseEvent(&track);
                }
                SetHot(Inside(pt));
                break;
            case WM_MOUSELEAVE:
                SetHot(false);
                break;
            case WM_CAPTURECHANGED:
                if (mouseDown_ && reinterpret_cast<HWND>(lParam) != Handle()) {
                    mouseDown_ = false;
                    Repaint();
                }
                break;
            case WM_KEYDOWN:
                if (wParam == VK_SPACE && !(lParam & (1 << 30))) {
                    spaceDown_ = true;
                    Repaint();
                }
                break;
            case WM_KEYUP:
                if (wParam == VK_SPACE && spaceDown_) {
                    spaceDown_ = false;
                    Repaint();
                    Click();
                    return 0;
                }
                break;
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                spaceDown_ = false;
                Repaint();
                break;
            default:
                break;
        }
        return WinControlPeer::WndProc(message, wParam, lParam);
    }

    // The state the button shows now.
    State Shown() const {
        if (!EnabledAll()) return kDisabled;
        if (spaceDown_ || (mouseDown_ && hot_)) return kDown;
        return hot_ ? kHot : kUp;
    }

protected:
    const char16_t* TextProperty() const override { return u"Caption"; }

    void PaintWindow(HDC dc) override {
        const Component& c = Control();
        const State state = Shown();
        const std::optional<Bitmap>& shown = bitmaps_[state] ? bitmaps_[state] : bitmaps_[kUp];
        if (shown) DrawPremultiplied(dc, *shown, RECT{0, 0, shown->width, shown->height});
        RECT r;
        ::GetClientRect(Handle(), &r);
        const Text& caption = c.String(u"Caption");
        if (!caption.empty()) {
            if (state == kDown) ::OffsetRect(&r, 1, 1);
            const UniqueSelectObject font(dc, Font());
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, state == kDisabled ? ::GetSysColor(COLOR_GRAYTEXT) : ColorToRgb(c.Number(u"Font.Color")));
            ::DrawTextW(dc, W(caption), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        if (Focused()) {
            ::GetClientRect(Handle(), &r);
            ::InflateRect(&r, -3, -3);
            ::DrawFocusRect(dc, &r);
        }
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        for (int s = 0; s < kStates; ++s)
            if (Same(path, Text(kBitmapNames[s]) + u".Data")) bitmaps_[s] = DecodeBitmapProperty(Control(), kBitmapNames[s]);
        WinControlPeer::Changed(property);
        Repaint();
    }

private:
    bool Inside(POINT pt) const {
        RECT client;
        ::GetClientRect(Handle(), &client);
        return ::PtInRect(&client, pt) != 0;
    }
    void SetHot(bool hot) {
        if (hot == hot_) return;
        hot_ = hot;
        Repaint();
    }
    void Repaint() {
        if (HandleAllocated()) ::InvalidateRect(Handle(), nullptr, FALSE);
    }

    std::optional<Bitmap> bitmaps_[kStates];
    bool mouseDown_ = false;
    bool spaceDown_ = false;
    bool hot_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTRzBmpButtonPeer(TForm& form, Component& control) {
    return std::make_unique<RzBmpButtonPeer>(form, control);
}

}  // namespace qiv::ui
