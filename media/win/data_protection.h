// Secrets handed between processes of the same user: protected with the
// Windows data-protection API (current user, no extra entropy, no prompt).
#pragma once

#include <string>

#include "core/text.h"

namespace qiv {

// The protected form of `secret` (its UTF-16 units). Raises EOSError when
// the system refuses.
std::string ProtectForCurrentUser(const Text& secret);

// The secret back from its protected form. Raises EOSError when the data
// is not a protected blob of this user.
Text UnprotectForCurrentUser(const std::string& blob);

}  // namespace qiv
