// Win32 back-end of the shortcut statements' entries: the pool form's
// Marechal timer, which works the no-pin queue off once the shortcuts
// exist.
#include "dialogs/win/image_list_pool_win.h"
#include "executor/shell_statements.h"

namespace qiv {

ShellStatementFunctions PlatformShellStatementCalls() {
    ShellStatementFunctions table;
    table.EnableNoPinTimer = [] {
        // Looked up each time: the pool form may be gone by then.
        if (TImageListPool* pool = ImageListPool()) pool->Marechal().SetEnabled(true);
    };
    return table;
}

}  // namespace qiv
