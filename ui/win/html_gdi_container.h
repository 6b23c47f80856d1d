// The HTML viewer's painting over GDI: a measurer whose fonts are made
// with CreateFontIndirect once per face, size and style (kept for the
// viewer's lifetime) and measured on a memory device context, and the
// document container's drawing calls: text through ExtTextOut, images
// (the form runtime's decoders) with their alpha, background colours and
// images with their repeat, solid borders, list markers and clipping.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "core/win/handle.h"
#include "ui/html_document.h"

namespace qiv::ui {

class GdiMeasurer : public HtmlMeasurer {
public:
    GdiMeasurer();
    HtmlFontMetrics Metrics(const HtmlFont& font) override;
    int TextWidth(const HtmlFont& font, TextView text) override;
    HFONT FontFor(const HtmlFont& font);

private:
    UniqueMemoryDc dc_;
    std::map<HtmlFont, UniqueFont> fonts_;
};

class HtmlGdiContainer : public HtmlDocument {
public:
    explicit HtmlGdiContainer(GdiMeasurer& measurer, HtmlDecoder decode);

    // Paints the page with its top-left corner at (x, y) of `dc`, limited
    // to `clip`.
    void Paint(HDC dc, int x, int y, const RECT& clip);

    void draw_text(litehtml::uint_ptr dc, const char* text, litehtml::uint_ptr font, litehtml::web_color color,
                   const litehtml::position& pos) override;
    void draw_list_marker(litehtml::uint_ptr dc, const litehtml::list_marker& marker) override;
    void draw_background(litehtml::uint_ptr dc, const std::vector<litehtml::background_paint>& bg) override;
    void draw_borders(litehtml::uint_ptr dc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                      bool root) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius) override;
    void del_clip() override;

private:
    void DrawImage(HDC dc, const Bitmap& image, const litehtml::background_paint& paint);

    GdiMeasurer& measurer_;
    HDC dc_ = nullptr;  // the target of the paint under way
    int clips_ = 0;     // SaveDC levels of set_clip
};

}  // namespace qiv::ui
