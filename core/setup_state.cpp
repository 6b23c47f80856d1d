/*
 * Saves the component model and the script variables as lines of text and restores them from such
 * lines. Meaning depends on position, so the two writers and ReadSetupState must keep the same
 * order of lines. WriteSetupState builds everything anew, while WriteUpdatedSetupState copies the
 * front part of an old file; both end in WriteVariablePairs. Values pass through EncodeStateValue
 * and DecodeStateValue, because a raw line break would shift the lines after it. The folder
 * routine at the end does not depend on the file format.
 */
#include "core/setup_state.h"

#include <array>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/setup_log.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"

namespace qiv {

namespace {

// Must match the number of WriteBlock calls in WriteSetupState and of names bound to the array in
// ReadSetupState.
constexpr int kStateBlocks = 6;
constexpr int kStateLinesAfterBlocks = 4;

bool StartsWithAt(TextView text, size_t at, TextView part) {
    // The bound is tested first because substr throws when `at` is past the end; `at` equal to the
    // size gives an empty view.
    return at <= text.size() && text.substr(at).starts_with(part);
}

// The reader takes a U+FEFF at the start of a file for a byte-order mark:
// a first line that starts with one gets one more in front when the file
// has no mark of its own, so that the line reads back whole.
Text WithFirstLineMark(const TextWriter& out, TextView line) {
    // Empty Bytes() means that nothing has been written yet, so later lines pass through
    // unchanged.
    if (out.Bytes().empty() && line.starts_with(u'\uFEFF')) return u'\uFEFF' + Text(line);
    return Text(line);
}

void WritePair(TextWriter& out, TextView name, TextView value) {
    out.WriteLine(name);
    out.WriteLine(EncodeStateValue(value));
}

// The kept variables and the four closing pairs.
void WriteVariablePairs(TextWriter& out) {
    const ExecutorGlobals& globals = Globals();
    for (const Text& name : globals.PersistedVariables.Lines()) WritePair(out, name, GetVariable(name));
    // The platform name must come right before OVERRIDECACHE and NATIVE_ENGINE: the reader takes
    // the two pairs after it by position and keeps them out of PersistedVariables.
    WritePair(out, kStatePlatformName, Run().PlatformName);
    WritePair(out, kStateOverrideCache, GetVariable(kStateOverrideCache));
    WritePair(out, kStateNativeEngine, GetVariable(kStateNativeEngine));
    WritePair(out, kStateApplyInstallWasCalled, BoolToText(globals.ApplyInstallWasCalled));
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
    value = in.AtEnd() ? Text() : DecodeStateValue(in.ReadLine());
}

}  // namespace

Text EncodeStateValue(TextView value) {
    Text out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        // CR LF is tested before a lone CR, or it would come out as two escapes. "a", CR LF, "b",
        // CR, "c" becomes a$NEWLINE$b$NEWLINE:CR$c; the extra step of `i` skips the LF already
        // covered.
        if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') {
            out += kNewlineToken;
            ++i;
        } else if (c == u'\r') {
            out += kStateLoneCr;
        } else if (c == u'\n') {
            out += kStateLoneLf;
        } else {
            out += c;
        }
    }
    return out;
}

Text DecodeStateValue(TextView line) {
    Text out;
    out.reserve(line.size());
    size_t i = 0;
    while (i < line.size()) {
        if (StartsWithAt(line, i, kStateLoneCr)) {
            // With both escapes side by side, the CR one is kept as text and the next pass turns
            // the LF one into LF. Encoding that value gives the same line again. Decoding both
            // would give CR LF, which would be written back as $NEWLINE$ instead.
            if (StartsWithAt(line, i + kStateLoneCr.size(), kStateLoneLf)) out += kStateLoneCr;
            else out += u'\r';
            i += kStateLoneCr.size();
        } else if (StartsWithAt(line, i, kStateLoneLf)) {
            out += u'\n';
            i += kStateLoneLf.size();
        } else {
            out += line[i++];
        }
    }
    return out;
}

void WriteSetupState(TextWriter& out, TextView mediaFolderLine) {
    const ExecutorGlobals& globals = Globals();
    std::vector<Text> names = globals.ComponentNames();
    // Has to run before the first WriteBlock, while `out` can still be empty.
    if (!names.empty()) names.front() = WithFirstLineMark(out, names.front());
    out.WriteBlock(names);
    out.WriteBlock(globals.ComponentStates());
    out.WriteBlock(globals.DeletedComponents);
    out.WriteBlock(globals.HiddenComponents);
    out.WriteBlock(globals.LockedComponents);
    out.WriteBlock(Script().ComponentSizes);
    out.WriteLine(EncodeStateValue(GetVariable(u"TARGETDIR")));
    out.WriteLine(EncodeStateValue(GetVariable(u"ALLUSERS")));
    out.WriteLine(EncodeStateValue(GetVariable(u"STARTMENU")));
    out.WriteLine(mediaFolderLine);
    WriteVariablePairs(out);
}

void WriteUpdatedSetupState(TextReader& old, TextWriter& out) {
    int blocksClosed = 0;
    while (blocksClosed < kStateBlocks) {
        if (old.AtEnd()) return;
        const Text line = old.ReadLine();
        // Lines are copied as they stand, escapes included, so nothing is decoded or encoded again
        // here.
        out.WriteLine(WithFirstLineMark(out, line));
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
    const Text targetDir = DecodeStateValue(in.ReadLine());
    const Text allUsers = DecodeStateValue(in.ReadLine());
    const Text startMenu = DecodeStateValue(in.ReadLine());
    in.ReadLine();  // the media folder: not used when reading

    // The names bind by position and so follow the order in which the blocks are written.
    const auto& [names, states, deleted, hidden, locked, sizes] = blocks;
    ExecutorGlobals& globals = Globals();
    if (!selectionsOnly) {
        globals.AppendComponents(names, states);
        Append(globals.DeletedComponents, deleted);
        Append(globals.HiddenComponents, hidden);
        Append(globals.LockedComponents, locked);
        if (!skipSizes) Append(Script().ComponentSizes, sizes);
    } else {
        // Names and states pair up by position and the shorter list ends the loop: names A, B, C
        // with states TRUE, FALSE leave C as it was. When the file repeats a name, its last state
        // wins.
        for (size_t i = 0; i < names.size() && i < states.size(); ++i) {
            for (SetupComponent& component : globals.Components) {
                if (TextEqual(component.Name, names[i], true)) component.State = states[i];
            }
        }
        Replace(globals.DeletedComponents, deleted);
        Replace(globals.HiddenComponents, hidden);
        Replace(globals.LockedComponents, locked);
    }

    // Set before the pairs are read, so a kept variable of the same name further down is applied
    // later.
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
            // A name already kept is not added again, as the next save would then write its pair
            // twice; its value is still set below.
            if (globals.PersistedVariables.IndexOf(name) < 0) globals.PersistedVariables.Add(name);
            SetVariable(name, value, kTagLoadComponents);
        }
    }
}

void LogStateNotSaved(std::exception_ptr error) {
    AppendLogText(u"Setup state not saved: " + ExceptionText(error));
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
