// The viewer program shows a page with every basic control, and a page
// with a glass frame (drawn without composition, as under Wine) whose
// graphic controls and panel lie on its inner area; each screenshot
// matches its reference picture within a tolerance for font smoothing, and
// every property the controls page's file streams reads back through the
// component model of the loaded form.
//
// The pages are tests/ui/fixtures/pages/<name>.txt, compiled here. To make
// a reference again after a deliberate change of the drawing: run this
// test with QIV_KEEP_SCREENSHOT set to a Windows folder (for example
// Z:\tmp\), look at the picture <name>.bmp written there, then
//   python3 tests/ui/fixtures/pages/bmp_to_png.py /tmp/<name>.bmp
//           tests/ui/fixtures/pages/<name>.png
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "tests/support/win/process.h"
#include "ui/form_text.h"
#include "ui/image.h"
#include "ui/win/pool_template.h"

namespace qiv::ui {
namespace {

std::vector<uint8_t> ReadFile(const Text& path) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    ::GetFileSizeEx(file.Get(), &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty()) ::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    return bytes;
}

void WriteFile(const Text& path, const std::vector<uint8_t>& bytes) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ASSERT_EQ(written, bytes.size());
}

Text TempPath(const char16_t* name) {
    wchar_t buffer[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, buffer);
    return FromW(buffer) + name;
}

// The text form of the page `name`: tests/ui/fixtures/pages/<name>.txt, or
// the page of every class, which the wizard fixture's running setup shows
// too.
std::string PageSource(const std::string& name) {
    if (name == "every_class_page") return "tests/dialogs/fixtures/wizard/pages/EveryClass.txt";
    return "tests/ui/fixtures/pages/" + name + ".txt";
}

std::string PageText(const std::string& name = "controls_page") {
    const std::vector<uint8_t> bytes = ReadFile(test::SourcePath(PageSource(name)));
    return std::string(bytes.begin(), bytes.end());
}

// The page compiled to a dialog file in the temporary folder.
Text PageFile(const std::string& name = "controls_page") {
    const Text path = TempPath((u"qiv_" + FromUtf8(name) + u".dfm").c_str());
    WriteFile(path, CompileFormText(PageText(name)));
    return path;
}

// Compares one streamed value with what the component reads back.
void ExpectReadBack(const Component& c, const FormProperty& p) {
    SCOPED_TRACE(ToUtf8(c.Name() + u"." + p.name));
    const FormValue& v = p.value.at(0);
    ASSERT_NE(c.FindProperty(p.name), nullptr) << "not a property of " << ToUtf8(c.Class().name);
    switch (v.kind) {
        case ValueKind::Int8:
        case ValueKind::Int16:
        case ValueKind::Int32:
        case ValueKind::Int64:
            EXPECT_EQ(c.Number(p.name), v.integer);
            break;
        case ValueKind::True:
        case ValueKind::False:
            EXPECT_EQ(c.Bool(p.name), v.kind == ValueKind::True);
            break;
        case ValueKind::Ident:
            EXPECT_EQ(c.GetText(p.name), v.text);
            break;
        case ValueKind::String:
        case ValueKind::LString:
        case ValueKind::WString:
        case ValueKind::UTF8String:
            EXPECT_EQ(c.String(p.name), v.text);
            break;
        case ValueKind::Set: {
            Text expected = u"[";
            for (size_t i = 0; i < v.set.size(); ++i) expected += (i ? u"," : u"") + v.set[i];
            EXPECT_EQ(c.GetText(p.name), expected + u"]");
            break;
        }
        case ValueKind::List: {
            std::vector<Text> lines;
            for (const FormValue& line : v.list) lines.push_back(line.text);
            EXPECT_EQ(c.Strings(p.name).Lines(), lines);
            break;
        }
        case ValueKind::Binary:
            EXPECT_EQ(c.Bytes(p.name), v.bytes);
            break;
        default:
            ADD_FAILURE() << "value kind not covered by the page";
    }
}

void ExpectNodeReadBack(const Form& form, const FormNode& node, bool root, int& checked) {
    const Component* c = root ? &form : form.FindComponent(node.name);
    ASSERT_NE(c, nullptr) << ToUtf8(node.name);
    EXPECT_TRUE(TextEqual(c->Class().name, node.className, true) || root);
    for (const FormProperty& p : node.properties) {
        ExpectReadBack(*c, p);
        ++checked;
    }
    for (const FormNode& child : node.children) ExpectNodeReadBack(form, child, false, checked);
}

TEST(ViewerPage, EveryStreamedPropertyReadsBackFromTheLoadedPage) {
    const FormNode tree = ParseFormText(PageText());
    TPoolTemplate page(PageFile());
    int checked = 0;
    ExpectNodeReadBack(page.Model(), tree, true, checked);
    EXPECT_GT(checked, 100);
    // Every class of the page has its window or painted peer.
    for (const char16_t* cls : {u"TLabel", u"TEdit", u"TMemo", u"TButton", u"TStaticText", u"TPanel", u"TGroupBox",
                                u"TRzCheckBox", u"TRzRadioButton", u"TListBox", u"TComboBox", u"TBevel", u"TShape",
                                u"TImage", u"TProgressBar", u"TBitBtn", u"TSpeedButton"}) {
        bool found = false;
        for (const auto& c : page.Model().Components())
            if (TextEqual(c->Class().name, cls, true)) {
                found = true;
                EXPECT_NE(c->Peer(), nullptr) << ToUtf8(cls);
            }
        EXPECT_TRUE(found) << ToUtf8(cls) << " is missing from the page";
    }
}

// Every class a dialog file may name stands on the page of every class;
// what each streams reads back, and each visible control has its window or
// painted peer.
TEST(ViewerPage, ThePageOfEveryClassLoadsAndReadsBack) {
    const FormNode tree = ParseFormText(PageText("every_class_page"));
    TPoolTemplate page(PageFile("every_class_page"));
    int checked = 0;
    ExpectNodeReadBack(page.Model(), tree, true, checked);
    for (const ClassInfo* cls : RegisteredDialogClasses()) {
        bool found = false;
        for (const auto& c : page.Model().Components())
            found = found || TextEqual(c->Class().name, cls->name, true);
        EXPECT_TRUE(found) << ToUtf8(cls->name) << " is missing from the page";
    }
    // Every visible class has its window or painted peer, but those of the
    // presentation still to come (glass, glow, Aero, Flash).
    for (const auto& c : page.Model().Components()) {
        bool later = false;
        for (const char16_t* cls : {u"TVistaGlass", u"TGlowLabel", u"TAeroButton", u"TAeroPngImage",
                                    u"TAeroBackButton", u"TAeroPngButton", u"TFlashFrame"})
            later = later || TextEqual(c->Class().name, cls, true);
        if (!later) EXPECT_NE(c->Peer(), nullptr) << ToUtf8(c->Class().name);
    }
}

// The viewer's screenshot of the page `name`, compared with its reference
// picture: font smoothing and theme details move a few pixels by small
// amounts, so a pixel counts as different beyond 48 per channel, and up to
// 1.5 % of them may differ.
Bitmap ExpectScreenshotMatchesReference(const std::string& name) {
    const Text bmpName = u"qiv_" + FromUtf8(name) + u".bmp";
    const Text shot = TempPath(bmpName.c_str());
    ::DeleteFileW(W(shot));
    const Text viewer = test::BuildPath("form_viewer.exe");
    const long code = test::RunAndWait(u"\"" + viewer + u"\" \"" + PageFile(name) + u"\" --screenshot \"" + shot + u"\"");
    EXPECT_EQ(code, 0);
    const std::vector<uint8_t> shotBytes = ReadFile(shot);
    if (shotBytes.empty()) {
        ADD_FAILURE() << "no screenshot of " << name;
        return {};
    }
    if (const char* keep = std::getenv("QIV_KEEP_SCREENSHOT"))
        ::CopyFileW(W(shot), W(FromUtf8(keep) + FromUtf8(name) + u".bmp"), FALSE);
    Bitmap got = DecodeBmp(shotBytes);
    const Bitmap want = DecodePng(ReadFile(test::SourcePath("tests/ui/fixtures/pages/" + name + ".png")));
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    if (got.width != want.width || got.height != want.height) return got;
    size_t differing = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
        const Pixel& a = got.pixels[i];
        const Pixel& b = want.pixels[i];
        if (std::abs(a.r - b.r) > 48 || std::abs(a.g - b.g) > 48 || std::abs(a.b - b.b) > 48) ++differing;
    }
    EXPECT_LE(differing, got.pixels.size() * 15 / 1000) << differing << " of " << got.pixels.size() << " differ";
    return got;
}

COLORREF PixelAt(const Bitmap& picture, int x, int y) {
    if (x >= picture.width || y >= picture.height) return CLR_INVALID;
    const Pixel& p = picture.At(x, y);
    return RGB(p.r, p.g, p.b);
}

TEST(ViewerPage, ThePageOfEveryClassLooksAsItsPicture) { ExpectScreenshotMatchesReference("every_class_page"); }

TEST(ViewerPage, ScreenshotMatchesTheReference) {
    const Bitmap got = ExpectScreenshotMatchesReference("controls_page");
    // A few landmarks that a drawing fault would lose: the shape's red
    // brush, the image's blue picture and the list's selected item.
    EXPECT_EQ(PixelAt(got, 38, 192), RGB(255, 0, 0)) << "shape brush";
    EXPECT_EQ(PixelAt(got, 81, 174), RGB(20, 60, 200)) << "image picture";
}

TEST(ViewerPage, GlassPageWithoutCompositionDrawsItsGraphicControls) {
    const Bitmap got = ExpectScreenshotMatchesReference("glass_page");
    // The glass margins take the caption's colour; the controls on the
    // inner area are drawn over the page's own paint.
    const COLORREF margin = PixelAt(got, 2, 2);
    EXPECT_TRUE(margin == ::GetSysColor(COLOR_GRADIENTACTIVECAPTION) ||
                margin == ::GetSysColor(COLOR_GRADIENTINACTIVECAPTION))
        << "glass margin " << std::hex << margin;
    EXPECT_EQ(PixelAt(got, 50, 80), RGB(255, 0, 0)) << "shape brush";
    EXPECT_EQ(PixelAt(got, 20, 60), RGB(0, 0, 128)) << "shape pen";
    EXPECT_EQ(PixelAt(got, 91, 62), RGB(20, 60, 200)) << "image picture";
    EXPECT_EQ(PixelAt(got, 150, 110), ::GetSysColor(COLOR_BTNSHADOW)) << "bevel line";
    EXPECT_EQ(PixelAt(got, 120, 80), ::GetSysColor(COLOR_BTNHIGHLIGHT)) << "panel's outer bevel";
    EXPECT_EQ(PixelAt(got, 122, 80), ::GetSysColor(COLOR_BTNSHADOW)) << "panel's inner bevel";
    int labelPixels = 0;
    for (int y = 40; y < 53; ++y)
        for (int x = 20; x < 220; ++x) labelPixels += PixelAt(got, x, y) == RGB(0, 0, 255);
    EXPECT_GT(labelPixels, 20) << "label text";
}

// The range and page controls: every streamed property reads back, and the
// screenshot shows the gauges' bars, pie, needle and percentages, the track
// bar, the up-down beside its edit, the first frame of the shell's clip and
// the page control's active sheet.
TEST(ViewerPage, RangesPageReadsBackAndMatchesItsScreenshot) {
    const FormNode tree = ParseFormText(PageText("ranges_page"));
    TPoolTemplate page(PageFile("ranges_page"));
    int checked = 0;
    ExpectNodeReadBack(page.Model(), tree, true, checked);
    for (const char16_t* cls : {u"TGauge", u"TTrackBar", u"TUpDown", u"TAnimate", u"TPageControl", u"TTabSheet"})
        for (const auto& c : page.Model().Components())
            if (TextEqual(c->Class().name, cls, true)) EXPECT_NE(c->Peer(), nullptr) << ToUtf8(cls);
    const Bitmap got = ExpectScreenshotMatchesReference("ranges_page");
    EXPECT_EQ(PixelAt(got, 12, 12), RGB(0, 0, 0)) << "the bar's filled part";
    EXPECT_EQ(PixelAt(got, 200, 26), RGB(255, 255, 255)) << "the bar's empty part";
    EXPECT_EQ(PixelAt(got, 10, 40), RGB(0, 0, 128)) << "the navy bar";
}

TEST(ViewerPage, UsageAndUnreadableFiles) {
    const Text viewer = test::BuildPath("form_viewer.exe");
    EXPECT_EQ(test::RunAndWait(u"\"" + viewer + u"\""), 2);
    EXPECT_EQ(test::RunAndWait(u"\"" + viewer + u"\" \"" + TempPath(u"qiv_no_such_page.dfm") + u"\""), 1);
    // A plain form closes after the given time by itself.
    const Text plain = TempPath(u"qiv_plain_page.dfm");
    WriteFile(plain, CompileFormText("object Plain: TForm\n ClientWidth = 100\n ClientHeight = 50\nend\n"));
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(test::RunAndWait(u"\"" + viewer + u"\" \"" + plain + u"\" --close-after 300", 20000), 0);
    EXPECT_LT(::GetTickCount() - start, 15000u);
}

}  // namespace
}  // namespace qiv::ui
