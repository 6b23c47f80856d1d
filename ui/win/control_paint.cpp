/*
 * Turns stored picture bytes into premultiplied bitmaps and paints them with GDI, together with
 * 3-D frames and button faces. Image data goes from a component's property through a decoder, and
 * glyphs also have their corner colour keyed out. A button face then borrows the decoded bitmap,
 * the layout step measures it with the caption, and the drawing step blends the glyph and writes
 * the text. No state is kept between calls, so the bitmap must outlive the face and the font must
 * be selected into the DC before layout.
 */
#include "ui/win/control_paint.h"

#include <algorithm>
#include <cstring>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "ui/form_payload.h"
#include "ui/image_ops.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

// A missing property and an empty one both give null, so the decoders report either as "no image"
// rather than as damaged data.
const std::vector<uint8_t>* DataOf(const Component& c, TextView prefix) {
    Text path(prefix);
    path += u".Data";
    if (!c.FindProperty(path)) return nullptr;
    const std::vector<uint8_t>& bytes = c.Bytes(path);
    return bytes.empty() ? nullptr : &bytes;
}

bool Opaque(const Bitmap& image) {
    return std::all_of(image.pixels.begin(), image.pixels.end(), [](const Pixel& p) { return p.a == 255; });
}

}  // namespace

// The light strips stop one pixel short, so the top-right and bottom-left corners take
// `bottomRight`. A 10x10 rect with width 2 comes back as the 6x6 area from (2,2) to (8,8). The
// loop ends once no area is left, but an odd size can come back inverted: 3x3 with width 5 ends
// one pixel below zero.
void Frame3D(HDC dc, RECT& rect, COLORREF topLeft, COLORREF bottomRight, int width) {
    for (int i = 0; i < width && rect.right - rect.left > 0 && rect.bottom - rect.top > 0; ++i) {
        const RECT top{rect.left, rect.top, rect.right - 1, rect.top + 1};
        const RECT left{rect.left, rect.top, rect.left + 1, rect.bottom - 1};
        const RECT bottom{rect.left, rect.bottom - 1, rect.right, rect.bottom};
        const RECT right{rect.right - 1, rect.top, rect.right, rect.bottom};
        UniqueBrush light(::CreateSolidBrush(topLeft));
        UniqueBrush dark(::CreateSolidBrush(bottomRight));
        ::FillRect(dc, &top, light.Get());
        ::FillRect(dc, &left, light.Get());
        ::FillRect(dc, &bottom, dark.Get());
        ::FillRect(dc, &right, dark.Get());
        ::InflateRect(&rect, -1, -1);
    }
}

void DrawPremultiplied(HDC dc, const Bitmap& image, const RECT& dest, int srcX, int srcY, int srcWidth,
                       int srcHeight, uint8_t opacity) {
    if (image.Empty() || srcWidth <= 0 || srcHeight <= 0 || dest.right <= dest.left || dest.bottom <= dest.top)
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;  // top-down, as Bitmap keeps its rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap section(::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section || !bits) return;
    // One block copy is enough because 32-bit DIB rows have no padding; it relies on Pixel having
    // the DIB's four-byte layout and on the rows being contiguous.
    std::memcpy(bits, image.pixels.data(), image.pixels.size() * sizeof(Pixel));
    UniqueMemoryDc memory(::CreateCompatibleDC(dc));
    // Declared last so that it is destroyed first: the selection ends before the DC goes, and the
    // DC before the bitmap.
    const UniqueSelectObject select(memory.Get(), section.Get());
    // `opacity` scales the per-pixel alpha: 128 draws an opaque pixel at about half strength.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity, AC_SRC_ALPHA};
    ::GdiAlphaBlend(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, memory.Get(), srcX, srcY,
                    srcWidth, srcHeight, blend);
}

// Matching pixels are cleared wherever they lie, not only those connected to the corner. A second
// call changes nothing, since the keyed result is no longer opaque.
Bitmap KeyOutCornerColour(const Bitmap& image) {
    if (image.Empty() || !Opaque(image)) return image;
    Bitmap out = image;
    const Pixel key = image.At(0, image.height - 1);
    for (Pixel& p : out.pixels)
        if (p == key) p = Pixel{};
    return out;
}

// `isBitmap` is not written when the property is empty, so the caller must initialise it.
std::optional<Bitmap> DecodePictureProperty(const Component& c, TextView prefix, bool* isBitmap) {
    const std::vector<uint8_t>* data = DataOf(c, prefix);
    if (!data) return std::nullopt;
    std::optional<Bitmap> decoded;
    ReadingProperty(c, Text(prefix) + u".Data", [&] {
        const PictureData picture = ParsePictureData(*data);
        const ImageFormat format = SniffImageFormat(picture.file);
        if (isBitmap) *isBitmap = format == ImageFormat::Bmp;
        if (format != ImageFormat::Unknown) decoded = DecodeImage(picture.file);  // a metafile: not drawn
    });
    return decoded;
}

// Unlike the picture decoder, this does not check the format first: whatever follows the size goes
// straight to DecodeImage.
std::optional<Bitmap> DecodeBitmapProperty(const Component& c, TextView prefix) {
    const std::vector<uint8_t>* data = DataOf(c, prefix);
    if (!data) return std::nullopt;
    std::optional<Bitmap> decoded;
    ReadingProperty(c, Text(prefix) + u".Data", [&] { decoded = DecodeImage(ParseGlyphData(*data)); });
    return decoded;
}

// Keying runs on the whole strip, so the first image's bottom-left pixel sets the transparent
// colour for all the images in it.
std::optional<Bitmap> DecodeGlyphProperty(const Component& c, TextView prefix) {
    std::optional<Bitmap> decoded = DecodeBitmapProperty(c, prefix);
    if (decoded) decoded = KeyOutCornerColour(*decoded);
    return decoded;
}

// The face points into `glyph` instead of copying it, so the caller's optional must stay alive and
// unchanged while the face is in use.
ButtonFace ButtonFaceOf(const Component& button, const std::optional<Bitmap>& glyph, int glyphIndex, bool enabled) {
    ButtonFace face;
    face.glyph = glyph ? &*glyph : nullptr;
    face.numGlyphs = static_cast<int>(button.Number(u"NumGlyphs"));
    face.glyphIndex = glyphIndex;
    face.caption = button.String(u"Caption");
    face.layout = static_cast<int>(button.Number(u"Layout"));
    face.margin = static_cast<int>(button.Number(u"Margin"));
    face.spacing = static_cast<int>(button.Number(u"Spacing"));
    face.enabled = enabled;
    face.textColour = ColorToRgb(button.Number(u"Font.Color"));
    return face;
}

ButtonLayout LayOutButton(HDC dc, const RECT& client, const ButtonFace& face) {
    const int count = std::max(1, face.numGlyphs);
    // Integer division drops leftover columns: a strip 50 wide with 4 images gives 12 per image.
    const int gw = face.glyph ? face.glyph->width / count : 0;
    const int gh = face.glyph ? face.glyph->height : 0;
    int tw = 0, th = 0;
    if (!face.caption.empty()) {
        RECT calc{0, 0, 0, 0};
        ::DrawTextW(dc, W(face.caption), -1, &calc, DT_CALCRECT | DT_SINGLELINE | (face.showAccel ? 0 : DT_NOPREFIX));
        tw = calc.right;
        th = calc.bottom;
    }
    const int width = client.right - client.left, height = client.bottom - client.top;
    const bool horizontal = face.layout == 0 || face.layout == 1;
    // Along the layout's axis: glyph, spacing, text.
    const int extent = horizontal ? width : height;
    const int g = horizontal ? gw : gh, t = horizontal ? tw : th;
    const bool both = g > 0 && t > 0;
    // Spacing counts only between two parts; a lone glyph or caption gets 0 and so is centred when
    // the margin is -1.
    int margin = face.margin, spacing = both ? face.spacing : 0;
    // Take extent 100, glyph 16, text 40. Margin -1 with spacing 4 gives margin 20; both -1 give
    // 14 for each of the three gaps; margin 10 with spacing -1 gives spacing 17, the same as the
    // gap after the text. Content larger than the button makes a centred margin negative, so it
    // overhangs both ends.
    if (margin < 0) {
        if (spacing < 0) {
            margin = spacing = (extent - g - t) / (both ? 3 : 2);
        } else {
            margin = (extent - g - t - spacing) / 2;
        }
    } else if (spacing < 0) {
        spacing = (extent - margin - g - t) / 2;
    }
    ButtonLayout out;
    const bool glyphFirst = face.layout == 0 || face.layout == 2;
    // With the glyph last, the margin is measured from the far edge: in the first case above, the
    // glyph starts at 64 and the text at 20.
    const int glyphAt = glyphFirst ? margin : extent - margin - g;
    const int textAt = glyphFirst ? margin + g + spacing : glyphAt - spacing - t;
    if (horizontal) {
        out.glyph = RECT{glyphAt, (height - gh) / 2, glyphAt + gw, (height - gh) / 2 + gh};
        out.text = RECT{textAt, (height - th) / 2, textAt + tw, (height - th) / 2 + th};
    } else {
        out.glyph = RECT{(width - gw) / 2, glyphAt, (width - gw) / 2 + gw, glyphAt + gh};
        out.text = RECT{(width - tw) / 2, textAt, (width - tw) / 2 + tw, textAt + th};
    }
    ::OffsetRect(&out.glyph, client.left, client.top);
    ::OffsetRect(&out.text, client.left, client.top);
    return out;
}

// The layout is computed before the shift, so a pressed face moves as a whole and keeps its gaps.
// The DC is left with a transparent background mode and the last text colour when there is a
// caption.
void DrawButtonFace(HDC dc, const RECT& client, const ButtonFace& face, int offset) {
    ButtonLayout layout = LayOutButton(dc, client, face);
    ::OffsetRect(&layout.glyph, offset, offset);
    ::OffsetRect(&layout.text, offset, offset);
    if (face.glyph && !face.glyph->Empty()) {
        const int count = std::max(1, face.numGlyphs);
        const int gw = face.glyph->width / count;
        // A strip without the requested image falls back to the up image: index 2 with two images
        // becomes 0.
        int index = face.glyphIndex < count ? face.glyphIndex : 0;
        if (!face.enabled && count < 2) {
            // No disabled image of its own: the grey form of the up image.
            const Bitmap grey = GreyscaleImage(*face.glyph);
            DrawPremultiplied(dc, grey, layout.glyph, 0, 0, gw, grey.height);
        } else {
            DrawPremultiplied(dc, *face.glyph, layout.glyph, index * gw, 0, gw, face.glyph->height);
        }
    }
    if (!face.caption.empty()) {
        ::SetBkMode(dc, TRANSPARENT);
        // The prefix flag must match the one used for measuring, or the text would not fit its
        // rectangle. DT_NOCLIP lets shifted or overlong captions draw past it.
        const UINT flags = DT_SINGLELINE | DT_NOCLIP | (face.showAccel ? 0 : DT_NOPREFIX);
        if (!face.enabled) {
            // Embossed: a highlight one pixel lower right, then the shadow.
            RECT shifted = layout.text;
            ::OffsetRect(&shifted, 1, 1);
            ::SetTextColor(dc, ::GetSysColor(COLOR_BTNHIGHLIGHT));
            ::DrawTextW(dc, W(face.caption), -1, &shifted, flags);
            ::SetTextColor(dc, ::GetSysColor(COLOR_BTNSHADOW));
        } else {
            ::SetTextColor(dc, face.textColour);
        }
        ::DrawTextW(dc, W(face.caption), -1, &layout.text, flags);
    }
}

}  // namespace qiv::ui
