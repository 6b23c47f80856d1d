// The windowless controls (image, shape, bevel) as the screen shows them,
// and the progress bar's window.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/ui/win/controls_test_support.h"
#include "ui/image.h"

namespace qiv::ui::test {
namespace {

// These are written as 0xRRGGBB for the bitmap builder. A COLORREF has its bytes the other way
// round, with RGB(255, 0, 0) equal to 0x0000FF, so the checks use RGB() and not these constants.
constexpr uint32_t kRed = 0xFF0000, kLime = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00, kMagenta = 0xFF00FF;

// Builds the pictures in memory and writes them into the form text as hex. Each control has its
// own stretch of x along the form, except Cover, which lies on Quarters on purpose. The tests use
// fixed pixel positions, so moving a control here means changing them.
std::string PictureForm() {
    // Pixels are given row by row from the top: red and lime, then blue and yellow. Yellow is the
    // quarter that Cover hides.
    const std::string quarters = Hex(BitmapPicture(Bmp24(2, 2, {kRed, kLime, kBlue, kYellow})));
    PngSpec half;
    half.width = 2;
    // The left pixel is red with alpha 128. Over the white form that leaves 255 - 128 = 127 of
    // green and blue, hence the expected RGB(255, 127, 127). The right pixel is opaque blue.
    half.samples = [](int x, int) { return x == 0 ? std::vector<unsigned>{255, 0, 0, 128} : std::vector<unsigned>{0, 0, 255, 255}; };
    const std::string png = Hex(PngPicture(MakePng(half)));
    // A 4x2 picture fits a 20x20 control at factor 5, which gives 20x10 and leaves (20 - 10) / 2 =
    // 5 rows free above and below.
    const std::string wide = Hex(BitmapPicture(Bmp24(4, 2, std::vector<uint32_t>(8, kLime))));
    // Magenta is third, which is the bottom-left pixel, and that pixel sets the transparent
    // colour.
    const std::string keyed = Hex(BitmapPicture(Bmp24(2, 2, {kRed, kRed, kMagenta, kRed})));
    return R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 100
  Color = clWhite
  object Quarters: TImage
    Left = 0
    Top = 0
    Width = 20
    Height = 20
    Stretch = True
    Picture.Data = {)" + quarters + R"(}
  end
  object Cover: TPanel
    Left = 10
    Top = 10
    Width = 10
    Height = 10
    Caption = ''
    BevelOuter = bvNone
    Color = clBlack
    ParentBackground = False
  end
  object Blended: TImage
    Left = 40
    Top = 0
    Width = 20
    Height = 20
    Picture.Data = {)" + png + R"(}
  end
  object Fitted: TImage
    Left = 80
    Top = 0
    Width = 20
    Height = 20
    Stretch = True
    Proportional = True
    Center = True
    Picture.Data = {)" + wide + R"(}
  end
  object Keyed: TImage
    Left = 120
    Top = 0
    Width = 10
    Height = 10
    Transparent = True
    Picture.Data = {)" + keyed + R"(}
  end
  object Box: TShape
    Left = 150
    Top = 0
    Width = 30
    Height = 30
    Brush.Color = clLime
    Pen.Color = clRed
    Pen.Width = 2
  end
  object Round: TShape
    Left = 190
    Top = 0
    Width = 30
    Height = 30
    Shape = stCircle
    Brush.Color = clLime
  end
  object Line: TBevel
    Left = 230
    Top = 0
    Width = 40
    Height = 20
    Shape = bsTopLine
  end
end)";
}

TEST(ControlsGraphic, PicturesShapesAndBevelsLandOnTheScreenBelowWindowedSiblings) {
    auto form = ShownForm(PictureForm());
    // All positions are client coordinates of the form. The pixels are read once, so later changes
    // to the controls do not show in them.
    const WindowPixels shot(form->Handle());
    const COLORREF white = RGB(255, 255, 255);
    // A 2x2 bitmap stretched to 20x20; the panel covers its last quarter.
    EXPECT_EQ(shot.At(5, 5), RGB(255, 0, 0));
    // Stretching from 2 to 20 makes each source pixel a block of 10x10, so 5 and 15 lie in the
    // middle of the blocks, away from their edges.
    EXPECT_EQ(shot.At(15, 5), RGB(0, 255, 0));
    EXPECT_EQ(shot.At(5, 15), RGB(0, 0, 255));
    EXPECT_EQ(shot.At(15, 15), RGB(0, 0, 0)) << "the windowed panel lies above the picture";
    // A PNG at its own size, its half-transparent pixel blended over the form.
    EXPECT_TRUE(Near(shot.At(40, 0), RGB(255, 127, 127))) << std::hex << shot.At(40, 0);
    EXPECT_EQ(shot.At(41, 0), RGB(0, 0, 255));
    // The picture is 2 pixels wide and not stretched, so the form shows from x 42 on.
    EXPECT_EQ(shot.At(42, 0), white);
    // 4x2 scaled into 20x20 keeping its aspect, centred: rows 5 to 14.
    EXPECT_EQ(shot.At(90, 2), white);
    // This and the next check are opposite corners of the scaled picture, columns 80 to 99 and
    // rows 5 to 14.
    EXPECT_EQ(shot.At(80, 5), RGB(0, 255, 0));
    EXPECT_EQ(shot.At(99, 14), RGB(0, 255, 0));
    EXPECT_EQ(shot.At(90, 16), white);
    // A transparent bitmap leaves out its bottom-left pixel's colour.
    EXPECT_EQ(shot.At(120, 0), RGB(255, 0, 0));
    EXPECT_EQ(shot.At(120, 1), white);
    EXPECT_EQ(shot.At(121, 1), RGB(255, 0, 0));
    // A rectangle with a 2-pixel pen, a circle in a square.
    EXPECT_EQ(shot.At(150, 15), RGB(255, 0, 0));
    // Both columns of the pen lie inside the control, at 150 and 151; the outline is not centred
    // on the control's edge.
    EXPECT_EQ(shot.At(151, 15), RGB(255, 0, 0));
    EXPECT_EQ(shot.At(165, 15), RGB(0, 255, 0));
    // The corner of the square is outside the circle and must keep the form's colour.
    EXPECT_EQ(shot.At(190, 0), white);
    EXPECT_EQ(shot.At(205, 15), RGB(0, 255, 0));
    EXPECT_EQ(shot.At(205, 0), RGB(0, 0, 0)) << "the circle's pen at its top";
    // A lowered top line: shadow above highlight.
    EXPECT_EQ(shot.At(240, 0), ::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(shot.At(240, 1), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(shot.At(240, 5), white);

    // A new brush colour is painted at once.
    Find(*form, u"Box").SetText(u"Brush.Color", u"clBlue");
    ::UpdateWindow(form->Handle());
    Pump();
    // Reads the screen afresh, because the earlier pixels still hold the lime brush.
    EXPECT_EQ(ClientPixel(form->Handle(), 165, 15), RGB(0, 0, 255));
}

// The image and the shape have no windows, so their clicks go to the form's window, which must
// find the control under the point. Cover has its own window and is clicked there.
TEST(ControlsGraphic, ImageClicksFireOnClickAndShapeReleasesOnMouseUpWithTheirOwnCoordinates) {
    auto form = ShownForm(PictureForm());
    int imageClicks = 0, coverClicks = 0;
    Count(Find(*form, u"Quarters"), u"OnClick", imageClicks);
    Count(Find(*form, u"Cover"), u"OnClick", coverClicks);
    EventArgs up;
    int ups = 0;
    // The arguments are copied, so they can be checked after the handler has returned.
    Find(*form, u"Box").Event(u"OnMouseUp").handler = [&](Component&, const EventArgs& args) {
        up = args;
        ++ups;
    };
    const HWND h = form->Handle();
    Click(h, 5, 5);
    EXPECT_EQ(imageClicks, 1);
    // Box starts at x 150 and y 0, so the form's point 160, 20 is 10, 20 in the shape's own
    // coordinates.
    Click(h, 160, 20);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(up.x, 10);
    EXPECT_EQ(up.y, 20);
    EXPECT_EQ(up.button, 0);
    Click(WindowOf(*form, u"Cover"), 2, 2);
    EXPECT_EQ(coverClicks, 1);
    // Cover lies over the image, yet a click on it must not count for the image as well.
    EXPECT_EQ(imageClicks, 1);
}

TEST(ControlsGraphic, AnAutoSizedImageTakesItsPictureSizeAndADamagedPictureStopsTheLoad) {
    const Bytes bmp = Bmp24(3, 2, std::vector<uint32_t>(6, kRed));
    // The text stops inside the picture's data. Each load below adds its own hex and then the
    // closing lines.
    const std::string form = R"(object F: TForm
  object Sized: TImage
    AutoSize = True
    Picture.Data = {)";
    auto sized = CompiledForm(form + Hex(BitmapPicture(bmp)) + "}\n  end\nend");
    // The form gives no width or height, so 3 and 2 can only come from the bitmap.
    EXPECT_EQ(Find(*sized, u"Sized").Number(u"Width"), 3);
    EXPECT_EQ(Find(*sized, u"Sized").Number(u"Height"), 2);

    const Bytes cut(bmp.begin(), bmp.begin() + 30);  // the signature, then too little
    EXPECT_THROW(CompiledForm(form + Hex(BitmapPicture(cut)) + "}\n  end\nend"), EInvalidGraphic);
    // The error names the image and the property being read.
    try {
        // The load is repeated because EXPECT_THROW does not hand over the exception. Should
        // nothing be thrown, this block would pass silently, and the check above is the one that
        // fails.
        CompiledForm(form + Hex(BitmapPicture(cut)) + "}\n  end\nend");
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), u"Error reading Sized.Picture.Data: Bitmap: data ends early");
    }
}

TEST(ControlsProgressBar, RangePositionAndStylesReachTheWindowAndTheModelReadsTheClampedPosition) {
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 100
  object Bar: TProgressBar
    Left = 8
    Top = 8
    Width = 20
    Height = 80
    Min = 10
    Max = 50
    Position = 30
    Smooth = True
    Orientation = pbVertical
    Step = 5
  end
end)");
    Component& bar = Find(*form, u"Bar");
    // Not const, since a change of style below replaces the window and the old handle is then of
    // no use.
    HWND h = WindowOf(*form, u"Bar");
    PBRANGE range{};
    ::SendMessageW(h, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 10);
    EXPECT_EQ(range.iHigh, 50);
    EXPECT_EQ(::SendMessageW(h, PBM_GETPOS, 0, 0), 30);
    EXPECT_EQ(::SendMessageW(h, PBM_GETSTEP, 0, 0), 5);
    EXPECT_TRUE(Style(h) & PBS_SMOOTH);
    EXPECT_TRUE(Style(h) & PBS_VERTICAL);

    bar.SetNumber(u"Position", 80);
    // 80 is above Max, so the bar stops at 50.
    EXPECT_EQ(::SendMessageW(h, PBM_GETPOS, 0, 0), 50);
    EXPECT_EQ(bar.Number(u"Position"), 50) << "the model reads what the window shows";
    bar.SetNumber(u"Position", 20);
    bar.SetBool(u"Smooth", false);
    // Smooth is a style of the window that takes a new window to change, so the handle must be
    // fetched again before it is used.
    h = WindowOf(*form, u"Bar");
    EXPECT_FALSE(Style(h) & PBS_SMOOTH);
    EXPECT_EQ(::SendMessageW(h, PBM_GETPOS, 0, 0), 20) << "a new window keeps the position";
    bar.SetText(u"Style", u"pbstMarquee");
    // The handle is looked up anew here too, in case the style change has replaced the window.
    EXPECT_TRUE(Style(WindowOf(*form, u"Bar")) & PBS_MARQUEE);
}

}  // namespace
}  // namespace qiv::ui::test
