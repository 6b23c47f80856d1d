/*
 * Gives the statements one way to read parameters, write results and react to a cancel. Parameter
 * reads go through the run's lookups, which work by statement index and parameter number, and are
 * expanded against the variables at the moment of the call. The creating writers first define a
 * missing variable and then assign it. RunCancelProtocol decides whether a cancel ends the run or
 * is only noted in ABORTEDONERROR.
 */
#include "executor/statement_conventions.h"

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/run_state.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/native_engine.h"
#include "executor/executor_platform.h"
#include "executor/statement_lookups.h"

namespace qiv {

Text StatementParams::Raw(int n) const { return Lookups(run_).Param(run_, run_.StatementIndex, n); }

// The parameter's references are found once for the statement.
Text StatementParams::Expanded(int n) const {
    StatementLookups& lookups = Lookups(run_);
    const Text& raw = lookups.ParamLine(run_, run_.StatementIndex, n);
    return ScriptVariables().Expand(lookups.Expansion(run_.StatementIndex, n, raw));
}

Text StatementParams::ExpandedQuoted(int n) const {
    StatementLookups& lookups = Lookups(run_);
    const Text& raw = lookups.ParamLine(run_, run_.StatementIndex, n);
    return ScriptVariables().ExpandQuoted(lookups.Expansion(run_.StatementIndex, n, raw));
}

const ScriptVariable& StatementParams::ResultVariable(int n) const {
    StatementLookups& lookups = Lookups(run_);
    return lookups.Variable(run_.StatementIndex, n, lookups.ParamLine(run_, run_.StatementIndex, n));
}

// The translation is kept for the statement like its references.
Text StatementParams::Translated(int n) {
    // Counted even when no language is set. The number depends on the order of the calls, so a
    // statement must ask for its translated parameters in a fixed order.
    const int k = ++translated_;
    if (Run().CurrentLanguage.empty()) return Expanded(n);
    StatementLookups& lookups = Lookups(run_);
    const int index = run_.StatementIndex;
    const Text& text =
        lookups.Localized(index, n, lookups.ParamLine(run_, index, n), lookups.ParamLine(run_, index, 0), k);
    return ScriptVariables().Expand(lookups.Expansion(index, n, text));
}

Text StatementParams::Path(int n) const { return ExpandPath(Expanded(n)); }

Text StatementParams::RawPath(int n) const { return ExpandPath(Raw(n)); }

void WriteResultCreating(TextView name, TextView value, TextView tag) {
    if (name.empty()) return;
    // A new variable gets its upper-cased name and an empty value first; the checked write below
    // then treats new and existing variables alike.
    if (!IsVariableDefined(name)) SetVariable(UpperCase(name), u"", tag);
    SetVariableChecked(name, value, tag);
}

void CreateResultVariable(const ScriptVariable& variable, TextView tag) {
    if (!variable.Name().empty() && !IsVariableDefined(variable)) SetVariable(variable.UpperSlot().Name(), u"", tag);
}

void WriteResultCreating(const ScriptVariable& variable, TextView value, TextView tag) {
    if (variable.Name().empty()) return;
    CreateResultVariable(variable, tag);
    SetVariableChecked(variable, value, tag);
}

void WriteResultDirect(TextView rawParameter, TextView value, TextView tag) {
    // When no variable name can be taken from the parameter, its text is used as the name.
    Text name = VariableNameOf(rawParameter);
    if (name.empty()) name = Text(rawParameter);
    SetVariable(UpperCase(name), value, tag);
}

ScopedTaskbarHold::ScopedTaskbarHold(bool error) { ExecutorPlatform().SetTaskbarProgressState(true, error, false); }

void ScopedTaskbarHold::Restore() {
    // Makes a second call harmless: the taskbar state is put back once.
    if (!held_) return;
    held_ = false;
    ExecutorPlatform().SetTaskbarProgressState(false, false, false);
}

bool IsCancelRequested() { return TextToBoolean(GetVariable(u"QUAV_IsCancelled")); }

StatementOutcome RunCancelProtocol(TextView cancelTag) {
    // Once an earlier cancel has set ABORTEDONERROR, later ones show no box.
    if (!TextToBoolean(GetVariable(u"ABORTEDONERROR")) && !Run().SilentMode) {
        // The taskbar shows the error state for the box, and is put back
        // however the box ends.
        const ScopedTaskbarHold taskbar(true);
        ExecutorPlatform().ShowErrorBox(Messages().MsgSetupCancelled, true);
    }
    // TRUE rolls the native changes back and ends the run. Otherwise nothing is undone, and the
    // run goes on with the next statement.
    if (TextToBoolean(GetVariable(u"ABORTONERROR"))) {
        RollbackNativeChanges();
        return StatementOutcome::EndOfRun;
    }
    SetVariableChecked(u"ABORTEDONERROR", u"TRUE", cancelTag);
    return StatementOutcome::Next;
}

}  // namespace qiv
