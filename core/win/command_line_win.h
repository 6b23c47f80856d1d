// The process's own command line (GetCommandLineW), read with the portable
// rules of core/command_line.h.
#pragma once

#include <vector>

#include "core/command_line.h"
#include "core/text.h"

namespace qiv {

// The whole command line the system passed to this process.
Text ProcessCommandLine();

// Its parameters; element 0 is the program path.
std::vector<Text> ProcessParameters();

// HasSwitch over the process's parameters ("s", "qn", "update", "updatesetup").
bool HasSwitch(TextView name);

// Parameter 1 of the process is exactly "OutOfProcessExtract".
bool IsOutOfProcessExtract();

// Reads the run switches of the process into Run(); called once by the
// start-up road before the support folder is made.
void ParseCommandLine();

}  // namespace qiv
