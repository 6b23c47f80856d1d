// PNG through libpng. libpng reports errors by longjmp: the functions that
// hold a setjmp point (ReadPngHeader, ReadPngRows) keep no object with a
// destructor, nor does anything libpng calls back into; the C++ side owns the
// libpng structures and the pixels and turns a failure into EInvalidGraphic.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "ui/image.h"

namespace qiv::ui {
namespace {

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
    char message[256];
};

void PngReadData(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->pos) png_error(png, "unexpected end of data");
    std::memcpy(out, source->data + source->pos, length);
    source->pos += length;
}

[[noreturn]] void PngFail(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

void PngWarn(png_structp, png_const_charp) {}

struct PngHeader {
    png_uint_32 width;
    png_uint_32 height;
    int passes;
};

// Reads the chunks up to the first IDAT and sets the transforms that give
// 8-bit BGRA rows: palette and low-depth grey expanded, tRNS as alpha,
// 16-bit samples scaled, grey to RGB, opaque filler where there is no alpha.
bool ReadPngHeader(png_structp png, png_infop info, PngHeader* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    header->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(header->width) * 4)
        png_error(png, "unexpected row layout");
    return true;
}

void ReadRowsInto(png_structp png, Bitmap* bitmap, int passes) {
    const size_t width = static_cast<size_t>(bitmap->width);
    if (passes > 1) {
        // Interlaced rows are refined pass by pass: the whole image is needed.
        bitmap->pixels.resize(width * bitmap->height);
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < bitmap->height; ++y)
                png_read_row(png, reinterpret_cast<png_bytep>(&bitmap->pixels[width * y]), nullptr);
    } else {
        // Grown row by row, so that a hostile header over little data costs
        // little memory.
        for (int y = 0; y < bitmap->height; ++y) {
            bitmap->pixels.resize(width * (y + 1));
            png_read_row(png, reinterpret_cast<png_bytep>(&bitmap->pixels[width * y]), nullptr);
        }
    }
    png_read_end(png, nullptr);
}

bool ReadPngRows(png_structp png, Bitmap* bitmap, int passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    ReadRowsInto(png, bitmap, passes);
    return true;
}

class PngReader {
public:
    explicit PngReader(PngSource* source) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, PngFail, PngWarn);
        if (!png_) throw EInvalidGraphic(u"PNG: out of memory");
        info_ = png_create_info_struct(png_);
        if (!info_) {
            png_destroy_read_struct(&png_, nullptr, nullptr);
            throw EInvalidGraphic(u"PNG: out of memory");
        }
        png_set_read_fn(png_, source, PngReadData);
    }
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

[[noreturn]] void ThrowPng(const PngSource& source) {
    throw EInvalidGraphic(u"PNG: " + FromUtf8(source.message));
}

}  // namespace

Bitmap DecodePng(ImageData data) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() < 8 || std::memcmp(data.data(), kSignature, 8) != 0)
        throw EInvalidGraphic(u"PNG: no PNG signature");
    PngSource source{data.data(), data.size(), 0, {}};
    PngReader reader(&source);
    PngHeader header{};
    if (!ReadPngHeader(reader.png(), reader.info(), &header)) ThrowPng(source);
    CheckImageSize(header.width, header.height);
    Bitmap bitmap;
    bitmap.width = static_cast<int>(header.width);
    bitmap.height = static_cast<int>(header.height);
    if (!ReadPngRows(reader.png(), &bitmap, header.passes)) ThrowPng(source);
    // Rows arrive as straight BGRA.
    for (Pixel& p : bitmap.pixels) p = Premultiplied(p.r, p.g, p.b, p.a);
    return bitmap;
}

}  // namespace qiv::ui
