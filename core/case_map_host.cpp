// Host back-end of the case services: the C library's Unicode case mapping
// under a C.UTF-8 locale, unit by unit (like the platform, which maps each
// UTF-16 unit on its own and leaves surrogates alone).
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "core/case_map.h"

namespace qiv {

namespace {

// Made at the first use and kept for the life of the process. Where C.UTF-8 is not installed the
// plain "C" locale stands in; ASCII letters do not depend on either, as Lower and Upper map them
// on their own.
locale_t Utf8Locale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

inline char16_t Lower(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    const wint_t m = towlower_l(c, Utf8Locale());
    // A mapping that does not fit one UTF-16 unit is dropped and the unit kept, so a text never
    // changes its length.
    return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

inline char16_t Upper(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    const wint_t m = towupper_l(c, Utf8Locale());
    return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

}  // namespace

Text UpperCase(TextView text) {
    Text out(text);
    for (auto& c : out) c = Upper(c);
    return out;
}

Text LowerCase(TextView text) {
    Text out(text);
    for (auto& c : out) c = Lower(c);
    return out;
}

// Lengths can be compared first, even when case is ignored, because the mapping goes unit for
// unit.
bool TextEqual(TextView a, TextView b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    if (!ignoreCase) return a == b;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// Orders by unit value, after lower-casing if case is ignored: "_" (0x5F) then sorts before "A",
// which counts as "a" (0x61). A text that is the beginning of the other sorts first.
int CompareText(TextView a, TextView b, bool ignoreCase) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = ignoreCase ? Lower(a[i]) : a[i];
        const char16_t y = ignoreCase ? Lower(b[i]) : b[i];
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Must fold with the same Lower as TextEqual; with another mapping, equal names could get
// different hashes.
uint32_t ComparisonHash(TextView text, bool ignoreCase) {
    uint32_t h = 0;
    if (ignoreCase) {
        for (char16_t c : text) h = PjwHashStep(h, Lower(c));
    } else {
        for (char16_t c : text) h = PjwHashStep(h, c);
    }
    return h;
}

}  // namespace qiv
