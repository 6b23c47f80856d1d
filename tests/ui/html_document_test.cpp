// The HTML viewer's document: decoding by byte-order mark, meta charset
// and the viewer's CharSet; the title, the meta refresh and the current
// file of a loaded page; names expanded relative to the page; the link
// under a point and the page's height, laid out with a fixed measurer;
// hostile pages cut to the caps.
#include "ui/html_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/host_path.h"
#include "fixtures/images/writers.h"

namespace qiv::ui {
namespace {

// Every character is half the font's height wide; a line is the font's
// height.
class FixedMeasurer : public HtmlMeasurer {
public:
    // The third number is found by subtraction, not by its own division, so that it and the second
    // always add up to the size: 16 gives 12 and 4. Each request is also recorded for the layout
    // test.
    HtmlFontMetrics Metrics(const HtmlFont& font) override {
        fonts.push_back(font);
        return {font.size, font.size * 4 / 5, font.size - font.size * 4 / 5, font.size / 2};
    }
    // The halving comes before the multiplication, so an odd size rounds down per character and
    // widths stay additive. At size 16, "one" is 3 * 8 = 24 wide.
    int TextWidth(const HtmlFont& font, TextView text) override {
        return static_cast<int>(text.size()) * (font.size / 2);
    }
    // Filled by Metrics and not by TextWidth. One font may appear many times.
    std::vector<HtmlFont> fonts;
};

// Creates the folder on construction and deletes it with its contents on destruction. The process
// id in the name keeps test processes running side by side apart, but two objects alive in one
// process would share a folder.
class TempFolder {
public:
    TempFolder() : dir_(std::filesystem::temp_directory_path() / ("qiv_html_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
    }
    ~TempFolder() { std::filesystem::remove_all(dir_); }
    // The engine's form of the folder's path (backslashes, one at the end).
    Text Folder() const {
        Text path = FromUtf8(dir_.string());
        for (char16_t& c : path)
            if (c == u'/') c = u'\\';
        return path + u"\\";
    }
    // Returns the path in the engine's form while opening the file through HostPath. Binary mode
    // keeps the bytes as given, and the stream is a temporary, so the file is closed before the
    // caller gets the path and loads it.
    Text Write(const char16_t* name, std::string_view bytes) const {
        const Text path = Folder() + name;
        std::ofstream(HostPath(path), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path dir_;
};

// A byte-order mark is tried first, then the meta charset, then the viewer's charset number, where
// 204 leads to page 1251, 238 to 1250 and 1 to page 0. A meta name that is not known counts as
// absent. The UTF-16 row passes its length of 6 because the bytes contain nulls, at which a plain
// C string would end.
TEST(HtmlCharset, DecodesByBomThenMetaThenViewerCharset) {
    struct Row {
        const char* what;
        std::string bytes;
        int charset;
        Text expected;
        int decoderPage;  // the code page the decoder is asked for; -1: not asked
    };
    const Row rows[] = {
        {"UTF-8 byte-order mark wins over the meta", "\xEF\xBB\xBF<meta charset=windows-1252>\xC3\xA9", 1,
         u"<meta charset=windows-1252>\u00E9", -1},
        {"UTF-16LE byte-order mark", std::string("\xFF\xFEh\0i\0", 6), 1, u"hi", -1},
        {"meta charset utf-8", "<META CharSet=\"UTF-8\">\xC3\xA9", 1, u"<META CharSet=\"UTF-8\">\u00E9", -1},
        {"content type charset", "<meta http-equiv=Content-Type content='text/html; charset=windows-1251'>x", 1,
         u"1251", 1251},
        {"viewer charset without a meta", "x\xE9", 204, u"1251", 1251},
        {"default charset is the system code page", "x\xE9", 1, u"0", 0},
        {"unknown meta name falls back to the viewer", "<meta charset=klingon>x", 238, u"1250", 1250},
    };
    for (const Row& row : rows) {
        int asked = -1;
        const HtmlDecoder decoder = [&](int page, std::string_view) {
            asked = page;
            return IntToText(page);
        };
        EXPECT_EQ(DecodeHtmlBytes(row.bytes, row.charset, decoder), row.expected) << row.what;
        EXPECT_EQ(asked, row.decoderPage) << row.what;
    }
    // Byte 0x80 tells Windows-1252 from Latin-1: here it becomes the euro sign, not a control
    // character.
    EXPECT_EQ(DecodeHtmlPortable(0, "\x80\xE9"), u"\u20AC\u00E9");
}

TEST(HtmlMetaRefresh, ParsesDelayAndUrl) {
    struct Row {
        const char* content;
        bool valid;
        int delay;
        Text url;
    };
    const Row rows[] = {
        {"5; URL=page2.htm", true, 5, u"page2.htm"},
        {"  0;url='next page.htm' ", true, 0, u"next page.htm"},
        {"3,URL=\"a.htm\"", true, 3, u"a.htm"},
        {"2.5; url = b.htm", true, 2, u"b.htm"},
        {"7", true, 7, u""},
        {"4; c.htm", true, 4, u"c.htm"},
        {"url=x.htm", false, 0, u""},
        {"", false, 0, u""},
    };
    for (const Row& row : rows) {
        const std::optional<HtmlMetaRefresh> refresh = ParseMetaRefresh(row.content);
        // An ASSERT, because the lines below dereference the result. Rows that expect no refresh
        // are done after it.
        ASSERT_EQ(refresh.has_value(), row.valid) << row.content;
        if (!refresh) continue;
        EXPECT_EQ(refresh->delay, row.delay) << row.content;
        EXPECT_EQ(refresh->url, row.url) << row.content;
    }
}

TEST(HtmlFileNames, ExpandRelativeToThePage) {
    struct Row {
        const char16_t* name;
        const char16_t* folder;
        const char16_t* expected;
    };
    const Row rows[] = {
        {u"pic.png", u"C:\\pages\\", u"C:\\pages\\pic.png"},
        {u"img/pic%20one.png", u"C:\\pages\\", u"C:\\pages\\img\\pic one.png"},
        {u"../up.htm", u"C:\\pages\\sub\\", u"C:\\pages\\up.htm"},
        {u"./../../../root.htm", u"C:\\pages\\", u"C:\\root.htm"},
        {u"\\top.htm", u"D:\\pages\\", u"D:\\top.htm"},
        {u"E:\\other\\x.htm", u"C:\\pages\\", u"E:\\other\\x.htm"},
        {u"file:///C:/docs/y.htm", u"C:\\pages\\", u"C:\\docs\\y.htm"},
        {u"file:///C|/docs/z.htm", u"C:\\pages\\", u"C:\\docs\\z.htm"},
        {u"http://example.invalid/a.htm", u"C:\\pages\\", u"http://example.invalid/a.htm"},
        {u"mailto:someone@example.invalid", u"C:\\pages\\", u"mailto:someone@example.invalid"},
        {u"\\\\server\\share\\..\\x.htm", u"C:\\", u"\\\\server\\share\\x.htm"},
        {u"rel.htm", u"", u"rel.htm"},
    };
    for (const Row& row : rows) EXPECT_EQ(ExpandHtmlFileName(row.name, row.folder), row.expected) << ToUtf8(row.name);
}

TEST(HtmlDocumentLoad, FileGivesTitleRefreshCurrentFileAndImages) {
    TempFolder folder;
    test::PngSpec png;
    png.width = 3;
    png.height = 2;
    // Each pixel is the same red 10, green 20, blue 30 and full alpha, so the check below depends
    // on channel order and not on position.
    png.samples = [](int, int) { return std::vector<unsigned>{10, 20, 30, 255}; };
    const test::Bytes pngBytes = test::MakePng(png);
    folder.Write(u"pic.png", std::string(pngBytes.begin(), pngBytes.end()));
    // Two refresh tags are written on purpose: the first, with delay 4, has to win over the
    // second.
    const Text page = folder.Write(
        u"page.htm",
        "<html><head><title>Welcome \xE9</title>"
        "<meta http-equiv=\"Refresh\" content=\"4; URL=next.htm\">"
        "<meta http-equiv=\"refresh\" content=\"9; URL=later.htm\"></head>"
        "<body><img src=\"pic.png\"><img src=\"missing.png\"></body></html>");

    FixedMeasurer measurer;
    HtmlDocument doc(measurer);
    doc.LoadFromFile(page);
    EXPECT_EQ(doc.CurrentFile(), page);
    EXPECT_EQ(doc.DocumentTitle(), u"Welcome \u00E9");  // Windows-1252 by the portable decoder
    ASSERT_TRUE(doc.MetaRefresh().has_value());
    EXPECT_EQ(doc.MetaRefresh()->delay, 4);
    EXPECT_EQ(doc.MetaRefresh()->url, u"next.htm");
    EXPECT_EQ(doc.ExpandFileName(u"sub/x.htm"), folder.Folder() + u"sub\\x.htm");
    const Bitmap* image = doc.ImageOf("pic.png", nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 3);
    // The expected pixel lists the channels blue first, the reverse of the samples given to the
    // writer. Column 2, row 1 is the last pixel of the 3 by 2 image.
    EXPECT_EQ(image->At(2, 1), (Pixel{30, 20, 10, 255}));
    // An image file that does not exist gives a null image and does not make the page fail to
    // load.
    EXPECT_EQ(doc.ImageOf("missing.png", nullptr), nullptr);

    // The option is set before the next load. That load must replace what the first one left: the
    // title changes, the refresh and the current file are cleared, and pic.png has no image
    // although it is still in the folder.
    doc.Options().viewImages = false;
    doc.LoadFromString(u"<title>From text</title><p>x</p>", folder.Folder());
    EXPECT_EQ(doc.CurrentFile(), u"");
    EXPECT_EQ(doc.DocumentTitle(), u"From text");
    EXPECT_FALSE(doc.MetaRefresh().has_value());
    EXPECT_EQ(doc.ImageOf("pic.png", nullptr), nullptr);

    // A missing page raises an exception, unlike a missing image.
    EXPECT_THROW(doc.LoadFromFile(folder.Folder() + u"absent.htm"), Exception);
}

TEST(HtmlDocumentLayout, LinksUnderPointsAndHeightAtAWidth) {
    // The document calls this object during Layout, and its recorded fonts are read further down.
    FixedMeasurer measurer;
    HtmlDocument doc(measurer);
    doc.Options().defaultFontSize = 12;  // 16 px: characters 8 px wide, lines 16 px high
    doc.LoadFromString(
        u"<body style=\"margin:0\"><p style=\"margin:0\"><a href=\"one.htm\">one</a> <b>and</b> "
        u"<a href=\"two.htm\"><i>two</i></a></p><div style=\"height:100px\"></div></body>");
    // One text line of 16 plus the block of 100 gives 116. The height of 300 passed in does not
    // stretch the result.
    EXPECT_EQ(doc.Layout(400, 300), 116);
    EXPECT_EQ(doc.DocumentHeight(), 116);
    struct Row {
        int x, y;
        const char16_t* link;
    };
    // With 8 pixels a character, "one" covers x 0 to 24, "and" 32 to 56 and "two" 64 to 88. So 20
    // hits the first link, 36 the bold word, 68 the second link, and 90 lies past the text. The
    // last point is in the block below the line.
    const Row rows[] = {
        {4, 8, u"one.htm"}, {20, 2, u"one.htm"}, {36, 8, u""}, {68, 8, u"two.htm"}, {90, 8, u""}, {4, 40, u""},
    };
    for (const Row& row : rows) EXPECT_EQ(doc.LinkAt(row.x, row.y), row.link) << row.x << "," << row.y;

    // The flags are gathered over all requests because the order and number of font queries are
    // left open. The page has no underline tag, so the underlined font comes from the links.
    bool bold = false, italic = false, underline = false;
    for (const HtmlFont& font : measurer.fonts) {
        EXPECT_EQ(font.size, 16);
        EXPECT_EQ(font.face, u"Times New Roman");
        bold |= font.weight == 700;
        italic |= font.italic;
        underline |= font.underline;
    }
    EXPECT_TRUE(bold && italic && underline);

    // Narrower, the words wrap: one line each.
    EXPECT_EQ(doc.Layout(40, 300), 16 * 3 + 100);
    // The third line spans y 32 to 48. The same point gave no link at the wider layout, so link
    // positions must follow the latest Layout call.
    EXPECT_EQ(doc.LinkAt(4, 40), u"two.htm");
}

TEST(HtmlDocumentHostile, CapsNestingAndSizeWithoutCrashing) {
    FixedMeasurer measurer;
    HtmlDocument doc(measurer);
    // The tail comes after the closing tags, so the title itself is not nested. Whether it
    // survives shows whether parsing went on past the deep part.
    auto nested = [](int depth, const char* tail) {
        std::string page;
        for (int i = 0; i < depth; ++i) page += "<div>";
        for (int i = 0; i < depth; ++i) page += "</div>";
        return page + tail;
    };
    // The title after a page nested deeper than the cap is cut off with
    // the rest; within the cap it stays.
    doc.LoadFromBytes(nested(kMaxHtmlDepth - 10, "<title>kept</title>"), u"C:\\p.htm");
    EXPECT_EQ(doc.DocumentTitle(), u"kept");
    doc.LoadFromBytes(nested(100000, "<title>cut</title>"), u"C:\\p.htm");
    EXPECT_EQ(doc.DocumentTitle(), u"");
    EXPECT_GE(doc.Layout(300, 200), 0);

    // A page is cut at its size cap.
    const std::string padding(kMaxHtmlBytes, 'a');
    doc.LoadFromBytes("<p>" + padding + "<title>late</title>", u"C:\\p.htm");
    EXPECT_EQ(doc.DocumentTitle(), u"");
    doc.LoadFromBytes("<title>early</title><p>" + padding, u"C:\\p.htm");
    EXPECT_EQ(doc.DocumentTitle(), u"early");

    // Broken tags and a huge attribute load and lay out.
    const char* broken[] = {"<a href=\"x<b><<<>>></i></table><td><tr></p>&#xFFFFFFFF;&", "</html><html><body",
                            "<table><tr><td colspan=99999 rowspan=99999>x</table>",
                            // Spans below 1 count as 1 (the grid would index column -1).
                            "<table><tr><td colspan=text>a</td><td colspan=0>b</td></tr>"
                            "<tr><td colspan=-3 rowspan=0>c</td></tr></table>",
                            // Absurd lengths stay within the pixel arithmetic.
                            "<table border=222222222222222222222222222222222222222222222222221><tr><td>x</td></tr></table>"
                            "<div style=\"width:1e39px; margin-left:-1e30em; height:99999999999999999999%\">y</div>"};
    // The bad markup has no single right result, so loading and a height that is not negative are
    // what is asked. A length that overflowed into a negative height would fail here.
    for (const char* page : broken) {
        doc.LoadFromBytes(page, u"C:\\p.htm");
        EXPECT_GE(doc.Layout(300, 200), 0) << page;
    }
    // The attribute value is 1,048,576 characters long. The title behind it shows that the value
    // is passed over whole and parsing continues.
    doc.LoadFromBytes("<p title=\"" + std::string(1 << 20, 'x') + "\">y</p><title>after</title>", u"C:\\p.htm");
    EXPECT_EQ(doc.DocumentTitle(), u"after");
}

}  // namespace
}  // namespace qiv::ui
