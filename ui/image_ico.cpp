// Icon and cursor files: a directory of images, each a PNG file or a DIB
// with an AND mask.
#include <cstring>

#include "ui/image_dib.h"

namespace qiv::ui {
namespace {

struct IconEntry {
    int width;
    int height;
    int depth;  // bits per pixel as far as the directory tells
    size_t offset;
    size_t size;
};

uint16_t U16(ImageData d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }
uint32_t U32(ImageData d, size_t at) {
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

int DepthOf(unsigned bitCount, unsigned colourCount) {
    if (bitCount) return static_cast<int>(bitCount);
    int depth = 0;
    while (depth < 8 && (1u << depth) < colourCount) ++depth;
    return colourCount ? depth : 8;
}

// Larger area first, then deeper colour.
bool Larger(const IconEntry& a, const IconEntry& b) {
    const int64_t areaA = int64_t{a.width} * a.height;
    const int64_t areaB = int64_t{b.width} * b.height;
    return areaA != areaB ? areaA > areaB : a.depth > b.depth;
}

const IconEntry& Choose(const std::vector<IconEntry>& entries, int requestedSize) {
    const IconEntry* best = nullptr;
    if (requestedSize > 0) {
        // The exact width, deepest colour first.
        for (const IconEntry& e : entries)
            if (e.width == requestedSize && (!best || e.depth > best->depth)) best = &e;
        // Else the smallest larger one (scaled down looks better than up).
        if (!best)
            for (const IconEntry& e : entries)
                if (e.width > requestedSize &&
                    (!best || e.width < best->width || (e.width == best->width && e.depth > best->depth)))
                    best = &e;
        if (best) return *best;
    }
    for (const IconEntry& e : entries)
        if (!best || Larger(e, *best)) best = &e;
    return *best;
}

}  // namespace

Bitmap DecodeIco(ImageData data, int requestedSize) {
    if (data.size() < 6) throw EInvalidGraphic(u"Icon: data ends early");
    const unsigned type = U16(data, 2);
    if (U16(data, 0) != 0 || (type != 1 && type != 2)) throw EInvalidGraphic(u"Icon: no icon directory");
    const unsigned count = U16(data, 4);
    if (count == 0) throw EInvalidGraphic(u"Icon: no images");
    if (data.size() < 6 + 16 * size_t{count}) throw EInvalidGraphic(u"Icon: data ends early");
    std::vector<IconEntry> entries;
    for (unsigned i = 0; i < count; ++i) {
        const size_t at = 6 + 16 * size_t{i};
        IconEntry e;
        e.width = data[at] ? data[at] : 256;
        e.height = data[at + 1] ? data[at + 1] : 256;
        // Cursors keep their hot spot where icons keep planes and depth.
        e.depth = DepthOf(type == 1 ? U16(data, at + 6) : 0, data[at + 2]);
        e.size = U32(data, at + 8);
        e.offset = U32(data, at + 12);
        if (e.offset > data.size() || data.size() - e.offset < e.size || e.size == 0)
            throw EInvalidGraphic(u"Icon: image " + IntToText(i) + u" lies outside the data");
        entries.push_back(e);
    }
    const IconEntry& chosen = Choose(entries, requestedSize);
    const ImageData image = data.subspan(chosen.offset, chosen.size);
    if (SniffImageFormat(image) == ImageFormat::Png) return DecodePng(image);
    return detail::DecodeDib(image, std::nullopt, true);
}

}  // namespace qiv::ui
