// Dotted version texts ("1.2.10.0") as conditions and statements compare
// them: up to four whole numbers separated by dots.
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace qiv {

// Takes the leading number off `text`:
//   - empty text: 0, the text stays empty;
//   - text holding ".": the part before the first "." read by StrToInt,
//     which raises EConvertError when that part is not an integer (an empty
//     part included); the text loses that part and its ".";
//   - text without ".": its integer value, or 0 when it is not an integer;
//     the text becomes empty.
int32_t NextVersionNumber(Text& text);

// True when `a` is a strictly greater version than `b`. Four numbers are
// taken from each with NextVersionNumber (missing parts count 0, parts
// after the fourth are not read) and compared from the first; all equal
// gives false. Raises EConvertError when one of the parts read from either
// text, other than its last, is not an integer.
bool IsNewerVersion(TextView a, TextView b);

}  // namespace qiv
