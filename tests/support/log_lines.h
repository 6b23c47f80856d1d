// Reading a setup log back in tests: UTF-16LE code units, lines ended by
// CR LF.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"

namespace qiv::test {

// The lines of log bytes; a last line without its CR LF counts too.
std::vector<Text> SplitLogLines(const std::string& bytes);

// The lines of the log file at `path`; none when it cannot be read.
std::vector<Text> ReadLogFile(const std::filesystem::path& path);

}  // namespace qiv::test
