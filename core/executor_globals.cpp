#include "core/executor_globals.h"

#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/variable_manager.h"

namespace qiv {

ExecutorGlobals& Globals() {
    static ExecutorGlobals globals;
    return globals;
}

namespace {

// One field of every component, in list order.
std::vector<Text> Column(const std::vector<SetupComponent>& components, Text SetupComponent::*field) {
    std::vector<Text> column;
    column.reserve(components.size());
    for (const SetupComponent& component : components) column.push_back(component.*field);
    return column;
}

// Whether the module's start-up ran and its finalisation has not.
bool started = false;

// The lists and values that the executor keeps for the whole process,
// wherever they live, made empty.
void EmptyProcessLists() {
    // A fresh set: every list of it empty, its flags at their defaults.
    Globals() = ExecutorGlobals();

    ScriptModel& script = Script();
    RunState& run = Run();
    TStringList* const lists[] = {
        // read from the setup data
        &script.MediaTable, &script.CommandHeaders, &script.SetupSettings, &script.SourcePositions,
        &script.IncludeReturnInfo, &script.NativeFileTable, &script.WebMediaValues, &script.ComponentSizes,
        // of the run: the script check's tables, the command-line overrides
        // and the translation lists
        &run.LabelTable, &run.InstallStatementFlags, &run.CmdLineOverrides, &run.CmdLineOverridesEx,
        &run.TranslationMapList, &run.TranslationSetupList, &run.TranslationOriginalList,
        &run.TranslationLanguageList,
    };
    for (TStringList* list : lists) list->Clear();

    run.SilentMode = false;
    run.LogFileName.clear();
    run.CommandLineTail.clear();
    run.SfxPath.clear();
    run.GpoPath.clear();

    // The store itself is created once, with case-insensitive names and
    // thread-safe reads; here its variables go.
    TVariableManager& variables = ScriptVariables();
    variables.Lock(true);
    const auto locked = MakeScopeExit([&variables] { variables.Unlock(true); });
    variables.Table().Clear();
}

}  // namespace

std::vector<Text> ExecutorGlobals::ComponentNames() const { return Column(Components, &SetupComponent::Name); }
std::vector<Text> ExecutorGlobals::ComponentStates() const { return Column(Components, &SetupComponent::State); }

void ExecutorGlobals::AppendComponents(const std::vector<Text>& names, const std::vector<Text>& states) {
    for (size_t i = 0; i < names.size(); ++i)
        Components.push_back({names[i], i < states.size() ? states[i] : Text(), Text()});
}

void InitExecutorGlobals() {
    if (started) return;
    started = true;
    EmptyProcessLists();
}

void FinalizeExecutorGlobals() {
    if (!started) return;
    started = false;
    EmptyProcessLists();
}

}  // namespace qiv
