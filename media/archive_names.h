// Small text rules of the archive wrappers: the error text, duplicate
// names in file lists, wildcard entries, the rebuilt archive path of a
// listing and the choice of the user's data folder for the library's work
// folder.
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// The library's out-of-memory error: the one error that is retried.
inline constexpr int32_t kOutOfMemoryError = 1018;
// Error number reported when the fresh process of an out-of-process
// extraction did not run to its reply (not started, crashed, or ended
// with a code other than 0).
inline constexpr int32_t kFreshProcessFailedError = 1016;

// "#" followed by the decimal error number, e.g. "#1018".
Text ArchiveErrorText(int32_t errorNumber);

// Removes names that differ only in letter case (compared lower-cased):
// walking from the last entry to the first, the first time a name is seen
// it stays and every earlier entry with the same name is deleted, so the
// last occurrence stays, in the order of the survivors.
void RemoveDuplicateNames(TStringList& names);

// A file-list entry as the library wants it: its first "*.*" replaced by
// "*"; every other text unchanged.
Text LibraryPathPattern(TextView entry);

// The archive path rebuilt from its folder (everything up to and including
// the last "\" or ":"), given a trailing backslash, and its name: a
// drive-relative "C:x.7z" becomes "C:\x.7z", a bare name stays as it is.
Text NormaliseArchivePath(TextView path);

// The folder under which the library keeps its work folder: the local
// application data folder; when that is empty, the roaming one; when that
// too is empty, the parent of the desktop folder followed by
// "Application Data\"; empty when the desktop folder is empty as well.
// Each folder given ends with a backslash.
Text ChooseUserDataFolder(TextView localAppData, TextView roamingAppData, TextView desktop);

}  // namespace qiv
