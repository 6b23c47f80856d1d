// Text helpers that need the system: new GUID texts, the process
// environment, variants as text, the 32-bit system folder, the ANSI and
// OEM code pages and NTFS compression. The portable halves are in core/text_helpers.h.
// All are reentrant and keep no state of their own.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <string_view>

#include "core/text.h"

namespace qiv {

// A new GUID (CoCreateGuid) in registry form, 38 characters, upper-case
// digits. Raises EOSError when no GUID can be made (ole32 missing or the
// call failing): a GUID text that is not unique must never be handed out.
Text NewGuidString();

// NewGuidString upper-cased: the same text.
Text NewGuidText();

// The room ExpandEnvironment gives the expansion, terminator included.
inline constexpr size_t kExpandEnvironmentRoom = 266240;

// ExpandEnvironmentStringsW of `text`; references to undefined variables
// stay as written. When the expansion needs more than
// kExpandEnvironmentRoom units or the call fails, the result is `text`
// itself, unchanged.
Text ExpandEnvironment(TextView text);

// The process environment block, entries NAME=VALUE in block order joined
// by "$NEWLINE$" (per-drive "=C:=..." entries included); empty when the
// block cannot be read.
Text EnvironmentText();

// A variant as text: empty for Null and Empty; numbers in decimal ("." as
// the decimal point); Booleans "True" or "False"; strings as they are; an
// array (of any element type, also by reference) as the elements of its
// first dimension from the lower to the upper bound, each converted by this
// same rule, joined by "," (arrays of arrays flatten into one list; a
// further dimension is taken at its lower bound). Dates and objects take
// the system's conversion to a string (VariantChangeTypeEx with the user's
// locale); a value that has no text form gives the empty text.
Text VariantToText(const VARIANT& value);

// The 32-bit system folder of a 64-bit Windows without trailing backslash
// (GetSystemWow64DirectoryW from Kernel32Api(), buffer of 261 characters);
// empty when the function is missing, fails or needs more room.
Text GetSystemWow64Dir();

// Bytes in the code page `codePage` as text, every byte decoded, zeros
// included; empty for an empty input or when the conversion fails.
Text CodePageToText(UINT codePage, std::string_view bytes);

// The same for the system's ANSI code page (CP_ACP).
Text AnsiToText(std::string_view bytes);

// `text` in the OEM code page without best-fit substitution (characters
// the code page lacks become its default character); empty for an empty
// input or when the conversion fails.
std::string WideToOemText(TextView text);

// Sends FSCTL_SET_COMPRESSION with `format` (COMPRESSION_FORMAT_NONE,
// _DEFAULT or _LZNT1) to a file or folder. True when the control call
// succeeds; false when the path cannot be opened or the call fails. The
// handle is held only for the call.
bool SetCompressionFormat(const Text& path, USHORT format);

// Switches NTFS compression of a file or folder on (LZNT1) or off; the
// outcome is not reported. A folder's setting is the default for files
// created in it later.
void SetCompression(const Text& path, bool compress);

}  // namespace qiv
