// Small stateless text helpers shared by the engine core and the executor:
// the script's Boolean texts, the "$NEWLINE$" line-break escape, substring
// search, splitting at a separator, file-name legality, a bounded copy into
// character buffers, and the portable halves of the GUID, environment and
// variant conversions whose system calls live in core/win/text_helpers_win.h.
// Every function is reentrant and touches no shared state.
// Portable: includes no OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/text.h"

namespace qiv {

// The escaped line break: stands for CR LF in texts that must stay on one line.
inline constexpr char16_t kNewlineToken[] = u"$NEWLINE$";

// "TRUE" or "FALSE".
Text BoolToText(bool value);

// True for "TRUE" in any letter case (as UpperCase maps it) or exactly "-1";
// every other text, "1" and the empty text included, is false.
bool TextToBoolean(TextView text);

// Every CR LF pair becomes "$NEWLINE$"; a lone CR or LF stays.
Text EncodeNewlines(TextView text);

// Every "$NEWLINE$", in any letter case, becomes CR LF.
Text DecodeNewlines(TextView text);

// Every occurrence of `from` in `text`, ignoring letter case (the
// platform's case mapping), replaced by `to`, left to right, without
// rescanning the inserted text. With a limit, a replacement that would grow
// the result past `limit` units is not made: that occurrence and all after
// it stay, and `capped` is set.
Text ReplaceIgnoreCase(TextView text, TextView from, TextView to, size_t limit, bool& capped);
Text ReplaceIgnoreCase(TextView text, TextView from, TextView to);

// The 1-based position of the first occurrence of `subText` in `text` at or
// after `startPos` (values below 1 count as 1); 0 when absent or when either
// text is empty. Without `caseSensitive` both texts are upper-cased
// (UpperCase) first. Only the forward search exists: `forward` false raises
// ENotSupportedException.
int FindTextPos(TextView subText, TextView text, bool caseSensitive, bool forward, int startPos);

// Splits at the first ordinal occurrence of `separator`: `head` gets the
// characters before it, `tail` those after it. Without an occurrence (or
// with an empty separator) `head` gets the whole text and `tail` is emptied.
// `text` may view `head` or `tail` themselves.
void SplitAtSeparator(TextView text, Text& head, Text& tail, TextView separator);

// The pieces of `text` between the occurrences of `separator`; empty pieces
// (separators side by side, or at either end) are dropped.
std::vector<Text> SplitSkippingEmpty(TextView text, char16_t separator);

// The text without its leading and trailing characters of codes up to 32
// (blanks and control characters), as the platform's Trim removes them.
Text TrimText(TextView text);

// False when the file-name part of `name` (the text after its last "\" or
// ":") holds any of / * ? " < > |; the empty name is legal.
bool IsLegalFileName(TextView name);

// Copies the zero-terminated `source` with its terminator into `dest`, cut
// to `destCapacity` units: at most destCapacity - 1 characters and always a
// terminator (a surrogate pair is never cut in half). Does nothing when
// `source` or `dest` is absent or the capacity is 0.
void SafeStrCopy(char16_t* dest, size_t destCapacity, const char16_t* source);

template <size_t N>
void SafeStrCopy(char16_t (&dest)[N], const char16_t* source) {
    SafeStrCopy(dest, N, source);
}

// The fields of a GUID in the platform's layout.
struct GuidFields {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

// Registry form: "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}" upper-case hexadecimal
// digits, 38 characters.
Text GuidToText(const GuidFields& guid);

// Joins a process environment block (entries NAME=VALUE, each ended by a
// zero, the block ended by a further zero) with "$NEWLINE$" between the
// entries, in block order. Empty for an absent or empty block.
Text JoinEnvironmentBlock(const char16_t* block);

// One call of a system expansion (ExpandEnvironmentStringsW): expands the
// zero-terminated `source` into `dest` of `capacity` units and answers the
// units the result needs with its terminator, or 0 on failure.
using ExpandCall = std::function<size_t(const char16_t* source, char16_t* dest, size_t capacity)>;

// Expands `text` through `expand` with room for `room` units (terminator
// included). Whenever the result does not fit into that room, the call
// fails, or the call's answer disagrees with what it wrote, the result is
// `text` itself, unchanged.
Text ExpandWithinRoom(TextView text, size_t room, const ExpandCall& expand);

// Standard text forms of variant numbers.
// Floating point: up to `significantDigits` (1 to 17; 15 for doubles, 7
// for singles) significant digits, trailing zeros dropped, "." as the
// decimal point; fixed-point from 0.00001 up to below 10^significantDigits,
// else scientific as "1.5E20" or "1E-7"; "NAN", "INF" and "-INF".
Text FloatToText(double value, int significantDigits = 15);
// Currency: a count of ten-thousandths, e.g. 15000 gives "1.5".
Text CurrencyToText(int64_t tenThousandths);
// Decimal: the 96-bit magnitude hi:lo divided by 10^scale (scale 0 to 28),
// trailing fraction zeros dropped.
Text DecimalToText(bool negative, uint8_t scale, uint32_t hi32, uint64_t lo64);
// Unsigned 64-bit integers in decimal.
Text UnsignedToText(uint64_t value);

}  // namespace qiv
