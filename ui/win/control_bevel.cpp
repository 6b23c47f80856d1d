// TBevel: a windowless box, frame or line in the 3-D colours, painted by
// its parent (Shape: bsBox, bsFrame, the four lines, bsSpacer; Style:
// bsLowered or bsRaised).
#include <windows.h>

#include "ui/win/control_paint.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

enum BevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };

void FillPixels(HDC dc, const RECT& r, COLORREF colour) {
    UniqueBrush brush(::CreateSolidBrush(colour));
    ::FillRect(dc, &r, brush.Get());
}

class BevelPeer : public GraphicControlPeer {
public:
    using GraphicControlPeer::GraphicControlPeer;

    void Paint(HDC dc, const RECT& b) override {
        const Component& c = Control();
        const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW), light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
        const bool raised = c.Number(u"Style") == 1;
        // The edge facing the light, and the one away from it.
        const COLORREF first = raised ? light : shadow, second = raised ? shadow : light;
        switch (c.Number(u"Shape")) {
            case bsBox: {
                RECT r = b;
                Frame3D(dc, r, first, second, 1);
                break;
            }
            case bsFrame: {
                // Two offset rectangles: an etched (or embossed) frame.
                RECT outer{b.left + 1, b.top + 1, b.right, b.bottom};
                Frame3D(dc, outer, second, second, 1);
                RECT inner{b.left, b.top, b.right - 1, b.bottom - 1};
                Frame3D(dc, inner, first, first, 1);
                break;
            }
            case bsTopLine:
                FillPixels(dc, RECT{b.left, b.top, b.right, b.top + 1}, first);
                FillPixels(dc, RECT{b.left, b.top + 1, b.right, b.top + 2}, second);
                break;
            case bsBottomLine:
                FillPixels(dc, RECT{b.left, b.bottom - 2, b.right, b.bottom - 1}, first);
                FillPixels(dc, RECT{b.left, b.bottom - 1, b.right, b.bottom}, second);
                break;
            case bsLeftLine:
                FillPixels(dc, RECT{b.left, b.top, b.left + 1, b.bottom}, first);
                FillPixels(dc, RECT{b.left + 1, b.top, b.left + 2, b.bottom}, second);
                break;
            case bsRightLine:
                FillPixels(dc, RECT{b.right - 2, b.top, b.right - 1, b.bottom}, first);
                FillPixels(dc, RECT{b.right - 1, b.top, b.right, b.bottom}, second);
                break;
            default:  // bsSpacer draws nothing
                break;
        }
    }

protected:
    void Changed(const PropertyInfo&) override { Invalidate(); }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTBevelPeer(TForm& form, Component& control) {
    return std::make_unique<BevelPeer>(form, control);
}

}  // namespace qiv::ui
