// The process's Windows Installer call table. It starts empty: callers
// that find an entry missing answer as for an installer that cannot be
// reached. The platform back-ends fill it through PlatformMsiApi once they
// are linked in, which replaces this file.
#include "engines/msi_api.h"

namespace qiv {

MsiApiFunctions& MsiApi() {
    static MsiApiFunctions table;
    return table;
}

}  // namespace qiv
