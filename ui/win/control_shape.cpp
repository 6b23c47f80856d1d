// TShape: a windowless rectangle, square, rounded rectangle or square,
// ellipse or circle drawn with its Pen (colour, mode, style, width) and
// Brush (colour, style) by its parent; mouse releases fire OnMouseUp.
#include <windows.h>

#include <algorithm>

#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

// Paints one of six outlines straight onto the parent's device context. Paint reads the pen, brush
// and shape properties afresh on each call, so the peer keeps no copy of them and a changed
// property only has to ask for a repaint. The tables turn property numbers into GDI constants by
// position, and a number outside its table falls back to a default.
enum ShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

// TPenMode in order -> the raster operation.
constexpr int kPenModes[] = {R2_BLACK,       R2_WHITE,      R2_NOP,      R2_NOT,         R2_COPYPEN,  R2_NOTCOPYPEN,
                             R2_MERGEPENNOT, R2_MASKPENNOT, R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN, R2_NOTMERGEPEN,
                             R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,   R2_NOTXORPEN};
// TPenStyle in order (psUserStyle and psAlternate draw solid).
constexpr int kPenStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME,
                              PS_SOLID, PS_SOLID};
// TBrushStyle from bsHorizontal on -> the hatch.
constexpr int kHatches[] = {HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS};

class ShapePeer : public GraphicControlPeer {
public:
    using GraphicControlPeer::GraphicControlPeer;

    void Paint(HDC dc, const RECT& b) override {
        const Component& c = Control();
        const int64_t penStyle = c.Number(u"Pen.Style"), penMode = c.Number(u"Pen.Mode");
        const int penWidth = static_cast<int>(std::max<int64_t>(0, c.Number(u"Pen.Width")));
        // CreatePen honours the dash and dot styles only up to a width of 1; a wider pen comes out
        // solid.
        UniquePen pen(::CreatePen(penStyle >= 0 && penStyle < 9 ? kPenStyles[penStyle] : PS_SOLID, penWidth,
                                  ColorToRgb(c.Number(u"Pen.Color"))));
        const int64_t brushStyle = c.Number(u"Brush.Style");
        const COLORREF brushColour = ColorToRgb(c.Number(u"Brush.Color"));
        // Styles 2 to 7 pick a hatch: 4 gives kHatches[2], HS_FDIAGONAL. Style 1 and unknown
        // values leave the brush null, which means no fill.
        UniqueBrush brush(brushStyle == 0   ? ::CreateSolidBrush(brushColour)
                          : brushStyle >= 2 && brushStyle < 8 ? ::CreateHatchBrush(kHatches[brushStyle - 2], brushColour)
                                                              : nullptr);
        // Declared after the pen and brush, so destroyed before them: GDI objects must not be
        // deleted while selected.
        const UniqueSelectObject selectPen(dc, pen.Get());
        const UniqueSelectObject selectBrush(dc, brush ? static_cast<HGDIOBJ>(brush.Get()) : ::GetStockObject(NULL_BRUSH));
        const int oldMode = ::SetROP2(dc, penMode >= 0 && penMode < 16 ? kPenModes[penMode] : R2_COPYPEN);
        ::SetBkMode(dc, TRANSPARENT);
        // The pen's centre runs half its width inside the bounds.
        int x = b.left + penWidth / 2, y = b.top + penWidth / 2;
        // GDI leaves out the right and bottom edges, hence the + 1. Bounds 65 wide with a pen of 3
        // give x = left + 1 and w = 63, so the stroke covers left to left + 64.
        int w = (b.right - b.left) - penWidth + 1, h = (b.bottom - b.top) - penWidth + 1;
        // Width 0 still draws a one-pixel line, so it gets the same size as width 1.
        if (penWidth == 0) {
            --w;
            --h;
        }
        const int64_t shape = c.Number(u"Shape");
        // The equal-sided shapes are centred: 100 by 60 gives side 60 and moves x by 20.
        if (shape == stSquare || shape == stRoundSquare || shape == stCircle) {
            const int side = std::min(w, h);
            x += (w - side) / 2;
            y += (h - side) / 2;
            w = h = side;
        }
        switch (shape) {
            case stRectangle:
            case stSquare:
                ::Rectangle(dc, x, y, x + w, y + h);
                break;
            case stRoundRect:
            case stRoundSquare: {
                const int corner = std::min(w, h) / 4;
                ::RoundRect(dc, x, y, x + w, y + h, corner, corner);
                break;
            }
            // Ellipse, circle and any unknown shape number.
            default:
                ::Ellipse(dc, x, y, x + w, y + h);
                break;
        }
        ::SetROP2(dc, oldMode);
    }

protected:
    void Changed(const PropertyInfo&) override { Invalidate(); }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTShapePeer(TForm& form, Component& control) {
    return std::make_unique<ShapePeer>(form, control);
}

}  // namespace qiv::ui
