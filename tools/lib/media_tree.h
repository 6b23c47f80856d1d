// The media folder of a setup as the setup builder reads it: the files
// below one of its folders for the "native folder" description line.
// Uses the standard file-system library only.
#pragma once

#include <string>

#include "tools/lib/setup_description.h"

namespace qiv {

// The lister of the media folder at `root` (a host path): a folder's files
// at any depth, by path relative to `root` with "\" between the parts,
// sorted by those paths (code-unit order).
MediaFolderLister MediaFolderListerFor(const std::string& root);

}  // namespace qiv
