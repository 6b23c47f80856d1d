// TGauge: a windowless gauge painted by its parent. Kind gkHorizontalBar
// fills from the left and gkVerticalBar from the bottom in ForeColor over
// BackColor; gkPie fills a circle clockwise from twelve o'clock; gkNeedle
// turns a needle over a half circle from the left (0 %) to the right
// (100 %); gkText shows only the text. With ShowText the percentage
// ("42%") stands in the middle, inverted against what lies below it, so it
// reads on the filled and on the empty part alike. BorderStyle bsSingle
// frames the gauge. Progress stays within MinValue..MaxValue.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/case_map.h"
#include "core/text.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

enum GaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };

// The share of the range that Progress has reached, in whole per cent.
int PercentDone(const Component& c) {
    const int64_t min = c.Number(u"MinValue"), range = c.Number(u"MaxValue") - min;
    if (range <= 0) return 0;
    return static_cast<int>((c.Number(u"Progress") - min) * 100 / range);
}

// The point at `angle` (radians, 0 = three o'clock, counter-clockwise) on
// the ellipse inscribed in `r`.
POINT OnEllipse(const RECT& r, double angle) {
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
    return POINT{static_cast<LONG>(std::lround(cx + rx * std::cos(angle))),
                 static_cast<LONG>(std::lround(cy - ry * std::sin(angle)))};
}

class GaugePeer : public GraphicControlPeer {
public:
    using GraphicControlPeer::GraphicControlPeer;

    void Paint(HDC dc, const RECT& bounds) override {
        const Component& c = Control();
        const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
        if (width <= 0 || height <= 0) return;
        UniqueMemoryDc memory(::CreateCompatibleDC(dc));
        UniqueBitmap bitmap(::CreateCompatibleBitmap(dc, width, height));
        const UniqueSelectObject select(memory.Get(), bitmap.Get());
        const HDC m = memory.Get();
        RECT r{0, 0, width, height};
        if (c.Number(u"BorderStyle") == 1) {
            ::FrameRect(m, &r, ::GetSysColorBrush(COLOR_WINDOWFRAME));
            ::InflateRect(&r, -1, -1);
        }
        PaintKind(m, r, PercentDone(c));
        if (c.Bool(u"ShowText")) PaintPercentage(m, r, PercentDone(c));
        ::BitBlt(dc, bounds.left, bounds.top, width, height, m, 0, 0, SRCCOPY);
    }

protected:
    void Changed(const PropertyInfo& property) override {
        Component& c = Control();
        const TextView path = property.path;
        if (!clamping_ && (TextEqual(path, u"Progress", true) || TextEqual(path, u"MinValue", true) ||
                           TextEqual(path, u"MaxValue", true))) {
            const int64_t min = c.Number(u"MinValue"), max = c.Number(u"MaxValue");
            if (max >= min && (c.Number(u"Progress") < min || c.Number(u"Progress") > max)) {
                clamping_ = true;
                c.SetNumber(u"Progress", std::clamp(c.Number(u"Progress"), min, max));
                clamping_ = false;
            }
        }
        Invalidate();
    }

private:
    void PaintKind(HDC dc, const RECT& r, int percent) {
        const Component& c = Control();
        const COLORREF back = ColorToRgb(c.Number(u"BackColor")), fore = ColorToRgb(c.Number(u"ForeColor"));
        UniqueBrush backBrush(::CreateSolidBrush(back)), foreBrush(::CreateSolidBrush(fore));
        const int64_t kind = c.Number(u"Kind");
        const int w = r.right - r.left, h = r.bottom - r.top;
        if (kind == gkText || kind == gkHorizontalBar || kind == gkVerticalBar) {
            ::FillRect(dc, &r, backBrush.Get());
            RECT filled = r;
            if (kind == gkHorizontalBar) filled.right = r.left + w * percent / 100;
            if (kind == gkVerticalBar) filled.top = r.bottom - h * percent / 100;
            if (kind != gkText && percent > 0) ::FillRect(dc, &filled, foreBrush.Get());
            return;
        }
        // Pie and needle stand on the parent's colour.
        UniqueBrush face(::CreateSolidBrush(ColorToRgb(c.Number(u"Color"))));
        ::FillRect(dc, &r, face.Get());
        UniquePen pen(::CreatePen(PS_SOLID, 1, fore));
        const UniqueSelectObject selectPen(dc, pen.Get());
        const UniqueSelectObject selectBrush(dc, backBrush.Get());
        constexpr double pi = std::numbers::pi;
        if (kind == gkPie) {
            ::Ellipse(dc, r.left, r.top, r.right, r.bottom);
            if (percent <= 0) return;
            const UniqueSelectObject fill(dc, foreBrush.Get());
            if (percent >= 100) {
                ::Ellipse(dc, r.left, r.top, r.right, r.bottom);
                return;
            }
            // Counter-clockwise from the point the fill reached back to
            // twelve o'clock: the sector swept clockwise from the top.
            const POINT from = OnEllipse(r, pi / 2 - 2 * pi * percent / 100);
            const POINT top = OnEllipse(r, pi / 2);
            ::Pie(dc, r.left, r.top, r.right, r.bottom, from.x, from.y, top.x, top.y);
            return;
        }
        // The needle's half circle sits on the bottom edge.
        const RECT circle{r.left, r.top, r.right, r.bottom + h};
        ::Pie(dc, circle.left, circle.top, circle.right, circle.bottom, r.right, r.bottom - 1, r.left, r.bottom - 1);
        const POINT centre{(r.left + r.right) / 2, r.bottom - 1};
        const POINT tip = OnEllipse(circle, pi - pi * percent / 100);
        ::MoveToEx(dc, centre.x, centre.y, nullptr);
        ::LineTo(dc, tip.x, tip.y);
    }

    // The text drawn white on black and laid over the picture with XOR:
    // each pixel under a letter turns to its inverse.
    void PaintPercentage(HDC dc, const RECT& r, int percent) {
        const int width = r.right, height = r.bottom;
        UniqueMemoryDc memory(::CreateCompatibleDC(dc));
        UniqueBitmap bitmap(::CreateCompatibleBitmap(dc, width, height));
        const UniqueSelectObject select(memory.Get(), bitmap.Get());
        const HDC m = memory.Get();
        RECT all{0, 0, width, height};
        ::FillRect(m, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        UniqueFont font = CreateControlFont(Control());
        const UniqueSelectObject selectFont(m, font.Get());
        ::SetBkMode(m, TRANSPARENT);
        ::SetTextColor(m, RGB(255, 255, 255));
        const Text text = IntToText(percent) + u"%";
        RECT area = r;
        ::DrawTextW(m, W(text), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        ::BitBlt(dc, 0, 0, width, height, m, 0, 0, SRCINVERT);
    }

    bool clamping_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTGaugePeer(TForm& form, Component& control) {
    return std::make_unique<GaugePeer>(form, control);
}

}  // namespace qiv::ui
