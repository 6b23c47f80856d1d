// The icon decoder on arbitrary data, with the largest entry and with an
// entry chosen by size (which walks the directory differently).
#include "fuzz/ui/decoded_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qiv::ui;
    return fuzz::FuzzDecoder(data, size, [data, size](const ImageData& image) {
        fuzz::CheckBitmap(DecodeIco(image));
        if (size > 0) fuzz::CheckBitmap(DecodeIco(image, data[size - 1] % 64));
    });
}
