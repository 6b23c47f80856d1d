// The conventions every statement handler follows: how it fetches its
// parameters, how it writes its result variables, and the one protocol that
// answers a user's cancel noticed after a statement's work.
// Portable: includes no OS header.
#pragma once

#include "core/text.h"
#include "core/variable_access.h"
#include "executor/executor_run.h"

namespace qiv {

// The parameters of the current statement, in the four fetch forms.
// Parameter n is line n after the statement's GUID line in the parameter
// lists (0 is the GUID line itself); a statement whose GUID is in no list
// reads every parameter as empty. One object per handler run: it counts the
// translated texts in the order the handler reads them.
class StatementParams {
public:
    explicit StatementParams(const ExecutorRun& run) : run_(run) {}

    // The parameter as stored, not expanded.
    Text Raw(int n) const;
    // Text form: the parameter with its variable references expanded.
    Text Expanded(int n) const;
    // The same with each value quoted (ExpandVariablesQuoted).
    Text ExpandedQuoted(int n) const;
    // Translated text form: while a language is active, the parameter's
    // k-th translation of this statement (k counts the calls, from 1), then
    // expanded; without a language the text form (the count still moves,
    // so that k stays the text's place in the statement).
    Text Translated(int n);
    // The same with the translation slot given: the parameter's `slot`-th
    // translation of this statement (the count goes on from there).
    Text Translated(int n, int slot) {
        translated_ = slot - 1;
        return Translated(n);
    }
    // Path form over the text form (expanded once more, doubled
    // backslashes collapsed, a leading network pair kept).
    Text Path(int n) const;
    // Path form over the raw parameter.
    Text RawPath(int n) const;
    // Name of a result variable: the raw parameter.
    Text ResultName(int n) const { return Raw(n); }
    // The variable of that name, resolved once for the statement.
    const ScriptVariable& ResultVariable(int n) const;

private:
    const ExecutorRun& run_;
    int translated_ = 0;
};

// First result convention (the default): an empty name writes nothing; a
// name that is not defined is first created upper-cased with an empty
// value; then the value is written through SetVariableChecked, so that a
// variable fixed on the command line keeps its value.
void WriteResultCreating(TextView name, TextView value, TextView tag);
void WriteResultCreating(const ScriptVariable& variable, TextView value, TextView tag);
// The first half of it: a name that is not defined is created upper-cased
// with an empty value (an empty name does nothing).
void CreateResultVariable(const ScriptVariable& variable, TextView tag);

// Second result convention: the variable is the name between the dollar
// signs when the raw parameter is written as a reference ($NAME$), else the
// raw parameter itself; it is written upper-cased through SetVariable.
void WriteResultDirect(TextView rawParameter, TextView value, TextView tag);

// The taskbar progress held while a box or dialog waits for the user:
// forced into its error state (`error`) or paused when made, put back
// (SetTaskbarProgressState(false, false, false)) by Restore or when it
// goes, whichever comes first.
class ScopedTaskbarHold {
public:
    explicit ScopedTaskbarHold(bool error);
    ~ScopedTaskbarHold() { Restore(); }
    ScopedTaskbarHold(const ScopedTaskbarHold&) = delete;
    ScopedTaskbarHold& operator=(const ScopedTaskbarHold&) = delete;
    void Restore();

private:
    bool held_ = true;
};

// QUAV_IsCancelled reads true (TextToBoolean).
bool IsCancelRequested();

// The cancel protocol, run when a statement finds QUAV_IsCancelled true
// after its work. Unless ABORTEDONERROR reads true or the run is silent:
// the taskbar progress is forced into its error state, the "Setup
// cancelled" box is shown (owned by the wizard window) and the taskbar
// state is put back. Then, when ABORTONERROR reads true, the native changes
// are rolled back and the answer is EndOfRun; otherwise ABORTEDONERROR
// becomes "TRUE" with `cancelTag` and the run goes on (Next).
StatementOutcome RunCancelProtocol(TextView cancelTag);

}  // namespace qiv
