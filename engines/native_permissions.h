// Permission override: before the native engine changes a file or a
// registry key that its access list protects, the owner and access list
// can be taken over and put back after the change (NATIVE_OVERRIDE_PERMISSIONS).
// The override needs the security objects, which this build does not have
// yet: nothing is overridden, every call answers null and a null record
// restores nothing.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <memory>

#include "core/text.h"

namespace qiv {

// The saved owner and access list of an object whose permissions were
// overridden; null when nothing was changed.
struct SavedPermissions;
using SavedPermissionsPtr = std::shared_ptr<SavedPermissions>;

SavedPermissionsPtr OverrideRegistryPermissions(uint32_t root, const Text& key, const Text& machine);
SavedPermissionsPtr OverrideFilePermissions(const Text& path);
// Puts back what `saved` holds (nothing for null).
void RestorePermissions(const SavedPermissionsPtr& saved);
// The same for a file copied to `path` in place of the saved one.
void RestorePermissions(const SavedPermissionsPtr& saved, const Text& path);

}  // namespace qiv
