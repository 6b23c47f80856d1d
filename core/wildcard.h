// Wildcard texts: "*" matches any run of units (also none), "?" exactly
// one; letter case is ignored and the texts are compared whole.
// Portable: includes no OS header.
#pragma once

#include "core/text.h"

namespace qiv {

bool HasWildcard(TextView text);

bool WildcardMatch(TextView pattern, TextView name);
// The same over texts already upper-cased.
bool WildcardMatchFolded(TextView pattern, TextView name);

}  // namespace qiv
