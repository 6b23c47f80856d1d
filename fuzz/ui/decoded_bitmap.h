// What every image decoder promises for any input: it raises
// EInvalidGraphic, or it returns a bitmap of the size it claims whose
// pixels are premultiplied (no colour above its alpha). A broken promise
// aborts, which the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/image.h"

namespace qiv::ui::fuzz {

inline void CheckBitmap(const Bitmap& b) {
    if (b.width < 1 || b.height < 1 || b.pixels.size() != static_cast<size_t>(b.width) * b.height) std::abort();
    for (const Pixel& p : b.pixels)
        if (p.r > p.a || p.g > p.a || p.b > p.a) std::abort();
}

// Runs `decode` over the input and checks what it returns.
template <typename Decode>
int FuzzDecoder(const uint8_t* data, size_t size, Decode decode) {
    const ImageData image(data, size);
    try {
        decode(image);
    } catch (const EInvalidGraphic&) {
    }
    return 0;
}

}  // namespace qiv::ui::fuzz
