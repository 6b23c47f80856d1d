// Host back-end of the message statements' system table: a system of the
// current generation without a screen. No box or dialog can be shown, so
// nothing is answered; the task dialog's properties live in memory, and
// the balloon goes nowhere.
#include "executor/message_statements.h"

namespace qiv {

namespace {

MessageStatementSystemFunctions MakeHostTable() {
    MessageStatementSystemFunctions table;
    table.WindowsMajorVersion = [] { return 10; };
    table.ShowMessageBox = [](const Text&, const Text&, uint32_t, bool) { return 0; };
    table.TaskDialog = []() -> TaskDialogProperties& {
        static TaskDialogProperties dialog;
        return dialog;
    };
    table.ExecuteTaskDialog = [] { return false; };
    table.PrepareBalloon = [](const BalloonSettings&) {};
    table.ShowBalloon = [] {};
    table.RestoreTaskbarAfter = [](int) {};
    table.HideTrayIcon = [] {};
    return table;
}

}  // namespace

MessageStatementSystemFunctions& MessageStatementSystem() {
    static MessageStatementSystemFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
