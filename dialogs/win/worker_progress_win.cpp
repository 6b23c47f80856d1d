// Win32 back-end of the worker mailbox's clock.
#include <windows.h>

#include "dialogs/worker_progress.h"

namespace qiv {

uint32_t PlatformTickCount() { return static_cast<uint32_t>(::GetTickCount()); }

}  // namespace qiv
