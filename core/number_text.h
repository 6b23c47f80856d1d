// Whole numbers read from text, as the platform library's StrToInt family
// reads them. Used wherever a statement reads a count, code or time-out.
//
// Accepted form, for both widths:
//   - any number of leading blanks (code 32 only; a tab is not a blank);
//   - an optional "+" or "-";
//   - either decimal digits "0".."9", or a hexadecimal prefix "$", "0x" or
//     "0X" followed by at least one digit "0".."9", "a".."f", "A".."F";
//   - nothing after the digits: a trailing blank or any other character
//     (a NUL included) makes the text invalid.
// Decimal values must lie in the signed range of the width. Hexadecimal
// digits give the bit pattern of the width: up to 0xFFFFFFFF (32 bits) or
// 0xFFFFFFFFFFFFFFFF (64 bits), so "$FFFFFFFF" reads as -1 with StrToInt; a
// minus sign negates that pattern. Only ASCII digits count.
//
// Every routine is reentrant. Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace qiv {

// The value of one hexadecimal digit ("0".."9", "a".."f", "A".."F"); -1
// for any other character.
int HexDigitValue(char16_t c);

// The value; raises EConvertError "'<text>' is not a valid integer value"
// (the text as given, between single quotes) when the text is not valid.
int32_t StrToInt(TextView text);
int64_t StrToInt64(TextView text);

// True and the value in `value` when the text is valid; false otherwise,
// `value` left unchanged.
bool TryStrToInt(TextView text, int32_t& value);
bool TryStrToInt64(TextView text, int64_t& value);

// The value, or `fallback` when the text is not valid.
int32_t StrToIntDef(TextView text, int32_t fallback);
int64_t StrToInt64Def(TextView text, int64_t fallback);

}  // namespace qiv
