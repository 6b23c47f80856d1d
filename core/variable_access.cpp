/*
 * Reads, writes, expands and transfers script variables held in the one store that
 * ScriptVariables() returns. Reads go straight to that store, while a general write first empties
 * a self-reference and then, for an existing variable, passes the command-line override check.
 * Each operation offered for a name and for a ScriptVariable follows the same steps, the latter
 * through slots resolved beforehand. Import and clearing bypass the override check. No lock is
 * held across the store calls made here.
 */
#include "core/variable_access.h"

#include "core/case_map.h"
#include "core/run_state.h"
#include "core/string_list.h"
#include "core/variable_manager.h"

namespace qiv {

namespace {

Text ReferenceOf(TextView name) {
    Text ref;
    ref.reserve(name.size() + 2);
    ref.push_back(u'$');
    ref.append(name);
    ref.push_back(u'$');
    return ref;
}

bool IsOwnReference(TextView name, TextView value) {
    // Cheap length test first: most writes carry ordinary values.
    return value.size() == name.size() + 2 && TextEqual(value, ReferenceOf(name), true);
}

// Whether an override list (upper-cased name line, value line, ...) names
// `upperName`. The first match decides when it is a name line; a match on a
// value line (an override whose value happens to equal the name) does not
// protect, and the search goes on over the name lines after it.
bool IsFixedBy(const TStringList& overrides, TextView upperName) {
    // Even indexes hold names and odd ones hold values, so the parity of a match tells which it
    // is.
    const int first = overrides.IndexOf(upperName);
    if (first < 0) return false;
    if (first % 2 == 0) return true;
    // `first` is odd here, so first + 1 is a name line and steps of two stay on names. In the list
    // A, B, B, C the name "B" matches first as A's value at 1, then as a name at 2, and is fixed.
    for (int i = first + 1; i < overrides.Count(); i += 2) {
        if (TextEqual(overrides[i], upperName, true)) return true;
    }
    return false;
}

// NAME for $NAME$, else the text itself.
Text NameOfRef(TextView ref) {
    Text name = VariableNameOf(ref);
    if (name.empty()) name = Text(ref);
    return name;
}

}  // namespace

ScriptVariable::ScriptVariable(TextView name) : slot_(ScriptVariables(), name) {
    // A second slot is made only when the spelling differs; otherwise UpperSlot() falls back to
    // the first.
    const Text upper = UpperCase(name);
    if (upper != name) upper_ = std::make_unique<TVariableSlot>(ScriptVariables(), upper);
}

// The upper-case slot is held by a unique_ptr and cannot be copied, so the copy builds slots of
// its own from the name.
ScriptVariable::ScriptVariable(const ScriptVariable& other) : ScriptVariable(other.Name()) {}

Text GetVariable(TextView name) {
    Text value;
    // The result can be ignored because TryGetItem empties the value when nothing is found.
    ScriptVariables().TryGetItem(name, value);
    return value;
}

Text GetVariable(const ScriptVariable& variable) { return ScriptVariables().GetItem(variable.Slot()); }

bool TryGetVariable(TextView name, Text& value) { return ScriptVariables().TryGetItem(name, value); }

bool TryGetVariable(const ScriptVariable& variable, Text& value) {
    return ScriptVariables().TryGetItem(variable.Slot(), value);
}

bool IsVariableDefined(TextView name) { return ScriptVariables().VariableExists(name); }

bool IsVariableDefined(const ScriptVariable& variable) { return ScriptVariables().VariableExists(variable.Slot()); }

uint64_t VariableStamp(const ScriptVariable& variable) { return ScriptVariables().Stamp(variable.Slot()); }

Text VariableNameOf(TextView text) {
    if (text.empty() || text.front() != u'$') return Text();
    const TextView rest = text.substr(1);
    const size_t close = rest.find(u'$');
    // The next "$" must be the last character: "$A$B$" fails because its second "$" comes too
    // early. For "$$" it is at 0, which passes but gives an empty name, the same answer as for no
    // reference.
    if (close == TextView::npos || close != rest.size() - 1) return Text();
    return Text(rest.substr(0, close));
}

bool IsVariableReferenceDefined(TextView text, bool allowLiteral) {
    const Text name = VariableNameOf(text);
    if (!name.empty()) return IsVariableDefined(name);
    // Only texts that are no reference get here, so allowLiteral never makes a reference to a
    // missing variable count as defined.
    return allowLiteral || IsVariableDefined(text);
}

Text ReadVariableRef(TextView ref) {
    const Text name = NameOfRef(ref);
    if (!IsVariableDefined(name)) return Text();
    return ExpandVariables(GetVariable(name));
}

Text ReadVariableRefOrMarker(TextView ref) {
    const Text name = NameOfRef(ref);
    if (!IsVariableDefined(name)) return Text(kMissingVariableMarker);
    return ExpandVariables(GetVariable(name));
}

Text ExpandVariables(TextView text) { return ScriptVariables().Expand(text); }

Text ExpandVariablesQuoted(TextView text) { return ScriptVariables().ExpandQuoted(text); }

Text ExpandPath(TextView text) {
    // Expanding first lets the collapse also cover joins with values: if $DIR$ is "C:\App\", then
    // "$DIR$\x.txt" ends as "C:\App\x.txt".
    const Text s = ExpandVariables(text);
    const bool network = s.size() >= 2 && s[0] == u'\\' && s[1] == u'\\';
    Text out = ReplaceAll(s, u"\\\\", u"\\");
    // The collapse has reduced the leading pair to one backslash, so one is put back to keep the
    // network path.
    if (network) out.insert(out.begin(), u'\\');
    return out;
}

void SetVariable(TextView name, TextView value, TextView tag) {
    if (name.empty()) return;
    // Expansion scans inserted text again, so a variable holding its own reference would be
    // replaced by itself until the substitution limit stops it. Storing it empty prevents that.
    const TextView stored = IsOwnReference(name, value) ? TextView() : value;
    if (IsVariableDefined(name)) {
        SetVariableChecked(name, stored, tag);
    } else {
        // A new variable goes directly to the store under the given spelling, without the override
        // check and without using the tag.
        ScriptVariables().StoreVariable(name, stored);
    }
}

void SetVariable(const ScriptVariable& variable, TextView value, TextView tag) {
    if (variable.Name().empty()) return;
    const TextView stored = IsOwnReference(variable.Name(), value) ? TextView() : value;
    if (IsVariableDefined(variable)) {
        SetVariableChecked(variable, stored, tag);
    } else {
        ScriptVariables().SetItem(variable.Slot(), stored);
    }
}

namespace {

// Whether the command-line overrides keep the variable of the upper-cased
// name from a write with `tag`.
bool IsWriteRefused(TextView upper, TextView tag) {
    const RunState& run = Run();
    // This list counts only in silent runs, the other in every run. Each tag opens its own list
    // alone: a write tagged kTagInjectOverride is still refused when CmdLineOverridesEx names the
    // variable.
    if (run.SilentMode && IsFixedBy(run.CmdLineOverrides, upper) && tag != kTagInjectOverride) return true;
    return IsFixedBy(run.CmdLineOverridesEx, upper) && tag != kTagInjectOverrideEx;
}

}  // namespace

// A new variable and an existing one get the same write: the upper-cased
// name (an existing variable keeps its stored spelling), an own reference
// stored empty.
void SetVariableChecked(TextView name, TextView value, TextView tag) {
    const Text upper = UpperCase(name);
    if (IsWriteRefused(upper, tag)) return;
    ScriptVariables().SetItem(upper, IsOwnReference(upper, value) ? TextView() : value);
}

bool SetVariableChecked(const ScriptVariable& variable, TextView value, TextView tag) {
    // The slot's name is upper-cased already, so repeated writes skip the case mapping that the
    // overload taking a name does each time.
    const TVariableSlot& upper = variable.UpperSlot();
    if (IsWriteRefused(upper.Name(), tag)) return false;
    ScriptVariables().SetItem(upper, IsOwnReference(upper.Name(), value) ? TextView() : value);
    return true;
}

void DeleteVariable(TextView name) {
    if (name.empty() || !IsVariableDefined(name)) return;
    ScriptVariables().RemoveVariable(name);
}

void ClearVariables() {
    TVariableManager& store = ScriptVariables();
    // The names are gathered before the first removal, so the table is not changed while it is
    // being enumerated, and the listing has released the store's lock before RemoveVariable takes
    // it.
    TStringList names;
    store.ListVariableNames(names);
    for (const Text& name : names.Lines()) store.RemoveVariable(name);
}

Text ExportVariables() {
    TStringList list;
    ScriptVariables().ListVariables(list);
    return list.CommaText();
}

void ImportVariables(TextView commaText) {
    TStringList list;
    list.SetCommaText(commaText);
    TVariableManager& store = ScriptVariables();
    // Requiring i + 1 to be in range drops an unpaired last name: three entries store one pair.
    // Variables the text does not name stay as they are.
    for (int i = 0; i + 1 < list.Count(); i += 2) store.StoreVariable(list[i], list[i + 1]);
}

bool IsNativeEngineEnabled() {
    // A missing variable reads as empty and therefore counts as not enabled.
    return TextEqual(ScriptVariables().GetItem(u"NATIVE_ENGINE"), u"TRUE", true);
}

}  // namespace qiv
