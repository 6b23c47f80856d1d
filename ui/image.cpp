// Bitmap basics and the format sniffer.
#include "ui/image.h"

#include <cstring>

namespace qiv::ui {

Pixel Premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // (v + 127) / 255 rounds v / 255 to nearest; 255 is odd, so there are no ties.
    auto scale = [a](uint8_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
    return Pixel{scale(b), scale(g), scale(r), a};
}

void CheckImageSize(int64_t width, int64_t height) {
    if (width < 1 || height < 1)
        throw EInvalidGraphic(u"Image has no pixels: " + IntToText(width) + u" by " + IntToText(height));
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
        throw EInvalidGraphic(u"Image is too large: " + IntToText(width) + u" by " + IntToText(height));
}

Bitmap::Bitmap(int w, int h)
    : width(w), height(h), pixels(w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0) {}

ImageFormat SniffImageFormat(ImageData data) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) return ImageFormat::Png;
    // The start marker alone: some writers put bytes between it and the
    // first segment.
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) return ImageFormat::Jpeg;
    if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') return ImageFormat::Bmp;
    // Icon (type 1) and cursor (type 2) directories.
    if (data.size() >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0)
        return ImageFormat::Ico;
    return ImageFormat::Unknown;
}

Bitmap DecodeImage(ImageData data) {
    switch (SniffImageFormat(data)) {
    case ImageFormat::Png: return DecodePng(data);
    case ImageFormat::Jpeg: return DecodeJpeg(data);
    case ImageFormat::Bmp: return DecodeBmp(data);
    case ImageFormat::Ico: return DecodeIco(data);
    case ImageFormat::Unknown: break;
    }
    throw EInvalidGraphic(u"Unknown picture format");
}

}  // namespace qiv::ui
