// Decoders of PNG, JPEG, bitmap and icon files, against files written by
// the writers in fixtures/images (PNG by hand over zlib, JPEG by libjpeg's
// compressor, bitmaps and icons byte by byte) with known pixels.
#include "ui/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/ui/fixtures/images/writers.h"

namespace qiv::ui {
namespace {

using test::Bytes;

// Channels are unsigned int rather than uint8_t so that the encoders below can shift them freely:
// 255 << 24 fits an unsigned int but would overflow the signed int that a uint8_t is promoted to.
struct Rgba {
    unsigned r, g, b, a;
};

// At alpha 255 straight and premultiplied colours are the same, so no scaling is needed.
Pixel Opaque(unsigned r, unsigned g, unsigned b) {
    return Pixel{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), 255};
}
// Expected colours use the library's own Premultiplied, so these comparisons cannot reveal a
// rounding error in it. The first ImageBasics test checks that function against independent
// arithmetic.
Pixel Pre(Rgba c) {
    return Premultiplied(static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b),
                         static_cast<uint8_t>(c.a));
}
// A q-bit value scaled to 8 bits.
unsigned Scale(unsigned v, int bits) {
    // Adding half the divisor before dividing rounds to the nearest value. For five bits, 16
    // becomes (4080 + 15) / 31 = 132, and the top value 31 becomes exactly 255.
    const unsigned max = (1u << bits) - 1;
    return (v * 255 + max / 2) / max;
}

std::string Show(const Pixel& p) {
    // The channels are printed as numbers in r, g, b, a order, although Pixel stores blue first.
    return "(r " + std::to_string(p.r) + " g " + std::to_string(p.g) + " b " + std::to_string(p.b) + " a " +
           std::to_string(p.a) + ")";
}

// Compares every pixel with expected(x, y), within a tolerance per channel.
template <typename F>
void ExpectPixels(const Bitmap& got, int width, int height, F expected, int tolerance = 0) {
    // The size checks are fatal and come first because the loops below index by the expected size.
    // A failed ASSERT leaves this helper alone; the calling test goes on.
    ASSERT_EQ(got.width, width);
    ASSERT_EQ(got.height, height);
    // The cast makes the product a size_t, so it is not computed in int.
    ASSERT_EQ(got.pixels.size(), static_cast<size_t>(width) * height);
    int bad = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Pixel e = expected(x, y);
            const Pixel g = got.At(x, y);
            // The 8-bit channels are promoted to int, so a difference may be negative before abs
            // takes its size.
            const bool ok = std::abs(e.r - g.r) <= tolerance && std::abs(e.g - g.g) <= tolerance &&
                            std::abs(e.b - g.b) <= tolerance && std::abs(e.a - g.a) <= tolerance;
            // The counter advances on mismatches alone, and just the first five are reported, so a
            // wholly wrong picture does not flood the log.
            if (!ok && ++bad <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << Show(g) << ", expected " << Show(e);
        }
    }
}

// A temporary passed in here lives until the end of the full expression, which covers a decode
// call written around it. Do not keep the result of View on a temporary for a later statement.
ImageData View(const Bytes& b) { return ImageData(b.data(), b.size()); }

// Every proper prefix of a complete file must be refused.
template <typename Decode>
void ExpectEveryCutRefused(const Bytes& file, Decode decode) {
    // The complete file has to decode first. Otherwise a fixture that is broken from the start
    // would pass, as its prefixes would be refused for the wrong reason.
    ASSERT_NO_THROW(decode(View(file)));
    // The lengths run from 0, the empty file, to one byte short of complete. Each length costs a
    // decode, so fixtures passed in here should stay small.
    for (size_t n = 0; n < file.size(); ++n) {
        // The prefix is copied into a buffer of its own. A decoder reading beyond the cut then
        // leaves that buffer instead of finding the rest of the real file there.
        const Bytes cut(file.begin(), file.begin() + n);
        EXPECT_THROW(decode(View(cut)), EInvalidGraphic) << "cut at " << n << " of " << file.size();
    }
}

// ---------------------------------------------------------------- basics

TEST(ImageBasics, PremultiplicationRoundsToNearestAndKeepsColourWithinAlpha) {
    // The output column is in Pixel's own order, blue first. In the first row green 128 at alpha
    // 128 gives 64.25 and so 64, and red 255 gives the alpha itself, 128.
    struct Row { Rgba in; Pixel out; };
    const Row rows[] = {
        {{255, 128, 0, 128}, Pixel{0, 64, 128, 128}},
        {{255, 255, 255, 0}, Pixel{0, 0, 0, 0}},
        {{10, 200, 90, 255}, Pixel{90, 200, 10, 255}},
        {{1, 2, 3, 127}, Pixel{1, 1, 0, 127}},  // 0.498, 0.996, 1.494
    };
    for (const Row& r : rows) EXPECT_EQ(Pre(r.in), r.out) << Show(r.out);
    // This covers the 65536 pairs of colour and alpha in the red channel. The expected value needs
    // no rule for ties: c * a / 255 cannot end in exactly one half, because 255 is odd.
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c) {
            const Pixel p = Premultiplied(static_cast<uint8_t>(c), 0, 0, static_cast<uint8_t>(a));
            ASSERT_EQ(p.r, static_cast<unsigned>(std::lround(c * a / 255.0))) << c << " " << a;
            ASSERT_LE(p.r, p.a);
        }
}

TEST(ImageBasics, SizeCapsRefuseEmptyAndOversizedImages) {
    EXPECT_NO_THROW(CheckImageSize(1, 1));
    // The longest permitted side, with the other side cut down by integer division so that the
    // area stays within the pixel cap. Both limits are therefore inclusive.
    EXPECT_NO_THROW(CheckImageSize(kMaxImageSide, kMaxImagePixels / kMaxImageSide));
    EXPECT_THROW(CheckImageSize(0, 5), EInvalidGraphic);
    EXPECT_THROW(CheckImageSize(5, -1), EInvalidGraphic);
    EXPECT_THROW(CheckImageSize(kMaxImageSide + 1, 1), EInvalidGraphic);
    // Either side alone would be allowed; it is the product that exceeds the pixel cap. The line
    // before this one tests the opposite, a small area with one side too long.
    EXPECT_THROW(CheckImageSize(kMaxImageSide, kMaxImageSide), EInvalidGraphic);
}

// ---------------------------------------------------------------- BMP

const uint32_t kPalette[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x806040,
                             0x102030, 0xC0C0C0, 0x00FFFF, 0x123456};

// Palette constants are 0xRRGGBB. Red needs no mask because the top byte of the table's entries is
// zero.
Pixel FromPalette(uint32_t c) { return Opaque(c >> 16, (c >> 8) & 0xFF, c & 0xFF); }

TEST(BmpDecode, PaletteDepthsInBothRowOrdersAndHeaderKinds) {
    const int w = 5, h = 3;
    for (int bpp : {1, 4, 8}) {
        for (int header : {12, 40, 124}) {
            for (bool topDown : {false, true}) {
                if (header == 12 && topDown) continue;  // core headers have no top-down form
                SCOPED_TRACE("bpp " + std::to_string(bpp) + " header " + std::to_string(header) +
                             (topDown ? " top-down" : " bottom-up"));
                // The table holds ten colours, so one bit per pixel uses two of them, while four
                // and eight bits use ten and leave their palette short.
                const unsigned n = std::min(1u << bpp, 10u);
                // With ten colours the rows hold indexes 0 to 4, 2 to 6 and 4 to 8, so rows in the
                // wrong order give visibly different pixels.
                auto index = [&](int x, int y) { return static_cast<uint32_t>((x + 2 * y) % n); };
                test::DibSpec s;
                s.headerSize = header;
                s.width = w;
                // A negative height is how a DIB header marks rows stored from the top down.
                s.height = topDown ? -h : h;
                s.bpp = bpp;
                s.palette.assign(kPalette, kPalette + n);
                // The count is written where the palette is shorter than the depth allows. A full
                // palette leaves it unset, which exercises the size implied by the depth, and the
                // 12-byte header has no such field.
                if (header != 12 && n < (1u << bpp)) s.colorsUsed = n;
                for (int r = 0; r < h; ++r) {
                    // r counts rows as they are stored and y counts them in the picture.
                    // Bottom-up, the first stored row is y = 2.
                    const int y = topDown ? r : h - 1 - r;
                    std::vector<uint32_t> v;
                    for (int x = 0; x < w; ++x) v.push_back(index(x, y));
                    const Bytes row = test::DibRow(bpp, v);
                    s.pixels.insert(s.pixels.end(), row.begin(), row.end());
                }
                ExpectPixels(DecodeBmp(View(test::MakeBmp(s))), w, h,
                             [&](int x, int y) { return FromPalette(kPalette[index(x, y)]); });
            }
        }
    }
}

TEST(BmpDecode, IndexesPastAShortPaletteAreBlack) {
    test::DibSpec s;
    s.width = 3;
    s.bpp = 8;
    // Two colours are declared and index 7 is used. It must give opaque black, not a read beyond
    // the table and not an error.
    s.colorsUsed = 2;
    s.palette = {0xFF0000, 0x00FF00};
    s.pixels = test::DibRow(8, {1, 0, 7});
    const Pixel expected[] = {Opaque(0, 255, 0), Opaque(255, 0, 0), Opaque(0, 0, 0)};
    ExpectPixels(DecodeBmp(View(test::MakeBmp(s))), 3, 1, [&](int x, int) { return expected[x]; });
}

// Straight colours of a 4 by 2 test image.
const Rgba kDirect[2][4] = {
    {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {200, 100, 50, 64}},
    {{255, 255, 255, 255}, {10, 20, 30, 200}, {0, 0, 0, 255}, {128, 128, 128, 1}},
};

TEST(BmpDecode, DirectColourDepthsAndBitFields) {
    struct Case {
        const char* name;
        int header;
        int bpp;
        uint32_t compression;
        std::vector<uint32_t> masks;
        bool topDown;
        // encode packs a straight colour into the raw pixel value of the format; expect gives what
        // must come back, including the precision lost on the way. In 5-6-5, red 10 is stored as 1
        // and returns as 8.
        std::function<uint32_t(Rgba)> encode;
        std::function<Pixel(Rgba)> expect;
    };
    // The source colours carry various alphas, 0 among them. Formats without an alpha channel must
    // drop those and come out fully opaque.
    auto opaque = [](Rgba c) { return Opaque(c.r, c.g, c.b); };
    // This layout serves uncompressed 32-bit files too, where the fourth byte is taken as alpha as
    // long as some pixel has a nonzero one.
    auto bgra = [](Rgba c) { return c.b | c.g << 8 | c.r << 16 | c.a << 24; };
    auto q565 = [](Rgba c) { return Opaque(Scale(c.r >> 3, 5), Scale(c.g >> 2, 6), Scale(c.b >> 3, 5)); };
    // Masks are listed as red, green, blue and then, where present, alpha. In the case without an
    // alpha mask the top byte holds 0x55, which must be ignored; read as alpha it would leave the
    // pixels one third opaque.
    const Case cases[] = {
        {"24 bits", 40, 24, 0, {}, false, [](Rgba c) { return c.b | c.g << 8 | c.r << 16; }, opaque},
        {"24 bits top-down", 40, 24, 0, {}, true, [](Rgba c) { return c.b | c.g << 8 | c.r << 16; }, opaque},
        {"16 bits 5-5-5", 40, 16, 0, {}, false,
         [](Rgba c) { return (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3; },
         [](Rgba c) { return Opaque(Scale(c.r >> 3, 5), Scale(c.g >> 3, 5), Scale(c.b >> 3, 5)); }},
        {"16 bits 5-6-5 fields", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, false,
         [](Rgba c) { return (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3; }, q565},
        {"16 bits 5-6-5 in a 52-byte header", 52, 16, 3, {0xF800, 0x07E0, 0x001F}, true,
         [](Rgba c) { return (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3; }, q565},
        {"16 bits 4-4-4-4 with alpha, 108-byte header", 108, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, false,
         [](Rgba c) { return (c.a >> 4) << 12 | (c.r >> 4) << 8 | (c.g >> 4) << 4 | c.b >> 4; },
         [](Rgba c) { return Pre({Scale(c.r >> 4, 4), Scale(c.g >> 4, 4), Scale(c.b >> 4, 4), Scale(c.a >> 4, 4)}); }},
        {"32 bits with alpha byte", 40, 32, 0, {}, false, bgra, Pre},
        {"32 bits with alpha byte top-down", 40, 32, 0, {}, true, bgra, Pre},
        {"32 bits alpha fields, 124-byte header", 124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false, bgra, Pre},
        {"32 bits fields in RGBA order, 56-byte header", 56, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, false,
         [](Rgba c) { return c.r | c.g << 8 | c.b << 16 | c.a << 24; }, Pre},
        {"32 bits fields without alpha mask", 40, 32, 3, {0xFF0000, 0xFF00, 0xFF}, false,
         [](Rgba c) { return c.b | c.g << 8 | c.r << 16 | 0x55u << 24; }, opaque},
        {"32 bits alpha bit-field compression", 40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false, bgra, Pre},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DibSpec s;
        s.headerSize = c.header;
        s.width = 4;
        s.height = c.topDown ? -2 : 2;
        s.bpp = c.bpp;
        s.compression = c.compression;
        s.masks = c.masks;
        for (int r = 0; r < 2; ++r) {
            // Stored rows run upwards unless the height is negative, so row 1 of the table is
            // written first in the bottom-up cases.
            const int y = c.topDown ? r : 1 - r;
            std::vector<uint32_t> v;
            for (int x = 0; x < 4; ++x) v.push_back(c.encode(kDirect[y][x]));
            const Bytes row = test::DibRow(c.bpp, v);
            s.pixels.insert(s.pixels.end(), row.begin(), row.end());
        }
        ExpectPixels(DecodeBmp(View(test::MakeBmp(s))), 4, 2, [&](int x, int y) { return c.expect(kDirect[y][x]); });
    }
}

TEST(BmpDecode, ThirtyTwoBitsWithAlphaZeroEverywhereAreOpaque) {
    test::DibSpec s;
    s.width = 2;
    s.bpp = 32;
    // The rule looks at the picture as a whole. One pixel with alpha 0 among others stays
    // transparent, as in the direct colour cases above, but when no pixel has alpha the fourth
    // byte is treated as unused.
    s.pixels = test::DibRow(32, {0x00112233, 0x00FFFFFF});
    const Pixel expected[] = {Opaque(0x11, 0x22, 0x33), Opaque(255, 255, 255)};
    ExpectPixels(DecodeBmp(View(test::MakeBmp(s))), 2, 1, [&](int x, int) { return expected[x]; });
}

// The spec is returned rather than the finished file so that a later test can negate the height
// and reuse the same stream.
test::DibSpec Rle8Spec() {
    test::DibSpec s;
    s.width = 4;
    s.height = 3;
    s.bpp = 8;
    s.compression = 1;
    s.colorsUsed = 4;
    s.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // The first byte of a pair is a repeat count, and zero introduces an escape. No line is filled
    // to the width of 4: the lower two stop after three pixels and the top one covers just columns
    // 1 and 2.
    s.pixels = {3, 1, 0, 0,           // bottom row: three red, end of line
                0, 3, 2, 3, 1, 0,     // absolute: green, blue, red (+ pad)
                0, 0,                 // end of line
                0, 2, 1, 0,           // delta: one right
                2, 2,                 // two green
                0, 1};                // end of bitmap
    return s;
}

Bytes Rle8Fixture() { return test::MakeBmp(Rle8Spec()); }

TEST(BmpDecode, RunLengthEncodingLeavesSkippedPixelsTransparent) {
    // t has all channels zero, unlike palette entry 0, which is opaque black. A decoder that
    // filled the gaps with index 0 would therefore fail here.
    const Pixel t{}, r = Opaque(255, 0, 0), g = Opaque(0, 255, 0), b = Opaque(0, 0, 255);
    const Pixel rle8[3][4] = {{t, g, g, t}, {g, b, r, t}, {r, r, r, t}};
    ExpectPixels(DecodeBmp(View(Rle8Fixture())), 4, 3, [&](int x, int y) { return rle8[y][x]; });

    test::DibSpec s;
    s.width = 4;
    s.height = 2;
    s.bpp = 4;
    s.compression = 2;
    s.colorsUsed = 4;
    s.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // In the 4-bit form a run alternates between two nibbles, so 4, 0x12 gives indexes 1, 2, 1, 2.
    // The absolute run takes 3, 1 and 2 from its two bytes, and the last nibble is padding.
    s.pixels = {4, 0x12, 0, 0,            // bottom row: red, green, red, green
                0, 3, 0x31, 0x20,         // absolute nibbles: blue, red, green
                0, 1};
    const Pixel rle4[2][4] = {{b, r, g, t}, {r, g, r, g}};
    ExpectPixels(DecodeBmp(View(test::MakeBmp(s))), 4, 2, [&](int x, int y) { return rle4[y][x]; });
}

TEST(BmpDecode, UnsupportedOrHostileHeadersRaise) {
    auto base = [] {
        test::DibSpec s;
        s.width = 2;
        s.height = 2;
        s.bpp = 24;
        // Two 24-bit pixels take 6 bytes, padded to 8, so two rows need exactly 16. That is why
        // raising the height to 3 below asks for more than the data hold.
        s.pixels.assign(16, 0);
        return s;
    };
    // Each change is applied to a new copy of the base picture, so a case differs from it just in
    // the fields it names.
    struct Case { const char* name; std::function<void(test::DibSpec&)> change; };
    const Case cases[] = {
        {"header size 48", [](test::DibSpec& s) { s.headerSize = 48; }},
        {"OS/2 Huffman coding", [](test::DibSpec& s) { s.headerSize = 64; s.bpp = 1; s.compression = 3; }},
        {"2 bits per pixel", [](test::DibSpec& s) { s.bpp = 2; }},
        {"RLE8 at 24 bits", [](test::DibSpec& s) { s.compression = 1; }},
        {"JPEG compression", [](test::DibSpec& s) { s.compression = 4; }},
        {"zero width", [](test::DibSpec& s) { s.width = 0; }},
        {"negative width", [](test::DibSpec& s) { s.width = -2; }},
        {"huge size, little data", [](test::DibSpec& s) { s.width = 16000; s.height = 16000; }},
        {"rows beyond the data", [](test::DibSpec& s) { s.height = 3; }},
    };
    for (const Case& c : cases) {
        test::DibSpec s = base();
        c.change(s);
        EXPECT_THROW(DecodeBmp(View(test::MakeBmp(s))), EInvalidGraphic) << c.name;
    }
    Bytes notBmp = test::MakeBmp(base());
    notBmp[0] = 'X';
    EXPECT_THROW(DecodeBmp(View(notBmp)), EInvalidGraphic);
}

// A bitmap file whose header says the pixels start at offset.
Bytes WithPixelOffset(Bytes file, uint32_t offset) {
    // The pixel offset is stored little-endian in bytes 10 to 13 of the file header. The file is
    // taken by value, so the caller's copy keeps its offset.
    for (int k = 0; k < 4; ++k) file[10 + k] = static_cast<uint8_t>(offset >> (8 * k));
    return file;
}

TEST(BmpDecode, LayoutsOfOtherWritersDecode) {
    const Pixel t{}, r = Opaque(255, 0, 0), g = Opaque(0, 255, 0), b = Opaque(0, 0, 255), k = Opaque(0, 0, 0);
    auto paletted = [](int bpp, uint32_t colorsUsed, std::vector<uint32_t> palette) {
        test::DibSpec s;
        s.width = 3;
        s.height = 2;
        s.bpp = bpp;
        s.colorsUsed = colorsUsed;
        s.palette = std::move(palette);
        // The bottom row comes first: {0, 1, 1} is stored second and becomes the top row, red,
        // black, black.
        for (const auto& row : {std::vector<uint32_t>{1, 0, 1}, std::vector<uint32_t>{0, 1, 1}}) {
            const Bytes packed = test::DibRow(bpp, row);
            s.pixels.insert(s.pixels.end(), packed.begin(), packed.end());
        }
        return s;
    };
    auto direct = [] {
        test::DibSpec s;
        s.width = 2;
        s.height = 2;
        s.pixels = test::DibRow(24, {0x0000FF, 0xFF0000});
        const Bytes top = test::DibRow(24, {0x00FF00, 0x000000});
        s.pixels.insert(s.pixels.end(), top.begin(), top.end());
        return s;
    };
    // Both expected pictures are written from the top row down, the reverse of the order in which
    // the bottom-up fixtures store them.
    const std::vector<std::vector<Pixel>> indexed = {{r, k, k}, {k, r, k}};  // palette {red, black}
    const std::vector<std::vector<Pixel>> rgb = {{g, k}, {b, r}};
    auto topDownRle8 = [] {
        test::DibSpec s = Rle8Spec();
        // Only the height changes sign. The stream then fills the picture downwards, so the
        // expected rows are those of the run-length test in reverse order.
        s.height = -s.height;
        return s;
    };
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::vector<Pixel>> expect;
    };
    // The file header takes 14 bytes and the info header 40, so a colour table starts at 54.
    // Offset 58 falls within a two-entry table that ends at 62, while 20 and 2 fall within the
    // headers. None of these can be the start of the pixels, yet the picture must still come out
    // right.
    const Case cases[] = {
        {"offset at the start of the colour table", WithPixelOffset(test::MakeBmp(paletted(8, 2, {0xFF0000, 0})), 54),
         indexed},
        {"offset inside the implied table of a 1-bit file",
         WithPixelOffset(test::MakeBmp(paletted(1, 0, {0xFF0000, 0})), 58), indexed},
        {"offset inside the info header", WithPixelOffset(test::MakeBmp(direct()), 20), rgb},
        {"offset inside the file header", WithPixelOffset(test::MakeBmp(direct()), 2), rgb},
        {"OS/2 2.x header, palette", [&] {
             test::DibSpec s = paletted(4, 2, {0xFF0000, 0});
             s.headerSize = 64;
             return test::MakeBmp(s);
         }(), indexed},
        {"OS/2 2.x header, 24 bits", [&] {
             test::DibSpec s = direct();
             s.headerSize = 64;
             return test::MakeBmp(s);
         }(), rgb},
        {"24 bits after a table of 300 colours", [&] {
             test::DibSpec s = direct();
             // A 24-bit picture does not index its colour table, so more than 256 entries are
             // acceptable. The decoder still has to pass over them to reach the pixels.
             s.colorsUsed = 300;
             s.palette.assign(300, 0x123456);
             return test::MakeBmp(s);
         }(), rgb},
        {"24 bits counting colours it holds no table for", [&] {
             test::DibSpec s = direct();
             // The count claims 16777216 colours while the palette is empty. It must be neither
             // believed nor a reason for refusing the picture.
             s.colorsUsed = 1u << 24;
             return test::MakeBmp(s);
         }(), rgb},
        {"top-down RLE8", test::MakeBmp(topDownRle8()), {{r, r, r, t}, {g, b, r, t}, {t, g, g, t}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picture size comes from the expected rows, so these must be non-empty and equally
        // long.
        ExpectPixels(DecodeBmp(View(c.file)), static_cast<int>(c.expect[0].size()), static_cast<int>(c.expect.size()),
                     [&](int x, int y) { return c.expect[y][x]; });
    }
}

TEST(BmpDecode, EveryTruncationRaises) {
    test::DibSpec s;
    s.width = 3;
    s.height = 2;
    s.bpp = 8;
    s.colorsUsed = 3;
    s.palette = {1, 2, 3};
    // Three 8-bit indexes are padded to four bytes. The last byte of the file is thus padding, and
    // a file lacking just that byte must be refused as well.
    s.pixels = test::DibRow(8, {0, 1, 2});
    const Bytes row = test::DibRow(8, {2, 1, 0});
    s.pixels.insert(s.pixels.end(), row.begin(), row.end());
    ExpectEveryCutRefused(test::MakeBmp(s), DecodeBmp);
    test::DibSpec v5;
    v5.headerSize = 124;
    v5.width = 2;
    v5.height = 2;
    v5.bpp = 32;
    v5.compression = 3;
    v5.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // Filling with 0x80 gives alpha 128 throughout, so the rule for pictures without alpha plays
    // no part.
    v5.pixels.assign(16, 0x80);
    ExpectEveryCutRefused(test::MakeBmp(v5), DecodeBmp);
    // The last two bytes are the end-of-bitmap marker. Without them the pixels are complete, but
    // the file must still count as cut short.
    ExpectEveryCutRefused(Rle8Fixture(), DecodeBmp);
}

// ---------------------------------------------------------------- PNG

// Straight colour of pixel (x, y) of the 7 by 5 PNG test images.
Rgba PngColour(int x, int y) {
    // The four channels follow different formulas, so swapped channels, rows or columns change the
    // result. Pixel (2, 1), for instance, is 74, 61, 65 with alpha 149.
    return {static_cast<unsigned>(x * 37 % 256), static_cast<unsigned>(y * 61 % 256),
            static_cast<unsigned>((x * y * 29 + 7) % 256), static_cast<unsigned>(((x + y) * 43 + 20) % 256)};
}
// A 16-bit sample whose nearest 8-bit value is v.
unsigned Wide(unsigned v) { return v * 257 + (v < 128 ? 100 : -100); }

const uint8_t kPngPalette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,
                               0, 0, 0, 128, 64, 32, 1, 2, 3, 200, 100, 50};

// samples in the spec supplies raw values at the file's depth, whereas expect gives the decoded
// pixel, 8 bits per channel and premultiplied.
struct PngCase {
    std::string name;
    test::PngSpec spec;
    std::function<Pixel(int, int)> expect;
};

// The truncation test picks cases from this list by name, so renaming one of those here would
// silently drop it there.
std::vector<PngCase> PngCases() {
    std::vector<PngCase> cases;
    for (bool interlaced : {false, true}) {
        const std::string suffix = interlaced ? " interlaced" : "";
        for (int depth : {1, 2, 4, 8, 16}) {
            test::PngSpec s;
            // At a width of 7, rows of 1, 2 and 4 bits end in the middle of a byte. With 5 rows,
            // the seven interlace passes still have at least one pixel each.
            s.width = 7;
            s.height = 5;
            s.colourType = 0;
            s.depth = depth;
            s.interlaced = interlaced;
            if (depth == 16) {
                // Wide moves the exact 16-bit value v * 257 by 100, less than half a step, so the
                // nearest 8-bit value remains v. The direction depends on v to stay within 16
                // bits: 0 becomes 100 and 255 becomes 65435.
                s.samples = [](int x, int y) { return std::vector<unsigned>{Wide(PngColour(x, y).r)}; };
                cases.push_back({"grey 16" + suffix, s, [](int x, int y) {
                                     const unsigned v = PngColour(x, y).r;
                                     return Opaque(v, v, v);
                                 }});
            } else {
                const unsigned n = 1u << depth;
                // The lambdas are stored and run after this loop has ended, so they capture n by
                // value. A reference would dangle.
                s.samples = [n](int x, int y) { return std::vector<unsigned>{(x + 3 * y) % n}; };
                cases.push_back({"grey " + std::to_string(depth) + suffix, s, [n, depth](int x, int y) {
                                     const unsigned v = Scale((x + 3 * y) % n, depth);
                                     return Opaque(v, v, v);
                                 }});
            }
        }
        for (int depth : {1, 2, 4, 8}) {
            test::PngSpec s;
            s.width = 7;
            s.height = 5;
            s.colourType = 3;
            s.depth = depth;
            s.interlaced = interlaced;
            // The colour table holds eight entries, so the depths use 2, 4, 8 and 8 of them. At 8
            // bits the palette is therefore much shorter than the depth allows.
            const unsigned n = std::min(1u << depth, 8u);
            s.palette.assign(kPngPalette, kPngPalette + 3 * n);
            s.trns = {0, 128};  // entry 0 transparent, entry 1 half; the rest opaque
            s.samples = [n](int x, int y) { return std::vector<unsigned>{(2 * x + y) % n}; };
            cases.push_back({"palette " + std::to_string(depth) + " with tRNS" + suffix, s, [n](int x, int y) {
                                 const unsigned i = (2 * x + y) % n;
                                 const unsigned a = i == 0 ? 0 : i == 1 ? 128 : 255;
                                 // Entry 1 is pure green at alpha 128, so its expected pixel has
                                 // green 128 once premultiplied, and entry 0 becomes all zeros.
                                 return Pre({kPngPalette[3 * i], kPngPalette[3 * i + 1], kPngPalette[3 * i + 2], a});
                             }});
        }
        {
            test::PngSpec s;
            s.width = 7;
            s.height = 5;
            s.colourType = 6;
            s.interlaced = interlaced;
            s.samples = [](int x, int y) {
                const Rgba c = PngColour(x, y);
                return std::vector<unsigned>{c.r, c.g, c.b, c.a};
            };
            cases.push_back({"RGBA 8" + suffix, s, [](int x, int y) { return Pre(PngColour(x, y)); }});
            // The case pushed above holds its own copy of the spec, so s can be altered here for
            // the 16-bit variant.
            s.depth = 16;
            s.samples = [](int x, int y) {
                const Rgba c = PngColour(x, y);
                return std::vector<unsigned>{Wide(c.r), Wide(c.g), Wide(c.b), Wide(c.a)};
            };
            cases.push_back({"RGBA 16" + suffix, s, [](int x, int y) { return Pre(PngColour(x, y)); }});
        }
    }
    {
        test::PngSpec s;
        s.width = 7;
        s.height = 5;
        s.colourType = 2;
        s.samples = [](int x, int y) {
            const Rgba c = PngColour(x, y);
            return std::vector<unsigned>{c.r, c.g, c.b};
        };
        cases.push_back({"RGB 8", s, [](int x, int y) {
                             const Rgba c = PngColour(x, y);
                             return Opaque(c.r, c.g, c.b);
                         }});
        // tRNS colour: pixel (2, 1) has r 74, g 61, b 65.
        const Rgba key = PngColour(2, 1);
        // A tRNS colour takes two big-endian bytes per channel even at 8 bits, so the high bytes
        // are 0.
        s.trns = {0, static_cast<uint8_t>(key.r), 0, static_cast<uint8_t>(key.g), 0, static_cast<uint8_t>(key.b)};
        cases.push_back({"RGB 8 with tRNS", s, [key](int x, int y) {
                             const Rgba c = PngColour(x, y);
                             const bool hidden = c.r == key.r && c.g == key.g && c.b == key.b;
                             // A hidden pixel loses its colour too: premultiplied by alpha 0, its
                             // channels are all zero.
                             return hidden ? Pixel{} : Opaque(c.r, c.g, c.b);
                         }});
        // The key has to go before the spec is reused, or the 16-bit case would carry it along.
        s.trns.clear();
        s.depth = 16;
        s.samples = [](int x, int y) {
            const Rgba c = PngColour(x, y);
            return std::vector<unsigned>{Wide(c.r), Wide(c.g), Wide(c.b)};
        };
        cases.push_back({"RGB 16", s, [](int x, int y) {
                             const Rgba c = PngColour(x, y);
                             return Opaque(c.r, c.g, c.b);
                         }});
    }
    {
        test::PngSpec s;
        s.width = 7;
        s.height = 5;
        s.colourType = 4;
        s.samples = [](int x, int y) {
            const Rgba c = PngColour(x, y);
            return std::vector<unsigned>{c.g, c.a};
        };
        cases.push_back({"grey+alpha 8", s, [](int x, int y) {
                             const Rgba c = PngColour(x, y);
                             return Pre({c.g, c.g, c.g, c.a});
                         }});
        s.colourType = 0;
        s.samples = [](int x, int y) { return std::vector<unsigned>{PngColour(x, y).g}; };
        // Green is 61 * y, which gives 0, 61, 122, 183 and 244 down the picture, so row 1 alone
        // matches the key and disappears as a whole.
        s.trns = {0, 61};  // the grey of row 1
        cases.push_back({"grey 8 with tRNS", s, [](int x, int y) {
                             const unsigned v = PngColour(x, y).g;
                             return v == 61 ? Pixel{} : Opaque(v, v, v);
                         }});
    }
    return cases;
}

TEST(PngDecode, EveryColourTypeAndDepthInterlacedOrNot) {
    for (const PngCase& c : PngCases()) {
        SCOPED_TRACE(c.name);
        ExpectPixels(DecodePng(View(test::MakePng(c.spec))), c.spec.width, c.spec.height, c.expect);
    }
}

TEST(PngDecode, EveryTruncationRaises) {
    for (const PngCase& c : PngCases()) {
        // These two cases pair whole-byte samples in plain rows with 2-bit samples in interlaced
        // ones. The cuts also reach the closing IEND chunk, where the pixels are complete and the
        // file must be refused all the same.
        if (c.name != "RGBA 8" && c.name != "palette 2 with tRNS interlaced") continue;
        SCOPED_TRACE(c.name);
        ExpectEveryCutRefused(test::MakePng(c.spec), DecodePng);
    }
}

TEST(PngDecode, DamagedOrHostileFilesRaise) {
    test::PngSpec s;
    s.width = 3;
    s.height = 3;
    s.colourType = 0;
    s.samples = [](int, int) { return std::vector<unsigned>{7}; };
    Bytes badCrc = test::MakePng(s);
    badCrc[29] ^= 1;  // last byte of the IHDR CRC
    EXPECT_THROW(DecodePng(View(badCrc)), EInvalidGraphic);
    Bytes badSignature = test::MakePng(s);
    badSignature[1] = 'Q';
    EXPECT_THROW(DecodePng(View(badSignature)), EInvalidGraphic);

    // Dimensions beyond the caps, or large ones over one row of data.
    for (int side : {5000, kMaxImageSide, kMaxImageSide + 1, 100000}) {
        test::PngSpec big = s;
        big.width = side;
        big.height = side;
        big.samples = [](int, int) { return std::vector<unsigned>{0}; };
        // One row is generated whatever the side, which keeps the fixture small. The header is
        // then patched to claim a square.
        big.height = 1;
        Bytes file = test::MakePng(big);
        // Width is stored in bytes 16 to 19 and height in bytes 20 to 23, both big-endian, so
        // copying four bytes makes them equal.
        file[16 + 4] = file[16];  // IHDR height := width, data for one row only
        file[16 + 5] = file[17];
        file[16 + 6] = file[18];
        file[16 + 7] = file[19];
        // The checksum covers the 4-byte chunk type and 13 bytes of data, 17 bytes from offset 12,
        // and is stored big-endian from byte 29. Without this update the file would be refused for
        // its checksum, and the size would not be tested.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + 12, 17));
        for (int k = 0; k < 4; ++k) file[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        EXPECT_THROW(DecodePng(View(file)), EInvalidGraphic) << side;
    }
}

// zlib data that inflates to size zero bytes: about a thousandth of that.
Bytes DeflatedZeros(size_t size) {
    // Zero initialisation matters: null allocator fields make zlib use its own allocation
    // functions.
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
    // One block of 1 MiB is fed again and again, so memory use does not grow with the requested
    // size.
    const Bytes zeros(1 << 20, 0);
    Bytes out;
    uint8_t buffer[1 << 16];
    for (size_t left = size;;) {
        const size_t n = std::min(left, zeros.size());
        left -= n;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(n);
        // Z_FINISH goes with the last block, and deflate reports the end of the stream only after
        // that. A request for 64 MiB takes 64 rounds, the last of them finishing.
        const int flush = left ? Z_NO_FLUSH : Z_FINISH;
        int result;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            result = deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        // The inner loop runs until deflate leaves room in the buffer, which means that its
        // pending output has been collected. Testing for the end of the stream any earlier could
        // lose bytes.
        if (result == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return out;
}

// An 8-bit grey PNG of the stated size whose image data is stream.
Bytes GreyPngOver(uint32_t width, uint32_t height, const Bytes& stream) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    test::PutBE32(ihdr, width);
    test::PutBE32(ihdr, height);
    // These are bit depth 8, colour type 0 for grey, and zeros for compression, filter method and
    // no interlacing. A stream of zeros fits this layout: each row's filter byte is 0, meaning
    // unfiltered, and its pixels are black.
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    test::PngChunk(out, "IHDR", ihdr);
    test::PngChunk(out, "IDAT", stream);
    test::PngChunk(out, "IEND", {});
    return out;
}

// A few kilobytes that inflate to 64 MiB: the picture's stated size caps
// what is decoded, and a stated size past the caps is refused before any
// pixel is made.
TEST(PngDecode, DecompressionBombsStopAtTheSizeCaps) {
    const Bytes bomb = DeflatedZeros(size_t{64} << 20);
    ASSERT_LT(bomb.size(), size_t{128} << 10);
    // A square of the longest side breaks the limit on the pixel count, and the next line breaks
    // the limit on one side with just four rows.
    EXPECT_THROW(DecodePng(View(GreyPngOver(kMaxImageSide, kMaxImageSide, bomb))), EInvalidGraphic);
    EXPECT_THROW(DecodePng(View(GreyPngOver(kMaxImageSide + 1, 4, bomb))), EInvalidGraphic);
    // The picture needs 64 rows of 65 bytes, 4160 in all. The surplus data must not turn a valid
    // picture into an error.
    ExpectPixels(DecodePng(View(GreyPngOver(64, 64, bomb))), 64, 64, [](int, int) { return Opaque(0, 0, 0); });
}

// ---------------------------------------------------------------- JPEG

TEST(JpegDecode, ColourGreyProgressiveAndCmykWithinTolerance) {
    // Flat blocks aligned to the 16-pixel chroma blocks decode nearly exactly.
    const Rgba quadrants[4] = {{230, 20, 20, 255}, {20, 200, 40, 255}, {30, 40, 220, 255}, {250, 250, 250, 255}};
    // Integer division gives the quadrant: pixel (20, 5) has index 1 + 2 * 0, which is green.
    auto quadrant = [&](int x, int y) { return quadrants[(x / 16) + 2 * (y / 16)]; };
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        test::JpegSpec s;
        s.width = 32;
        s.height = 32;
        s.progressive = progressive;
        s.samples = [&](int x, int y) {
            const Rgba c = quadrant(x, y);
            return std::vector<uint8_t>{static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b)};
        };
        ExpectPixels(DecodeJpeg(View(test::MakeJpeg(s))), 32, 32,
                     [&](int x, int y) { return Opaque(quadrant(x, y).r, quadrant(x, y).g, quadrant(x, y).b); }, 6);
    }
    const unsigned greys[4] = {30, 90, 160, 220};
    // Grey pictures have no chroma, so flat areas of 8 by 8 pixels already match the coding
    // blocks. This allows a smaller tolerance than for colour.
    auto grey = [&](int x, int y) { return greys[(x / 8) + 2 * (y / 8)]; };
    test::JpegSpec g;
    g.width = 16;
    g.height = 16;
    g.space = JCS_GRAYSCALE;
    g.samples = [&](int x, int y) { return std::vector<uint8_t>{static_cast<uint8_t>(grey(x, y))}; };
    ExpectPixels(DecodeJpeg(View(test::MakeJpeg(g))), 16, 16,
                 [&](int x, int y) { return Opaque(grey(x, y), grey(x, y), grey(x, y)); }, 3);

    // Inverted CMYK, as print tools store it: red = C * K / 255, and so on.
    test::JpegSpec cmyk;
    cmyk.width = 16;
    cmyk.height = 16;
    cmyk.space = JCS_CMYK;
    // With C 255, M 0, Y 255 and K 200, the product with K / 255 gives red 200, green 0 and blue
    // 200. Reading the values as not inverted would give quite different colours.
    cmyk.samples = [](int, int) { return std::vector<uint8_t>{255, 0, 255, 200}; };
    ExpectPixels(DecodeJpeg(View(test::MakeJpeg(cmyk))), 16, 16, [](int, int) { return Opaque(200, 0, 200); }, 6);
}

test::JpegSpec SmallGreyJpeg() {
    test::JpegSpec g;
    g.width = 8;
    g.height = 8;
    g.space = JCS_GRAYSCALE;
    // The largest sample is 7 * 30 + 7 = 217, so the cast to 8 bits loses nothing. At 8 by 8
    // pixels the picture is a single coding block.
    g.samples = [](int x, int y) { return std::vector<uint8_t>{static_cast<uint8_t>(x * 30 + y)}; };
    return g;
}

TEST(JpegDecode, EveryTruncationRaises) {
    ExpectEveryCutRefused(test::MakeJpeg(SmallGreyJpeg()), DecodeJpeg);
    test::JpegSpec p = SmallGreyJpeg();
    // The colour space and the samples have to change together, because RGB takes three values per
    // pixel where grey takes one.
    p.space = JCS_RGB;
    // A progressive file refines the picture over several scans. One cut between scans still holds
    // a coarse picture of full size, and that must be refused too.
    p.progressive = true;
    p.samples = [](int x, int y) { return std::vector<uint8_t>{static_cast<uint8_t>(x * 30), 80, static_cast<uint8_t>(y * 30)}; };
    ExpectEveryCutRefused(test::MakeJpeg(p), DecodeJpeg);
}

TEST(JpegDecode, DamagedFilesRaise) {
    const Bytes good = test::MakeJpeg(SmallGreyJpeg());
    // A start marker followed directly by an end marker is well formed but contains no picture.
    EXPECT_THROW(DecodeJpeg(View(Bytes{0xFF, 0xD8, 0xFF, 0xD9})), EInvalidGraphic);
    EXPECT_THROW(DecodeJpeg(View(Bytes{'J', 'P', 'G', 0})), EInvalidGraphic);
    // The start marker is kept so that the decoder gets past its first check. Then come 64 fill
    // bytes that lead to no further marker.
    Bytes garbage(good.begin(), good.begin() + 2);
    garbage.insert(garbage.end(), 64, 0xFF);
    EXPECT_THROW(DecodeJpeg(View(garbage)), EInvalidGraphic);
}

// Offset of the first marker segment of the given type (0xFFxx) in a file
// that libjpeg's compressor wrote.
size_t SegmentAt(const Bytes& jpeg, uint8_t type) {
    // The walk begins after the two-byte start marker.
    size_t at = 2;
    // A segment's length counts its own two bytes but not the marker, hence the extra 2: from
    // offset 2, a length of 16 leads to offset 20. The walk works for segments ahead of the scan
    // data, which has no such lengths.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != type)
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    // The bounds test comes first so that the type is not read beyond the end of the file.
    if (at + 2 > jpeg.size() || jpeg[at + 1] != type) throw std::runtime_error("no such segment");
    return at;
}

Bytes Spliced(Bytes file, size_t at, const Bytes& inserted) {
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    return file;
}

// libjpeg warns of these and still delivers the whole picture: it is shown.
TEST(JpegDecode, FilesLibjpegWarnsOfDecodeAsTheirCleanForm) {
    test::JpegSpec colour = SmallGreyJpeg();
    colour.space = JCS_RGB;
    colour.samples = [](int x, int y) { return std::vector<uint8_t>{static_cast<uint8_t>(x * 30), 90, static_cast<uint8_t>(y * 30)}; };
    const Bytes good = test::MakeJpeg(colour);
    // The undamaged file, decoded by the same code, is the reference. Coding losses are then equal
    // on both sides and the comparison can be exact.
    const Bitmap clean = DecodeJpeg(View(good));
    // The spliced blocks go in front of the first quantisation table, so the decoder meets them
    // before it can decode any pixel.
    const size_t tables = SegmentAt(good, 0xDB);
    // The length 8 covers itself and six bytes, up to the two zeros after Exif. The eight bytes
    // from MM onwards are left as strays between segments.
    const Bytes exif = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
    // Again the length 8 covers just six of the bytes after it. The remaining six, which a full
    // Adobe block would include, lie outside the segment.
    const Bytes app14 = {0xFF, 0xEE, 0x00, 0x08, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"stray bytes before the end marker", Spliced(good, good.size() - 2, {0x12, 0x34})},
        {"stray bytes before the frame header", Spliced(good, SegmentAt(good, 0xC0), {0x00, 0x11, 0x22})},
        {"an EXIF block longer than its length says", Spliced(good, tables, exif)},
        {"junk in front of the first header", Spliced(good, 2, {'j', 'u', 'n', 'k'})},
        {"a truncated Adobe block", Spliced(good, tables, app14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bitmap is declared outside ASSERT_NO_THROW because the macro runs its statement in a
        // block of its own.
        Bitmap got;
        ASSERT_NO_THROW(got = DecodeJpeg(View(c.file)));
        EXPECT_EQ(got, clean);
    }
}

// ---------------------------------------------------------------- ICO

// A 2 by 2 4-bit icon DIB; the AND mask hides pixel (1, 0).
Bytes SmallIconDib(int bpp = 4) {
    test::DibSpec s;
    s.width = 2;
    s.height = 4;  // XOR and AND rows
    s.bpp = bpp;
    if (bpp == 4) {
        s.palette = {0xFF0000, 0x00FF00, 0x0000FF};
        s.colorsUsed = 3;
        // Both the colour rows and the mask rows are stored from the bottom up, with the complete
        // colour part ahead of the mask.
        s.pixels = test::DibRow(4, {2, 2});                 // bottom row: blue, blue
        const Bytes top = test::DibRow(4, {0, 1});          // top row: red, green
        s.pixels.insert(s.pixels.end(), top.begin(), top.end());
    } else {  // 32 bits, alpha zero everywhere: the mask decides
        s.pixels = test::DibRow(32, {0x0000FF, 0x0000FF});
        const Bytes top = test::DibRow(32, {0xFF0000, 0x00FF00});
        s.pixels.insert(s.pixels.end(), top.begin(), top.end());
    }
    const Bytes maskBottom = test::DibRow(1, {0, 0});
    // A set bit hides its pixel, so the green one at the top right disappears.
    const Bytes maskTop = test::DibRow(1, {0, 1});
    s.pixels.insert(s.pixels.end(), maskBottom.begin(), maskBottom.end());
    s.pixels.insert(s.pixels.end(), maskTop.begin(), maskTop.end());
    // An icon entry holds a DIB without the 14-byte file header of a bitmap file, hence MakeDib
    // and not MakeBmp.
    return test::MakeDib(s);
}

// A 3 by 3 32-bit icon DIB with alpha (the AND mask, all set, is ignored).
Bytes AlphaIconDib() {
    test::DibSpec s;
    s.width = 3;
    s.height = 6;
    s.bpp = 32;
    for (int r = 0; r < 3; ++r) {
        const int y = 2 - r;
        std::vector<uint32_t> v;
        for (int x = 0; x < 3; ++x) {
            const Rgba c = PngColour(x, y);
            // The alphas of these nine pixels run from 20 to 192. None is zero, so the alpha
            // channel decides and the mask does not.
            v.push_back(c.b | c.g << 8 | c.r << 16 | c.a << 24);
        }
        const Bytes row = test::DibRow(32, v);
        s.pixels.insert(s.pixels.end(), row.begin(), row.end());
    }
    for (int r = 0; r < 3; ++r) {
        // A decoder that applied this mask would hide the whole picture.
        const Bytes row = test::DibRow(1, {1, 1, 1});
        s.pixels.insert(s.pixels.end(), row.begin(), row.end());
    }
    return test::MakeDib(s);
}

Bytes IconPng() {
    test::PngSpec s;
    s.width = 4;
    s.height = 4;
    s.samples = [](int x, int y) {
        // The shifted coordinates give this picture other colours than the 3 by 3 entry, even
        // where the two overlap.
        const Rgba c = PngColour(x + 2, y + 1);
        return std::vector<unsigned>{c.r, c.g, c.b, c.a};
    };
    return test::MakePng(s);
}

Bytes ThreeEntryIcon() {
    // The largest entry stands in the middle, so taking simply the first or the last one would not
    // pass for choosing by size.
    return test::MakeIco({{2, 2, 4, SmallIconDib()}, {4, 4, 32, IconPng()}, {3, 3, 32, AlphaIconDib()}});
}

TEST(IcoDecode, ChoosesTheEntryByRequestedSizeOrLargest) {
    const Bytes ico = ThreeEntryIcon();
    const Pixel r = Opaque(255, 0, 0), b = Opaque(0, 0, 255);
    const Pixel small[2][2] = {{r, Pixel{}}, {b, b}};
    // The three entries differ in size, so the size check in ExpectPixels alone already shows
    // which one was chosen.
    auto expectSmall = [&](const Bitmap& got) { ExpectPixels(got, 2, 2, [&](int x, int y) { return small[y][x]; }); };
    auto expectPng = [](const Bitmap& got) {
        ExpectPixels(got, 4, 4, [](int x, int y) { return Pre(PngColour(x + 2, y + 1)); });
    };
    auto expectAlpha = [](const Bitmap& got) {
        ExpectPixels(got, 3, 3, [](int x, int y) { return Pre(PngColour(x, y)); });
    };
    { SCOPED_TRACE("largest"); expectPng(DecodeIco(View(ico))); }
    { SCOPED_TRACE("exact 2"); expectSmall(DecodeIco(View(ico), 2)); }
    { SCOPED_TRACE("exact 3"); expectAlpha(DecodeIco(View(ico), 3)); }
    { SCOPED_TRACE("1: next larger"); expectSmall(DecodeIco(View(ico), 1)); }
    { SCOPED_TRACE("10: none larger, the largest"); expectPng(DecodeIco(View(ico), 10)); }
    { SCOPED_TRACE("sniffed"); expectPng(DecodeImage(View(ico))); }
}

TEST(IcoDecode, SameSizePrefersDeeperColourAndMaskAppliesWithoutAlpha) {
    const Bytes ico = test::MakeIco({{2, 2, 4, SmallIconDib(4)}, {2, 2, 32, SmallIconDib(32)}});
    const Pixel r = Opaque(255, 0, 0), g = Opaque(0, 255, 0), b = Opaque(0, 0, 255);
    // The 32-bit entry (green at (1, 0), hidden by the mask all the same).
    const Pixel deep[2][2] = {{r, Pixel{}}, {b, b}};
    ExpectPixels(DecodeIco(View(ico)), 2, 2, [&](int x, int y) { return deep[y][x]; });
    const Bytes only32 = test::MakeIco({{2, 2, 32, SmallIconDib(32)}});
    Bytes unmasked = only32;
    // The file ends with this entry's mask, whose last four bytes are the padded top row. Clearing
    // its first byte uncovers the green pixel, which must then be opaque because no pixel has
    // alpha.
    unmasked[unmasked.size() - 4] = 0;  // clear the top mask row
    const Pixel shown[2][2] = {{r, g}, {b, b}};
    ExpectPixels(DecodeIco(View(unmasked)), 2, 2, [&](int x, int y) { return shown[y][x]; });
}

TEST(IcoDecode, DamagedDirectoriesAndEveryTruncationRaise) {
    // The lambda supplies the default size argument, which a plain pointer to DecodeIco would
    // lose. With no size given the PNG entry is chosen, yet a cut that damages another entry must
    // be refused as well.
    ExpectEveryCutRefused(ThreeEntryIcon(), [](ImageData d) { return DecodeIco(d); });
    Bytes noImages = test::MakeIco({});
    EXPECT_THROW(DecodeIco(View(noImages)), EInvalidGraphic);
    Bytes wrongType = ThreeEntryIcon();
    // Byte 2 starts the little-endian type field, which is 1 for icons.
    wrongType[2] = 3;
    EXPECT_THROW(DecodeIco(View(wrongType)), EInvalidGraphic);
    Bytes outside = ThreeEntryIcon();
    // The directory follows a 6-byte header, and an entry keeps its data offset in its bytes 12 to
    // 15. Setting the third of these adds 0x40 << 16, which is 4 MiB.
    outside[6 + 12 + 2] = 0x40;  // offset of the first entry far past the end
    EXPECT_THROW(DecodeIco(View(outside)), EInvalidGraphic);
}

// ---------------------------------------------------------------- sniffing

TEST(ImageSniff, DecodeImageDispatchesByLeadingBytes) {
    test::DibSpec s;
    s.width = 1;
    s.bpp = 24;
    s.pixels = test::DibRow(24, {0x102030});
    const Bytes bmp = test::MakeBmp(s);
    const Bytes png = IconPng();
    const Bytes jpeg = test::MakeJpeg(SmallGreyJpeg());
    EXPECT_EQ(SniffImageFormat(View(bmp)), ImageFormat::Bmp);
    EXPECT_EQ(SniffImageFormat(View(png)), ImageFormat::Png);
    EXPECT_EQ(SniffImageFormat(View(jpeg)), ImageFormat::Jpeg);
    // Two leading bytes are enough to be recognised as JPEG. Whether the rest can be decoded is
    // left to the decoder.
    EXPECT_EQ(SniffImageFormat(View(Bytes{0xFF, 0xD8, 'j', 'u', 'n', 'k'})), ImageFormat::Jpeg);
    EXPECT_EQ(SniffImageFormat(View(ThreeEntryIcon())), ImageFormat::Ico);
    // Comparing with the direct call shows that DecodeImage passes the data on to the matching
    // decoder and returns its result unchanged.
    EXPECT_EQ(DecodeImage(View(bmp)), DecodeBmp(View(bmp)));
    EXPECT_EQ(DecodeImage(View(png)), DecodePng(View(png)));
    EXPECT_EQ(DecodeImage(View(jpeg)), DecodeJpeg(View(jpeg)));
    EXPECT_THROW(DecodeImage(View(Bytes{'G', 'I', 'F', '8', '9', 'a'})), EInvalidGraphic);
    // With no leading bytes to look at, empty input must end in the same exception as an unknown
    // format.
    EXPECT_THROW(DecodeImage(View(Bytes{})), EInvalidGraphic);
}

}  // namespace
}  // namespace qiv::ui
