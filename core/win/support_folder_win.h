// Creating the per-run support folder with an access list of its own.
#pragma once

#include <windows.h>

#include "core/text.h"
#include "core/win/handle.h"

namespace qiv {

// The security descriptor the support folder is created with: a protected
// access list (nothing inherited from the temporary folder) that gives full
// control to the process's user, the Administrators group and SYSTEM,
// inherited by everything inside. Raises EOSError when it cannot be built.
UniqueLocalMemory SupportFolderSecurity();

// Claims the first free "qiv<N>" under `tempBaseDir` (see
// core/support_folder.h), created with SupportFolderSecurity(); answers it
// with a trailing backslash.
Text CreateSupportFolder(const Text& tempBaseDir);

}  // namespace qiv
