// Helpers for Windows tests that run the engine and other built programs.
#pragma once

#include <windows.h>

#include <string>

#include "core/text.h"

namespace qiv::test {

// A path of the build tree (Unix form, from QIV_BUILD_DIR) as Wine sees it.
Text BuildPath(const std::string& relative);

// A path of the source tree (from QIV_SOURCE_DIR) as Wine sees it.
Text SourcePath(const std::string& relative);

// Runs a command line, waits, and answers the full 32-bit exit code;
// -1 with a test failure when it cannot start.
long RunAndWait(const Text& commandLine, DWORD timeoutMs = 60000);

}  // namespace qiv::test
