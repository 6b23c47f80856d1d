#include "dialogs/win/file_dialog_win.h"

#include <commdlg.h>

#include <vector>

#include "core/win/system_library.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

// Room for a long path chosen in the dialog.
constexpr DWORD kFileNameRoom = 32768;

PCWSTR Optional(const Text& text) { return text.empty() ? nullptr : W(text); }

using FileDialogCall = BOOL WINAPI(LPOPENFILENAMEW dialog);

// comdlg32 from the system folder, bound at the first dialog: a static
// import would be loaded with its own imports before the process narrows
// its library search, from the setup's folder among others.
struct CommonDialogFunctions {
    FileDialogCall* GetOpenFileNameW = nullptr;
    FileDialogCall* GetSaveFileNameW = nullptr;
};

const CommonDialogFunctions& CommonDialogApi() {
    static UniqueModule module = LoadSystemLibrary(L"comdlg32.dll");
    static const CommonDialogFunctions table{BindProc<FileDialogCall>(module.Get(), "GetOpenFileNameW"),
                                             BindProc<FileDialogCall>(module.Get(), "GetSaveFileNameW")};
    return table;
}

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
    FileDialogCall* const show = options.Save ? CommonDialogApi().GetSaveFileNameW : CommonDialogApi().GetOpenFileNameW;
    if (show == nullptr || !show(&dialog)) return Text();
    return FromW(fileName.data());
}

}  // namespace qiv
