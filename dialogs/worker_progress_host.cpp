// Host back-end of the worker mailbox's clock: the milliseconds of the
// steady clock, wrapping at 2^32 like the system's tick count.
#include <chrono>

#include "dialogs/worker_progress.h"

namespace qiv {

uint32_t PlatformTickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace qiv
