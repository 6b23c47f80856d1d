// The portable half of the long-path unit: the path hand-over for consumers
// of ANSI text (which passes every path on unchanged: the engine makes no
// drive aliases), a path or its file name, and the name of a wizard dialog
// file. The system-facing half (long-path file test, short-name listing,
// shell folders, item identifier lists, parameters, temporary folder) is in
// core/win/long_paths_win.h.
// Portable: includes no OS header.
#pragma once

#include <cstddef>

#include "core/text.h"

namespace qiv {

// The size in characters of the buffers that the shell-folder and item
// identifier lookups hand to the system.
inline constexpr size_t kPathBufferChars = 2088;

// `path` unchanged: no drive alias is made for characters outside the ANSI
// code page. `force` has no effect.
Text AnsiSafePath(TextView path, bool force = false);

// The same for a path that arrives as wide text.
Text AnsiSafeWidePath(TextView path, bool force = false);

// `path`, or only its file name (the text after the last "\" or ":") when
// `nameOnly` is true.
Text PathOrFileName(TextView path, bool nameOnly);

// The wizard dialog file of `name`: the run's support folder, `name` and ".dfm".
Text DialogFormFile(TextView name);

}  // namespace qiv
