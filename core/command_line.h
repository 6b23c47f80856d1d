// The engine's command line: splitting it into parameters and reading the
// run switches (silent, log file, group-policy and self-extractor paths,
// cached-setup folder, NAME=VALUE and NAME:VALUE overrides) into the run
// state. The Win32 wrapper that reads the process's own command line is in
// core/win/command_line_win.h.
// Portable: includes no OS header.
#pragma once

#include <vector>

#include "core/run_state.h"
#include "core/text.h"

namespace qiv {

// The parameters of a command line as the runtime library splits them:
// characters up to U+0020 separate parameters, double quotes group
// characters (blanks included) and are removed, a backslash is an ordinary
// character. A pair of double quotes at the start of a parameter is
// skipped, so that no parameter after the program path is empty (a lone
// quote at the very end gives none). Element 0 is the program path
// (possibly empty); it is always present.
// A U+0000 in the text ends the command line.
std::vector<Text> SplitParameters(TextView commandLine);

// True when one of parameters 1 .. count starts with "/" or "-" and the
// rest of it equals `name`, ignoring letter case.
bool HasSwitch(const std::vector<Text>& params, TextView name);

// True when parameter 1 is exactly "OutOfProcessExtract" (letter case
// counts): the process then runs the out-of-process extraction request
// with parameter 2 as its request file, and reads no other switch.
bool IsOutOfProcessExtract(const std::vector<Text>& params);

// Reads the run switches of `commandLine` (the whole text the system
// passed, program path included) into `run`:
//  - CommandLineTail: the text without the program path;
//  - SilentMode: switch "s" or "qn";
//  - GpoPath "/g=", SfxPath "/m=", LogFileName "/l=" or "-l=",
//    MaintenanceFolderOverride "/p=" or "-p=": the first parameter that
//    contains the switch anywhere, lower-cased as a whole, without its
//    first three characters;
//  - CmdLineOverrides / CmdLineOverridesEx: every parameter that does not
//    start with "/" or "-" and holds "=" (":"), appended as two lines: the
//    upper-cased text before the first "=" (":"), then the text after it.
// GpoPath, SfxPath and LogFileName are cleared first;
// MaintenanceFolderOverride and the override lists are not (they are
// only added to).
void ParseCommandLine(TextView commandLine, RunState& run);

}  // namespace qiv
