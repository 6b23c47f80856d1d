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

// As RunAndWait, with the unelevated twin of this process's token (its
// linked token): the process runs as the same user, not elevated. Wine
// starts every other process elevated, but honours this token.
long RunUnelevatedAndWait(const Text& commandLine, DWORD timeoutMs = 60000);

// RunUnelevatedAndWait of `program` with `parameters`, in the form of the
// archive unit's replaceable child start: -1, and no test failure, when
// nothing could be started.
long StartUnelevatedAndWait(const Text& program, const Text& parameters);

// The path of this test program.
Text SelfPath();

// A child run of this test program: `filter` (a --gtest_filter pattern)
// run with the environment variable `variable` set to `role`; answers the
// full exit code. TestChildRole(variable) answers the role in the child,
// empty in the test run itself.
long RunTestChild(const wchar_t* variable, const std::string& role, const std::string& filter,
                  DWORD timeoutMs = 60000);
std::string TestChildRole(const wchar_t* variable);

}  // namespace qiv::test
