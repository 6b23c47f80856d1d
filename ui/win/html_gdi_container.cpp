/*
 * Draws a laid-out HTML page through GDI and measures its text for the layout. The measurer
 * creates fonts on demand and keeps them, and the container draws with those same fonts, so text
 * appears at the widths it was measured with. Paint starts a pass: it stores the target context,
 * and the document's Draw then calls back into the draw and clip methods. Those calls share the
 * context's state, so clips are saved levels that must be undone in reverse order, inside the
 * level Paint saved.
 */
#include "ui/win/html_gdi_container.h"

#include <algorithm>

#include "core/win/wide.h"
#include "ui/win/control_paint.h"

namespace qiv::ui {

namespace {

COLORREF Rgb(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

// Turns position and size into edges, with right and bottom exclusive as GDI expects: x 10 and
// width 30 give left 10 and right 40.
RECT RectOf(const litehtml::position& p) { return RECT{p.x, p.y, p.x + p.width, p.y + p.height}; }

void Fill(HDC dc, const RECT& r, COLORREF color) {
    const UniqueBrush brush(::CreateSolidBrush(color));
    ::FillRect(dc, &r, brush.Get());
}

}  // namespace

// ---------------------------------------------------------------- measurer

GdiMeasurer::GdiMeasurer() : dc_(::CreateCompatibleDC(nullptr)) {}

// The returned handle belongs to the cache and lives as long as the measurer, so callers select it
// but must not delete it. The whole HtmlFont is the key, so a change in any field its ordering
// compares creates another font.
HFONT GdiMeasurer::FontFor(const HtmlFont& font) {
    auto it = fonts_.find(font);
    if (it != fonts_.end()) return it->second.Get();
    LOGFONTW lf{};
    // A negative height asks GDI for the character height without internal leading; a positive one
    // would mean the cell height and give smaller glyphs.
    lf.lfHeight = -font.size;
    lf.lfWeight = font.weight;
    lf.lfItalic = font.italic;
    lf.lfUnderline = font.underline;
    lf.lfStrikeOut = font.strikeOut;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    // Cutting the name to LF_FACESIZE - 1 characters leaves room for the terminator, which the
    // zeroed structure already supplies.
    const std::wstring face = W(font.face.substr(0, LF_FACESIZE - 1));
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return fonts_.emplace(font, UniqueFont(::CreateFontIndirectW(&lf))).first->second.Get();
}

HtmlFontMetrics GdiMeasurer::Metrics(const HtmlFont& font) {
    const UniqueSelectObject selected(dc_.Get(), FontFor(font));
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc_.Get(), &tm);
    SIZE x{};
    ::GetTextExtentPoint32W(dc_.Get(), L"x", 1, &x);
    (void)x;
    // The x-height is estimated as half the ascent without its internal leading: ascent 15 and
    // leading 3 give 6. It never goes below 1.
    return {tm.tmHeight, tm.tmAscent, tm.tmDescent, std::max<int>(1, (tm.tmAscent - tm.tmInternalLeading) / 2)};
}

int GdiMeasurer::TextWidth(const HtmlFont& font, TextView text) {
    if (text.empty()) return 0;
    const UniqueSelectObject selected(dc_.Get(), FontFor(font));
    SIZE size{};
    const std::wstring wide = W(text);
    ::GetTextExtentPoint32W(dc_.Get(), wide.c_str(), static_cast<int>(wide.size()), &size);
    return size.cx;
}

// ---------------------------------------------------------------- container

HtmlGdiContainer::HtmlGdiContainer(GdiMeasurer& measurer, HtmlDecoder decode)
    : HtmlDocument(measurer, std::move(decode)), measurer_(measurer) {}

void HtmlGdiContainer::Paint(HDC dc, int x, int y, const RECT& clip) {
    dc_ = dc;
    const int saved = ::SaveDC(dc);
    // The count restarts with each pass because it covers only levels saved by set_clip. Restoring
    // to `saved` afterwards also drops any clip level still open.
    clips_ = 0;
    Draw(reinterpret_cast<uintptr_t>(dc), x, y,
         litehtml::position(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
    ::RestoreDC(dc, saved);
    dc_ = nullptr;
}

void HtmlGdiContainer::draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr font,
                                 litehtml::web_color color, const litehtml::position& pos) {
    if (!text || !*text) return;
    HDC dc = reinterpret_cast<HDC>(hdc);
    const UniqueSelectObject selected(dc, measurer_.FontFor(FontOf(font)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, Rgb(color));
    ::SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    const std::wstring wide = W(FromUtf8(text));
    ::ExtTextOutW(dc, pos.x, pos.y, 0, nullptr, wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
}

// Draws one background layer, tiled as its repeat mode asks, inside the layer's clip box. A
// missing layer size falls back to the image's own.
void HtmlGdiContainer::DrawImage(HDC dc, const Bitmap& image, const litehtml::background_paint& paint) {
    const int w = paint.image_size.width > 0 ? paint.image_size.width : image.width;
    const int h = paint.image_size.height > 0 ? paint.image_size.height : image.height;
    // Besides skipping empty images, this keeps the tiling loops finite, since they step by w and
    // h.
    if (w <= 0 || h <= 0) return;
    const RECT clip = RectOf(paint.clip_box);
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    const bool repeatX = paint.repeat == litehtml::background_repeat_repeat ||
                         paint.repeat == litehtml::background_repeat_repeat_x;
    const bool repeatY = paint.repeat == litehtml::background_repeat_repeat ||
                         paint.repeat == litehtml::background_repeat_repeat_y;
    // With position 50, width 20 and the clip starting at 5, a repeating start moves through 30
    // and 10 to -10. Without repeat it stays at 50.
    int startX = paint.position_x, startY = paint.position_y;
    // Tiles start left of and above the clip so that they cover it.
    if (repeatX)
        while (startX > clip.left) startX -= w;
    if (repeatY)
        while (startY > clip.top) startY -= h;
    // At most a screenful of tiles per direction: a tiny image tiled over a
    // huge box draws only what can be seen.
    const int endX = repeatX ? std::min<int>(clip.right, startX + w * 4096) : startX + 1;
    // Without repeat the end is one past the start, so the loop runs exactly once.
    const int endY = repeatY ? std::min<int>(clip.bottom, startY + h * 4096) : startY + 1;
    for (int y = startY; y < endY; y += h)
        for (int x = startX; x < endX; x += w) DrawPremultiplied(dc, image, RECT{x, y, x + w, y + h});
    ::RestoreDC(dc, saved);
}

void HtmlGdiContainer::draw_background(litehtml::uint_ptr hdc, const std::vector<litehtml::background_paint>& bg) {
    if (bg.empty()) return;
    HDC dc = reinterpret_cast<HDC>(hdc);
    // The farthest layer (the last) carries the colour.
    const litehtml::background_paint& back = bg.back();
    if (back.color.alpha > 0) Fill(dc, RectOf(back.clip_box), Rgb(back.color));
    // Layers are painted from last to first, so the first one listed ends up on top. A layer whose
    // image can't be obtained is skipped and the others still draw.
    for (auto it = bg.rbegin(); it != bg.rend(); ++it) {
        if (it->image.empty()) continue;
        if (const Bitmap* image = ImageOf(it->image.c_str(), it->baseurl.c_str())) DrawImage(dc, *image, *it);
    }
}

void HtmlGdiContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                    const litehtml::position& draw_pos, bool root) {
    HDC dc = reinterpret_cast<HDC>(hdc);
    const RECT r = RectOf(draw_pos);
    auto visible = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden &&
               b.color.alpha > 0;
    };
    // Borders grow inward from the box edges. The left and right sides are filled after top and
    // bottom, so they own the corners where colours differ.
    if (visible(borders.top)) Fill(dc, RECT{r.left, r.top, r.right, r.top + borders.top.width}, Rgb(borders.top.color));
    if (visible(borders.bottom))
        Fill(dc, RECT{r.left, r.bottom - borders.bottom.width, r.right, r.bottom}, Rgb(borders.bottom.color));
    if (visible(borders.left))
        Fill(dc, RECT{r.left, r.top, r.left + borders.left.width, r.bottom}, Rgb(borders.left.color));
    if (visible(borders.right))
        Fill(dc, RECT{r.right - borders.right.width, r.top, r.right, r.bottom}, Rgb(borders.right.color));
}

void HtmlGdiContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    HDC dc = reinterpret_cast<HDC>(hdc);
    if (!marker.image.empty()) {
        // An image marker is drawn at its own size from the marker's top-left corner; without a
        // bitmap, control falls through to the shape for the marker type.
        if (const Bitmap* image = ImageOf(marker.image.c_str(), marker.baseurl)) {
            DrawPremultiplied(dc, *image,
                              RECT{marker.pos.x, marker.pos.y, marker.pos.x + image->width, marker.pos.y + image->height});
            return;
        }
    }
    const RECT r = RectOf(marker.pos);
    const COLORREF color = Rgb(marker.color);
    switch (marker.marker_type) {
        case litehtml::list_style_type_circle: {
            const UniquePen pen(::CreatePen(PS_SOLID, 1, color));
            const UniqueSelectObject p(dc, pen.Get());
            // The null brush leaves the inside unpainted, so the background shows through the
            // ring.
            const UniqueSelectObject b(dc, ::GetStockObject(NULL_BRUSH));
            ::Ellipse(dc, r.left, r.top, r.right, r.bottom);
            break;
        }
        case litehtml::list_style_type_disc: {
            const UniquePen pen(::CreatePen(PS_SOLID, 1, color));
            const UniqueBrush brush(::CreateSolidBrush(color));
            // Selected after the pen and brush are declared: locals are destroyed in reverse, so
            // both objects outlive their selection.
            const UniqueSelectObject p(dc, pen.Get());
            const UniqueSelectObject b(dc, brush.Get());
            ::Ellipse(dc, r.left, r.top, r.right, r.bottom);
            break;
        }
        case litehtml::list_style_type_square:
            Fill(dc, r, color);
            break;
        default:  // numbered markers: litehtml draws their text itself
            break;
    }
}

// Saves a level, then narrows the current region, so nested clips intersect. The corner radii are
// ignored and the clip is a plain rectangle. Outside Paint there is no target and the call does
// nothing.
void HtmlGdiContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&) {
    if (!dc_) return;
    ::SaveDC(dc_);
    ++clips_;
    ::IntersectClipRect(dc_, pos.x, pos.y, pos.x + pos.width, pos.y + pos.height);
}

void HtmlGdiContainer::del_clip() {
    // The zero check keeps an unmatched call from popping the level that Paint saved; -1 restores
    // the most recent one.
    if (!dc_ || clips_ == 0) return;
    ::RestoreDC(dc_, -1);
    --clips_;
}

}  // namespace qiv::ui
