// Host back-end of the process starts: the host starts no programs, so
// every start fails as a process that did not start, and no shell runs.
#include "engines/process_launch.h"

namespace qiv {

ProcessLaunchFunctions PlatformProcessLaunch() {
    ProcessLaunchFunctions table;
    table.vistaOrLater = [] { return false; };
    table.engineIntegrity = [] { return uint32_t{0}; };
    table.shellIntegrity = [] { return uint32_t{0}; };
    table.enableDebugPrivilege = [] { return false; };
    table.startPlain = [](const LaunchRequest&) { return kLaunchNoProcess; };
    table.startWithLogon = [](const LaunchRequest&, const Text&, const Text&, const Text&) {
        return kLaunchNoProcess;
    };
    table.startWithShellToken = [](const LaunchRequest&) { return kLaunchNoProcess; };
    table.startElevated = [](const ElevatedRequest&) { return kLaunchNoProcess; };
    return table;
}

}  // namespace qiv
