// The text that a fuzz target reads from its input bytes, as UTF-8 or as
// UTF-16LE units (an odd last byte is dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace qiv::fuzz {

inline Text InputText(const uint8_t* data, size_t size, bool utf16Units) {
    if (!utf16Units) return FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    Text text;
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return text;
}

// An input whose first byte chooses how the rest is read: bit 0 for UTF-16LE
// units, the other bits for the target's own choices.
struct ModedText {
    uint8_t mode;
    Text text;
};

// `size` is at least 1.
inline ModedText ReadModedText(const uint8_t* data, size_t size) {
    return {data[0], InputText(data + 1, size - 1, (data[0] & 1) != 0)};
}

}  // namespace qiv::fuzz
