// Win32 back-end of the Game Explorer statements' table: the calling
// thread's WOW64 file-system redirection.
#include <windows.h>

#include "core/win/platform_mode.h"
#include "executor/games_statements.h"

namespace qiv {

GamesStatementFunctions& GamesStatementSystem() {
    static GamesStatementFunctions table{
        [] { DisableFsRedirection(false); },
        [] { RevertFsRedirection(false); },
    };
    return table;
}

}  // namespace qiv
