// Host back-end of the ODBC installer: the host has none, so the calls
// answer as they do for a missing library.
#include "engines/odbc_installer.h"

namespace qiv {

int16_t SqlInstallerError(uint16_t, uint32_t& errorCode, Text& message, uint16_t) {
    errorCode = 0;
    message.clear();
    return -1;
}

bool SqlConfigDataSource(uint16_t, const Text&, const Text&) { return false; }

}  // namespace qiv
