// Bitmap files and the DIBs inside icons.
#include <bit>
#include <cstring>

#include "ui/image_dib.h"

namespace qiv::ui {
namespace detail {
namespace {

[[noreturn]] void Truncated() { throw EInvalidGraphic(u"Bitmap: data ends early"); }

uint16_t U16(ImageData d, size_t at) {
    if (at > d.size() || d.size() - at < 2) Truncated();
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

uint32_t U32(ImageData d, size_t at) {
    if (at > d.size() || d.size() - at < 4) Truncated();
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

// One channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    explicit Channel(uint32_t m) : mask(m) {
        if (mask) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    uint8_t Get(uint32_t value) const {
        if (!mask) return 0;
        const uint64_t v = (value & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

struct DibHeader {
    int64_t width = 0;
    int64_t height = 0;  // XOR rows only, for icons
    bool topDown = false;
    int bpp = 0;
    uint32_t compression = kRgb;
    uint32_t colorsUsed = 0;
    size_t headerEnd = 0;  // after the header and any separate bit-field masks
    size_t entrySize = 4;  // colour-table entry: RGBTRIPLE for core headers
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool haveMasks = false;
};

DibHeader ReadHeader(ImageData dib, bool iconMask) {
    DibHeader h;
    const uint32_t size = U32(dib, 0);
    if (size == 12) {
        h.width = U16(dib, 4);
        h.height = U16(dib, 6);
        h.bpp = U16(dib, 10);
        h.entrySize = 3;
        h.headerEnd = 12;
    } else if (size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124) {
        // The 64-byte header of OS/2 2.x starts as the 40-byte one; its own
        // fields (units, halftoning, colour encoding) change nothing here.
        if (dib.size() < size) Truncated();
        h.width = static_cast<int32_t>(U32(dib, 4));
        h.height = static_cast<int32_t>(U32(dib, 8));
        h.bpp = U16(dib, 14);
        h.compression = U32(dib, 16);
        h.colorsUsed = U32(dib, 32);
        h.headerEnd = size;
        // Compression 3 and 4 of an OS/2 2.x header are its Huffman and
        // 24-bit run-length codings, not bit fields.
        if (size == 64 && h.compression > kRle4)
            throw EInvalidGraphic(u"Bitmap: unsupported OS/2 compression " + IntToText(h.compression));
        if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
            const int count = h.compression == kAlphaBitfields ? 4 : 3;
            // A 40-byte header keeps its masks after it; larger ones inside.
            const size_t at = 40;
            for (int i = 0; i < count; ++i) h.masks[i] = U32(dib, at + 4 * i);
            if (size >= 56) h.masks[3] = U32(dib, 52);
            if (size == 40) h.headerEnd = 40 + 4 * count;
            h.haveMasks = true;
        }
    } else {
        throw EInvalidGraphic(u"Bitmap: unsupported header size " + IntToText(size));
    }
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    if (iconMask) h.height /= 2;
    switch (h.bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: throw EInvalidGraphic(u"Bitmap: unsupported bit depth " + IntToText(h.bpp));
    }
    const bool valid = h.compression == kRgb ||
                       (h.compression == kRle8 && h.bpp == 8) || (h.compression == kRle4 && h.bpp == 4) ||
                       ((h.compression == kBitfields || h.compression == kAlphaBitfields) &&
                        (h.bpp == 16 || h.bpp == 32));
    if (!valid)
        throw EInvalidGraphic(u"Bitmap: unsupported compression " + IntToText(h.compression) +
                              u" at " + IntToText(h.bpp) + u" bits");
    CheckImageSize(h.width, h.height);
    return h;
}

// Run-length rows (RLE8, RLE4), bottom-up unless the header says top-down.
// Pixels that the runs skip stay transparent.
void DecodeRle(ImageData dib, size_t at, const DibHeader& h, const std::vector<Pixel>& palette,
               Bitmap& out) {
    const bool four = h.compression == kRle4;
    auto colour = [&](unsigned index) { return index < palette.size() ? palette[index] : Pixel{0, 0, 0, 255}; };
    int64_t x = 0;
    int64_t y = 0;
    auto put = [&](unsigned index) {
        if (x < h.width && y < h.height)
            out.At(static_cast<int>(x), static_cast<int>(h.topDown ? y : h.height - 1 - y)) = colour(index);
        ++x;
    };
    auto byte = [&]() -> unsigned {
        if (at >= dib.size()) Truncated();
        return dib[at++];
    };
    while (y < h.height) {
        const unsigned count = byte();
        const unsigned value = byte();
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            x += byte();
            y += byte();
        } else {
            unsigned pair = 0;
            for (unsigned i = 0; i < value; ++i) {
                if (four) {
                    if (i % 2 == 0) pair = byte();
                    put(i % 2 ? pair & 15 : pair >> 4);
                } else {
                    put(byte());
                }
            }
            // Absolute runs are padded to a 16-bit boundary.
            const unsigned bytes = four ? (value + 1) / 2 : value;
            if (bytes % 2) byte();
        }
    }
}

}  // namespace

Bitmap DecodeDib(ImageData dib, std::optional<size_t> pixelOffset, bool iconMask) {
    const DibHeader h = ReadHeader(dib, iconMask);

    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    const size_t rowBytes = (static_cast<size_t>(width) * h.bpp + 31) / 32 * 4;
    const size_t maskRowBytes = (static_cast<size_t>(width) + 31) / 32 * 4;
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    // Bytes of rows (and icon mask rows) that must follow the pixel start;
    // run-length rows end where their codes say.
    const size_t rowsSize = rle ? 0 : rowBytes * height + (iconMask ? maskRowBytes * height : 0);

    // Colour table: the pixel rows follow it unless a bitmap file's pixel
    // offset says where they are. Old writers put an offset that points into
    // the header or the table: when the rows fit after the whole table they
    // are taken from there. Otherwise an offset within the table cuts the
    // table short. Direct-colour rows need no table: whatever the header
    // counts for one is skipped by the offset.
    const size_t room = dib.size() - h.headerEnd;
    size_t tableEntries = h.colorsUsed;
    if (h.bpp <= 8 && (tableEntries == 0 || tableEntries > (size_t{1} << h.bpp))) tableEntries = size_t{1} << h.bpp;
    const bool wholeTable = tableEntries <= room / h.entrySize;
    const size_t tableEnd = wholeTable ? h.headerEnd + tableEntries * h.entrySize : dib.size();
    size_t pixels = tableEnd;
    if (pixelOffset) {
        const bool rowsAfterTable = wholeTable && dib.size() - tableEnd >= rowsSize;
        if (*pixelOffset >= tableEnd || (*pixelOffset >= h.headerEnd && (h.bpp > 8 || !rowsAfterTable)))
            pixels = *pixelOffset;
        else if (!rowsAfterTable)
            Truncated();
    } else if (!wholeTable) {
        Truncated();
    }
    if (pixels > dib.size() || dib.size() - pixels < rowsSize) Truncated();
    std::vector<Pixel> palette;
    if (h.bpp <= 8) {
        palette.resize(std::min(tableEntries, (std::min(pixels, tableEnd) - h.headerEnd) / h.entrySize));
        for (size_t i = 0; i < palette.size(); ++i) {
            const uint8_t* e = dib.data() + h.headerEnd + i * h.entrySize;
            palette[i] = Pixel{e[0], e[1], e[2], 255};
        }
    }
    const size_t maskAt = pixels + rowBytes * height;

    Bitmap out(width, height);
    bool alphaChannel = false;  // the rows carry alpha (an alpha byte or mask)
    if (rle) {
        DecodeRle(dib, pixels, h, palette, out);
    } else {
        uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
        if (!h.haveMasks) {
            if (h.bpp == 16) {
                masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
            } else {
                masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = h.bpp == 32 ? 0xFF000000 : 0;
            }
        }
        const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
        alphaChannel = masks[3] != 0 && h.bpp >= 16;
        for (int row = 0; row < height; ++row) {
            const uint8_t* s = dib.data() + pixels + rowBytes * row;
            Pixel* d = &out.At(0, h.topDown ? row : height - 1 - row);
            for (int x = 0; x < width; ++x) {
                switch (h.bpp) {
                case 1: case 4: case 8: {
                    const size_t bit = static_cast<size_t>(x) * h.bpp;
                    const unsigned index = (s[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1);
                    d[x] = index < palette.size() ? palette[index] : Pixel{0, 0, 0, 255};
                    break;
                }
                case 24: d[x] = Pixel{s[3 * x], s[3 * x + 1], s[3 * x + 2], 255}; break;
                case 16: {
                    const uint32_t v = s[2 * x] | s[2 * x + 1] << 8;
                    d[x] = Pixel{blue.Get(v), green.Get(v), red.Get(v), alphaChannel ? alpha.Get(v) : uint8_t{255}};
                    break;
                }
                default: {
                    const uint32_t v = static_cast<uint32_t>(s[4 * x]) | static_cast<uint32_t>(s[4 * x + 1]) << 8 |
                                       static_cast<uint32_t>(s[4 * x + 2]) << 16 |
                                       static_cast<uint32_t>(s[4 * x + 3]) << 24;
                    d[x] = Pixel{blue.Get(v), green.Get(v), red.Get(v), alphaChannel ? alpha.Get(v) : uint8_t{255}};
                }
                }
            }
        }
    }

    if (alphaChannel) {
        // Writers that know no alpha leave the fourth byte zero: such a
        // bitmap is opaque, not invisible.
        bool anyAlpha = false;
        for (const Pixel& p : out.pixels) anyAlpha = anyAlpha || p.a != 0;
        if (anyAlpha) {
            for (Pixel& p : out.pixels) p = Premultiplied(p.r, p.g, p.b, p.a);
        } else {
            for (Pixel& p : out.pixels) p.a = 255;
            alphaChannel = false;
        }
    }
    if (iconMask && !alphaChannel && !rle) {
        for (int row = 0; row < height; ++row) {
            const uint8_t* m = dib.data() + maskAt + maskRowBytes * row;
            Pixel* d = &out.At(0, h.topDown ? row : height - 1 - row);
            for (int x = 0; x < width; ++x)
                if (m[x / 8] & (0x80 >> (x % 8))) d[x] = Pixel{};
        }
    }
    return out;
}

}  // namespace detail

Bitmap DecodeBmp(ImageData data) {
    if (data.size() < 2 || data[0] != 'B' || data[1] != 'M') throw EInvalidGraphic(u"Bitmap: no BM signature");
    if (data.size() < 14) throw EInvalidGraphic(u"Bitmap: data ends early");
    const uint32_t offBits = static_cast<uint32_t>(data[10]) | static_cast<uint32_t>(data[11]) << 8 |
                             static_cast<uint32_t>(data[12]) << 16 | static_cast<uint32_t>(data[13]) << 24;
    // An offset inside the file header counts as one inside the info header.
    return detail::DecodeDib(data.subspan(14), offBits < 14 ? 0 : size_t{offBits} - 14, false);
}

}  // namespace qiv::ui
