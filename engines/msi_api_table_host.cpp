// The host's Windows Installer call table: empty (the host has no
// installer); tests put their fakes into it. Callers that find an entry
// missing answer as for an installer that cannot be reached.
#include "engines/msi_api.h"

namespace qiv {

MsiApiFunctions& MsiApi() {
    static MsiApiFunctions table;
    return table;
}

}  // namespace qiv
