// What the process token says about the user the engine runs as.
#pragma once

#include <windows.h>

#include <vector>

#include "core/text.h"

namespace qiv {

// The SID of the process token's user, kept in `storage`; nullptr (with the
// last error set) when the token cannot be read.
PSID ProcessUserSid(std::vector<BYTE>& storage);

// The same SID in its "S-1-..." text form; empty when it cannot be read.
Text ProcessUserSidText();

// True when the Administrators group (S-1-5-32-544) is enabled in the
// token the calling thread acts with: an elevated administrator, not the
// filtered token of an unelevated one. False when that cannot be told.
bool IsAdministratorsMember();

}  // namespace qiv
