#include "core/setup_state.h"

#include <array>
#include <vector>

#include "core/case_map.h"
#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"

namespace qiv {

namespace {

constexpr int kStateBlocks = 6;
constexpr int kStateLinesAfterBlocks = 4;

// The kept variables and the four closing pairs.
void WriteVariablePairs(TextWriter& out) {
    const ExecutorGlobals& globals = Globals();
    for (const Text& name : globals.PersistedVariables.Lines()) {
        out.WriteLine(name);
        out.WriteLine(EncodeNewlines(GetVariable(name)));
    }
    out.WriteLine(kStatePlatformName);
    out.WriteLine(Run().PlatformName);
    out.WriteLine(kStateOverrideCache);
    out.WriteLine(GetVariable(kStateOverrideCache));
    out.WriteLine(kStateNativeEngine);
    out.WriteLine(GetVariable(kStateNativeEngine));
    out.WriteLine(kStateApplyInstallWasCalled);
    out.WriteLine(BoolToText(globals.ApplyInstallWasCalled));
}

void Append(TStringList& list, const std::vector<Text>& lines) {
    for (const Text& line : lines) list.Add(line);
}

void Replace(TStringList& list, const std::vector<Text>& lines) {
    list.Clear();
    Append(list, lines);
}

// A name line and its value line; a name on the last line has the empty
// value.
void ReadPair(TextReader& in, Text& name, Text& value) {
    name = in.ReadLine();
    value = in.AtEnd() ? Text() : in.ReadLine();
}

}  // namespace

void WriteSetupState(TextWriter& out, TextView mediaFolderLine) {
    const ExecutorGlobals& globals = Globals();
    out.WriteBlock(globals.ComponentNames());
    out.WriteBlock(globals.ComponentStates());
    out.WriteBlock(globals.DeletedComponents);
    out.WriteBlock(globals.HiddenComponents);
    out.WriteBlock(globals.LockedComponents);
    out.WriteBlock(Script().ComponentSizes);
    out.WriteLine(GetVariable(u"TARGETDIR"));
    out.WriteLine(GetVariable(u"ALLUSERS"));
    out.WriteLine(GetVariable(u"STARTMENU"));
    out.WriteLine(mediaFolderLine);
    WriteVariablePairs(out);
}

void WriteUpdatedSetupState(TextReader& old, TextWriter& out) {
    int blocksClosed = 0;
    while (blocksClosed < kStateBlocks) {
        if (old.AtEnd()) return;
        const Text line = old.ReadLine();
        out.WriteLine(line);
        if (line == u"$") ++blocksClosed;
    }
    for (int i = 0; i < kStateLinesAfterBlocks; ++i) {
        if (old.AtEnd()) return;
        out.WriteLine(old.ReadLine());
    }
    WriteVariablePairs(out);
}

void ReadSetupState(TextReader& in, bool selectionsOnly, bool skipSizes) {
    // The blocks and the four lines are read before anything changes, so
    // that a file cut short leaves the component model as it was.
    std::array<std::vector<Text>, kStateBlocks> blocks;
    for (auto& block : blocks) block = in.ReadBlock();
    const Text targetDir = in.ReadLine();
    const Text allUsers = in.ReadLine();
    const Text startMenu = in.ReadLine();
    in.ReadLine();  // the media folder: not used when reading

    const auto& [names, states, deleted, hidden, locked, sizes] = blocks;
    ExecutorGlobals& globals = Globals();
    if (!selectionsOnly) {
        globals.AppendComponents(names, states);
        Append(globals.DeletedComponents, deleted);
        Append(globals.HiddenComponents, hidden);
        Append(globals.LockedComponents, locked);
        if (!skipSizes) Append(Script().ComponentSizes, sizes);
    } else {
        for (size_t i = 0; i < names.size() && i < states.size(); ++i) {
            for (SetupComponent& component : globals.Components) {
                if (TextEqual(component.Name, names[i], true)) component.State = states[i];
            }
        }
        Replace(globals.DeletedComponents, deleted);
        Replace(globals.HiddenComponents, hidden);
        Replace(globals.LockedComponents, locked);
    }

    SetVariable(u"TARGETDIR", targetDir, kTagLoadComponents);
    SetVariable(u"ALLUSERS", allUsers, kTagLoadComponents);
    SetVariable(u"STARTMENU", startMenu, kTagLoadComponents);

    Text name;
    Text value;
    while (!in.AtEnd()) {
        ReadPair(in, name, value);
        if (name == kStatePlatformName) {
            Run().PlatformName = value;
            // OVERRIDECACHE and NATIVE_ENGINE: set, but not kept as the
            // script's own variables.
            for (int k = 0; k < 2 && !in.AtEnd(); ++k) {
                ReadPair(in, name, value);
                SetVariable(name, value, kTagLoadComponents);
            }
        } else if (name == kStateApplyInstallWasCalled) {
            globals.ApplyInstallWasCalled = value == u"TRUE";
        } else {
            if (globals.PersistedVariables.IndexOf(name) < 0) globals.PersistedVariables.Add(name);
            SetVariable(name, value, kTagLoadComponents);
        }
    }
}

bool ForceDirectoriesRecordedWith(const Text& folder, TStringList& created, const FolderCalls& calls) {
    if (folder.empty()) throw EInOutErrorCode(u"Unable to create directory", 3);
    const Text dir = RemoveBackslash(folder);
    const Text parent = ExtractFilePath(dir);
    if (dir.size() < 3 || calls.folderExists(dir) || parent == dir) return true;
    // A relative name without a delimiter has the current folder as its
    // parent, which exists.
    if (!parent.empty() && !ForceDirectoriesRecordedWith(parent, created, calls)) return false;
    if (!calls.createFolder(dir)) return false;
    created.Add(dir);
    return true;
}

}  // namespace qiv
