// The per-run support folder under the temporary folder: "qiv" followed by
// the first number from 1 whose name is free. The name is claimed by the
// creation itself, so two engines started at the same moment never share a
// folder: a creation that fails because the name exists (a file or a folder,
// perhaps made an instant ago by another engine) moves on to the next number.
// Portable: includes no OS header.
#pragma once

#include <functional>

#include "core/text.h"

namespace qiv {

enum class FolderCreation {
    Created,  // the folder is new and ours
    Exists,   // a file or folder of that name is there
    Failed,   // any other failure
};

// Tries "qiv1", "qiv2", ... under `tempBaseDir` (which ends with a
// backslash) with `create` until one is created and answers it with a
// trailing backslash. A failure other than an existing name raises
// EInOutError "Unable to create directory <candidate>", as does running
// out of numbers.
Text ClaimSupportFolder(const Text& tempBaseDir, const std::function<FolderCreation(const Text& folder)>& create);

// The support folder (with its trailing backslash) that `path` lies
// directly inside: `tempBaseDir` (which ends with a backslash), a name that
// ClaimSupportFolder makes ("qiv" and a number from 1 to 2147483647 without
// leading zeros), a backslash and a file name without a further backslash.
// Letter case is ignored, as the file system ignores it. Empty when `path`
// is not such a file.
Text SupportFolderOf(TextView path, TextView tempBaseDir);

}  // namespace qiv
