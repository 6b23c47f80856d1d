/*
 * Runs one script text synchronously through a replaceable table of functions and reduces the
 * outcome to a single word. The parameters become a setup record, the table executes the script
 * with it, and the word ends up in both a static text and the statement's result variable.
 */
#include "executor/script_statements.h"

#include "core/number_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "dialogs/dialog_runtime.h"
#include "executor/statement_conventions.h"

namespace qiv {

ScriptControlSetup ScriptControlSetupOf(TextView language, TextView timeout, bool safeSubset, bool allowUI,
                                        bool allowUIUnlessSilent, bool silent, intptr_t wizard) {
    ScriptControlSetup setup;
    setup.Language = StrToInt(language) == 0 ? u"JAVASCRIPT" : u"VBSCRIPT";
    const int32_t milliseconds = StrToInt(timeout);
    setup.Timeout = milliseconds == 0 ? -1 : milliseconds;
    setup.UseSafeSubset = safeSubset;
    // Parameter 4 wins even in a silent run: true, false, silent gives true, while false, true,
    // silent gives false.
    setup.AllowUI = allowUI || (allowUIUnlessSilent && !silent);
    setup.SiteWindow = silent ? 0 : wizard;
    return setup;
}

ScriptStatementFunctions& ScriptStatementSystem() {
    static ScriptStatementFunctions table = PlatformScriptStatementCalls();
    return table;
}

Text& LastScriptResult() {
    static Text result;
    return result;
}

StatementOutcome RunScriptStatement(ExecutorRun& run) {
    const StatementParams params(run);
    ScriptStatementFunctions& system = ScriptStatementSystem();
    system.RedirectionOff();
    // Made before any parameter is expanded, so a language that is not a number still puts
    // redirection back.
    const auto back = MakeScopeExit([&system] { system.RedirectionBack(); });

    Text& result = LastScriptResult();
    result.clear();
    const ScriptControlSetup setup = ScriptControlSetupOf(
        params.Expanded(1), params.Expanded(2), TextToBoolean(params.Expanded(3)),
        TextToBoolean(params.Expanded(4)), TextToBoolean(params.Expanded(5)), Run().SilentMode,
        DialogRuntime().WizardWindowHandle);
    // The setup is built outside this block so that its errors leave the function; an error in
    // expanding the script text counts as EXCEPTION.
    try {
        system.Execute(setup, params.Expanded(7));
        result = u"COMPLETE";
    } catch (...) {
        // A script error is the script's result, not the run's failure.
        result = u"EXCEPTION";
    }
    WriteResultCreating(params.ResultName(6), result, StatementTag(run));
    return StatementOutcome::Next;
}

}  // namespace qiv
