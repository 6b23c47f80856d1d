// THtmlViewer's window: a page with a heading, bold and italic text, a
// table, a PNG image and two links as the screen shows it; real clicks on
// the links (the handler's URL, what the shell is handed when no handler
// took the link); the meta refresh event; the wheel scrolling a long page;
// the streamed properties read back.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/win/wide.h"
#include "tests/ui/win/controls_test_support.h"
#include "tests/ui/win/page_test_support.h"
#include "ui/pool_template.h"
#include "ui/win/html_viewer.h"
#include "ui/win/item_views.h"

namespace qiv::ui::test {
namespace {

// Streams a form whose viewer covers the whole client area, feeds it HTML and checks the native
// window against the model. With no border and no margins, a CSS position in the page is also a
// client pixel, and the pixel rectangles and click points depend on that. Pages come from files in
// the temporary folder or from strings. Shell calls are redirected into vectors for the click
// test. Event handlers go in before the load or click they observe, because they may run during
// that very call.
constexpr char kForm[] = R"(object F: TForm
  ClientWidth = 320
  ClientHeight = 200
  object Viewer: THtmlViewer
    Left = 0
    Top = 0
    Width = 320
    Height = 200
    BorderStyle = htNone
    DefBackground = clWhite
    DefFontName = 'Arial'
    DefFontSize = 10
    MarginHeight = 0
    MarginWidth = 0
    ScrollBars = ssVertical
  end
end
)";

// The folder text must already end in a separator, as the name is simply appended. The stream is a
// temporary that closes at the end of its statement, so the bytes are on disk before the path is
// returned. Binary mode keeps line ends as given.
Text WriteFile(const Text& folder, const char16_t* name, const std::string& bytes) {
    const Text path = folder + name;
    std::ofstream(W(path), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Colour type 2 is plain RGB, so the sampler returns three values per pixel and no alpha.
std::string RedPng() {
    PngSpec spec;
    spec.width = 20;
    spec.height = 20;
    spec.colourType = 2;
    spec.samples = [](int, int) { return std::vector<unsigned>{255, 0, 0}; };
    const Bytes png = MakePng(spec);
    return std::string(png.begin(), png.end());
}

// Absolute positions fix the targets: the image covers x 200 to 220 and y 10 to 30, the links x
// 200 to 300 at y 60 to 80 and y 100 to 120. Changing these numbers means changing the rectangles
// and click points below.
constexpr char kPage[] = R"(<html><head><title>Fixture page</title></head><body>
<h1 style="margin:0; font-size:24px">Heading</h1>
<p style="margin:0">Plain <b>bold</b> and <i>italic</i> text.</p>
<table border="1" cellspacing="0" style="border-color:#000000"><tr><td>A1</td><td>B1</td></tr></table>
<img src="red.png" style="position:absolute; left:200px; top:10px">
<a href="http://example.invalid/first" style="position:absolute; left:200px; top:60px; display:block; width:100px; height:20px">first</a>
<a href="sub/second.bat" style="position:absolute; left:200px; top:100px; display:block; width:100px; height:20px">second</a>
</body></html>)";

// Swaps the process-wide shell calls for recorders during its lifetime, so no browser or program
// starts. The lambdas hold this object's address, so it must stay where it was built and not be
// copied.
struct Recorded {
    std::vector<Text> opened, executed;
    // Member initialisers run before the constructor body, so this copy holds the original calls
    // for the destructor to put back.
    HtmlShellCalls saved = HtmlShellApi();
    Recorded() {
        HtmlShellApi().open = [this](const Text& url) { opened.push_back(url); };
        HtmlShellApi().execute = [this](const Text&, const Text& file, int) { executed.push_back(file); };
    }
    ~Recorded() { HtmlShellApi() = saved; }
};

TEST(HtmlViewerWindow, ShowsThePageAndItsParts) {
    const Text folder = TempFolder();
    WriteFile(folder, u"red.png", RedPng());
    const Text page = WriteFile(folder, u"fixture.htm", kPage);
    auto form = ShownForm(kForm);
    Component& viewer = Find(*form, u"Viewer");
    auto* view = dynamic_cast<HtmlViewerView*>(viewer.Peer());
    ASSERT_NE(view, nullptr);
    view->LoadFromFile(page);
    EXPECT_EQ(view->CurrentFile(), page);
    EXPECT_EQ(view->DocumentTitle(), u"Fixture page");
    // A relative name resolves against the loaded page's folder, and its forward slash becomes a
    // backslash.
    EXPECT_EQ(view->ExpandFileName(u"sub/x.htm"), folder + u"sub\\x.htm");
    const HWND window = WindowOf(*form, u"Viewer");
    ::UpdateWindow(window);
    Pump();
    // The pixels are read after painting and queued messages are done; earlier, the window might
    // still be blank.
    const WindowPixels pixels(window);
    // The image at its place, in its colour.
    EXPECT_EQ(pixels.Count(RECT{202, 12, 218, 28}, RGB(255, 0, 0)), 16 * 16);
    // Text (the heading, the paragraph) and the table's black border on white.
    EXPECT_GT(pixels.Count(RECT{0, 0, 190, 28}, RGB(0, 0, 0)), 30) << "heading";
    // Text is checked with lower bounds, since the exact number of pure black pixels depends on
    // how the glyphs are drawn.
    EXPECT_GT(pixels.Count(RECT{0, 28, 190, 50}, RGB(0, 0, 0)), 20) << "paragraph";
    EXPECT_GT(pixels.Count(RECT{0, 44, 120, 90}, RGB(0, 0, 0)), 40) << "table";
    // The links in the hot-spot colour (blue by default).
    EXPECT_GT(pixels.Count(RECT{200, 60, 300, 80}, RGB(0, 0, 255)), 10) << "link";
    // A point away from all content shows the background set by DefBackground.
    EXPECT_EQ(pixels.At(150, 190), RGB(255, 255, 255));
    // The whole page as its reference picture.
    ExpectPixelsMatchPicture(pixels, "tests/ui/fixtures/pages/html_fixture.png", "html_fixture");
}

TEST(HtmlViewerWindow, ClickOnALinkFiresHotSpotClickAndOpensOnlyWebLinks) {
    const Text folder = TempFolder();
    WriteFile(folder, u"red.png", RedPng());
    const Text page = WriteFile(folder, u"fixture.htm", kPage);
    auto form = ShownForm(kForm);
    Component& viewer = Find(*form, u"Viewer");
    dynamic_cast<HtmlViewerView*>(viewer.Peer())->LoadFromFile(page);
    const HWND window = WindowOf(*form, u"Viewer");
    Pump();

    std::vector<Text> urls;
    // Captured by reference, so setting it later changes the handler's answer without binding a
    // new one.
    bool take = false;
    viewer.Event(u"OnHotSpotClick").handler = [&](Component& sender, const EventArgs& a) {
        EXPECT_EQ(&sender, &viewer);
        urls.push_back(a.url);
        // A fatal assertion here leaves only the lambda; the test itself goes on.
        ASSERT_NE(a.handled, nullptr);
        *a.handled = take;
    };
    Recorded shell;
    ClickAt(window, 230, 70);   // the first link, left to the viewer
    ClickAt(window, 230, 110);  // the second, a local program: not opened
    ClickAt(window, 100, 150);  // no link
    // The handler sees both links in click order, with the second href as written in the page, not
    // expanded to a path.
    EXPECT_EQ(urls, (std::vector<Text>{u"http://example.invalid/first", u"sub/second.bat"}));
    EXPECT_EQ(shell.opened, (std::vector<Text>{u"http://example.invalid/first"}));
    take = true;
    ClickAt(window, 230, 70);
    EXPECT_EQ(shell.opened.size(), 1u) << "a link the handler took is not opened";
    // Taking the link stops the opening, not the event: two earlier calls plus this one make
    // three.
    EXPECT_EQ(urls.size(), 3u);
}

TEST(HtmlViewerWindow, MetaRefreshFiresWithDelayAndUrl) {
    const Text folder = TempFolder();
    const Text page = WriteFile(folder, u"refresh.htm",
                                "<html><head><meta http-equiv=\"refresh\" content=\"3; URL=next%20page.htm\">"
                                "</head><body>wait</body></html>");
    auto form = ShownForm(kForm);
    Component& viewer = Find(*form, u"Viewer");
    std::vector<std::pair<int, Text>> refreshes;
    viewer.Event(u"OnMetaRefresh").handler = [&](Component&, const EventArgs& a) {
        refreshes.emplace_back(a.delay, a.url);
    };
    auto* view = dynamic_cast<HtmlViewerView*>(viewer.Peer());
    view->LoadFromFile(page);
    view->LoadFromString(u"<p>no refresh</p>");
    // The event comes during the load, without waiting the three seconds, and the URL keeps its
    // %20. The second load adds no entry.
    EXPECT_EQ(refreshes, (std::vector<std::pair<int, Text>>{{3, u"next%20page.htm"}}));
}

// On a wizard page, the viewer's meta refresh loads its target from the
// dialogs folder once its delay has passed and the page takes the target's
// title; a refresh whose viewer shows another page by then is dropped.
TEST(HtmlViewerOnAPage, MetaRefreshLoadsItsTargetAfterTheDelayUnlessTheViewerMovedOn) {
    const Text folder = TempFolder();
    DialogsFolderPath() = folder;
    const Text source = WriteFile(folder, u"refresh.htm",
                                  "<html><head><title>Waiting</title>"
                                  "<meta http-equiv=\"refresh\" content=\"1; URL=next%20page.htm\"></head>"
                                  "<body>wait</body></html>");
    // The name on disk has a real space, so the target is found only if %20 is decoded on the way.
    const Text target = WriteFile(folder, u"next page.htm", "<html><head><title>Next</title></head><body>on</body></html>");
    for (const bool movesOn : {false, true}) {
        SCOPED_TRACE(movesOn);
        ShownPage shown(movesOn ? u"RefreshMoved.dfm" : u"Refresh.dfm", R"(object P: TPoolTemplate
  ClientWidth = 200
  ClientHeight = 100
  Caption = 'Page'
  object Viewer: THtmlViewer
    Width = 200
    Height = 100
    OnMetaRefresh = htmlLite1MetaRefresh
  end
end
)");
        auto* view = dynamic_cast<HtmlViewerView*>(shown.Control(u"Viewer").Peer());
        ASSERT_NE(view, nullptr);
        view->LoadFromFile(source);
        if (movesOn) view->LoadFromString(u"<p>another page</p>");
        const DWORD start = ::GetTickCount();
        // The limit of 2500 ms leaves room for the one-second delay. When the viewer has moved on,
        // the loop runs to the limit, which gives a late load time to show up. Unsigned
        // subtraction keeps the elapsed time right if the tick count wraps.
        while (::GetTickCount() - start < 2500 && view->CurrentFile() != target) {
            Pump();
            ::Sleep(20);
        }
        if (movesOn) {
            EXPECT_NE(view->CurrentFile(), target);
            // The caption still holds its streamed value, so the dropped refresh left the title
            // alone too.
            EXPECT_EQ(shown.page.Model().String(u"Caption"), u"Page");
        } else {
            EXPECT_EQ(view->CurrentFile(), target);
            EXPECT_EQ(shown.page.Model().String(u"Caption"), u"Next");
        }
    }
}

TEST(HtmlViewerWindow, WheelAndKeysScrollALongPage) {
    auto form = ShownForm(kForm);
    Component& viewer = Find(*form, u"Viewer");
    auto* view = dynamic_cast<HtmlViewerView*>(viewer.Peer());
    view->LoadFromString(u"<div style=\"height:1000px\"></div><a href=\"end.htm\">end</a>");
    const HWND window = WindowOf(*form, u"Viewer");
    Pump();
    EXPECT_EQ(::GetScrollPos(window, SB_VERT), 0);
    WheelAt(window, 100, 100, -2);
    // Two notches down move 96 pixels, 48 for one notch.
    EXPECT_EQ(::GetScrollPos(window, SB_VERT), 96);
    ::SendMessageW(window, WM_KEYDOWN, VK_END, 0);
    SCROLLINFO si{sizeof(si), SIF_ALL};
    ::GetScrollInfo(window, SB_VERT, &si);
    // The last reachable position leaves one full page in view: with nMax 999 and nPage 200 it
    // would be 800.
    EXPECT_EQ(si.nPos, si.nMax - static_cast<int>(si.nPage) + 1);
    ::SendMessageW(window, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(::GetScrollPos(window, SB_VERT), 0);
}

TEST(HtmlViewerWindow, StreamedPropertiesReadBack) {
    auto form = ShownForm(kForm);
    Component& viewer = Find(*form, u"Viewer");
    EXPECT_EQ(viewer.String(u"DefFontName"), u"Arial");
    EXPECT_EQ(viewer.Number(u"DefFontSize"), 10);
    // Enumeration names in the stream read back as ordinals: ssVertical as 2, and htNone below as
    // 1.
    EXPECT_EQ(viewer.Number(u"ScrollBars"), 2);
    EXPECT_EQ(viewer.Number(u"BorderStyle"), 1);
    EXPECT_EQ(viewer.Number(u"MarginWidth"), 0);
    EXPECT_TRUE(::GetWindowLongPtrW(WindowOf(*form, u"Viewer"), GWL_STYLE) & WS_VSCROLL);
}

}  // namespace
}  // namespace qiv::ui::test
