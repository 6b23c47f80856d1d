// The file controls' view of the file system (ui/file_controls.h) over
// Win32: folder entries by FindFirstFileW, the drives with their kinds and
// volume labels (a network drive's remote name), the current folder of a
// drive, and existence tests.
#pragma once

#include "ui/file_controls.h"

namespace qiv::ui {

// The calls the file control peers use; the Win32 ones unless replaced.
FileSystemCalls& FileControlsSystem();

}  // namespace qiv::ui
