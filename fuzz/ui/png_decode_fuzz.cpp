// PNG decoder on arbitrary data: it either raises EInvalidGraphic or
// returns a bitmap of the size it claims with premultiplied pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/image.h"
// The decoder's sources are compiled into this target, so that libFuzzer's
// coverage instrumentation (which the build applies to the fuzz target's own
// sources only) sees their branches; the library's copies are then not linked.
#include "ui/image_png.cpp"

namespace {

void Check(const qiv::ui::Bitmap& b) {
    if (b.width < 1 || b.height < 1 || b.pixels.size() != static_cast<size_t>(b.width) * b.height) std::abort();
    for (const qiv::ui::Pixel& p : b.pixels)
        if (p.r > p.a || p.g > p.a || p.b > p.a) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qiv::ui::ImageData image(data, size);
    try {
        Check(qiv::ui::DecodePng(image));
    } catch (const qiv::ui::EInvalidGraphic&) {
    }
    return 0;
}
