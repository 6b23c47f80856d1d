// Host back-end of the shell operations' own call: the host has no shell,
// so a shell link cannot be made; tests put a recorder in its place.
#include "engines/native_shell_operations.h"

namespace qiv {

NativeShellCallsTable PlatformNativeShellCalls() {
    NativeShellCallsTable table;
    table.CreateShellLink = [](const ShellLinkFields&, const Text&, Text& errorText) {
        errorText = u"Shell links are not available on this system";
        return false;
    };
    return table;
}

}  // namespace qiv
