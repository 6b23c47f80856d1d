// JPEG through libjpeg(-turbo). libjpeg reports errors by longjmp: the
// functions that hold a setjmp point (ReadJpegHeader, ReadJpegRows) keep no
// object with a destructor, nor does anything libjpeg calls back into. Its
// warnings (stray bytes before a marker, a malformed application block, a
// damaged stretch of coded data) are not errors: the picture libjpeg
// delivers is shown, as viewers show it. Only data that ends early is
// refused, since the rows past the end would be made up, not decoded.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "ui/image.h"

namespace qiv::ui {
namespace {

// A progressive file may hold any number of scans; past this many it is
// taken as hostile (each scan costs a pass over the whole image).
constexpr int kMaxJpegScans = 256;
// Working memory libjpeg may take (coefficient buffers of progressive files).
constexpr long kMaxJpegMemory = 256L << 20;

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg sees a jpeg_error_mgr*
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

JpegErrors* ErrorsOf(j_common_ptr cinfo) { return reinterpret_cast<JpegErrors*>(cinfo->err); }

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    JpegErrors* errors = ErrorsOf(cinfo);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void JpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JpegFail(cinfo);
}

[[noreturn]] void JpegFailWith(j_common_ptr cinfo, const char* message) {
    JpegErrors* errors = ErrorsOf(cinfo);
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    std::longjmp(errors->jump, 1);
}

void JpegProgress(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        JpegFailWith(cinfo, "too many scans");
}

struct JpegHeader {
    JDIMENSION width;
    JDIMENSION height;
    bool cmyk;
};

bool ReadJpegHeader(jpeg_decompress_struct* cinfo, JpegErrors* errors, const uint8_t* data,
                    size_t size, JpegHeader* header) {
    if (setjmp(errors->jump)) return false;
    cinfo->mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_mem_src(cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    // CMYK and YCCK (as written by print tools, inverted) are converted by
    // hand; everything else libjpeg turns into BGRA with opaque alpha.
    header->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = header->cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_calc_output_dimensions(cinfo);
    header->width = cinfo->output_width;
    header->height = cinfo->output_height;
    return true;
}

void ReadRowsInto(jpeg_decompress_struct* cinfo, Bitmap* bitmap, bool cmyk) {
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 4 || cinfo->output_width != static_cast<JDIMENSION>(bitmap->width) ||
        cinfo->output_height != static_cast<JDIMENSION>(bitmap->height))
        JpegFailWith(reinterpret_cast<j_common_ptr>(cinfo), "unexpected output layout");
    const size_t width = static_cast<size_t>(bitmap->width);
    while (cinfo->output_scanline < cinfo->output_height) {
        const size_t y = cinfo->output_scanline;
        // Grown row by row, so that a hostile header over little data costs
        // little memory.
        bitmap->pixels.resize(width * (y + 1));
        JSAMPROW row = reinterpret_cast<JSAMPROW>(&bitmap->pixels[width * y]);
        jpeg_read_scanlines(cinfo, &row, 1);
        if (cmyk) {
            for (size_t x = 0; x < width; ++x) {
                const uint8_t* s = row + 4 * x;
                const unsigned k = s[3];
                bitmap->pixels[width * y + x] = Pixel{static_cast<uint8_t>((s[2] * k + 127) / 255),
                                                      static_cast<uint8_t>((s[1] * k + 127) / 255),
                                                      static_cast<uint8_t>((s[0] * k + 127) / 255), 255};
            }
        }
    }
    jpeg_finish_decompress(cinfo);
}

bool ReadJpegRows(jpeg_decompress_struct* cinfo, JpegErrors* errors, Bitmap* bitmap, bool cmyk) {
    if (setjmp(errors->jump)) return false;
    ReadRowsInto(cinfo, bitmap, cmyk);
    return true;
}

class JpegReader {
public:
    JpegReader() {
        cinfo_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = JpegFail;
        errors_.manager.emit_message = JpegMessage;
        errors_.progress.progress_monitor = JpegProgress;
        if (setjmp(errors_.jump)) throw EInvalidGraphic(u"JPEG: out of memory");
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        cinfo_.progress = &errors_.progress;
    }
    ~JpegReader() {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    jpeg_decompress_struct* cinfo() { return &cinfo_; }
    JpegErrors* errors() { return &errors_; }
    [[noreturn]] void Throw() const { throw EInvalidGraphic(u"JPEG: " + FromUtf8(errors_.message)); }

private:
    jpeg_decompress_struct cinfo_{};
    JpegErrors errors_{};
    bool created_ = false;
};

}  // namespace

Bitmap DecodeJpeg(ImageData data) {
    if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8)
        throw EInvalidGraphic(u"JPEG: no JPEG start marker");
    JpegReader reader;
    JpegHeader header{};
    if (!ReadJpegHeader(reader.cinfo(), reader.errors(), data.data(), data.size(), &header)) reader.Throw();
    CheckImageSize(header.width, header.height);
    Bitmap bitmap;
    bitmap.width = static_cast<int>(header.width);
    bitmap.height = static_cast<int>(header.height);
    if (!ReadJpegRows(reader.cinfo(), reader.errors(), &bitmap, header.cmyk)) reader.Throw();
    return bitmap;
}

}  // namespace qiv::ui
