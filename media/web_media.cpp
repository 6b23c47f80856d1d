#include "media/web_media.h"

#include <cstdint>
#include <string>

#include "core/case_map.h"
#include "core/number_text.h"

namespace qiv {

namespace {

// The key byte mixed into the byte at `index`: no byte keeps its value for
// long runs of one character, and the stored form of a text depends on
// where each byte stands.
uint8_t KeyByte(size_t index) { return static_cast<uint8_t>(0xA7 + 0x3D * index + (index >> 8)); }

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

Text GetWebMediaValue(const TStringList& values, TextView name) {
    for (int i = 0; i + 1 < values.Count(); i += 2) {
        if (TextEqual(values[i], name, true)) return values[i + 1];
    }
    return {};
}

Text ScrambleWebMediaValue(TextView plain) {
    const std::string bytes = ToUtf8(plain);
    Text stored;
    stored.reserve(bytes.size() * 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(static_cast<uint8_t>(bytes[i]) ^ KeyByte(i));
        stored.push_back(kHexDigits[b >> 4]);
        stored.push_back(kHexDigits[b & 0x0F]);
    }
    return stored;
}

Text UnscrambleWebMediaValue(TextView stored) {
    if (stored.size() % 2 != 0) return {};
    std::string bytes;
    bytes.reserve(stored.size() / 2);
    for (size_t i = 0; i < stored.size(); i += 2) {
        const int high = HexDigitValue(stored[i]);
        const int low = HexDigitValue(stored[i + 1]);
        if (high < 0 || low < 0) return {};
        bytes.push_back(static_cast<char>((high << 4 | low) ^ KeyByte(i / 2)));
    }
    return FromUtf8(bytes);
}

}  // namespace qiv
