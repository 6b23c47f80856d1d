// Writing archives: creating or adding to one from files and folders, and
// removing items from one. The result is written beside the archive and
// replaces it only when complete.
#pragma once

#include <vector>

#include "archive/qiv_lib.h"
#include "core/text.h"

namespace qiv {

struct CreateRequest {
    Text archive;
    int32_t formatCode = kFormat7z;
    std::vector<Text> sources;     // files, folders, wildcards
    std::vector<Text> exclusions;  // files, folders, wildcards left out
    int32_t modeCode = kModeNew;
    Text switches;
    const wchar_t* password = nullptr;
    ArchiveProgressProc progress = nullptr;
    ArchiveQueryProc query = nullptr;
};

struct DeleteRequest {
    Text archive;
    std::vector<Text> names;
    const wchar_t* password = nullptr;
    ArchiveProgressProc progress = nullptr;
    ArchiveQueryProc query = nullptr;
};

// Both raise ArchiveFailure with the first failure of the call. An old
// archive that is cut or broken (RaiseIfDamaged) fails them before anything
// is written; a data error met while its items are copied fails them with
// its number. Either way the old archive stays as it was.
void CreateArchiveFile(const CreateRequest& request);
void DeleteFromArchiveFile(const DeleteRequest& request);

}  // namespace qiv
