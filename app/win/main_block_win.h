// The main block of a setup run: from the compatibility values to the
// removal of the support folder (the request mode of the out-of-process
// extraction is handled before it, by the program entry).
#pragma once

namespace qiv {

// Exit codes of the main block's own ends.
inline constexpr int kExitRuntimeError = 11;
inline constexpr int kExitNoResource = 14;
inline constexpr int kExitResourceNotExtracted = 15;

// Runs the setup and answers the exit code the process ends with normally.
// When the executor found another instance of the setup running, it
// terminates the process at once with exit code 0 after the clean-up.
int RunSetupMainBlock();

}  // namespace qiv
