// Extraction and testing of an archive's items.
#pragma once

#include <vector>

#include "archive/qiv_lib.h"
#include "core/text.h"

namespace qiv {

struct ExtractRequest {
    Text archive;
    Text targetFolder;           // unused when testing
    std::vector<Text> names;     // selection; empty = every item
    uint32_t mode = kExtractFullPaths;
    bool testOnly = false;
    const wchar_t* password = nullptr;
    ArchivePasswordProc passwordCallback = nullptr;
    ArchiveProgressProc progress = nullptr;
    ArchiveQueryProc query = nullptr;
    ArchiveOverwriteProc overwrite = nullptr;
};

// Raises ArchiveFailure with the first failure of the call. Items whose
// path is absolute, climbs out of the target folder or names a device are
// never written; they fail the call with kArchiveErrorUnsafePath after the
// others are out. So does a cut or broken archive (its handler's error
// flags, see RaiseIfDamaged) once the items that it still holds whole are
// out. A hard link gets the bytes of the item that it links to, whether
// that item is extracted too or not.
// Nor is an item written through a link inside the target folder (a folder
// or file on its way, or its own name, that is a reparse point): it fails
// as an output error (kArchiveErrorOutput), and the query callback decides
// whether the others go on.
void ExtractItems(const ExtractRequest& request);

}  // namespace qiv
