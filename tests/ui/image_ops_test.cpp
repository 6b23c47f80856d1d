// Drawing operations on premultiplied bitmaps: blended drawing, the
// half-transparent disabled form, grey, darker and lighter.
#include "ui/image_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiv::ui {
namespace {

// The arguments come in r, g, b, a order, but Pixel is brace-initialised as b, g, r, a, so the
// swap happens here. Nothing is scaled by alpha: callers pass values that are already
// premultiplied, between 0 and 255.
Pixel P(unsigned r, unsigned g, unsigned b, unsigned a) {
    return Pixel{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), static_cast<uint8_t>(a)};
}

Bitmap Filled(int w, int h, Pixel p) {
    Bitmap b(w, h);
    for (Pixel& q : b.pixels) q = p;
    return b;
}

Bitmap OnePixel(Pixel p) { return Filled(1, 1, p); }

std::string Show(const Pixel& p) {
    // std::to_string turns the 8-bit channels into decimal numbers. Streamed directly, a uint8_t
    // would print as a character.
    return "(r " + std::to_string(p.r) + " g " + std::to_string(p.g) + " b " + std::to_string(p.b) + " a " +
           std::to_string(p.a) + ")";
}

TEST(ImageDraw, SourceOverWithConstantOpacity) {
    struct Case { const char* name; Pixel target; Pixel source; uint8_t opacity; Pixel expected; };
    const Case cases[] = {
        {"opaque source replaces", P(10, 20, 30, 255), P(200, 100, 50, 255), 255, P(200, 100, 50, 255)},
        {"transparent source keeps", P(10, 20, 30, 255), P(0, 0, 0, 0), 255, P(10, 20, 30, 255)},
        // 128 + 255 * 127 / 255
        {"half-transparent white over black", P(0, 0, 0, 255), P(128, 128, 128, 128), 255, P(128, 128, 128, 255)},
        // red at opacity 128 over white: s = 128, then 128 + 255 * 127 / 255 = 255 for green and blue too
        {"opaque red at opacity 128 over white", P(255, 255, 255, 255), P(255, 0, 0, 255), 128, P(255, 127, 127, 255)},
        {"opacity 0 keeps", P(1, 2, 3, 4), P(255, 255, 255, 255), 0, P(1, 2, 3, 4)},
        // over transparent: the source, scaled: 200 * 64 / 255 = 50.2
        {"onto transparent", P(0, 0, 0, 0), P(200, 0, 0, 200), 64, P(50, 0, 0, 50)},
        // 60 + 100 * 195 / 255 = 136.5 -> 136 (76.47), alpha 60 + 128 * 195 / 255 = 157.9
        {"partial over partial", P(100, 0, 0, 128), P(60, 0, 0, 60), 255, P(136, 0, 0, 158)},
    };
    for (const Case& c : cases) {
        // DrawImage writes into its target, so each row of the table starts from a new one-pixel
        // bitmap.
        Bitmap target = OnePixel(c.target);
        DrawImage(target, OnePixel(c.source), 0, 0, c.opacity);
        EXPECT_EQ(target.At(0, 0), c.expected) << c.name << ": got " << Show(target.At(0, 0));
    }
}

TEST(ImageDraw, PositionsAndClipsAtEveryEdge) {
    const Pixel o = P(0, 0, 0, 255), s = P(255, 255, 255, 255);
    // Three white corners and one green one make the source asymmetric. Drawn at (-1, -1), just
    // its bottom right pixel lands on the target, so (0, 0) must be green; a clip that restarted
    // the source at its own corner would show white.
    Bitmap source(2, 2);
    source.At(0, 0) = s, source.At(1, 0) = s, source.At(0, 1) = s, source.At(1, 1) = P(0, 255, 0, 255);
    // The covered pairs are target coordinates. An empty list means that the source lies wholly
    // outside and the target must stay black.
    struct Case { int x, y; std::vector<std::pair<int, int>> covered; };
    const Case cases[] = {
        {1, 1, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {-1, -1, {{0, 0}}},
        {2, -1, {{2, 0}}},
        {-1, 2, {{0, 2}}},
        {3, 0, {}},
        {0, -2, {}},
    };
    for (const Case& c : cases) {
        Bitmap target = Filled(3, 3, o);
        DrawImage(target, source, c.x, c.y);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                bool covered = false;
                for (auto [cx, cy] : c.covered) covered = covered || (cx == x && cy == y);
                // Subtracting the drawing position turns a target pixel into a source pixel: at
                // position (2, -1), target (2, 0) reads source (0, 1). The source is read for
                // covered pixels alone, since the subtraction gives coordinates outside the 2 by 2
                // bitmap elsewhere.
                const Pixel expected = covered ? source.At(x - c.x, y - c.y) : o;
                EXPECT_EQ(target.At(x, y), expected) << "at " << c.x << "," << c.y << " pixel " << x << "," << y;
            }
    }
}

TEST(ImageBlend, AlphaAndColoursHalvedRoundingHalvesToEven) {
    // round(a * 128 / 256): 255 -> 127.5 -> 128; 253 -> 126.5 -> 126; 3 -> 1.5 -> 2; 1 -> 0.5 -> 0.
    struct Case { unsigned in, out; };
    const Case cases[] = {{255, 128}, {254, 127}, {253, 126}, {128, 64}, {3, 2}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        // Blue stays 0 while red and green equal alpha, so the input is a valid premultiplied
        // pixel at each alpha in the table.
        const Bitmap out = BlendedImage(OnePixel(P(c.in, c.in, 0, c.in)));
        EXPECT_EQ(out.At(0, 0), P(c.out, c.out, 0, c.out)) << c.in;
    }
    // A bitmap wider than high shows swapped dimensions and pixels left out. Here 100 gives
    // exactly 50, and 7 gives 3.5, which goes up to the even 4.
    Bitmap wide = Filled(3, 2, P(255, 100, 7, 255));
    const Bitmap out = BlendedImage(wide);
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 2);
    for (const Pixel& p : out.pixels) EXPECT_EQ(p, P(128, 50, 4, 128));
}

TEST(ImageGrey, LuminanceThirtyFiftyNineEleven) {
    struct Case { Pixel in; unsigned grey; };
    const Case cases[] = {
        {P(255, 0, 0, 255), 76},    // 76.5 rounds to even
        {P(0, 255, 0, 255), 150},   // 150.45
        {P(0, 0, 255, 255), 28},    // 28.05
        {P(255, 255, 255, 255), 255},
        {P(100, 50, 200, 255), 82},  // 30 + 29.5 + 22 = 81.5 -> 82
        {P(64, 32, 16, 64), 40},     // premultiplied stays premultiplied: 19.2 + 18.88 + 1.76 = 39.84
        {P(0, 0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        const Pixel out = GreyscaleImage(OnePixel(c.in)).At(0, 0);
        // Alpha is expected unchanged. The weights add up to 1, so a premultiplied grey cannot
        // exceed the alpha that bounded its channels.
        EXPECT_EQ(out, P(c.grey, c.grey, c.grey, c.in.a)) << Show(c.in) << " gave " << Show(out);
    }
}

TEST(ImageLuminance, DarkerAndLighterMoveHlsLuminanceWithFloorAndCap) {
    // The step is 20 on a luminance scale of 0 to 255. For a grey that is simply 20 off or onto
    // each channel; for a saturated colour the channels move unevenly, as the red and blue rows
    // show.
    struct Case { const char* name; Pixel in; Pixel darker; Pixel lighter; };
    const Case cases[] = {
        {"grey", P(100, 100, 100, 255), P(80, 80, 80, 255), P(120, 120, 120, 255)},
        // L 127.5, S 1: darker L 107.5 gives (215, 0, 0); lighter L 147.5 gives (255, 40, 40)
        {"pure red", P(255, 0, 0, 255), P(215, 0, 0, 255), P(255, 40, 40, 255)},
        {"pure blue", P(0, 0, 255, 255), P(0, 0, 215, 255), P(40, 40, 255, 255)},
        {"near black floors at 0", P(10, 10, 10, 255), P(0, 0, 0, 255), P(30, 30, 30, 255)},
        {"near white caps at 255", P(250, 250, 250, 255), P(230, 230, 230, 255), P(255, 255, 255, 255)},
        {"transparent stays", P(0, 0, 0, 0), P(0, 0, 0, 0), P(0, 0, 0, 0)},
        // straight grey 200 at alpha 51 (premultiplied 40): 180 and 220 premultiplied again
        {"half-transparent grey", P(40, 40, 40, 51), P(36, 36, 36, 51), P(44, 44, 44, 51)},
    };
    for (const Case& c : cases) {
        // The image operation returns a new bitmap, so the same input can be built again for the
        // failure message.
        EXPECT_EQ(DarkerImage(OnePixel(c.in), 20).At(0, 0), c.darker) << c.name << " darker: "
                                                                        << Show(DarkerImage(OnePixel(c.in), 20).At(0, 0));
        EXPECT_EQ(LighterImage(OnePixel(c.in), 20).At(0, 0), c.lighter) << c.name << " lighter: "
                                                                          << Show(LighterImage(OnePixel(c.in), 20).At(0, 0));
    }
    // Hue and saturation stay: orange (200, 120, 40) has L 120, S 2/3, hue 30 degrees; at L 100
    // the channels are q = 100 * 5/3 = 166.7, p = 200 - 166.7 = 33.3 and the middle one 100.
    const Pixel d = DarkerImage(OnePixel(P(200, 120, 40, 255)), 20).At(0, 0);
    // Hue 30 lies halfway between red at 0 and yellow at 60, so green sits midway between the
    // lowest and highest channel: 33.3 + 133.3 / 2 = 100.
    EXPECT_EQ(d, P(167, 100, 33, 255)) << Show(d);
}

}  // namespace
}  // namespace qiv::ui
