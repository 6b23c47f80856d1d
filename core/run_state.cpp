/*
 * Holds the one run state, constructed on first use.
 */
#include "core/run_state.h"

namespace qiv {

RunState& Run() {
    static RunState state;
    return state;
}

}  // namespace qiv
