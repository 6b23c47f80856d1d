/*
 * Shows one wizard page per Display Dialog statement and turns the dialog runtime's numeric answer
 * into a result text and a wizard direction. A shown page is not detached at once: its name waits
 * in PendingDetachDialog until the next Display Dialog detaches it, just before preparing its own
 * page. Hide Dialog queues the last shown page the same way, and both keep WINDOWHANDLE in step
 * with the runtime's handle.
 */
#include "executor/dialog_statements.h"

#include "core/case_map.h"
#include "core/number_text.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "dialogs/dialog_display.h"
#include "dialogs/dialog_prepare.h"
#include "dialogs/dialog_runtime.h"
#include "executor/control_flow.h"
#include "executor/statement_conventions.h"

namespace qiv {

Text DialogResultText(int64_t result, const Text& customButton) {
    switch (result) {
        case 0: return u"NOTMODAL";
        case kDialogCancel: return u"CANCEL";
        case kDialogNext: return u"NEXT";
        case kDialogBack: return u"BACK";
        case kDialogCustom: return UpperCase(customButton);
        default: return Text();
    }
}

StatementOutcome RunDisplayDialog(ExecutorRun& run) {
    const StatementParams params(run);
    // A condition variable: the dialog shows only while its value's truth
    // differs from the condition sense.
    if (const Text condition = params.Raw(4); !condition.empty()) {
        Text variable = VariableNameOf(condition);
        if (variable.empty()) variable = condition;
        // Returning here leaves the result variable, the last shown page and the wizard direction
        // as they were.
        if (TextToBoolean(GetVariable(variable)) == TextToBoolean(params.Raw(6))) return StatementOutcome::Next;
    }
    // The page's name is the statement's index minus one as text: index 12 shows page "11".
    const Text name = IntToText(run.StatementIndex - 1);
    run.LastShownDialog = name;
    if (!run.PendingDetachDialog.empty()) {
        DlgDetach(run.PendingDetachDialog);
        run.PendingDetachDialog.clear();
    }
    DlgPrepare(name);

    Text customButton;
    int64_t result = 0;
    if (run.InWizardLoop) {
        result = DlgShow(name, customButton, true);
        run.PendingDetachDialog = name;
    } else {
        const bool modal = TextToBoolean(params.Raw(3));
        result = DlgShow(name, customButton, modal);
        if (modal) {
            DialogRuntime().WizardWindowHandle = 0;
            SetVariable(u"WINDOWHANDLE", u"0", u"Display Dialog");
            run.PendingDetachDialog = name;
        } else {
            DialogRuntime().WizardWindowHandle = static_cast<intptr_t>(result);
            SetVariable(u"WINDOWHANDLE", IntToText(result), u"Display Dialog");
            // A modeless DlgShow returns a window handle; zeroing it makes the result text
            // NOTMODAL instead of matching the handle against the answer codes.
            result = 0;
        }
    }
    if (const Text resultName = params.ResultName(2); !resultName.empty())
        WriteResultCreating(resultName, DialogResultText(result, customButton), StatementTag(run));
    if (run.InWizardLoop) SetWizardDirection(run, static_cast<int>(result));
    return StatementOutcome::Next;
}

StatementOutcome RunHideDialog(ExecutorRun& run) {
    // No registered dialog bears this name: only the page on screen goes.
    DlgHide(u"temp");
    // Clearing the name keeps a second Hide Dialog from queueing the same page again.
    if (!run.LastShownDialog.empty()) {
        run.PendingDetachDialog = run.LastShownDialog;
        run.LastShownDialog.clear();
    }
    DialogRuntime().WizardWindowHandle = 0;
    SetVariable(u"WINDOWHANDLE", u"0", u"Hide Dialog");
    return StatementOutcome::Next;
}

}  // namespace qiv
