// Win32 back-end of the package edits: GUIDs from the system.
#include "core/win/text_helpers_win.h"
#include "engines/msi_package.h"

namespace qiv {

MsiPackageFunctions PlatformMsiPackage() {
    MsiPackageFunctions t;
    t.NewGuid = [] { return NewGuidText(); };
    return t;
}

}  // namespace qiv
