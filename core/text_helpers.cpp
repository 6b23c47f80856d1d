/*
 * Turns Booleans, numbers, GUID fields and environment blocks into UTF-16 text, and searches,
 * splits, trims, replaces and copies such text. Currency and decimal values share one path: their
 * digits are produced as a plain integer first, and ScaledDigits then places the point and the
 * sign. Floating point takes a separate path that reads digits and exponent back out of
 * std::to_chars. Newline decoding is the case-insensitive replacement run without a limit. Nothing
 * is kept between calls, so results depend on the arguments alone.
 */
#include "core/text_helpers.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"

namespace qiv {

namespace {

constexpr TextView kCrLf = u"\r\n";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Digits of an unsigned magnitude, most significant first.
Text Digits(uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so the buffer cannot
    // run over.
    char16_t buf[20];
    size_t pos = sizeof(buf) / sizeof(buf[0]);
    // The digits are filled in from the back. Testing after the first step makes zero come out as
    // "0" instead of an empty text.
    do {
        buf[--pos] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return Text(buf + pos, sizeof(buf) / sizeof(buf[0]) - pos);
}

// Places a decimal point `scale` digits from the right of `digits`, drops
// trailing fraction zeros (and a point left bare), adds the sign.
Text ScaledDigits(bool negative, Text digits, size_t scale) {
    // Pads with zeros so that at least one digit stands before the point: "5" with scale 4 becomes
    // "00005", which gives "0.0005".
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), u'0');
    Text out;
    const size_t intLen = digits.size() - scale;
    out.append(digits, 0, intLen);
    size_t fracEnd = digits.size();
    while (fracEnd > intLen && digits[fracEnd - 1] == u'0') --fracEnd;
    if (fracEnd > intLen) {
        out.push_back(u'.');
        out.append(digits, intLen, fracEnd - intLen);
    }
    // A negative zero gets no sign. The test runs after the fraction zeros are gone, so "0.0000"
    // has already shrunk to "0" here.
    if (negative && out != u"0") out.insert(out.begin(), u'-');
    return out;
}

}  // namespace

Text BoolToText(bool value) { return value ? Text(u"TRUE") : Text(u"FALSE"); }

bool TextToBoolean(TextView text) {
    if (text == u"-1") return true;
    // The length test comes first, so texts of another length are turned down without making an
    // upper-cased copy.
    return text.size() == 4 && UpperCase(text) == u"TRUE";
}

std::vector<Text> SplitSkippingEmpty(TextView text, char16_t separator) {
    std::vector<Text> pieces;
    size_t start = 0;
    // The last piece sets start to one past the size, which ends the loop. For ",a,,b" the pieces
    // are "a" and "b".
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == TextView::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

Text TrimText(TextView text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] <= u' ') ++begin;
    while (end > begin && text[end - 1] <= u' ') --end;
    return Text(text.substr(begin, end - begin));
}

// Every occurrence of `from` in `text`, ignoring letter case, replaced by
// `to`, left to right without rescanning the inserted text. A replacement
// that would grow the result past `limit` units is not made: that
// occurrence and all after it stay, and `capped` is set.
Text ReplaceIgnoreCase(TextView text, TextView from, TextView to, size_t limit, bool& capped) {
    // An empty `from` would match at every position without moving on, so it is turned away here.
    if (from.empty() || text.size() < from.size()) return Text(text);
    const Text upperText = UpperCase(text);
    const Text upperFrom = UpperCase(from);
    // The case mapping keeps the length of a text unit for unit; were it
    // ever to differ, positions in the upper-cased copy would not fit the
    // original, so fall back to the comparison position by position.
    const bool sameLength = upperText.size() == text.size() && upperFrom.size() == from.size();
    // Yields positions in the original text's units, whichever way it searches, so the cuts below
    // can be applied to `text` directly.
    auto find = [&](size_t start) -> size_t {
        if (sameLength) return upperText.find(upperFrom, start);
        for (size_t p = start; p + from.size() <= text.size(); ++p) {
            if (TextEqual(text.substr(p, from.size()), from, true)) return p;
        }
        return TextView::npos;
    };
    size_t p = find(0);
    if (p == TextView::npos) return Text(text);
    Text out;
    out.reserve(text.size());
    size_t start = 0;
    while (p != TextView::npos) {
        // The length the whole result would have if this were the last replacement: what is
        // written, the gap before the match, the insertion and the untouched rest.
        const size_t grown = out.size() + (p - start) + to.size() + (text.size() - p - from.size());
        // A replacement no longer than the match passes even above the limit, since it cannot grow
        // the text. With "aXbX", X replaced by "123" and limit 6, the first gives length 6 and
        // passes; the second would give 8, so the result is "a123bX". `capped` is only ever set
        // here, so the caller must clear it beforehand.
        if (to.size() > from.size() && grown > limit) {
            capped = true;
            break;
        }
        out.append(text.substr(start, p - start));
        out.append(to);
        start = p + from.size();
        p = find(start);
    }
    // `start` lies just past the last replacement made, so this copies the tail and, after a
    // capped stop, the refused match with it.
    out.append(text.substr(start));
    return out;
}

Text ReplaceIgnoreCase(TextView text, TextView from, TextView to) {
    bool capped = false;
    // No length exceeds SIZE_MAX, so the limit test never fires and `capped` can be dropped.
    return ReplaceIgnoreCase(text, from, to, SIZE_MAX, capped);
}

Text EncodeNewlines(TextView text) { return ReplaceAll(text, kCrLf, kNewlineToken); }

Text DecodeNewlines(TextView text) { return ReplaceIgnoreCase(text, kNewlineToken, kCrLf); }

int FindTextPos(TextView subText, TextView text, bool caseSensitive, bool forward, int startPos) {
    if (!forward) throw ENotSupportedException(u"FindTextPos searches forward only");
    if (subText.empty() || text.empty()) return 0;
    // Turns the 1-based start into a 0-based index; zero and negative starts mean the beginning.
    const size_t from = startPos < 1 ? 0 : static_cast<size_t>(startPos) - 1;
    if (from >= text.size()) return 0;
    size_t p;
    if (caseSensitive) {
        p = text.find(subText, from);
    } else {
        // The position found in the upper-cased copy is returned as a position in `text`, which
        // relies on the case mapping keeping lengths.
        p = UpperCase(text).find(UpperCase(subText), from);
    }
    return p == TextView::npos ? 0 : static_cast<int>(p) + 1;
}

void SplitAtSeparator(TextView text, Text& head, Text& tail, TextView separator) {
    const size_t p = separator.empty() ? TextView::npos : text.find(separator);
    if (p == TextView::npos) {
        Text whole(text);  // `text` may view `tail`
        tail.clear();
        head = std::move(whole);
        return;
    }
    // Both halves are copied before either output is assigned, because writing `head` could
    // destroy the characters `text` or `separator` still views.
    Text before(text.substr(0, p));
    Text after(text.substr(p + separator.size()));
    head = std::move(before);
    tail = std::move(after);
}

bool IsLegalFileName(TextView name) {
    const size_t last = name.find_last_of(u"\\:");
    const TextView fileName = last == TextView::npos ? name : name.substr(last + 1);
    // "/" does not end the folder part above, so a name such as "dir/file" is refused, while
    // "dir\file" is judged by "file" alone.
    return fileName.find_first_of(u"/*?\"<>|") == TextView::npos;
}

void SafeStrCopy(char16_t* dest, size_t destCapacity, const char16_t* source) {
    if (source == nullptr || dest == nullptr || destCapacity == 0) return;
    // Counts the units to copy, keeping one free for the terminator. The loop stops at the
    // source's zero, so source[n] can still be read below.
    size_t n = 0;
    while (n + 1 < destCapacity && source[n] != 0) ++n;
    // A cut between the two halves of a pair would leave half a character.
    if (n > 0 && source[n] != 0 && IsHighSurrogate(source[n - 1]) && IsLowSurrogate(source[n])) --n;
    for (size_t i = 0; i < n; ++i) dest[i] = source[i];
    dest[n] = 0;
}

Text GuidToText(const GuidFields& guid) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    Text out;
    // 32 digits, four hyphens and two braces.
    out.reserve(38);
    auto put = [&](uint64_t value, int digits) {
        // Takes four bits at a time from the top, so leading zeros are kept: four digits use the
        // shifts 12, 8, 4 and 0.
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
    };
    out.push_back(u'{');
    put(guid.data1, 8);
    out.push_back(u'-');
    put(guid.data2, 4);
    out.push_back(u'-');
    put(guid.data3, 4);
    out.push_back(u'-');
    put(guid.data4[0], 2);
    put(guid.data4[1], 2);
    out.push_back(u'-');
    for (int i = 2; i < 8; ++i) put(guid.data4[i], 2);
    out.push_back(u'}');
    return out;
}

Text JoinEnvironmentBlock(const char16_t* block) {
    Text out;
    if (block == nullptr) return out;
    const char16_t* p = block;
    while (*p != 0) {
        // The view ends at the entry's zero. Stepping one unit past it lands on the next entry or
        // on the zero that closes the block, and only the former gets a separator.
        const TextView entry(p);
        out.append(entry);
        p += entry.size() + 1;
        if (*p != 0) out.append(kNewlineToken);
    }
    return out;
}

Text ExpandWithinRoom(TextView text, size_t room, const ExpandCall& expand) {
    const Text source(text);  // zero-terminated for the system call
    // Most expansions are short: try a small buffer before one of the
    // size the call asks for.
    constexpr size_t kFirstTry = 1024;
    std::vector<char16_t> buffer(room < kFirstTry ? room : kFirstTry);
    if (buffer.empty()) return source;
    size_t needed = expand(source.c_str(), buffer.data(), buffer.size());
    if (needed > buffer.size()) {
        // Gives up before allocating when the answer exceeds the caller's room; otherwise the
        // second try uses exactly the size asked for.
        if (needed > room) return source;
        buffer.assign(needed, 0);
        needed = expand(source.c_str(), buffer.data(), buffer.size());
    }
    // Checks whichever call came last: the second one may also fail or ask for more than the first
    // answer promised.
    if (needed == 0 || needed > buffer.size()) return source;
    // The answer counts the terminator; the written text must end just there.
    if (buffer[needed - 1] != 0) return source;
    // This view stops at the first zero, so an earlier zero inside the answer makes it shorter
    // than needed - 1 and the source is returned.
    const TextView written(buffer.data());
    if (written.size() != needed - 1) return source;
    return Text(written);
}

Text FloatToText(double value, int significantDigits) {
    if (significantDigits < 1) significantDigits = 1;
    if (significantDigits > 17) significantDigits = 17;
    if (std::isnan(value)) return u"NAN";
    if (std::isinf(value)) return value < 0 ? Text(u"-INF") : Text(u"INF");
    // Also catches negative zero, which thus loses its sign.
    if (value == 0) return u"0";
    // d.ddd...e±x with the wanted digits; to_chars ignores the locale.
    char buf[48];
    // The precision counts digits after the point, hence one less. Rounding happens here, so the
    // exponent read below already reflects it: 99.96 with 3 digits becomes 1.00e+02 and ends as
    // "100".
    const auto r = std::to_chars(buf, buf + sizeof(buf), std::fabs(value), std::chars_format::scientific,
                                 significantDigits - 1);
    const std::string sci(buf, r.ptr);
    const size_t e = sci.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i) {
        if (sci[i] >= '0' && sci[i] <= '9') digits.push_back(sci[i]);
    }
    int exponent = 0;
    // std::from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out;
    if (value < 0) out.push_back('-');
    // With 15 digits, 1e14 is still written out in full, while 1e15 becomes "1E15".
    if (exponent >= -5 && exponent < significantDigits) {
        if (exponent < 0) {
            out += "0.";
            // The exponent -5 gives four zeros after the point, so 0.00001 keeps its place value.
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const size_t intLen = static_cast<size_t>(exponent) + 1;
            // Puts back integer zeros that were trimmed above: 1500 has the digits "15" and
            // exponent 3, so two zeros are added.
            if (digits.size() <= intLen) {
                out += digits;
                out.append(intLen - digits.size(), '0');
            } else {
                out.append(digits, 0, intLen);
                out.push_back('.');
                out.append(digits, intLen, std::string::npos);
            }
        }
    } else {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('E');
        out += std::to_string(exponent);
    }
    return FromAscii(out);
}

Text CurrencyToText(int64_t tenThousandths) {
    const bool negative = tenThousandths < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude 2^63
    // does not fit the signed type.
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
    return ScaledDigits(negative, Digits(magnitude), 4);
}

Text DecimalToText(bool negative, uint8_t scale, uint32_t hi32, uint64_t lo64) {
    // 96-bit magnitude as three 32-bit words, most significant first,
    // divided by 10 until it is zero.
    uint32_t words[3] = {hi32, static_cast<uint32_t>(lo64 >> 32), static_cast<uint32_t>(lo64)};
    Text digits;
    do {
        uint64_t remainder = 0;
        for (uint32_t& w : words) {
            // Long division: the remainder, at most 9, is carried in front of the next word, so
            // each quotient fits 32 bits again. What remains after the last word is the next
            // decimal digit.
            const uint64_t cur = (remainder << 32) | w;
            w = static_cast<uint32_t>(cur / 10);
            remainder = cur % 10;
        }
        digits.push_back(static_cast<char16_t>(u'0' + remainder));
    } while (words[0] != 0 || words[1] != 0 || words[2] != 0);
    // The division yields the lowest digit first, so the digits are reversed before the point is
    // placed.
    return ScaledDigits(negative, Text(digits.rbegin(), digits.rend()), scale);
}

Text UnsignedToText(uint64_t value) { return Digits(value); }

}  // namespace qiv
