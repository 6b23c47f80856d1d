#include "engines/native_permissions.h"

namespace qiv {

SavedPermissionsPtr OverrideRegistryPermissions(uint32_t /*root*/, const Text& /*key*/, const Text& /*machine*/) {
    return nullptr;
}

SavedPermissionsPtr OverrideFilePermissions(const Text& /*path*/) { return nullptr; }

void RestorePermissions(const SavedPermissionsPtr& /*saved*/) {}

void RestorePermissions(const SavedPermissionsPtr& /*saved*/, const Text& /*path*/) {}

}  // namespace qiv
