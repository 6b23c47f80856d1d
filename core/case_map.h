// Case mapping and comparison of texts. On Windows these come from the
// platform (CharUpperBuffW, CharLowerBuffW, CompareStringW), on the host
// build from a portable back-end with the simple Unicode case mapping.
// Portable interface: includes no OS header.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace qiv {

Text UpperCase(TextView text);
Text LowerCase(TextView text);

// Equality as the platform's comparison answers it (CompareStringW ==
// CSTR_EQUAL), over the full lengths of both texts.
bool TextEqual(TextView a, TextView b, bool ignoreCase);

// Three-way comparison for sorting (negative, 0, positive).
int CompareText(TextView a, TextView b, bool ignoreCase);

// A hash that agrees with TextEqual: two texts that compare equal always
// hash alike, so a hash table keyed this way never holds one name twice.
uint32_t ComparisonHash(TextView text, bool ignoreCase);

// The ELF/PJW hash over 16-bit units, one step at a time.
inline uint32_t PjwHashStep(uint32_t h, uint32_t unit) {
    h = (h << 4) + unit;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) {
        h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

inline uint32_t PjwHash(TextView text) {
    uint32_t h = 0;
    for (char16_t c : text) h = PjwHashStep(h, c);
    return h;
}

}  // namespace qiv
