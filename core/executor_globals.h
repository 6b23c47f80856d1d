// Engine-wide lists of the statement executor and its neighbours that live
// for the whole process: created empty by the unit start-up and released at
// the ordinary process end. The lists read from the appended setup data live
// in the script model (core/script_model.h); the command-line and run values
// in the run state (core/run_state.h).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// One component of the setup's component model (engines/components.h).
struct SetupComponent {
    Text Name;         // its path of levels joined by "\"
    Text State;        // "TRUE" / "FALSE"; empty when a state file gave none
    Text Description;  // empty until a definition gives one
};

// What the "Web Media Block" statements and the retry dialogs of media
// acquisition leave for the installation statements after them: the last
// block's mirror list, archive path and value, the downloader library and
// its data, the resume flag and the four proxy texts.
struct WebMediaState {
    TStringList Mirrors;
    Text ArchivePath;
    Text Value;
    Text DownloadEngineDll;
    Text DownloadEngineArgument;
    bool Resume = true;
    Text ProxyServer, ProxyPort, ProxyUser, ProxyPassword;
};

struct ExecutorGlobals {
    // Names of the variables kept in the setup state file.
    THashedStringList PersistedVariables;

    // The component model (engines/components.h): the components in the
    // order they were defined or loaded; the hierarchy is in the names.
    // The deleted, hidden and locked lists hold names.
    std::vector<SetupComponent> Components;
    TStringList DeletedComponents;
    TStringList LockedComponents;
    TStringList HiddenComponents;
    // Total size of the components selected in an installed product's
    // loaded state; subtracted from the space a selection requires.
    int64_t InstalledComponentsSize = 0;

    // Control flow of the executor.
    TStringList LoopStack;            // "While", "Repeat", "For Each"
    TStringList ForEachState;         // three items per open For Each loop
    TStringList IncludeContextStack;  // control-flow state per include level

    // The persistent install-parameter list of a run.
    TStringList InstallParameters;

    // The shortcut jobs of a run, queued by the shortcut statements and
    // carried out after the shortcuts exist (the no-pin-on-install queue is
    // core/no_pin_queue.h). A pin job is "path|flags|second path".
    TStringList PinJobs;
    // The installed product's pin jobs, loaded by the bootstrap.
    TStringList InstalledPinJobs;
    // Pairs of lines: shortcut path, application user model identifier.
    TStringList AppUserModelIdJobs;
    // One shortcut path a line.
    TStringList ExcludeFromNewInstallJobs;
    TStringList PreventPinningJobs;
    TStringList RunAsAdministratorJobs;
    // What "Apply Changes" renames in the Windows Installer package, three
    // lines an entry: the shortcut statements' ("P" + header + "_1", the
    // short and long name, the description) and the advertised file
    // types' (the name as authored, the translated name, the description).
    TStringList ShortcutRenameList;
    TStringList ProgIdRenameList;

    // Set by Apply Changes in this run; saved in the state file.
    bool ApplyInstallWasCalled = false;
    // Set when an uninstall through Apply Changes removed the engine cache.
    bool EngineCacheRemoved = false;

    WebMediaState WebMedia;

    // The names (the states) of the components in list order, as the state
    // file keeps them.
    std::vector<Text> ComponentNames() const;
    std::vector<Text> ComponentStates() const;
    // Appends one component per name, with the state at the same position
    // of `states` (empty where `states` is shorter: a state line without a
    // name is dropped) and no description.
    void AppendComponents(const std::vector<Text>& names, const std::vector<Text>& states);
};

// The one set of this process.
ExecutorGlobals& Globals();

// The module's start-up: every list of this set, the lists of the script
// model and of the run state that the executor keeps for the whole process,
// and the variable store ScriptVariables() are emptied, and the command-line
// values get their defaults (SilentMode false; LogFileName, CommandLineTail,
// SfxPath and GpoPath empty). The finalisation empties the same lists and
// texts. Each runs once: a second start-up before the finalisation, or a
// finalisation without a start-up, does nothing; after the finalisation
// the next start-up runs again.
void InitExecutorGlobals();
void FinalizeExecutorGlobals();

}  // namespace qiv
