// The file search that the engine's file operations, the spooler's cost
// estimate and the executor's file statements share: every file (and, on
// request, every folder) that matches a path mask, in one fixed order.
//
// For each folder level: first the folder's sub-folders in the order the
// system lists them, each searched with the same pattern (when recursing)
// and then itself (when folders are listed), whatever the pattern; after
// them the level's files that match the pattern. A folder therefore comes
// after its own contents, and the top level's files come last. A folder
// that is a reparse point (a junction or a symbolic link) is listed like
// any other folder but never entered: what lies behind a link is not part
// of the tree.
//
// The folder listings go through a replaceable table (Win32 back-end:
// engines/win/find_files_win.cpp, host back-end: engines/find_files_host.cpp).
// Portable: includes no OS header.
#pragma once

#include <functional>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

struct FoundEntry {
    Text Name;  // as the system returns it, without a folder
    bool Folder = false;
    bool ReparsePoint = false;
};

struct FindFilesFunctions {
    // The entries that match `pattern` (a folder, a backslash and a name
    // that may hold wildcards), "." and ".." left out, in the system's
    // order; false when the listing cannot be opened (a missing folder, or
    // nothing matches).
    std::function<bool(const Text& pattern, std::vector<FoundEntry>& entries)> List;
};
FindFilesFunctions& FindFilesSystem();
// The platform's table.
FindFilesFunctions PlatformFindFiles();

// The paths of the files that match `mask` (a folder path, a backslash and a
// file pattern; without a folder part the current folder is searched and
// bare names come back), in the sub-folders too with `recurse`, with the
// folders met when `includeFolders`. A folder that cannot be listed adds
// nothing; nothing is raised.
TStringList FindAllFiles(const Text& mask, bool recurse, bool includeFolders);

// What the worker's search reports and asks as it goes.
struct FindFilesProgress {
    // A folder is entered (the first one too): the position of a bar that
    // cycles from 0 to 100 and back to 0.
    std::function<void(int position)> FolderEntered;
    // A file is about to be added to the list.
    std::function<void(const Text& path)> FileFound;
    // The worker has been asked to stop: the search ends at once and the
    // list found so far is returned.
    std::function<bool()> StopRequested;
};

// FindAllFiles with progress and an early stop. The stop is checked after
// each searched sub-folder's results are merged (the folder's own name and
// the rest of its level are then left out) and after each file added.
TStringList FindAllFilesInThread(const Text& mask, bool recurse, bool includeFolders,
                                 const FindFilesProgress& progress);

// The position the next folder entered starts from (0 at start, never
// reset; tests).
int& FindFilesProgressCounter();

}  // namespace qiv
