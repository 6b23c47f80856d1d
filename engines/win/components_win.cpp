// Win32 back-end of the component model's free-space source.
#include "engines/components.h"

#include <limits>

#include "core/win/file_utils_win.h"

namespace qiv {

int64_t SystemDriveFreeSpace(const Text& path) {
    // A signed size: more than 8 EiB free would read as negative.
    const uint64_t free = DriveFreeSpace(path);
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(free > kMax ? kMax : free);
}

}  // namespace qiv
