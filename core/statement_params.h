// Reading the script model: a statement's parameter lines, the setup
// settings and their #NAME# tokens, the command headers, the source
// positions, and the translated texts of a parameter. These routines keep
// no state; they read the lists of Script() and Run().
// Portable: includes no OS header.
#pragma once

#include <cstddef>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// ExpandSettingTokens repeats its pass while the text changes and still
// holds "#". A setting that re-creates its own token with more text (A
// holding z#A#) would make that endless, and one holding its token twice
// would double the text on every pass. The passes stop after this many, or
// once the text has grown to the length limit (a pass that reaches it
// leaves the remaining tokens in place); the text reached is the result.
inline constexpr int kSettingTokenPassLimit = 100;
inline constexpr size_t kSettingTokenLengthLimit = size_t{1} << 20;

// Parameter n of a statement: in the first list whose IndexOf (whole line,
// ignoring letter case, first occurrence) finds `statementKey` at line I,
// line I + n; n = 0 gives the key line itself. Empty when no list holds
// the key. A line past the end of that list raises EStringListError
// "List index out of bounds (%d)".
Text GetStatementParam(const std::vector<const TStringList*>& lists, TextView statementKey, int n);

// `text` with every #NAME# of a setup setting replaced by its value (names
// ignore letter case), pass after pass while the text still holds "#" and
// the pass changed it, within the limits above. A token that names no
// setting stays as it is.
Text ExpandSettingTokens(TextView text);

// The value of the first setup setting named `name` (ignoring letter
// case); empty when there is none.
Text GetSetupSetting(TextView name);

// TextToBoolean of the setting: true for "TRUE" in any letter case or
// "-1"; false for a missing setting or any failure while reading it.
bool SettingIsTrue(TextView name);

// Comma text rebuilt so that items are cut only at commas: blanks are
// protected while the text is split, so an unquoted item keeps its blanks
// and comes back between double quotes.
Text NormalizeCommaText(TextView text);

// The command header of the statement at 0-based `index` of `commands`:
// the line before the first line of the header block that equals the
// decimal index. Under the native engine only "Install Files", "Install
// Assembly", "Install Service" and "Install ODBC Driver" have one; every
// other statement gets the empty text without a look at the block. A
// missing header raises "Unable to obtain command headers. Please rebuild
// your project." unless the executor is collecting the headers
// (Run().CommandHeaderPrepass).
Text GetCommandHeader(const TStringList& commands, int index);

// The translated text of the n-th translatable text (counted from 1) of the
// statement whose GUID line is `statementKey`; `text` is the parameter's
// current text, returned when no translation applies. The setting LOCMODE
// chooses the rule: "NEWONLY" (also when the setting does not exist)
// keeps a text that differs from its source text; "VARSONLY" translates
// only statements whose key holds the "LOCMARK$" ... "$LOCMARK" marker
// pair; an empty or any other mode translates without these checks.
// Callers use it only while the run has a language.
Text LocalizeParameter(TextView text, TextView statementKey, int n);

// For a source position path*line: the path (fullPath) or its file title.
// Empty without a "*" and on any failure.
Text SourcePositionFile(TextView entry, bool fullPath);
// The line number after the first "*", as stored; 0 without a "*" or when
// the rest is not an integer.
int SourcePositionLine(TextView entry);

}  // namespace qiv
