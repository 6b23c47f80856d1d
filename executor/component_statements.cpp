/*
 * Turns the parameters of the component statements into calls on the component model and edits of
 * the lists behind it. The two Get handlers write a result variable, while locking, hiding and
 * deleting work by listing names in Globals(). Sizes live in Script().ComponentSizes, a flat list
 * in which a name line is followed by its size line. Each handler here returns
 * StatementOutcome::Next, also when it finds nothing to do.
 */
#include "executor/component_statements.h"

#include "core/case_map.h"
#include "core/executor_globals.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_helpers.h"
#include "engines/components.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

// Removes the first entry of `list` equal to `name` (ignoring case).
void RemoveFirst(TStringList& list, TextView name) {
    for (int i = 0; i < list.Count(); ++i) {
        if (TextEqual(list[i], name, true)) {
            list.Delete(i);
            return;
        }
    }
}

// The shared shape of "Set Component Choice" and "Set Component Visibility":
// false adds an existing component to `list` once; true takes the name out
// again, whether or not the component exists.
void UpdateFlagList(ExecutorRun& run, TStringList& list, bool (*listed)(TextView)) {
    // Parameter 2 is the permission, not the flag: a true value for "Set Component Visibility"
    // means visible, so the name leaves HiddenComponents. Removing one entry is enough for names
    // added here, because `listed` is asked before each Add.
    StatementParams params(run);
    const Text name = params.Translated(1);
    if (TextToBoolean(params.Expanded(2))) {
        RemoveFirst(list, name);
    } else if (ComponentExists(name) && !listed(name)) {
        list.Add(name);
    }
}

// Replaces the size after the first line of ComponentSizes equal to the
// name (compared upper-cased), or appends the pair.
void PutComponentSize(const Text& name, int64_t size) {
    // With the lines "Core" and "100", a new size of 250 for "CORE" overwrites the second line and
    // keeps the stored spelling of the name. An unknown name adds two lines.
    TStringList& sizes = Script().ComponentSizes;
    const Text key = UpperCase(name);
    for (int i = 0; i < sizes.Count(); ++i) {
        if (UpperCase(sizes[i]) != key) continue;
        // A name on the last line has no size line yet; appending the size completes the pair.
        if (i + 1 < sizes.Count()) {
            sizes.Put(i + 1, IntToText(size));
        } else {
            sizes.Add(IntToText(size));
        }
        return;
    }
    sizes.Add(name);
    sizes.Add(IntToText(size));
}

}  // namespace

StatementOutcome RunGetComponentSpace(ExecutorRun& run) {
    StatementParams params(run);
    const Text result = params.ResultName(2);
    if (result.empty()) return StatementOutcome::Next;
    const Text name = params.Translated(1);
    const int64_t space = name.empty() ? GetRequiredSpace() : GetComponentSize(name);
    WriteResultCreating(result, IntToText(space), StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunGetComponentState(ExecutorRun& run) {
    StatementParams params(run);
    const Text result = params.ResultName(2);
    if (result.empty()) return StatementOutcome::Next;
    const Text name = params.Translated(1);
    WriteResultCreating(result, BoolToText(GetComponentState(name)), StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunSetComponentState(ExecutorRun& run) {
    StatementParams params(run);
    const Text name = params.Translated(1);
    SetComponentState(name, TextToBoolean(params.Expanded(2)));
    return StatementOutcome::Next;
}

StatementOutcome RunSetComponentSpace(ExecutorRun& run) {
    StatementParams params(run);
    const Text name = params.Translated(1);
    int64_t size = 0;
    // A text that is no 64-bit integer ends the statement before the list is touched, so the old
    // size stays.
    if (!TryStrToInt64(params.Expanded(2), size)) return StatementOutcome::Next;
    if (!ComponentExists(name)) return StatementOutcome::Next;
    PutComponentSize(name, size);
    return StatementOutcome::Next;
}

StatementOutcome RunSetComponentChoice(ExecutorRun& run) {
    UpdateFlagList(run, Globals().LockedComponents, IsComponentLocked);
    return StatementOutcome::Next;
}

StatementOutcome RunSetComponentVisibility(ExecutorRun& run) {
    UpdateFlagList(run, Globals().HiddenComponents, IsComponentHidden);
    return StatementOutcome::Next;
}

StatementOutcome RunDeleteComponent(ExecutorRun& run) {
    StatementParams params(run);
    const Text name = params.Translated(1);
    // The second check keeps a repeated "Delete Component" from listing the name twice.
    if (ComponentExists(name) && !IsComponentDeleted(name)) Globals().DeletedComponents.Add(name);
    return StatementOutcome::Next;
}

StatementOutcome RunDefineComponent(ExecutorRun& run) {
    StatementParams params(run);
    const Text name = params.Translated(1);
    const Text description = params.Translated(3);
    if (!qiv::Run().CurrentLanguage.empty()) {
        // The translated component keeps the size the setup data recorded
        // under its untranslated name.
        const int64_t size = GetComponentSize(params.Expanded(1));
        // Zero adds no pair. Otherwise the translated name gets its own name line and size line,
        // in the order PutComponentSize expects, and the untranslated entry stays.
        if (size != 0) {
            Script().ComponentSizes.Add(name);
            Script().ComponentSizes.Add(IntToText(size));
        }
    }
    DefineComponent(name, description, TextToBoolean(params.Expanded(2)));
    return StatementOutcome::Next;
}

}  // namespace qiv
