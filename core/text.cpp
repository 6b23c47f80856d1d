/*
 * Converts between UTF-8 and UTF-16, widens single bytes, formats integers and replaces
 * substrings. The two converters do not fail on malformed input: they put U+FFFD in its place and
 * go on with what follows.
 */
#include "core/text.h"

namespace qiv {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Above U+FFFF the code point is split into a surrogate pair: U+1F600 less 0x10000 is 0xF600,
// whose upper bits give 0xD83D and lower ten bits 0xDE00.
void AppendCodePoint(Text& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

Text FromUtf8(std::string_view in) {
    Text out;
    // UTF-16 never needs more units than UTF-8 has bytes, so this is enough for the whole result.
    out.reserve(in.size());
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        // The smallest code point that needs this sequence length; anything lower is an overlong
        // form and is refused after decoding.
        char32_t min;
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1; cp = b0 & 0x1F; min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2; cp = b0 & 0x0F; min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3; cp = b0 & 0x07; min = 0x10000;
        } else {
            // A stray continuation byte or an impossible lead byte is replaced alone.
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        size_t j = 1;
        bool ok = true;
        for (; j <= static_cast<size_t>(extra); ++j) {
            if (i + j >= n || (static_cast<unsigned char>(in[i + j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(in[i + j]) & 0x3F);
        }
        if (!ok) {
            out.push_back(static_cast<char16_t>(kReplacement));
            // The byte that broke the sequence is not skipped, as it may start a character: E2 82
            // 41 gives U+FFFD and then "A".
            i += j;  // skip the lead byte and the continuation bytes seen so far
            continue;
        }
        // C0 80 decodes to 0, below its minimum of 0x80, and so becomes one U+FFFD. Encoded
        // surrogates and values past U+10FFFF go the same way.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        AppendCodePoint(out, cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string ToUtf8(TextView in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        // A high surrogate counts only with a low one right after it; the pair is joined and its
        // second unit skipped. Any other surrogate falls to the next branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

Text FromAscii(std::string_view ascii) {
    Text out;
    out.reserve(ascii.size());
    // Without the cast a signed char such as 0xE9 would be sign-extended to 0xFFE9.
    for (char c : ascii) out.push_back(static_cast<unsigned char>(c));
    return out;
}

Text IntToText(int64_t value) {
    // Built by hand: unsigned arithmetic keeps INT64_MIN well defined.
    char16_t buf[24];
    // Digits come out lowest first, so the buffer is filled from its end. The longest result has
    // 20 characters.
    size_t pos = sizeof(buf) / sizeof(buf[0]);
    uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Digits beyond 32 bits in 64-bit steps, the rest in 32-bit ones (on a
    // 32-bit processor a 64-bit division is a library call).
    while (mag > UINT32_MAX) {
        buf[--pos] = static_cast<char16_t>(u'0' + mag % 10);
        mag /= 10;
    }
    uint32_t low = static_cast<uint32_t>(mag);
    // Runs at least once, so that 0 gives "0".
    do {
        buf[--pos] = static_cast<char16_t>(u'0' + low % 10);
        low /= 10;
    } while (low != 0);
    if (value < 0) buf[--pos] = u'-';
    return Text(buf + pos, sizeof(buf) / sizeof(buf[0]) - pos);
}

Text ReplaceAll(TextView text, TextView from, TextView to) {
    // An empty `from` is found at every position without moving `start`, so the loop below would
    // never end.
    if (from.empty()) return Text(text);
    Text out;
    out.reserve(text.size());
    size_t start = 0;
    for (;;) {
        const size_t p = text.find(from, start);
        if (p == TextView::npos) break;
        out.append(text.substr(start, p - start));
        out.append(to);
        // The search resumes after the match, so inserted text is not searched again and matches
        // do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
        start = p + from.size();
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace qiv
