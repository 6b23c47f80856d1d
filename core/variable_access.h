// The access layer over the engine-wide variable store: how statements,
// dialogs and workers read and write script variables.
//
// On top of the store it adds three rules: a write can be refused because
// the user fixed the variable on the command line (SetVariableChecked), a
// value that is the variable's own reference ($NAME$) is stored empty, and
// every write carries a setter tag (core/setter_tags.h). It also expands
// variable references in texts and paths and hands all variables to
// plug-ins as comma text and back.
//
// Every routine may be called from any thread. Each store call takes the
// store's lock on its own; a routine that makes two calls (exists, then
// read or write) does not hold the lock between them. A ScriptVariable is
// resolved under the store's lock and may be shared between threads. ExportVariables and
// ClearVariables list the store and must not run while a worker writes.
// None of them raises for a missing variable.
//
// The drive check of the setup's own media (IsSetupMediaRemoved) is in
// core/win/variable_access_win.h.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <memory>

#include "core/setter_tags.h"
#include "core/text.h"
#include "core/variable_manager.h"

namespace qiv {

// What ReadVariableRefOrMarker gives for a variable that does not exist.
inline constexpr TextView kMissingVariableMarker = u"$QUAVNX$";

// A script variable named once, for the code that reads or writes the same
// name over and over (the executor's loop head, a statement's result
// variable): the name and its upper-cased form resolved to slots of the
// engine-wide store. The routines below that take one behave exactly as
// those that take the name.
class ScriptVariable {
public:
    explicit ScriptVariable(TextView name);
    ScriptVariable(const ScriptVariable& other);
    ScriptVariable& operator=(const ScriptVariable&) = delete;

    TextView Name() const { return slot_.Name(); }
    const TVariableSlot& Slot() const { return slot_; }
    // The slot of the upper-cased name, the one SetVariableChecked writes;
    // the name's own slot when the name is upper case already.
    const TVariableSlot& UpperSlot() const { return upper_ ? *upper_ : slot_; }

private:
    TVariableSlot slot_;
    std::unique_ptr<TVariableSlot> upper_;
};

// Reading.

// The value, empty when the variable does not exist.
Text GetVariable(TextView name);
Text GetVariable(const ScriptVariable& variable);
// Whether the variable exists, and its value (emptied when not), in one
// lookup.
bool TryGetVariable(TextView name, Text& value);
bool TryGetVariable(const ScriptVariable& variable, Text& value);
bool IsVariableDefined(TextView name);
bool IsVariableDefined(const ScriptVariable& variable);
// The store's stamp of the variable (TVariableManager::Stamp): 0 while it
// does not exist, another number after every write.
uint64_t VariableStamp(const ScriptVariable& variable);
// NAME for the text $NAME$; empty for every other text ($A$B$, A$, $A,
// "$", "$$").
Text VariableNameOf(TextView text);
// For a $NAME$ reference: whether NAME is defined. For any other text:
// true with allowLiteral, else whether the text itself names a variable.
bool IsVariableReferenceDefined(TextView text, bool allowLiteral);
// The value of the variable named by `ref` (NAME or $NAME$) with the
// references inside it expanded; empty when the variable does not exist.
Text ReadVariableRef(TextView ref);
// The same, but kMissingVariableMarker when the variable does not exist.
Text ReadVariableRefOrMarker(TextView ref);
// Every $NAME$ of an existing variable replaced by its value, inserted text
// scanned again; references to missing variables stay.
Text ExpandVariables(TextView text);
// The same with each value put between double quotes (inner quotes
// doubled), so that a value stays one quoted operand.
Text ExpandVariablesQuoted(TextView text);
// ExpandVariables, then every pair of backslashes (non-overlapping, left to
// right) collapsed to one; a leading pair (a network path) is kept.
Text ExpandPath(TextView text);

// Writing.

// The general write: an empty name does nothing; a value equal to the
// variable's own reference ($NAME$, any letter case) is stored empty; an
// existing variable is written through SetVariableChecked, a new one is
// added under the name as given.
void SetVariable(TextView name, TextView value, TextView tag);
void SetVariable(const ScriptVariable& variable, TextView value, TextView tag);
// The write that respects the command-line overrides: a name given as
// NAME=VALUE is kept in a silent run unless the tag is kTagInjectOverride;
// a name given as NAME:VALUE is kept in every run unless the tag is
// kTagInjectOverrideEx (both compared exactly). A refused write is dropped
// silently. A new variable is created under the upper-cased name.
void SetVariableChecked(TextView name, TextView value, TextView tag);
// False when the overrides refused the write.
bool SetVariableChecked(const ScriptVariable& variable, TextView value, TextView tag);
// Removes the variable when the name is not empty and it exists.
void DeleteVariable(TextView name);
// Removes every variable.
void ClearVariables();

// Plug-in hand-off.

// All variables as comma text of name, value, name, value ... in store
// order.
Text ExportVariables();
// Reads comma text of name, value pairs and stores each complete pair
// straight into the store (no tag, no override check, no own-reference
// rule); a trailing name without a value is ignored.
void ImportVariables(TextView commaText);

// True when the script variable NATIVE_ENGINE is "TRUE" in any letter
// case: installation statements then go to the native engine.
bool IsNativeEngineEnabled();

}  // namespace qiv
