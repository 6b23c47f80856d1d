// The setup state file: the component selection, the installation folders
// and the variables a script asked to keep, saved into the engine cache at
// the end of a run and read back by later runs of the installed product.
//
// Layout (UTF-8, CR LF, written without a byte-order mark):
//   six blocks, each closed by a line "$": the component names, their
//   states ("TRUE" / "FALSE"), the deleted, hidden and locked components,
//   and the component sizes (path line, size line);
//   four lines: TARGETDIR, ALLUSERS, STARTMENU and the media folder in its
//   short form (or empty);
//   name and value line pairs: each kept variable, then "QUAV64WOW" with
//   the platform name, "OVERRIDECACHE", "NATIVE_ENGINE" and
//   "ANAPPLYINSTALLWASCALLED".
// Every value line (the three variables after the blocks and the value of
// every pair) holds its line breaks as escapes (EncodeStateValue), so that
// a value always stays one line.
//
// The routines here read and write that text over TextReader / TextWriter
// from and into the component model (Globals(), Script().ComponentSizes),
// the script variables and the run state. Finding and replacing the file
// in the engine cache is the Win32 side (core/win/engine_cache_win.h).
// Portable: includes no OS header.
#pragma once

#include <exception>

#include "core/file_utils.h"
#include "core/string_list.h"
#include "core/text.h"
#include "core/text_file.h"

namespace qiv {

// The names of the pairs that close every state file.
inline constexpr TextView kStatePlatformName = u"QUAV64WOW";
inline constexpr TextView kStateOverrideCache = u"OVERRIDECACHE";
inline constexpr TextView kStateNativeEngine = u"NATIVE_ENGINE";
inline constexpr TextView kStateApplyInstallWasCalled = u"ANAPPLYINSTALLWASCALLED";

// The escapes of a lone CR and a lone LF in a value line. CR LF has the
// escape "$NEWLINE$" (kNewlineToken), which reading keeps as it is:
// expanding the predefined NEWLINE turns it back into CR LF. Files written
// before lone breaks were escaped hold these two texts only where a script
// kept them as text, written exactly so.
inline constexpr TextView kStateLoneCr = u"$NEWLINE:CR$";
inline constexpr TextView kStateLoneLf = u"$NEWLINE:LF$";

// A value as its line is written: every CR LF becomes "$NEWLINE$", every
// other CR kStateLoneCr and every other LF kStateLoneLf. (A value that
// holds an escape's own text reads back with that text decoded.)
Text EncodeStateValue(TextView value);

// A value line as it is read: kStateLoneCr becomes CR and kStateLoneLf
// becomes LF (exact letter case, left to right); "$NEWLINE$" and every
// other text stay. kStateLoneCr right before kStateLoneLf stays as text:
// no written file has that pair (CR LF is written as "$NEWLINE$"), so that
// what was read writes back to the same line.
Text DecodeStateValue(TextView line);

// Writes a whole state file from the current lists and variables;
// `mediaFolderLine` is the fourth line after the blocks (the short form of
// the media folder, or empty).
void WriteSetupState(TextWriter& out, TextView mediaFolderLine);

// The update of an existing state file: the lines of `old` are copied up
// to and including the sixth "$" line and the four lines after it; then
// the kept variables and the closing pairs are written from the current
// state, and the rest of the old file is dropped. When `old` ends before
// those lines are all found, it is copied whole and gets no variables.
void WriteUpdatedSetupState(TextReader& old, TextWriter& out);

// Reads a state file into the component model and the variables (tag
// "LoadComponents", through SetVariable: a variable fixed on the command
// line keeps its value).
// Full load (`selectionsOnly` false): the first two blocks are appended to
// Components (ExecutorGlobals::AppendComponents: one component per name
// with the state at its position), the others to DeletedComponents,
// HiddenComponents, LockedComponents and ComponentSizes (the sizes are read
// and dropped with `skipSizes`); nothing is emptied first.
// Selections only: every component of the file's first block that has a
// state line sets the state of each component of Components with the same
// name (ignoring letter case); the deleted, hidden and locked lists are
// replaced by the file's; the sizes are dropped.
// Then, in both modes: TARGETDIR, ALLUSERS and STARTMENU are set from the
// three lines after the blocks, the media-folder line is skipped, and the
// pairs follow: "QUAV64WOW" sets the platform name and the (up to) two
// pairs after it are set as variables; "ANAPPLYINSTALLWASCALLED" sets
// ApplyInstallWasCalled (value exactly "TRUE"); every other name is set as
// a variable and added to PersistedVariables. A name on the last line gets
// the empty value. A block without its "$" line, or data that ends before
// the four lines, raises EInOutError "Read beyond end of file". Every
// value line is read through DecodeStateValue.
void ReadSetupState(TextReader& in, bool selectionsOnly, bool skipSizes);

// Logs a state save that failed: "Setup state not saved: " and the text of
// `error` (AppendLogText). Every place that saves the state file logs its
// failures so, also where the failure goes on.
void LogStateNotSaved(std::exception_ptr error);

// Creates the folder chain of `folder` and appends each folder it creates
// to `created`, parent first. One trailing delimiter is removed first; a
// text shorter than 3 characters, an existing folder or a root counts as
// done (true, nothing created). False when a level cannot be created; the
// levels created before it stay recorded. Each level is created with one
// `calls.createFolder` call. An empty `folder` raises EInOutErrorCode
// "Unable to create directory" with code 3.
bool ForceDirectoriesRecordedWith(const Text& folder, TStringList& created, const FolderCalls& calls);

}  // namespace qiv
