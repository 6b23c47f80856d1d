// The bitmap button and the form shape under real windows: the button's
// state bitmaps and caption as the screen shows them while the real mouse
// and keys drive it, and a form cut to its picture's shape, seen through
// its window region, the windows found under points of the screen, its
// screenshot over a backdrop against a reference picture, and a drag by
// its picture.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/win/wide.h"
#include "tests/support/win/process.h"
#include "tests/ui/win/controls_test_support.h"
#include "tests/ui/win/page_test_support.h"
#include "ui/image.h"

namespace qiv::ui::test {
namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00, kFuchsia = 0xFF00FF,
                   kCyan = 0x00FFFF;

COLORREF Ref(uint32_t rgb) { return RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Bitmaps.*.Data of a solid width by height bitmap.
std::string SolidBitmap(uint32_t colour, int width = 40, int height = 20) {
    return Hex(GlyphData(Bmp24(width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, colour))));
}

void PressLeft(bool down) {
    INPUT in = MouseInput(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
    ::SendInput(1, &in, sizeof(INPUT));
    HandleInput();
}

// The colour the button shows at its top-left corner (off the caption and
// the focus frame).
COLORREF Face(TForm& form, const char16_t* name) { return WindowPixels(WindowOf(form, name)).At(1, 1); }

TEST(ControlsRzBmpButton, StateBitmapsCaptionAndClicksByMouseAndKeys) {
    const std::string text = R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 120
  object Bmp1: TRzBmpButton
    Left = 8
    Top = 8
    Width = 40
    Height = 20
    Caption = '&Go'
    Font.Color = clWhite
    Tag = 2
    Bitmaps.Up.Data = {)" + SolidBitmap(kRed) + R"(}
    Bitmaps.Down.Data = {)" + SolidBitmap(kGreen) + R"(}
    Bitmaps.Disabled.Data = {)" + SolidBitmap(kBlue) + R"(}
    Bitmaps.Hot.Data = {)" + SolidBitmap(kYellow) + R"(}
  end
  object UpOnly: TRzBmpButton
    Left = 100
    Top = 8
    Width = 40
    Height = 20
    Bitmaps.Up.Data = {)" + SolidBitmap(kRed) + R"(}
  end
end)";
    auto form = ShownForm(text);
    BringToFront(form->Handle());
    Component& button = Find(*form, u"Bmp1");
    EXPECT_EQ(button.String(u"Caption"), u"&Go");
    EXPECT_EQ(button.Number(u"Tag"), 2);
    EXPECT_EQ(button.Number(u"Font.Color"), 0xFFFFFF);
    EXPECT_EQ(Hex(button.Bytes(u"Bitmaps.Hot.Data")), SolidBitmap(kYellow));
    int clicks = 0;
    Count(button, u"OnClick", clicks);
    const HWND window = WindowOf(*form, u"Bmp1");
    ASSERT_NE(window, nullptr);

    MouseTo(form->Handle(), 250, 100);
    EXPECT_EQ(Face(*form, u"Bmp1"), Ref(kRed)) << "up";
    {
        const WindowPixels shot(window);
        EXPECT_GT(shot.Count(RECT{10, 3, 30, 17}, RGB(255, 255, 255)), 5) << "the caption in its font colour";
        EXPECT_EQ(shot.Count(RECT{0, 0, 8, 20}, RGB(255, 255, 255)), 0) << "the caption is centred";
    }
    MouseTo(window, 20, 3);
    EXPECT_EQ(Face(*form, u"Bmp1"), Ref(kYellow)) << "hot";
    PressLeft(true);
    EXPECT_EQ(Face(*form, u"Bmp1"), Ref(kGreen)) << "pressed";
    EXPECT_EQ(clicks, 0) << "a click is the release";
    PressLeft(false);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Face(*form, u"Bmp1"), Ref(kYellow)) << "hot again after the click";

    // Pressed again at once (a double click), released elsewhere: no
    // click, and the button is up again.
    PressLeft(true);
    EXPECT_EQ(Face(*form, u"Bmp1"), Ref(kGreen)) << "pressed again";
    MouseTo(form->Handle(), 250, 100);
    EXPECT_EQ(Face(*form, u"Bmp1"), Ref(kRed)) << "pressed but left: shown up";
    PressLeft(false);
    EXPECT_EQ(clicks, 1);

    // Space, Enter while focused, and the accelerator.
    ::SetFocus(window);
    HandleInput();
    PressKey(VK_SPACE);
    EXPECT_EQ(clicks, 2);
    PressKey(VK_RETURN);
    EXPECT_EQ(clicks, 3);
    ::SendMessageW(window, WM_SYSCHAR, L'g', 1 << 29);
    EXPECT_EQ(clicks, 4);

    // A state without its bitmap shows the Up bitmap.
    MouseTo(WindowOf(*form, u"UpOnly"), 20, 3);
    EXPECT_EQ(Face(*form, u"UpOnly"), Ref(kRed));

    button.SetBool(u"Enabled", false);
    HandleInput();
    EXPECT_EQ(Face(*form, u"Bmp1"), Ref(kBlue)) << "disabled";
    ClickCenter(window);
    PressKey(VK_SPACE);
    EXPECT_EQ(clicks, 4) << "a disabled button takes no click";
}

// ---------------------------------------------------------------- form shape

constexpr int kPictureWidth = 60, kPictureHeight = 40;

// The picture of the shaped forms: a red block with a hole in its middle on
// a fuchsia ground, a strip of `strip` colour across the block's top rows,
// and the bottom-left pixel `corner`.
Bytes ShapePicture(uint32_t corner, uint32_t strip) {
    std::vector<uint32_t> pixels(kPictureWidth * kPictureHeight, kFuchsia);
    for (int y = 5; y < 35; ++y)
        for (int x = 10; x < 50; ++x) {
            const bool hole = x >= 25 && x < 35 && y >= 15 && y < 25;
            pixels[y * kPictureWidth + x] = hole ? kFuchsia : y < 8 ? strip : kRed;
        }
    pixels[(kPictureHeight - 1) * kPictureWidth] = corner;
    return Bmp24(kPictureWidth, kPictureHeight, pixels);
}

std::string ShapedFormText(const Bytes& picture, const std::string& shapeProperties) {
    return R"(object Shaped: TForm
  BorderStyle = bsNone
  Color = clBlue
  ClientWidth = 80
  ClientHeight = 60
  object Shape1: TRzFormShape
    Left = 10
    Top = 10
    Width = 60
    Height = 40
)" + shapeProperties +
           "    Picture.Data = {" + Hex(BitmapPicture(picture)) + R"(}
  end
  object Over: TLabel
    Left = 22
    Top = 20
    Width = 6
    Height = 6
    AutoSize = False
    Caption = ''
  end
end)";
}

// A plain form behind the shaped one, so that what a cut-out shows is known.
std::unique_ptr<TForm> Backdrop() {
    auto back = ShownForm(R"(object Back: TForm
  BorderStyle = bsNone
  Color = clLime
  ClientWidth = 300
  ClientHeight = 200
end)");
    ::SetWindowPos(back->Handle(), HWND_TOP, 100, 100, 0, 0, SWP_NOSIZE);
    HandleInput();
    return back;
}

void PlaceOver(TForm& shaped, int x, int y) {
    ::SetWindowPos(shaped.Handle(), HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
    BringToFront(shaped.Handle());
}

// A point of the picture, in screen coordinates.
POINT OnScreen(TForm& shaped, int pictureX, int pictureY) {
    POINT p{10 + pictureX, 10 + pictureY};
    ::ClientToScreen(shaped.Handle(), &p);
    return p;
}

TEST(ControlsRzFormShape, TheTransparentColourIsCutOutOfTheWindow) {
    struct Case {
        const char* name;
        uint32_t corner;          // the picture's bottom-left pixel
        std::string properties;
        bool fuchsiaKept;         // the fuchsia ground stays part of the form
        int64_t transparentColor;  // as the model reads it back
        bool useBottomLeftColor;
    };
    const Case cases[] = {
        {"default transparent colour", kFuchsia, "", false, 0xFF00FF, false},
        {"named transparent colour", kCyan, "    TransparentColor = clAqua\n", true, 0xFFFF00, false},
        {"bottom-left pixel's colour", kCyan, "    UseBottomLeftColor = True\n", true, 0xFF00FF, true},
    };
    auto back = Backdrop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shaped = ShownForm(ShapedFormText(ShapePicture(c.corner, kRed), c.properties));
        PlaceOver(*shaped, 150, 150);
        Component& shape = Find(*shaped, u"Shape1");
        EXPECT_EQ(shape.Bytes(u"Picture.Data"), BitmapPicture(ShapePicture(c.corner, kRed)));
        EXPECT_EQ(shape.Number(u"TransparentColor"), c.transparentColor);
        EXPECT_EQ(shape.Bool(u"UseBottomLeftColor"), c.useBottomLeftColor);
        const HRGN region = ::CreateRectRgn(0, 0, 0, 0);
        ASSERT_EQ(::GetWindowRgn(shaped->Handle(), region), COMPLEXREGION);
        struct Probe {
            int x, y;  // in the picture
            bool inside;
        };
        const Probe probes[] = {
            {20, 20, true},              // the red block
            {30, 20, c.fuchsiaKept},     // its hole
            {2, 2, c.fuchsiaKept},       // the fuchsia ground
            {0, kPictureHeight - 1, false},  // the corner pixel: cut in every case
            {-5, -5, false},             // the form outside the picture
        };
        for (const Probe& p : probes) {
            SCOPED_TRACE(testing::Message() << "picture point " << p.x << ", " << p.y);
            // Window and client coordinates agree on a borderless form.
            EXPECT_EQ(::PtInRegion(region, 10 + p.x, 10 + p.y) != FALSE, p.inside);
            const HWND found = ::WindowFromPoint(OnScreen(*shaped, p.x, p.y));
            EXPECT_EQ(found == shaped->Handle(), p.inside);
            if (!p.inside) {
                EXPECT_EQ(found, back->Handle());
            }
        }
        ::DeleteObject(region);
        // The picture is the form's background where it is kept.
        EXPECT_EQ(ClientPixel(shaped->Handle(), 30, 30), Ref(kRed));
    }
}

TEST(ControlsRzFormShape, ScreenshotOverABackdropMatchesTheReference) {
    auto back = Backdrop();
    auto shaped = ShownForm(ShapedFormText(ShapePicture(kFuchsia, kYellow), ""));
    PlaceOver(*shaped, 150, 150);
    const WindowPixels shot(shaped->Handle());
    std::vector<uint8_t> bytes;
    {
        UniqueKernelHandle file(::CreateFileW(W(qiv::test::SourcePath("tests/ui/fixtures/pages/shaped_form.png")), GENERIC_READ,
                                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        bytes.resize(::GetFileSize(file.Get(), nullptr));
        DWORD read = 0;
        ::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        bytes.resize(read);
    }
    const Bitmap want = DecodePng(bytes);
    ASSERT_EQ(shot.Width(), want.width);
    ASSERT_EQ(shot.Height(), want.height);
    int differing = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const Pixel& p = want.At(x, y);
            if (!Near(shot.At(x, y), RGB(p.r, p.g, p.b), 8) && ++differing <= 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << shot.At(x, y);
        }
    EXPECT_EQ(differing, 0);
}

TEST(ControlsRzFormShape, DragFormMovesTheFormByItsPictureOnly) {
    auto back = Backdrop();
    auto shaped = ShownForm(ShapedFormText(ShapePicture(kFuchsia, kRed), "    DragForm = True\n"));
    PlaceOver(*shaped, 150, 150);
    EXPECT_TRUE(Find(*shaped, u"Shape1").Bool(u"DragForm"));
    auto hit = [&](int x, int y) {
        const POINT p = OnScreen(*shaped, x, y);
        return ::SendMessageW(shaped->Handle(), WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    };
    EXPECT_EQ(hit(40, 30), HTCAPTION) << "the picture";
    EXPECT_EQ(hit(14, 12), HTCLIENT) << "the label over it keeps its clicks";

    RECT before;
    ::GetWindowRect(shaped->Handle(), &before);
    // Queued at once: the system's move loop, which runs inside the press,
    // takes the moves and the release.
    MouseTo(shaped->Handle(), 50, 40);
    INPUT drag[] = {MouseInput(MOUSEEVENTF_LEFTDOWN), MouseMoveInput(shaped->Handle(), 60, 45),
                    MouseMoveInput(shaped->Handle(), 80, 60), MouseInput(MOUSEEVENTF_LEFTUP)};
    ::SendInput(4, drag, sizeof(INPUT));
    HandleInput();
    RECT after;
    ::GetWindowRect(shaped->Handle(), &after);
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, 20);

    // The shape follows its control, and without DragForm the picture is
    // plain client area.
    Component& shape = Find(*shaped, u"Shape1");
    shape.SetBool(u"DragForm", false);
    EXPECT_EQ(hit(40, 30), HTCLIENT);
    shape.SetNumber(u"Left", 0);
    HandleInput();
    const HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(::GetWindowRgn(shaped->Handle(), region), ERROR);
    EXPECT_TRUE(::PtInRegion(region, 11, 20)) << "the block's left edge, moved with the control";
    EXPECT_FALSE(::PtInRegion(region, 55, 20)) << "past the block's right edge";
    ::DeleteObject(region);
}

}  // namespace
}  // namespace qiv::ui::test
