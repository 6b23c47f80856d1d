// Win32 back-end of the installation-state calls
// (executor/install_state_statements.h).
#include <windows.h>

#include "core/win/engine_cache_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "executor/install_state_statements.h"

namespace qiv {

// Supplies two calls, a test whether an existing file can be opened exclusively and the saving of
// the setup state.
InstallStateFunctions PlatformInstallStateCalls() {
    InstallStateFunctions table;
    table.OpenExclusive = [](const Text& path) {
        // Share mode 0 fails while another handle has the file open for access. The handle closes
        // on return, so the answer is a snapshot, not a lock.
        const UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(file);
    };
    table.SaveSetupState = [](const Text& path, bool omitMediaFolder, bool freshFile) {
        SaveSetupState(path, omitMediaFolder, freshFile);
    };
    return table;
}

}  // namespace qiv
