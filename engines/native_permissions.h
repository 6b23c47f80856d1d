// Permission override: before the native engine (or the executor) changes
// or removes a file, folder or registry key that the current user may not
// touch, it can take ownership of the object and grant the process's own
// user full access, remembering the previous owner and access list so that
// they go back afterwards. NATIVE_OVERRIDE_PERMISSIONS ("TRUE" in any case)
// switches it on; NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS ("TRUE") leaves
// alone an object whose owner and access list cannot be read (they could
// not be put back).
//
// The user is always the process token's user, never a name from the
// environment. Every failure answers null (override) or false (restore)
// with the system error code as the calling thread's last error
// (NativeLastError); no exception leaves these functions.
// Portable: includes no OS header; the security calls are a back-end
// (engines/win/native_permissions_win.cpp, engines/native_permissions_host.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "core/text.h"

namespace qiv {

// The saved owner and access list of one overridden object (for a key also
// the key, held open until the restore); null when nothing was changed.
struct SavedPermissions;
using SavedPermissionsPtr = std::shared_ptr<SavedPermissions>;

// Takes over a file or folder: the process user becomes the owner unless it
// is already, and (unless `ownerOnly`) receives full access (inherited by
// sub-folders for a folder).
SavedPermissionsPtr OverrideFilePermissions(const Text& path, bool ownerOnly = false);
// Takes over a registry key of `root` (one of the predefined roots) on the
// local registry (`machine` empty) or on "\\machine".
SavedPermissionsPtr OverrideRegistryPermissions(uint32_t root, const Text& key, const Text& machine);
// Puts back what `saved` holds; with `secondPath` also onto that file (the
// copy that replaces the saved one), whose result then decides. Without
// `keepRecord` the record is spent afterwards (its key closed, a second
// restore does nothing). False for null, when disabled, or on failure.
bool RestorePermissions(const SavedPermissionsPtr& saved, const Text& secondPath = Text(), bool keepRecord = false);

// The system error code the last failing call of this module left on the
// calling thread (0 when none).
uint32_t NativeLastError();

}  // namespace qiv
