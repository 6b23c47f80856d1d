#include "core/number_text.h"

#include <cstdint>
#include <limits>

#include "core/errors.h"

namespace qiv {

int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

namespace {

// Reads `text` in the form described in the header for a width of `bits`
// (32 or 64); the result is the value's two's-complement pattern.
bool Parse(TextView text, unsigned bits, uint64_t& pattern) {
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    const uint64_t signedMax = mask >> 1;  // largest positive value

    size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    uint64_t magnitude = 0;
    if (i < text.size() &&
        (text[i] == u'$' || (text[i] == u'0' && i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X')))) {
        i += text[i] == u'$' ? 1 : 2;
        if (i == text.size()) return false;
        for (; i < text.size(); ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0) return false;
            if (magnitude > (mask >> 4)) return false;
            magnitude = (magnitude << 4) | static_cast<uint64_t>(digit);
        }
        pattern = (negative ? 0 - magnitude : magnitude) & mask;
        return true;
    }

    if (i == text.size()) return false;
    // The magnitude may reach one more than the largest positive value when
    // the sign is negative (the smallest value of the width).
    const uint64_t limit = negative ? signedMax + 1 : signedMax;
    // limit / 10 for both signs of the width, without a division a digit.
    const uint64_t limitTens = bits == 64 ? uint64_t{INT64_MAX} / 10 : uint64_t{INT32_MAX} / 10;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9') return false;
        const uint64_t digit = c - u'0';
        if (magnitude > limitTens) return false;
        magnitude = magnitude * 10 + digit;
        if (magnitude > limit) return false;
    }
    pattern = (negative ? 0 - magnitude : magnitude) & mask;
    return true;
}

[[noreturn]] void NotAnInteger(TextView text) {
    throw EConvertError(FormatMessageText(u"'%s' is not a valid integer value", {text}));
}

}  // namespace

bool TryStrToInt(TextView text, int32_t& value) {
    uint64_t pattern = 0;
    if (!Parse(text, 32, pattern)) return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(pattern));
    return true;
}

bool TryStrToInt64(TextView text, int64_t& value) {
    uint64_t pattern = 0;
    if (!Parse(text, 64, pattern)) return false;
    value = static_cast<int64_t>(pattern);
    return true;
}

int32_t StrToInt(TextView text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) NotAnInteger(text);
    return value;
}

int64_t StrToInt64(TextView text) {
    int64_t value = 0;
    if (!TryStrToInt64(text, value)) NotAnInteger(text);
    return value;
}

int32_t StrToIntDef(TextView text, int32_t fallback) {
    int32_t value = fallback;
    TryStrToInt(text, value);
    return value;
}

int64_t StrToInt64Def(TextView text, int64_t fallback) {
    int64_t value = fallback;
    TryStrToInt64(text, value);
    return value;
}

}  // namespace qiv
