// The script check: the test of the whole script that runs before its first
// statement. It checks the block structure (If/End, While/Wend,
// Repeat/Until, For Each/Next, wizard loops, Break and Continue), the
// labels, the parameters that must name variables and a few parameters that
// must not be empty, and stops at the first error.
//
// It also prepares run-time state on its way: it empties the variable store
// and declares the predefined variables and every variable a statement will
// write (so that the tests of later statements find them defined), all with
// the setter tag "Compilation"; it fills Run().LabelTable with the
// upper-cased label names and Run().InstallStatementFlags with one line per
// statement ("FALSE" for an installation statement, "SKIP" for every
// other). The check shows nothing; the caller decides what a failure does.
//
// Main thread only: it works on the engine-wide store and run state.
// Portable: includes no OS header.
#pragma once

#include "core/script_model.h"
#include "core/text.h"

namespace qiv {

// The result of a script that passed.
inline constexpr int kScriptCheckPassed = -1;
// The result when every statement passed but the numbers of opening and
// closing statements disagree.
inline constexpr int kScriptCheckUnbalanced = 2147483644;
// The message of a script that passed.
inline constexpr TextView kScriptCheckSuccess = u"Script compiled successfully";

// Checks the script's `statements` (the media folders play no part) and
// the lists that the statements' parameters are looked up in
// (GetStatementParam). Answers kScriptCheckPassed, the 0-based index of the
// failing statement, or kScriptCheckUnbalanced; `message` gets
// kScriptCheckSuccess or the error text. A parameter line past the end of
// its list raises EStringListError, as GetStatementParam does.
int ScriptCheck(ScriptStatements statements, Text& message);

// The executor's entry into the check; the same arguments and result.
int RunScriptCheck(ScriptStatements statements, Text& message);

}  // namespace qiv
