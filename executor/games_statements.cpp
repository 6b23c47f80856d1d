/*
 * Runs the two Game Explorer statements. Each reads its path parameters and passes its
 * registration call as a lambda to one shared wrapper, which prepares the helper library, runs the
 * lambda and answers Next without looking at the call's result.
 */
#include "executor/games_statements.h"

#include "core/case_map.h"
#include "core/scope_exit.h"
#include "core/variable_access.h"
#include "executor/statement_conventions.h"
#include "system/games_explorer.h"

namespace qiv {

namespace {

// Runs `work` with the library written into the support folder and the
// redirection off.
template <class Work>
StatementOutcome WithGameuxHelper(Work work) {
    GamesStatementFunctions& system = GamesStatementSystem();
    system.DisableFsRedirection();
    // Set up before the extraction, so an exception from it or from the work still puts the
    // redirection back.
    const auto revert = MakeScopeExit([&] { system.RevertFsRedirection(); });
    ExtractGameuxHelper(ExpandVariables(u"$SUPPORTDIR$"));
    work();
    return StatementOutcome::Next;
}

}  // namespace

int32_t GameInstallScope() {
    return UpperCase(GetVariable(u"ALLUSERS")) == u"TRUE" ? kGameInstallAllUsers : kGameInstallCurrentUser;
}

StatementOutcome RunCreateGamesExplorer(ExecutorRun& run) {
    const StatementParams params(run);
    return WithGameuxHelper([&] { GameExplorerInstall(params.Path(1), params.Path(2), GameInstallScope()); });
}

StatementOutcome RunDeleteGamesExplorer(ExecutorRun& run) {
    const StatementParams params(run);
    return WithGameuxHelper([&] { GameExplorerUninstall(params.Path(1)); });
}

}  // namespace qiv
