// Host back-end of the Game Explorer table: the host program carries no
// install library, so none is written and none loads.
#include "system/games_explorer.h"

namespace qiv {

GamesExplorerSystemFunctions& GamesExplorerSystem() {
    static GamesExplorerSystemFunctions table{
        [](const Text&) { return false; },
        [](const Text&, const Text&, const Text&, int32_t) { return kGameExplorerUnavailable; },
        [](const Text&, const Text&) { return kGameExplorerUnavailable; },
    };
    return table;
}

}  // namespace qiv
