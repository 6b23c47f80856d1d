// TTrackBar over the native track bar of the common controls: Min, Max,
// Position, LineSize, PageSize, Frequency (the tick step of automatic
// ticks), SelStart / SelEnd (shown with ShowSelRange), and Orientation,
// TickMarks and TickStyle (window styles). The position stays within the
// range, as the UI library keeps it; OnChange fires once for every change
// of the position, whether the user moved the thumb (keys, mouse, wheel)
// or a write of Position, Min or Max moved it.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "core/case_map.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

enum TickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TickStyle { tsNone, tsAuto, tsManual };

class TrackBarPeer : public WinControlPeer {
public:
    TrackBarPeer(TForm& form, Component& control) : WinControlPeer(form, control) {
        position_ = control.Number(u"Position");
    }

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"msctls_trackbar32";
        const bool vertical = c.Number(u"Orientation") == 1;
        params.style |= vertical ? TBS_VERT : TBS_HORZ;
        switch (c.Number(u"TickMarks")) {
            case tmTopLeft:
                params.style |= vertical ? TBS_LEFT : TBS_TOP;
                break;
            case tmBoth:
                params.style |= TBS_BOTH;
                break;
            default:
                break;  // bottom or right: the window's default
        }
        const int64_t ticks = c.Number(u"TickStyle");
        if (ticks == tsNone) params.style |= TBS_NOTICKS;
        if (ticks == tsAuto) params.style |= TBS_AUTOTICKS;
        if (c.Bool(u"ShowSelRange")) params.style |= TBS_ENABLESELRANGE;
    }

    // The thumb moved by the user: the window's position into the model.
    bool OnScroll(WORD, LRESULT& result) override {
        result = 0;
        if (creating_) return true;
        const int64_t shown = static_cast<int>(::SendMessageW(Handle(), TBM_GETPOS, 0, 0));
        syncing_ = true;
        Control().SetNumber(u"Position", shown);
        syncing_ = false;
        PositionMoved(shown);
        return true;
    }

protected:
    void InitWindow() override {
        const HWND h = Handle();
        const Component& c = Control();
        ::SendMessageW(h, TBM_SETRANGEMIN, FALSE, static_cast<LPARAM>(c.Number(u"Min")));
        ::SendMessageW(h, TBM_SETRANGEMAX, FALSE, static_cast<LPARAM>(c.Number(u"Max")));
        ::SendMessageW(h, TBM_SETLINESIZE, 0, static_cast<LPARAM>(c.Number(u"LineSize")));
        ::SendMessageW(h, TBM_SETPAGESIZE, 0, static_cast<LPARAM>(c.Number(u"PageSize")));
        ApplyFrequency();
        ApplySelection();
        ::SendMessageW(h, TBM_SETPOS, TRUE, static_cast<LPARAM>(c.Number(u"Position")));
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (syncing_) return;
        if (Same(path, u"Position") || Same(path, u"Min") || Same(path, u"Max")) {
            KeepInRange();
            return;
        }
        if (!HandleAllocated()) return;
        const HWND h = Handle();
        if (Same(path, u"LineSize")) {
            ::SendMessageW(h, TBM_SETLINESIZE, 0, static_cast<LPARAM>(Control().Number(u"LineSize")));
        } else if (Same(path, u"PageSize")) {
            ::SendMessageW(h, TBM_SETPAGESIZE, 0, static_cast<LPARAM>(Control().Number(u"PageSize")));
        } else if (Same(path, u"Frequency")) {
            ApplyFrequency();
        } else if (Same(path, u"SelStart") || Same(path, u"SelEnd")) {
            ApplySelection();
        } else if (Same(path, u"Orientation") || Same(path, u"TickMarks") || Same(path, u"TickStyle") ||
                   Same(path, u"ShowSelRange")) {
            RecreateWnd();
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    // A write of Position, Min or Max: the position is clamped into the
    // range (a range whose Max lies below Min leaves it alone), shown, and
    // OnChange fires when it moved.
    void KeepInRange() {
        Component& c = Control();
        const int64_t min = c.Number(u"Min"), max = c.Number(u"Max");
        int64_t position = c.Number(u"Position");
        if (max >= min) position = std::clamp(position, min, max);
        if (position != c.Number(u"Position")) {
            syncing_ = true;
            c.SetNumber(u"Position", position);
            syncing_ = false;
        }
        if (HandleAllocated()) {
            const HWND h = Handle();
            ::SendMessageW(h, TBM_SETRANGEMIN, FALSE, static_cast<LPARAM>(min));
            ::SendMessageW(h, TBM_SETRANGEMAX, FALSE, static_cast<LPARAM>(max));
            ::SendMessageW(h, TBM_SETPOS, TRUE, static_cast<LPARAM>(position));
        }
        PositionMoved(position);
    }

    void PositionMoved(int64_t position) {
        if (position == position_) return;
        position_ = position;
        Fire(u"OnChange");
    }

    void ApplyFrequency() {
        const Component& c = Control();
        if (c.Number(u"TickStyle") == tsAuto)
            ::SendMessageW(Handle(), TBM_SETTICFREQ, static_cast<WPARAM>(c.Number(u"Frequency")), 0);
    }

    void ApplySelection() {
        const Component& c = Control();
        ::SendMessageW(Handle(), TBM_SETSELSTART, FALSE, static_cast<LPARAM>(c.Number(u"SelStart")));
        ::SendMessageW(Handle(), TBM_SETSELEND, TRUE, static_cast<LPARAM>(c.Number(u"SelEnd")));
    }

    int64_t position_ = 0;  // the position OnChange last reported
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTTrackBarPeer(TForm& form, Component& control) {
    return std::make_unique<TrackBarPeer>(form, control);
}

}  // namespace qiv::ui
