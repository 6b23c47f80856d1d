// The Game Explorer statements, which act at once in the executor:
// "Create Games Explorer" (parameter 1 the game definition file, 2 the
// game's install folder, both as paths) writes the Game Explorer install
// library into the support folder (once per process) and registers the
// game, for all users when ALLUSERS reads "TRUE" in any letter case, else
// for the current user; "Delete Games Explorer" (parameter 1 the game
// definition file) removes it again (system/games_explorer.h). The
// library's answer is not used, nor is it an error when there is none.
// Both run with the thread's WOW64 file-system redirection off and put it
// back.
//
// The redirection switch goes through one replaceable table: the Win32
// back-end is executor/win/games_statements_win.cpp; on the host there is
// nothing to switch (executor/games_statements_host.cpp).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "executor/executor_run.h"

namespace qiv {

struct GamesStatementFunctions {
    std::function<void()> DisableFsRedirection;
    std::function<void()> RevertFsRedirection;
};

// The table in force (the platform's own unless a test replaced entries).
GamesStatementFunctions& GamesStatementSystem();

// The install scope for the run: all users when ALLUSERS reads "TRUE"
// (any letter case), else the current user.
int32_t GameInstallScope();

StatementOutcome RunCreateGamesExplorer(ExecutorRun& run);
StatementOutcome RunDeleteGamesExplorer(ExecutorRun& run);

}  // namespace qiv
