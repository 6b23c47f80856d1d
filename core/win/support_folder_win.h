// Creating the per-run support folder with an access list of its own, and
// telling whether a file lies in such a folder that nobody else can write.
#pragma once

#include <windows.h>

#include "core/text.h"
#include "core/win/handle.h"

namespace qiv {

// True when the support folder is kept for Administrators and SYSTEM
// alone: the process is elevated (Facts()) and acts as a member of
// Administrators. The same user's unelevated processes carry the same user
// SID, so an entry for that SID would let them into an elevated run's
// folder.
bool SupportFolderForAdministrators();

// Owned by Administrators, full control for Administrators and SYSTEM
// alone, protected from the entries of the folder above and passed on to
// everything made inside: for the folders an elevated run keeps to itself.
// Empty (with the system's error) when it cannot be built.
UniqueLocalMemory AdministratorsOnlyFolderSecurity();

// The security descriptor the support folder is created with: a protected
// access list (nothing inherited from the temporary folder), inherited by
// everything inside. With SupportFolderForAdministrators(): owned by
// Administrators, full control for Administrators and SYSTEM only.
// Otherwise: full control for the process's user, Administrators and
// SYSTEM. Raises EOSError when it cannot be built.
UniqueLocalMemory SupportFolderSecurity();

// Claims the first free "qiv<N>" under `tempBaseDir` (see
// core/support_folder.h), created through FileSystemCalls().CreateDirectoryW
// with SupportFolderSecurity(); answers it with a trailing backslash.
Text CreateSupportFolder(const Text& tempBaseDir);

// True when `security` keeps a folder for the engine alone: its owner is
// Administrators or SYSTEM (or `user`, when `userTrusted`), it has an
// access list (not a NULL one), and no entry of that list allows anyone
// else to write, add or delete files, or to change attributes, the access
// list or the owner. Entries that deny are not counted against it.
bool IsProtectedFolderSecurity(PSECURITY_DESCRIPTOR security, PSID user, bool userTrusted);

// True when `path` (a full path) names a file directly inside a support
// folder under `tempBaseDir` (SupportFolderOf in core/support_folder.h),
// and that folder is a folder of its own (no link, by its path and by a
// handle opened on it) whose security, read through that handle, passes
// IsProtectedFolderSecurity for the process's user, trusted unless
// SupportFolderForAdministrators().
bool IsInProtectedSupportFolder(const Text& path, const Text& tempBaseDir);

}  // namespace qiv
