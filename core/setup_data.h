// The setup data appended to the engine's program file: 28 items in a fixed
// order, each a single line, a number or a block of lines closed by a line
// "$", read into the script model (and written back by the setup builder).
// Portable: includes no OS header.
#pragma once

#include "core/script_model.h"
#include "core/text.h"
#include "core/text_file.h"

namespace qiv {

// Reads items 1 to 28 from `reader` into `model`, in order, and stops after
// item 28: whatever follows (padding, a file signature) is never read. Every
// list item replaces the list's lines. In the parameter block a line whose
// whole text is "$WILD_DOLLAR$" or "$DOLLAR$" (letter case ignored) becomes
// "$". Raises EInOutError when the data ends inside an item or when a number
// item is not a decimal integer of its width (32 bits for items 16 and 24,
// 64 bits for item 26).
void ReadAppendedSetupData(TextReader& reader, ScriptModel& model);

// The same for a file (the copy "qiv.tmp" of the appended data). A file that
// cannot be opened raises EInOutError as well.
void ReadAppendedSetupData(const Text& path, ScriptModel& model);

// Writes the 28 items of `model` (a byte-order mark first, CR LF line ends).
// A parameter line that is exactly "$" is written as "$DOLLAR$"; the code
// page item is written as 65001 (the data is UTF-8). The copies InitialTitle
// and DefaultLanguageName are not written: the reader makes them. A line
// that cannot be read back as written (one holding CR or LF, or a line "$"
// in a block other than the parameter block) raises EArgumentException.
void WriteAppendedSetupData(const ScriptModel& model, TextWriter& writer);

}  // namespace qiv
