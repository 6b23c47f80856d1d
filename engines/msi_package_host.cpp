// Host back-end of the package edits: no GUIDs to give (the host has no
// installer to edit a package with either).
#include "core/errors.h"
#include "engines/msi_package.h"

namespace qiv {

MsiPackageFunctions PlatformMsiPackage() {
    MsiPackageFunctions t;
    t.NewGuid = []() -> Text { throw Exception(u"GUIDs are not available"); };
    return t;
}

}  // namespace qiv
