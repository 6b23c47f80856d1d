#include "engines/native_permissions.h"

namespace qiv {

SavedPermissionsPtr OverrideRegistryPermissions(uint32_t /*root*/, const Text& /*key*/, const Text& /*machine*/) {
    return nullptr;
}

SavedPermissionsPtr OverrideFilePermissions(const Text& /*path*/, bool /*ownerOnly*/) { return nullptr; }

bool RestorePermissions(const SavedPermissionsPtr& /*saved*/, const Text& /*secondPath*/, bool /*keepRecord*/) {
    return false;
}

uint32_t NativeLastError() { return 0; }

}  // namespace qiv
