// Host back-end of the dialog system calls: the host's file system (engine
// backslashes read as slashes) and its current folder, text files read as
// UTF-8 lines; no pages, no windows, no messages, and the facts of a
// Windows 7 system without composition or visual styles. Tests replace
// entries (a page maker among them) to drive the dialog operations.
#include <filesystem>
#include <system_error>

#include "core/file_utils.h"
#include "core/host_path.h"
#include "dialogs/dialog_runtime.h"

namespace qiv {

DialogSystemCalls MakeDialogSystem() {
    namespace fs = std::filesystem;
    DialogSystemCalls calls;
    calls.CurrentFolder = [] {
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        return ec ? Text() : here.u16string();
    };
    calls.SetCurrentFolder = [](const Text& folder) {
        std::error_code ec;
        fs::current_path(HostPath(folder), ec);
    };
    calls.FolderExists = [](const Text& path) {
        std::error_code ec;
        return !path.empty() && fs::is_directory(HostPath(path), ec);
    };
    calls.FileExists = [](const Text& path) {
        std::error_code ec;
        return !path.empty() && fs::is_regular_file(HostPath(path), ec);
    };
    calls.ProcessMessages = [] {};
    calls.HandleMessage = [] {};
    calls.HideWindow = [](intptr_t) {};
    calls.EnableWindowTransitions = [](intptr_t) {};
    calls.LoadTextLines = [](const Text& file) {
        std::string bytes = ReadWholeFile(file);
        if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
        TStringList lines;
        lines.SetText(FromUtf8(bytes));
        return lines;
    };
    calls.Version = [] { return DialogOsVersion{6, 1, 7601}; };
    calls.CompositionEnabled = [] { return false; };
    calls.ThemesEnabled = [] { return false; };
    calls.ScreenDpi = [] { return 96; };
    return calls;
}

}  // namespace qiv
