// TPanel: a container window of our own class that paints, over its
// background (its own colour, or what its parent shows behind it with
// ParentBackground), its outer
// bevel, border and inner bevel, and its caption; a click on it that no
// graphic child takes fires OnClick.
#include <windows.h>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/control_paint.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

// Mirrors a component's properties into a window that draws itself. The style-related properties
// are read when the window is made, the rest at each paint, so a property change either rebuilds
// the window or invalidates it. Painting works from the outside in on one shared rectangle, and
// the caption gets what is left. Mouse messages pass through a click tracker before the inherited
// window procedure sees them.
bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

// The order is fixed: BevelOuter and BevelInner are compared with these values as plain numbers,
// so 1 is lowered and 3 is space.
enum BevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class PanelPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        // Keeps the panel's own painting from drawing over its child windows.
        params.style |= WS_CLIPCHILDREN;
        // Both kinds of border lie outside the client area, so PaintWindow's rectangle already
        // excludes them.
        if (Control().Number(u"BorderStyle") == 1) {
            if (Control().Bool(u"Ctl3D"))
                params.exStyle |= WS_EX_CLIENTEDGE;
            else
                params.style |= WS_BORDER;
        }
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The tracker only observes: the message goes on to the base whatever it finds.
        click_.Track(Handle(), message, lParam, [this](POINT pt) { return GraphicAt(pt) != nullptr; },
                     [this] { Click(); });
        return WinControlPeer::WndProc(message, wParam, lParam);
    }

protected:
    void PaintWindow(HDC dc) override {
        const Component& c = Control();
        RECT r;
        ::GetClientRect(Handle(), &r);
        const int bevelWidth = static_cast<int>(c.Number(u"BevelWidth"));
        DrawBevel(dc, r, c.Number(u"BevelOuter"), bevelWidth);
        const COLORREF face = ColorToRgb(c.Number(u"Color"));
        Frame3D(dc, r, face, face, static_cast<int>(c.Number(u"BorderWidth")));
        DrawBevel(dc, r, c.Number(u"BevelInner"), bevelWidth);
        const Text& caption = c.String(u"Caption");
        if (!c.Bool(u"ShowCaption") || caption.empty()) return;
        static constexpr UINT kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
        static constexpr UINT kVertical[] = {DT_TOP, DT_VCENTER, DT_BOTTOM};
        const int64_t align = c.Number(u"Alignment"), vertical = c.Number(u"VerticalAlignment");
        // A value outside 0 to 2 falls back to centred instead of indexing past the table:
        // Alignment 1 with VerticalAlignment 5 gives DT_RIGHT and DT_VCENTER. Vertical placement
        // works only together with DT_SINGLELINE.
        const UINT flags = DT_SINGLELINE | DT_EXPANDTABS | (align >= 0 && align < 3 ? kAlign[align] : DT_CENTER) |
                           (vertical >= 0 && vertical < 3 ? kVertical[vertical] : DT_VCENTER);
        const UniqueSelectObject font(dc, Font());
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, EnabledAll() ? ColorToRgb(c.Number(u"Font.Color")) : ::GetSysColor(COLOR_GRAYTEXT));
        ::DrawTextW(dc, W(caption), -1, &r, flags);
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (!HandleAllocated()) return;
        if (Same(path, u"BorderStyle") || Same(path, u"Ctl3D")) {
            // These two are read only in CreateParams, so a new window is needed to show them.
            RecreateWnd();
        } else if (Same(path, u"Caption") || Same(path, u"Alignment") || Same(path, u"VerticalAlignment") ||
                   Same(path, u"ShowCaption") || Same(path, u"BevelInner") || Same(path, u"BevelOuter") ||
                   Same(path, u"BevelWidth") || Same(path, u"BorderWidth") || Same(path, u"ParentBackground")) {
            ::InvalidateRect(Handle(), nullptr, TRUE);
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    // Takes r by reference because bvSpace draws nothing and only insets it: width 2 turns a 100
    // by 40 area into 2, 2, 98, 38.
    static void DrawBevel(HDC dc, RECT& r, int64_t cut, int width) {
        if (cut == bvNone) return;
        const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW), light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
        if (cut == bvLowered) Frame3D(dc, r, shadow, light, width);
        if (cut == bvRaised) Frame3D(dc, r, light, shadow, width);
        if (cut == bvSpace) ::InflateRect(&r, -width, -width);
    }

    ContainerClick click_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTPanelPeer(TForm& form, Component& control) {
    return std::make_unique<PanelPeer>(form, control);
}

}  // namespace qiv::ui
