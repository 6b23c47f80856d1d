// File helpers for Windows tests: the temporary folder, the files of a
// folder, and removing a test's own tree afterwards.
#pragma once

#include <string>
#include <vector>

#include "core/text.h"

namespace qiv::test {

// The user's temporary folder, with a trailing backslash.
Text TempFolder();

// The names of the files directly in a folder (given with a trailing backslash).
std::vector<Text> FilesIn(const Text& folder);

// Removes a folder (given with a trailing backslash) and everything in it.
void DeleteTree(const Text& folder);

// The bytes of a file (empty when it cannot be read), shared for reading
// and writing with others.
std::string ReadAll(const Text& path);

// Writes the bytes to a file, created or replaced; a test failure when that
// does not work.
void WriteAll(const Text& path, const std::string& bytes);

}  // namespace qiv::test
