/*
 * Holds the one script model, constructed on first use.
 */
#include "core/script_model.h"

namespace qiv {

ScriptModel& Script() {
    static ScriptModel model;
    return model;
}

}  // namespace qiv
