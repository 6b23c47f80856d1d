// The document side of THtmlViewer: an HTML page laid out by litehtml
// through a document container of our own. It loads a page from a file
// (its bytes decoded by a byte-order mark, else the page's meta charset,
// else the viewer's CharSet) or from text, keeps the page's title and its
// meta refresh, expands the names of images and links relative to the
// loaded file, lays the page out at a width through a measuring interface
// (the Win32 viewer measures with GDI, tests with a fixed measurer),
// answers the link under a point and the height to scroll over, and hands
// the painting to the container's drawing calls, which a painting
// subclass (ui/win/html_gdi_container.h) overrides; here they draw nothing.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <litehtml.h>

#include "core/text.h"
#include "ui/image.h"

namespace qiv::ui {

// What hostile pages are capped to. A page longer than kMaxHtmlBytes (as
// UTF-8) is cut there; a file longer than kMaxHtmlFileBytes is not read.
// A page has at most 8192 tags (it is cut before the next) and its
// elements are nested at most kMaxHtmlDepth deep: the page ends where it
// first goes deeper (the layout engine walks the tree recursively);
// ui/html_document.cpp, Capped. A
// style sheet or image file beyond kMaxHtmlResourceBytes is left out.
inline constexpr size_t kMaxHtmlBytes = size_t{2} << 20;
inline constexpr uint64_t kMaxHtmlFileBytes = uint64_t{64} << 20;
inline constexpr int kMaxHtmlDepth = 96;
inline constexpr uint64_t kMaxHtmlResourceBytes = uint64_t{16} << 20;

// A font the layout asks for: the face (the first family of the style's
// list, generic families mapped to the viewer's faces), the height in
// pixels, the weight (400 normal, 700 bold), italic and underline.
struct HtmlFont {
    Text face;
    int size = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    friend bool operator==(const HtmlFont&, const HtmlFont&) = default;
    friend auto operator<=>(const HtmlFont&, const HtmlFont&) = default;
};

struct HtmlFontMetrics {
    int height = 0;
    int ascent = 0;
    int descent = 0;
    int xHeight = 0;
};

// How the layout measures text.
class HtmlMeasurer {
public:
    virtual ~HtmlMeasurer() = default;
    virtual HtmlFontMetrics Metrics(const HtmlFont& font) = 0;
    virtual int TextWidth(const HtmlFont& font, TextView text) = 0;
};

// The viewer's published defaults that the layout uses. Colours are RGB
// as 0x00BBGGRR (a COLORREF).
struct HtmlViewOptions {
    Text defaultFontName = u"Times New Roman";
    Text preFontName = u"Courier New";
    int defaultFontSize = 12;  // points
    uint32_t fontColor = 0x000000;
    uint32_t background = 0xFFFFFF;
    uint32_t hotSpotColor = 0xFF0000;
    int marginWidth = 10;
    int marginHeight = 5;
    int charset = 1;  // TFontCharset; DEFAULT_CHARSET
    bool viewImages = true;
    int pixelsPerInch = 96;
};

// Bytes in a code page as text; code page 0 is the system's ANSI code
// page. The portable default reads UTF-8 (65001) as UTF-8 and everything
// else as Windows-1252; the Win32 viewer decodes with the system.
using HtmlDecoder = std::function<Text(int codePage, std::string_view bytes)>;
Text DecodeHtmlPortable(int codePage, std::string_view bytes);

// The code page of a TFontCharset (ANSI and DEFAULT: 0, the system's).
int CodePageOfCharset(int charset);
// The code page of a charset name ("utf-8", "windows-1251", "iso-8859-1",
// "shift_jis", ...), ignoring case; nullopt for a name not known.
std::optional<int> CodePageOfCharsetName(std::string_view name);
// The charset a page declares in a meta element of its first 1024 bytes
// (<meta charset=...> or the content type's "charset="); empty for none.
std::string DeclaredCharset(std::string_view bytes);
// The text of a page's bytes: a UTF-8 or UTF-16 byte-order mark, else the
// declared charset when known, else `charset` (a TFontCharset).
Text DecodeHtmlBytes(std::string_view bytes, int charset, const HtmlDecoder& decode);

// A meta refresh: <meta http-equiv="refresh" content="N; URL=...">.
struct HtmlMetaRefresh {
    int delay = 0;  // seconds
    Text url;       // as the page wrote it (empty: the page itself)
};
// The refresh of a content attribute: leading digits as the delay (a
// fraction ignored), then ";" or "," and an optional "URL=" (any case,
// the value optionally quoted). None without leading digits.
std::optional<HtmlMetaRefresh> ParseMetaRefresh(std::string_view content);

// A file name of a page (an image, a link) as a path: a URL with a
// scheme of two or more letters other than "file:" stays as it is; else
// its escapes and "file://" form are undone (HtmlUrlToPath) and a relative
// name is taken from `folder` (with a trailing backslash; an empty folder
// leaves it relative), "." and ".." resolved.
Text ExpandHtmlFileName(TextView name, TextView folder);

class HtmlDocument : public litehtml::document_container {
public:
    HtmlDocument(HtmlMeasurer& measurer, HtmlDecoder decode = DecodeHtmlPortable);
    virtual ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    HtmlViewOptions& Options() { return options_; }

    // Loads the file at `path` (raises as ReadWholeFile does); CurrentFile
    // becomes `path`.
    void LoadFromFile(const Text& path);
    // Loads the text; CurrentFile becomes empty, relative names are taken
    // from `folder` (with a trailing backslash; may be empty).
    void LoadFromString(TextView text, const Text& folder = Text());
    // Loads bytes decoded as a file's are, as if read from `path`.
    void LoadFromBytes(std::string_view bytes, const Text& path);
    // No page.
    void Clear();

    bool Loaded() const { return document_ != nullptr; }
    const Text& CurrentFile() const { return currentFile_; }
    const Text& DocumentTitle() const { return title_; }
    // The first meta refresh of the page.
    const std::optional<HtmlMetaRefresh>& MetaRefresh() const { return refresh_; }
    // A name of the page relative to the loaded file (ExpandHtmlFileName).
    Text ExpandFileName(TextView name) const;

    // Lays the page out at `width` pixels (a viewport `height` high);
    // answers the height of the laid-out page.
    int Layout(int width, int height);
    int DocumentHeight() const;
    int DocumentWidth() const;
    // The href of the link under the point (page coordinates); empty when
    // there is none.
    Text LinkAt(int x, int y);
    // Paints the page with its top-left corner at (x, y) of the target
    // `dc`, limited to `clip` (target coordinates).
    void Draw(uintptr_t dc, int x, int y, const litehtml::position& clip);

    const HtmlFont& FontOf(litehtml::uint_ptr font) const;
    // The decoded picture of an image name of the page; null when it could
    // not be read or decoded, or images are off.
    const Bitmap* ImageOf(const char* src, const char* baseurl);

    // litehtml's container: everything but the painting.
    litehtml::uint_ptr create_font(const char* faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr font) override {}
    int text_width(const char* text, litehtml::uint_ptr font) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const char* get_default_font_name() const override;
    void load_image(const char* src, const char* baseurl, bool redraw_on_ready) override;
    void get_image_size(const char* src, const char* baseurl, litehtml::size& sz) override;
    void set_caption(const char* caption) override;
    void set_base_url(const char* base_url) override {}
    void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override {}
    void on_anchor_click(const char* url, const litehtml::element::ptr& el) override {}
    void set_cursor(const char* cursor) override {}
    void transform_text(litehtml::string& text, litehtml::text_transform tt) override;
    void import_css(litehtml::string& text, const litehtml::string& url, litehtml::string& baseurl) override;
    void get_client_rect(litehtml::position& client) const override;
    litehtml::element::ptr create_element(const char* tag_name, const litehtml::string_map& attributes,
                                          const std::shared_ptr<litehtml::document>& doc) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::string& language, litehtml::string& culture) const override;

    // The painting, overridden by a painting container; nothing here.
    void draw_text(litehtml::uint_ptr dc, const char* text, litehtml::uint_ptr font, litehtml::web_color color,
                   const litehtml::position& pos) override {}
    void draw_list_marker(litehtml::uint_ptr dc, const litehtml::list_marker& marker) override {}
    void draw_background(litehtml::uint_ptr dc, const std::vector<litehtml::background_paint>& bg) override {}
    void draw_borders(litehtml::uint_ptr dc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                      bool root) override {}
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius) override {}
    void del_clip() override {}

private:
    void Parse(std::string utf8, const Text& file, const Text& folder);
    std::string MasterStyles() const;
    Text FamilyFace(std::string_view families) const;

    HtmlMeasurer& measurer_;
    HtmlDecoder decode_;
    HtmlViewOptions options_;
    std::string defaultFontName_;
    std::shared_ptr<litehtml::document> document_;
    std::deque<HtmlFont> fonts_;
    std::map<Text, std::optional<Bitmap>> images_;
    Text currentFile_;
    Text folder_;
    Text title_;
    std::optional<HtmlMetaRefresh> refresh_;
    int viewportWidth_ = 0;
    int viewportHeight_ = 0;
};

}  // namespace qiv::ui
