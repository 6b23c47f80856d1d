/*
 * Builds the installer call table on first use; later calls share it.
 */
#include "engines/msi_api.h"

namespace qiv {

MsiApiFunctions& MsiApi() {
    static MsiApiFunctions table = PlatformMsiApi();
    return table;
}

}  // namespace qiv
