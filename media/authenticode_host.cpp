// Host back-end of the Authenticode checks: the host has no Authenticode,
// so no file counts as signed.
#include "media/authenticode.h"

namespace qiv {

bool IsFileSigned(const Text&) { return false; }

bool GetFileSigner(const Text&, Text&) { return false; }

bool IsFileSignedBy(const Text&, const Text&) { return false; }

}  // namespace qiv
