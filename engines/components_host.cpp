// Host back-end of the component model's free-space source: the host has no
// drives of the setup's kind, so every path answers 0, as a failed query
// does on Windows.
#include "engines/components.h"

namespace qiv {

int64_t SystemDriveFreeSpace(const Text&) { return 0; }

}  // namespace qiv
