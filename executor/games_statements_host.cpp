// Host back-end of the Game Explorer statements' table: no redirection to
// switch.
#include "executor/games_statements.h"

namespace qiv {

GamesStatementFunctions& GamesStatementSystem() {
    static GamesStatementFunctions table{[] {}, [] {}};
    return table;
}

}  // namespace qiv
