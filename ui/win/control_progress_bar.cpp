// TProgressBar over the native progress bar of the common controls: Min,
// Max, Position and Step, Smooth and Orientation (window styles), the
// marquee style and its interval, the state (normal, error, paused) and the
// bar and background colours. The window keeps the position within the
// range, and the model reads back what the window shows.
#include <windows.h>
#include <commctrl.h>

#include "core/case_map.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

// Keeps a native progress bar and its component in step in both directions. Creation picks the
// window styles, then messages carry over colours, step, range, position and state; later property
// changes resend just the message concerned, or rebuild the window where a style is involved. The
// position also travels back: after each range update the window is asked what it holds, and a
// differing value is written to the model under a flag that stops the write from being applied
// again.
bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

constexpr int64_t kClDefault = 0x20000000;
// Indexed by the State property, whose numbers are not the native ones: State 2 picks PBST_PAUSED,
// which is 3.
constexpr WPARAM kStates[] = {PBST_NORMAL, PBST_ERROR, PBST_PAUSED};

// CLR_DEFAULT makes the bar return to its own colour, so the default value must not go through
// ColorToRgb.
COLORREF BarColour(int64_t colour) { return colour == kClDefault ? CLR_DEFAULT : ColorToRgb(colour); }

class ProgressBarPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"msctls_progress32";
        // These styles are read here only, which is why Changed recreates the window for Smooth,
        // Orientation and Style.
        if (c.Bool(u"Smooth")) params.style |= PBS_SMOOTH;
        if (c.Number(u"Orientation") == 1) params.style |= PBS_VERTICAL;
        if (c.Number(u"Style") == 1) params.style |= PBS_MARQUEE;
    }

protected:
    void InitWindow() override {
        const Component& c = Control();
        const HWND h = Handle();
        ::SendMessageW(h, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(BarColour(c.Number(u"BarColor"))));
        ::SendMessageW(h, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(BarColour(c.Number(u"BackgroundColor"))));
        ::SendMessageW(h, PBM_SETSTEP, static_cast<WPARAM>(c.Number(u"Step")), 0);
        ApplyRange();
        ApplyState();
        if (c.Number(u"Style") == 1)
            ::SendMessageW(h, PBM_SETMARQUEE, TRUE, static_cast<LPARAM>(c.Number(u"MarqueeInterval")));
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        const Component& c = Control();
        // The syncing_ test drops the notification of ApplyRange's own write to Position, which
        // would otherwise start ApplyRange again.
        if (!HandleAllocated() || syncing_) return;
        const HWND h = Handle();
        // A new limit can move the position too: with Position 80, lowering Max from 100 to 50
        // leaves both window and model at 50.
        if (Same(path, u"Min") || Same(path, u"Max") || Same(path, u"Position")) {
            ApplyRange();
        } else if (Same(path, u"Step")) {
            ::SendMessageW(h, PBM_SETSTEP, static_cast<WPARAM>(c.Number(u"Step")), 0);
        } else if (Same(path, u"State")) {
            ApplyState();
        } else if (Same(path, u"MarqueeInterval")) {
            // Outside the marquee style the interval just stays in the model; InitWindow sends it
            // once Style 1 has made a new window.
            if (c.Number(u"Style") == 1)
                ::SendMessageW(h, PBM_SETMARQUEE, TRUE, static_cast<LPARAM>(c.Number(u"MarqueeInterval")));
        } else if (Same(path, u"BarColor")) {
            ::SendMessageW(h, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(BarColour(c.Number(u"BarColor"))));
        } else if (Same(path, u"BackgroundColor")) {
            ::SendMessageW(h, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(BarColour(c.Number(u"BackgroundColor"))));
        } else if (Same(path, u"Smooth") || Same(path, u"Orientation") || Same(path, u"Style")) {
            RecreateWnd();
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    // The range must go first, since the window clamps a position against the range it has at that
    // moment: on a new bar with its default 0 to 100, a Position of 300 sent before a Max of 500
    // would end up as 100.
    void ApplyRange() {
        Component& c = Control();
        const HWND h = Handle();
        ::SendMessageW(h, PBM_SETRANGE32, static_cast<WPARAM>(c.Number(u"Min")), static_cast<LPARAM>(c.Number(u"Max")));
        ::SendMessageW(h, PBM_SETPOS, static_cast<WPARAM>(c.Number(u"Position")), 0);
        // A position outside the range is clamped by the window: the model
        // reads what it shows.
        const int64_t shown = static_cast<int>(::SendMessageW(h, PBM_GETPOS, 0, 0));
        // Writing only on a difference spares the model a needless change. The cast to int above
        // keeps a negative position negative.
        if (shown != c.Number(u"Position")) {
            syncing_ = true;
            c.SetNumber(u"Position", shown);
            syncing_ = false;
        }
    }

    void ApplyState() {
        // A State outside 0 to 2 is shown as normal, so 7 reads entry 0 and never runs past the
        // table.
        const int64_t state = Control().Number(u"State");
        ::SendMessageW(Handle(), PBM_SETSTATE, kStates[state >= 0 && state < 3 ? state : 0], 0);
    }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTProgressBarPeer(TForm& form, Component& control) {
    return std::make_unique<ProgressBarPeer>(form, control);
}

}  // namespace qiv::ui
