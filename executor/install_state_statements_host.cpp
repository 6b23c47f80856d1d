// Host back-end of the installation-state calls
// (executor/install_state_statements.h): the host knows no exclusive
// opening, so every existing file opens (is not in use); the setup state
// file is not written on the host.
#include <filesystem>
#include <system_error>

#include "core/host_path.h"
#include "executor/install_state_statements.h"

namespace qiv {

InstallStateFunctions PlatformInstallStateCalls() {
    InstallStateFunctions table;
    table.OpenExclusive = [](const Text& path) {
        std::error_code ec;
        return std::filesystem::is_regular_file(HostPath(path), ec);
    };
    table.SaveSetupState = [](const Text&, bool, bool) {};
    return table;
}

}  // namespace qiv
