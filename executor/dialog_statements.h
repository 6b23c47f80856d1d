// The wizard's own dialog statements: "Display Dialog" puts a registered
// wizard page on screen (the page shown before detached first, the new one
// prepared from the variables) and turns its answer into a result text and,
// inside a wizard loop, the wizard's direction; "Hide Dialog" takes the
// page off the screen. The pages themselves are the dialog runtime's
// (dialogs/).
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

StatementOutcome RunDisplayDialog(ExecutorRun& run);
StatementOutcome RunHideDialog(ExecutorRun& run);

// The result text of a "Display Dialog": 0 "NOTMODAL", 2 "CANCEL",
// 6 "NEXT", 7 "BACK", 12 the custom button's name upper-cased; empty for
// any other result.
Text DialogResultText(int64_t result, const Text& customButton);

}  // namespace qiv
