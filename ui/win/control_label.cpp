// TLabel: a windowless caption painted by its parent's window, sized to
// its text when AutoSize is set; its accelerator focuses FocusControl.
#include <windows.h>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/control_logic.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

// AdjustBounds measures the caption and writes the size into the model, and Paint draws it. Both
// take their flags from TextFlags, so a flag added there affects the measured size and the drawing
// alike.
class LabelPeer : public GraphicControlPeer {
public:
    // While the form is still loading this does nothing; Loaded measures again once the properties
    // are in.
    LabelPeer(TForm& form, Component& control) : GraphicControlPeer(form, control) { AdjustBounds(); }

    void Paint(HDC dc, const RECT& bounds) override {
        const Component& c = Control();
        if (!c.Bool(u"Transparent")) {
            UniqueBrush brush(::CreateSolidBrush(ColorToRgb(c.Number(u"Color"))));
            ::FillRect(dc, &bounds, brush.Get());
        }
        UniqueFont font = CreateControlFont(c);
        // Declared after the font, so the font is deselected before it is deleted.
        const UniqueSelectObject select(dc, font.Get());
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, EnabledAll() ? ColorToRgb(c.Number(u"Font.Color")) : ::GetSysColor(COLOR_GRAYTEXT));
        RECT r = bounds;
        const Text caption = c.String(u"Caption");
        const UINT flags = TextFlags();
        const int64_t layout = c.Number(u"Layout");
        if (layout != 0) {  // tlCenter, tlBottom: the text block's height decides
            RECT calc{0, 0, bounds.right - bounds.left, 0};
            ::DrawTextW(dc, W(caption), -1, &calc, flags | DT_CALCRECT);
            // In a label 40 high with text 13 high, free is 27: layout 1 moves the top down by 13,
            // other non-zero layouts by 27. Text taller than the label gives a negative value and
            // starts above the bounds.
            const int free = (bounds.bottom - bounds.top) - (calc.bottom - calc.top);
            r.top += layout == 1 ? free / 2 : free;
        }
        ::DrawTextW(dc, W(caption), -1, &r, flags);
    }

    void Loaded(Component&) override { AdjustBounds(); }

    bool DialogChar(char16_t c) override { return FocusOnAccelerator(Control(), c); }

protected:
    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        // These properties affect the measured size; others only repaint. The length test asks for
        // a name after "Font.", as in "Font.Size".
        if (Same(path, u"Caption") || Same(path, u"AutoSize") || Same(path, u"WordWrap") ||
            Same(path, u"ShowAccelChar") || (path.size() > 5 && Same(path.substr(0, 5), u"Font.")))
            AdjustBounds();
        Invalidate();
    }

private:
    UINT TextFlags() const {
        const Component& c = Control();
        static constexpr UINT kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
        const int64_t align = c.Number(u"Alignment");
        // Alignment is the index here: 0 left, 1 right, 2 centre. A value outside the table falls
        // back to left instead of reading past it.
        UINT flags = DT_EXPANDTABS | (align >= 0 && align < 3 ? kAlign[align] : DT_LEFT);
        if (c.Bool(u"WordWrap")) flags |= DT_WORDBREAK;
        // Without this flag an ampersand would be taken as the accelerator mark and not drawn.
        if (!c.Bool(u"ShowAccelChar")) flags |= DT_NOPREFIX;
        static constexpr UINT kEllipsis[] = {0, DT_PATH_ELLIPSIS, DT_END_ELLIPSIS, DT_WORD_ELLIPSIS};
        const int64_t ellipsis = c.Number(u"EllipsisPosition");
        if (ellipsis > 0 && ellipsis < 4) flags |= kEllipsis[ellipsis];
        return flags;
    }

    // AutoSize: the caption's extent in the label's font (a blank line for
    // an empty caption); a word-wrapped label keeps its width, a
    // right-justified one its right edge.
    void AdjustBounds() {
        Component& c = Control();
        // adjusting_ turns away a call that arrives while the writes below are under way.
        if (adjusting_ || c.Loading() || !c.Bool(u"AutoSize")) return;
        adjusting_ = true;
        Text caption = c.String(u"Caption");
        if (caption.empty() || (c.Bool(u"ShowAccelChar") && caption == u"&")) caption += u" ";
        const bool wrap = c.Bool(u"WordWrap");
        // A width of 0 is passed when the text does not wrap. The ellipsis flags are taken out so
        // that the full caption is measured, not a shortened one.
        const RECT calc = CaptionExtent(c, caption, RECT{0, 0, wrap ? static_cast<LONG>(c.Number(u"Width")) : 0, 0},
                                         TextFlags() & ~static_cast<UINT>(DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS));
        // The right edge must be read before Width changes. With Left 100, Width 50 and a new
        // width of 30, Left becomes 120 and the edge stays at 150.
        const int64_t right = c.Number(u"Left") + c.Number(u"Width");
        if (c.Number(u"Alignment") == 1) c.SetNumber(u"Left", right - calc.right);
        c.SetNumber(u"Width", calc.right);
        c.SetNumber(u"Height", calc.bottom);
        adjusting_ = false;
    }

    bool adjusting_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTLabelPeer(TForm& form, Component& control) {
    return std::make_unique<LabelPeer>(form, control);
}

}  // namespace qiv::ui
