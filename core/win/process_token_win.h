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

}  // namespace qiv
