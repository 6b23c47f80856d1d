#include "dialogs/win/file_dialog_win.h"

#include <commdlg.h>

#include <vector>

#include "core/win/wide.h"

namespace qiv {

namespace {

// Room for a long path chosen in the dialog.
constexpr DWORD kFileNameRoom = 32768;

PCWSTR Optional(const Text& text) { return text.empty() ? nullptr : W(text); }

}  // namespace

Text ExecuteFileDialog(const FileDialogOptions& options, HWND owner) {
    std::vector<wchar_t> fileName(kFileNameRoom, L'\0');
    const Text filter = SystemFilterText(options.Filter);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = Optional(filter);
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = fileName.data();
    dialog.nMaxFile = kFileNameRoom;
    dialog.lpstrInitialDir = Optional(options.InitialFolder);
    dialog.lpstrTitle = Optional(options.Title);
    dialog.lpstrDefExt = Optional(options.DefaultExtension);
    dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | (options.Save ? OFN_OVERWRITEPROMPT : 0);
    const BOOL chosen = options.Save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog);
    return chosen ? FromW(fileName.data()) : Text();
}

}  // namespace qiv
