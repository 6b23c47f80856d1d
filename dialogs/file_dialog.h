// What the system's open and save dialogs are asked for, and the filter in
// the form the system takes. The Win32 dialogs are
// dialogs/win/file_dialog_win.h.
// Portable: includes no OS header.
#pragma once

#include "core/text.h"

namespace qiv {

struct FileDialogOptions {
    // A save dialog, which asks before an existing file is overwritten;
    // else an open dialog.
    bool Save = false;
    Text Title;
    // Description and pattern pairs separated by "|"; empty: no filter.
    Text Filter;
    // Appended to a name typed without an extension; empty: none.
    Text DefaultExtension;
    Text InitialFolder;
};

// The filter as the system takes it: every "|" a terminator, and one more
// terminator at the end (the empty text for no filter).
Text SystemFilterText(const Text& filter);

}  // namespace qiv
