// TSpeedButton: a windowless button painted by its parent: a raised face
// (or none when Flat, unless it is down), its glyph and caption laid out
// as on a bit button. Buttons of one parent with the same GroupIndex
// (above 0) act as a group: one of them is down at a time, and with
// AllowAllUp a click on the down one lets it up. A click fires OnClick.
#include <windows.h>

#include <optional>

#include "core/case_map.h"
#include "ui/control_logic.h"
#include "ui/win/control_paint.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class SpeedButtonPeer : public GraphicControlPeer {
public:
    SpeedButtonPeer(TForm& form, Component& control) : GraphicControlPeer(form, control) {
        glyph_ = DecodeGlyphProperty(control, u"Glyph");
        if (control.Number(u"GroupIndex") == 0) control.SetBool(u"Down", false);  // as a write of Down would
    }

    void Paint(HDC dc, const RECT& bounds) override {
        const Component& c = Control();
        const bool down = c.Bool(u"Down") || pressed_;
        const bool enabled = EnabledAll();
        RECT r = bounds;
        if (!c.Bool(u"Flat")) {
            ::DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0));
        } else {
            if (!c.Bool(u"Transparent")) {
                UniqueBrush face(::CreateSolidBrush(ColorToRgb(c.Number(u"Color"))));
                ::FillRect(dc, &r, face.Get());
            }
            if (down) ::DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
        }
        const ButtonFace face = ButtonFaceOf(c, glyph_, !enabled ? 1 : pressed_ ? 2 : c.Bool(u"Down") ? 3 : 0, enabled);
        RECT content = bounds;
        ::InflateRect(&content, -1, -1);
        UniqueFont font = CreateControlFont(c);
        const UniqueSelectObject select(dc, font.Get());
        DrawButtonFace(dc, content, face, down ? 1 : 0);
    }

    void MouseDown(POINT point, int button) override {
        if (button == 0) {
            pressed_ = true;
            Invalidate();
        }
        GraphicControlPeer::MouseDown(point, button);
    }

    void MouseUp(POINT point, int button, bool inside) override {
        if (button == 0) {
            pressed_ = false;
            Invalidate();
        }
        GraphicControlPeer::MouseUp(point, button, inside);  // a release inside clicks
    }

    // A click moves a grouped button down (or up, with AllowAllUp), then
    // fires OnClick.
    void Click() override {
        Component& c = Control();
        if (c.Number(u"GroupIndex") != 0) {
            if (!c.Bool(u"Down"))
                c.SetBool(u"Down", true);
            else if (c.Bool(u"AllowAllUp"))
                c.SetBool(u"Down", false);
        }
        Fire(u"OnClick");
    }

    bool DialogChar(char16_t ch) override {
        if (!IsAccelerator(ch, Control().String(u"Caption")) || !EnabledAll()) return false;
        Click();
        return true;
    }

protected:
    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        Component& c = Control();
        if (Same(path, u"Glyph.Data")) {
            glyph_ = DecodeGlyphProperty(c, u"Glyph");
        } else if (Same(path, u"Down") && !adjusting_) {
            adjusting_ = true;
            if (c.Number(u"GroupIndex") == 0) {
                c.SetBool(u"Down", false);  // only a grouped button stays down
            } else if (c.Bool(u"Down")) {
                ReleaseGroup();
            } else if (!c.Bool(u"AllowAllUp") && !OtherDown()) {
                c.SetBool(u"Down", true);  // the group keeps one button down
            }
            adjusting_ = false;
        } else if ((Same(path, u"GroupIndex") || Same(path, u"AllowAllUp")) && c.Bool(u"Down") && !adjusting_) {
            adjusting_ = true;
            if (c.Number(u"GroupIndex") == 0)
                c.SetBool(u"Down", false);
            else
                ReleaseGroup();
            adjusting_ = false;
        }
        Invalidate();
    }

private:
    template <class F>
    void ForGroup(F&& f) const {
        Component* parent = Control().Parent();
        if (!parent) return;
        const int64_t group = Control().Number(u"GroupIndex");
        for (Component* sibling : parent->Children())
            if (sibling != &Control() && sibling->IsA(u"TSpeedButton") && sibling->Number(u"GroupIndex") == group)
                f(*sibling);
    }

    void ReleaseGroup() {
        ForGroup([](Component& other) { other.SetBool(u"Down", false); });
    }

    bool OtherDown() const {
        bool down = false;
        ForGroup([&down](Component& other) { down = down || other.Bool(u"Down"); });
        return down;
    }

    std::optional<Bitmap> glyph_;
    bool pressed_ = false;
    bool adjusting_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTSpeedButtonPeer(TForm& form, Component& control) {
    return std::make_unique<SpeedButtonPeer>(form, control);
}

}  // namespace qiv::ui
