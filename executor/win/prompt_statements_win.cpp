// Win32 back-end of the prompt statements' system table: the input box,
// the engine's folder picker, the system's file dialogs and PlaySoundW
// (winmm, bound from the system folder at first use). The dialogs and the
// sound run with the file-system redirection of a 64-bit script off.
#include <windows.h>

#include "core/win/file_utils_win.h"
#include "core/win/platform_mode.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "dialogs/win/file_dialog_win.h"
#include "dialogs/win/input_box_win.h"
#include "dialogs/win/pool_components_win.h"
#include "executor/prompt_statements.h"

namespace qiv {

namespace {

using PlaySoundCall = BOOL WINAPI(LPCWSTR sound, HMODULE module, DWORD flags);

PlaySoundCall* PlaySoundEntry() {
    static UniqueModule winmm = LoadSystemLibrary(L"winmm.dll");
    static PlaySoundCall* entry = BindProc<PlaySoundCall>(winmm.Get(), "PlaySoundW");
    return entry;
}

PromptStatementSystemFunctions MakeSystemTable() {
    PromptStatementSystemFunctions table;
    table.InputBox = [](const Text& caption, const Text& prompt, Text& value) {
        return InputBox(caption, prompt, value, WizardOwnerWindow());
    };
    table.BrowseForFolder = [](const Text& caption, const Text& startFolder) {
        const ScopedFsRedirectionOff redirection(false);
        Text folder;
        qiv::BrowseForFolder(caption, startFolder, folder, nullptr);
        return folder;
    };
    table.BrowseForFile = [](const FileDialogOptions& options) {
        const ScopedFsRedirectionOff redirection(false);
        return ExecuteFileDialog(options, WizardOwnerWindow());
    };
    table.PlaySound = [](const Text* sound, uint32_t flags) {
        const ScopedFsRedirectionOff redirection(false);
        if (PlaySoundCall* play = PlaySoundEntry()) play(sound ? W(*sound) : nullptr, nullptr, flags);
    };
    return table;
}

}  // namespace

PromptStatementSystemFunctions& PromptStatementSystem() {
    static PromptStatementSystemFunctions table = MakeSystemTable();
    return table;
}

}  // namespace qiv
