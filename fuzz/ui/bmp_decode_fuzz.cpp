// The bitmap decoder on arbitrary data.
#include "fuzz/ui/decoded_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qiv::ui;
    return fuzz::FuzzDecoder(data, size, [](const ImageData& image) { fuzz::CheckBitmap(DecodeBmp(image)); });
}
