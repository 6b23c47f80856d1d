// Pictures of the form runtime: a 32-bit bitmap with premultiplied alpha
// and the decoders of the picture files that dialogs carry (PNG, JPEG, BMP
// and icons). Every decoder checks every read against the data it is given:
// damaged, truncated or hostile data raises EInvalidGraphic and never reads
// outside the data nor allocates more than the pixel cap allows.
// Portable: includes no OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/errors.h"

namespace qiv::ui {

// Raised for picture data that cannot be decoded.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
    const char16_t* ClassName() const noexcept override { return u"EInvalidGraphic"; }
};

// One pixel in the memory order of a 32-bit device-independent bitmap:
// blue, green, red, alpha. Colours are premultiplied by alpha (each colour
// channel is at most alpha), which is what AlphaBlend expects.
struct Pixel {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 0;

    friend bool operator==(const Pixel&, const Pixel&) = default;
};
static_assert(sizeof(Pixel) == 4);

// Premultiplies a straight-alpha colour: each channel becomes
// round(c * a / 255).
Pixel Premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Largest width or height a decoder accepts, and largest pixel count.
inline constexpr int kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 25;  // 128 MiB of pixels

// Raises EInvalidGraphic unless 1 <= width, height <= kMaxImageSide and
// width * height <= kMaxImagePixels.
void CheckImageSize(int64_t width, int64_t height);

// Top-down rows of premultiplied pixels, width * height of them.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;

    Bitmap() = default;
    // A width by height bitmap, every pixel transparent black.
    Bitmap(int w, int h);

    bool Empty() const { return width <= 0 || height <= 0; }
    Pixel& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Pixel& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    friend bool operator==(const Bitmap&, const Bitmap&) = default;
};

using ImageData = std::span<const uint8_t>;

enum class ImageFormat { Unknown, Png, Jpeg, Bmp, Ico };

// The format by the file's leading bytes.
ImageFormat SniffImageFormat(ImageData data);

// PNG of any colour type and depth, interlaced or not; tRNS becomes alpha;
// 16-bit samples are scaled to 8 bits.
Bitmap DecodePng(ImageData data);

// Baseline or progressive JPEG, colour or grey; always opaque. What libjpeg
// only warns of (stray bytes, malformed application blocks) is decoded as
// libjpeg delivers it; data that ends early is refused.
Bitmap DecodeJpeg(ImageData data);

// A bitmap file: file header, then an info header of 12, 40, 52, 56, 64
// (OS/2 2.x), 108 or 124 bytes; 1, 4 and 8 bits with a palette (RLE8 and
// RLE4 too), 16 and 32 bits plain or with bit fields, 24 bits; bottom-up or
// top-down rows. A pixel offset that points into the header or the colour
// table is taken to mean the rows after the table. Alpha
// (the fourth byte of 32-bit pixels, or an alpha bit field) is straight and
// is premultiplied here; a bitmap whose alpha is zero everywhere counts as
// opaque. Pixels that run-length data skips stay transparent.
Bitmap DecodeBmp(ImageData data);

// An icon (or cursor) file. With requestedSize 0 the largest entry is taken
// (ties: the deepest colour); otherwise the entry of that width (deepest
// colour), else the smallest larger one, else the largest. Entries are
// PNG files or bitmaps of doubled height with a 1-bit AND mask.
Bitmap DecodeIco(ImageData data, int requestedSize = 0);

// Decodes by SniffImageFormat; unknown data raises EInvalidGraphic.
Bitmap DecodeImage(ImageData data);

}  // namespace qiv::ui
