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
// path is absolute or climbs out of the target folder are never written;
// they fail the call with kArchiveErrorUnsafePath after the others are out.
// Nor is an item written through a link inside the target folder (a folder
// or file on its way, or its own name, that is a reparse point): it fails
// as an output error (kArchiveErrorOutput), and the query callback decides
// whether the others go on.
void ExtractItems(const ExtractRequest& request);

}  // namespace qiv
