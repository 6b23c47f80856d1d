// Text base of the engine: UTF-16 inside, UTF-8 only at file boundaries.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qiv {

using Text = std::u16string;
using TextView = std::u16string_view;

// UTF-8 <-> UTF-16. Invalid UTF-8 sequences become U+FFFD; unpaired
// surrogates are written as U+FFFD when encoding.
Text FromUtf8(std::string_view utf8);
std::string ToUtf8(TextView text);

// ASCII-only literal helper for places where a char literal reads better
// (numbers, switches). Bytes above 0x7F are taken as Latin-1.
Text FromAscii(std::string_view ascii);

// Decimal forms of integers, as the platform library writes them.
Text IntToText(int64_t value);

// Ordinal search helpers on UTF-16 units; positions are 0-based, npos when absent.
inline size_t FindOrdinal(TextView text, TextView sub, size_t from = 0) {
    return text.find(sub, from);
}

// Unit-for-unit equality, as `a == b`, in one plain pass (the standard
// comparison orders the units two ways at each step, and a memcmp of the
// platform's C library may go byte by byte).
inline bool SameUnits(TextView a, TextView b) {
    if (a.size() != b.size()) return false;
    const char16_t* x = a.data();
    const char16_t* y = b.data();
    if (x == y) return true;
    for (size_t i = 0, n = a.size(); i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// Replaces every ordinal occurrence of `from` by `to`.
Text ReplaceAll(TextView text, TextView from, TextView to);

}  // namespace qiv
