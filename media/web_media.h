// The values of the setup's web media block (ScriptModel::WebMediaValues:
// a name line, then the value line in its stored form) and the scramble of
// that stored form. The stored form of a value is its UTF-8 bytes, each
// mixed with a key byte that follows its position, written as two
// upper-case hexadecimal digits; the setup builder writes it and the engine
// reads it back, so no value such as the "offline" password stands in the
// setup data as it was typed.
// Portable: includes no OS header.
#pragma once

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// The stored value of `name` (compared ignoring case) in a list of
// name and value lines; empty when the name is not there.
Text GetWebMediaValue(const TStringList& values, TextView name);

// The stored form of `plain`.
Text ScrambleWebMediaValue(TextView plain);
// The plain value of a stored form. A text that is not a whole number of
// hexadecimal digit pairs holds no value: the answer is empty.
Text UnscrambleWebMediaValue(TextView stored);

}  // namespace qiv
