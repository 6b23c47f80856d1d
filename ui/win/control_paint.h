// Drawing helpers shared by the painted controls of the Win32 runtime:
// 3-D frames (panels, bevels), premultiplied bitmaps drawn through
// AlphaBlend (images, glyphs), the pictures and glyphs of dialog files,
// and the face of bit buttons and speed buttons (read from their
// properties) with its glyph-and-caption layout.
#pragma once

#include <windows.h>

#include <optional>

#include "core/text.h"
#include "ui/component.h"
#include "ui/image.h"

namespace qiv::ui {

// A press of the left button on a container window itself (not on a
// graphic control inside it) and its release inside the window: a click.
class ContainerClick {
public:
    // Follows one message of the window; `onGraphic` tells whether a point
    // lies on a graphic control, `click` is called for a click.
    template <class OnGraphic, class OnClick>
    void Track(HWND window, UINT message, LPARAM lParam, OnGraphic onGraphic, OnClick click) {
        if (message != WM_LBUTTONDOWN && message != WM_LBUTTONUP) return;
        const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (message == WM_LBUTTONDOWN && !onGraphic(pt)) {
            pressed_ = true;
            ::SetCapture(window);
        } else if (message == WM_LBUTTONUP && pressed_) {
            pressed_ = false;
            if (::GetCapture() == window) ::ReleaseCapture();
            RECT client;
            ::GetClientRect(window, &client);
            if (::PtInRect(&client, pt)) click();
        }
    }

private:
    bool pressed_ = false;
};

// Draws `width` nested frames inside `rect`: its top and left edges in
// `topLeft`, its bottom and right edges in `bottomRight`; `rect` shrinks by
// one pixel per frame on every side.
void Frame3D(HDC dc, RECT& rect, COLORREF topLeft, COLORREF bottomRight, int width);

// Lays the part (srcX, srcY, srcWidth, srcHeight) of a premultiplied
// bitmap over `dest` (scaled to it) with per-pixel alpha.
void DrawPremultiplied(HDC dc, const Bitmap& image, const RECT& dest, int srcX, int srcY, int srcWidth,
                       int srcHeight, uint8_t opacity = 255);
inline void DrawPremultiplied(HDC dc, const Bitmap& image, const RECT& dest) {
    DrawPremultiplied(dc, image, dest, 0, 0, image.width, image.height);
}

// An opaque bitmap whose pixels of the bottom-left pixel's colour become
// transparent (the transparent colour of glyphs and of transparent
// bitmap pictures); a bitmap with alpha of its own is returned as it is.
Bitmap KeyOutCornerColour(const Bitmap& image);

// A picture property's image: `prefix` + ".Data" decoded (PNG, JPEG,
// bitmap file or icon), or nothing when the property is empty or holds a
// metafile. Damaged data raises (EReadError, EInvalidGraphic), as a dialog
// file with a broken picture does not load. `isBitmap` tells whether the
// picture is a bitmap file.
std::optional<Bitmap> DecodePictureProperty(const Component& c, TextView prefix, bool* isBitmap = nullptr);
// A bitmap property (a bitmap file with a 4-byte size first): `prefix` +
// ".Data" decoded as it is, or nothing when it is empty; damaged data
// raises.
std::optional<Bitmap> DecodeBitmapProperty(const Component& c, TextView prefix);
// A glyph property: the bitmap property with its corner colour keyed out.
std::optional<Bitmap> DecodeGlyphProperty(const Component& c, TextView prefix);

// The glyph-and-caption layout of a button face.
struct ButtonFace {
    const Bitmap* glyph = nullptr;  // the whole glyph strip, or null
    int numGlyphs = 1;              // images side by side in the strip
    int glyphIndex = 0;             // 0 up, 1 disabled, 2 pressed, 3 down
    Text caption;
    int layout = 0;    // blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom
    int margin = -1;   // -1: the content is centred
    int spacing = 4;   // -1: the free space is shared out evenly
    bool enabled = true;
    bool showAccel = true;
    COLORREF textColour = 0;
};

// The face of a glyph button (bit button, speed button) from its
// NumGlyphs, Caption, Layout, Margin, Spacing and Font.Color: `glyph` is
// its decoded glyph strip (or nothing), `glyphIndex` the image it shows.
ButtonFace ButtonFaceOf(const Component& button, const std::optional<Bitmap>& glyph, int glyphIndex, bool enabled);

// Where the glyph and the caption of `face` go within `client` (text
// extents measured in the font selected into `dc`).
struct ButtonLayout {
    RECT glyph{};
    RECT text{};
};
ButtonLayout LayOutButton(HDC dc, const RECT& client, const ButtonFace& face);

// Draws the glyph and the caption of `face` in `client`, the content
// moved by `offset` pixels right and down (a pressed button).
void DrawButtonFace(HDC dc, const RECT& client, const ButtonFace& face, int offset);

}  // namespace qiv::ui
