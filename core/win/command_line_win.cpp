/*
 * Hands the command line that the system keeps for this process to the portable parsers; each call
 * fetches it afresh, so nothing is stored here.
 */
#include "core/win/command_line_win.h"

#include <windows.h>

#include "core/run_state.h"
#include "core/win/wide.h"

namespace qiv {

Text ProcessCommandLine() { return FromW(::GetCommandLineW()); }

std::vector<Text> ProcessParameters() { return SplitParameters(ProcessCommandLine()); }

bool HasSwitch(TextView name) { return HasSwitch(ProcessParameters(), name); }

bool IsOutOfProcessExtract() { return IsOutOfProcessExtract(ProcessParameters()); }

void ParseCommandLine() { ParseCommandLine(ProcessCommandLine(), Run()); }

}  // namespace qiv
