// Listings handed out by OpenListArchive: the 48-byte records and the
// names they point at, owned here until CloseListArchive.
#pragma once

#include <vector>

#include "archive/qiv_lib.h"
#include "core/text.h"

namespace qiv {

struct Listing {
    std::vector<Text> names;
    std::vector<ArchiveListEntry> entries;
};

// Reads the whole item list; raises ArchiveFailure.
Listing* OpenListing(const Text& archive, const wchar_t* password, ArchivePasswordProc passwordCallback);
// False when the handle is not an open listing of this library.
bool CloseListing(void* handle);

}  // namespace qiv
