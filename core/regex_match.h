// The script's regular-expression match.
//
// The pattern language is that of the PCRE2 library, compiled in UTF mode
// with any Unicode line break (CR, LF, CR LF, VT, FF, NEL, LS, PS) ending a
// line and no other option: case-sensitive, "^" and "$" at the ends of the
// subject only ("$" also before a line break that ends it), "." matching
// no line break, blanks in the pattern significant. Character tables are
// built at run time.
//
// Pattern and subject are UTF-16 and go to the library as they are. An
// unpaired surrogate in either is read as U+FFFD, as it would be in their
// UTF-8 form.
//
// Reentrant; nothing is kept between calls. Portable: includes no OS header.
#pragma once

#include "core/text.h"

namespace qiv {

// True when Pattern finds a non-empty match anywhere in Subject (one search
// from the start; a match of length 0 does not count). A search that the
// library stops (its match or depth limit) or rejects finds nothing. A
// pattern that does not compile raises Exception "Error in regular
// expression at offset <n>: <message>", the offset counted in UTF-16 units
// and the message the library's.
bool RegexMatch(TextView Subject, TextView Pattern);

}  // namespace qiv
