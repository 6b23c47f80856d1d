// The system's open and save dialogs (GetOpenFileNameW, GetSaveFileNameW)
// in their Explorer style, resizable, without the read-only box.
#pragma once

#include <windows.h>

#include "core/text.h"
#include "dialogs/file_dialog.h"

namespace qiv {

// The chosen full path; empty when the user cancelled or the dialog could
// not be shown.
Text ExecuteFileDialog(const FileDialogOptions& options, HWND owner);

}  // namespace qiv
