// File helpers for Windows tests: the temporary folder, the files of a
// folder, and removing a test's own tree afterwards.
#pragma once

#include <vector>

#include "core/text.h"

namespace qiv::test {

// The user's temporary folder, with a trailing backslash.
Text TempFolder();

// The names of the files directly in a folder (given with a trailing backslash).
std::vector<Text> FilesIn(const Text& folder);

// Removes a folder (given with a trailing backslash) and everything in it.
void DeleteTree(const Text& folder);

}  // namespace qiv::test
