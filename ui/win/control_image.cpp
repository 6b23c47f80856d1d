// TImage: a windowless picture painted by its parent. Picture.Data holds a
// bitmap file, JPEG, PNG or icon, decoded into a premultiplied bitmap and
// drawn through AlphaBlend: at its own size, stretched (Stretch), scaled
// keeping its aspect (Proportional; only shrunk unless Stretch), centred
// (Center). A Transparent bitmap file leaves out its bottom-left pixel's
// colour. AutoSize gives the control the picture's size. Clicks fire OnClick.
#include <windows.h>

#include <optional>

#include "core/case_map.h"
#include "ui/win/control_paint.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class ImagePeer : public GraphicControlPeer {
public:
    ImagePeer(TForm& form, Component& control) : GraphicControlPeer(form, control) { Decode(); }

    void Paint(HDC dc, const RECT& bounds) override {
        if (!picture_) return;
        const Bitmap& image = Control().Bool(u"Transparent") && isBitmap_ ? keyed_ : *picture_;
        RECT dest = DestRect();
        ::OffsetRect(&dest, bounds.left, bounds.top);
        DrawPremultiplied(dc, image, dest);
    }

    // The picture's rectangle within the control.
    RECT DestRect() const {
        const Component& c = Control();
        const int cw = static_cast<int>(c.Number(u"Width")), ch = static_cast<int>(c.Number(u"Height"));
        int w = picture_->width, h = picture_->height;
        const bool proportional = c.Bool(u"Proportional");
        if (c.Bool(u"Stretch") || (proportional && (w > cw || h > ch))) {
            if (proportional && w > 0 && h > 0) {
                const double aspect = static_cast<double>(w) / h;
                if (w > h) {
                    w = cw;
                    h = static_cast<int>(cw / aspect);
                    if (h > ch) {
                        h = ch;
                        w = static_cast<int>(ch * aspect);
                    }
                } else {
                    h = ch;
                    w = static_cast<int>(ch * aspect);
                    if (w > cw) {
                        w = cw;
                        h = static_cast<int>(cw / aspect);
                    }
                }
            } else {
                w = cw;
                h = ch;
            }
        }
        RECT r{0, 0, w, h};
        if (c.Bool(u"Center")) ::OffsetRect(&r, (cw - w) / 2, (ch - h) / 2);
        return r;
    }

protected:
    void Changed(const PropertyInfo& property) override {
        if (Same(property.path, u"Picture.Data") || Same(property.path, u"AutoSize")) Decode();
        Invalidate();
    }

private:
    void Decode() {
        picture_ = DecodePictureProperty(Control(), u"Picture", &isBitmap_);
        keyed_ = picture_ && isBitmap_ ? KeyOutCornerColour(*picture_) : Bitmap();
        Component& c = Control();
        if (picture_ && c.Bool(u"AutoSize") && !c.Loading()) {
            c.SetNumber(u"Width", picture_->width);
            c.SetNumber(u"Height", picture_->height);
        }
    }

    std::optional<Bitmap> picture_;
    Bitmap keyed_;
    bool isBitmap_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTImagePeer(TForm& form, Component& control) {
    return std::make_unique<ImagePeer>(form, control);
}

}  // namespace qiv::ui
