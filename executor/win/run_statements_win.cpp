// Win32 back-end of the run statements: the process's current folder and
// the thread's file-system redirection.
#include <windows.h>

#include "core/win/platform_mode.h"
#include "core/win/wide.h"
#include "executor/run_statements.h"

namespace qiv {

RunStatementFunctions PlatformRunStatements() {
    RunStatementFunctions table;
    table.currentFolder = [] {
        const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
        Text folder(size, u'\0');
        const DWORD length = ::GetCurrentDirectoryW(size, W(folder.data()));
        folder.resize(length < size ? length : 0);
        return folder;
    };
    table.setCurrentFolder = [](const Text& folder) { return ::SetCurrentDirectoryW(W(folder)) != FALSE; };
    table.redirectionOff = [](bool force) { DisableFsRedirection(force); };
    table.redirectionBack = [](bool force) { RevertFsRedirection(force); };
    return table;
}

}  // namespace qiv
