#include "engines/native_shell_operations.h"

#include <vector>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/scope_exit.h"
#include "core/setup_log.h"
#include "core/string_list.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/find_files.h"
#include "engines/native_copy.h"
#include "engines/native_engine.h"
#include "engines/native_errors.h"
#include "engines/native_file_operations.h"
#include "engines/native_journal.h"
#include "engines/native_permissions.h"
#include "engines/native_records.h"
#include "engines/native_thread.h"
#include "engines/native_undo.h"
#include "system/registry.h"

namespace qiv {

namespace {

constexpr TextView kCreateFile = u"Create File";
constexpr TextView kClassesPrefix = u"SOFTWARE\\Classes\\";
// A failure the system left no code for still has to reach the error
// processing (code 0 would pass it over silently).
constexpr uint32_t kErrorGenFailure = 31;

// The fields of the loaded record, read whole before the first nested
// operation replaces NativeParamList.
std::vector<Text> Fields() { return NativeParamList().Lines(); }

Text At(const std::vector<Text>& fields, size_t index) { return index < fields.size() ? fields[index] : Text(); }

Text Line(const Text& detail) { return u"        < " + detail + u" >"; }

uint32_t LastErrorOr(uint32_t fallback) {
    const NativeFileCallsTable& calls = NativeFileCalls();
    const uint32_t code = calls.LastError ? calls.LastError() : 0;
    return code != 0 ? code : fallback;
}

bool HasWildcard(const Text& text) { return text.find_first_of(u"?*") != Text::npos; }

// The comma items of a list field.
std::vector<Text> CommaItems(const Text& text) {
    TStringList list;
    list.SetCommaText(text);
    return list.Lines();
}

// "Create Folder" of `folder` when it is missing; false to stop.
bool EnsureFolder(TNativeThread& thread, const Text& folder) {
    return NativeJournalSystem().FolderExists(folder) || CreateFolderNested(thread, folder);
}

// The show command of a shortcut's window state code.
int32_t ShowCommandOf(const Text& state) {
    if (state == u"1") return 3;  // maximised
    if (state == u"2") return 7;  // minimised, not activated
    return 1;                     // normal
}

}  // namespace

NativeShellCallsTable& NativeShellCalls() {
    static NativeShellCallsTable table = PlatformNativeShellCalls();
    return table;
}

// ---- Create Shortcut --------------------------------------------------------

bool RunCreateShortcutOperation(TNativeThread& thread) {
    const std::vector<Text> f = Fields();
    const Text folder = At(f, 2);
    ShellLinkFields link;
    link.Description = At(f, 1);
    link.Target = At(f, 3);
    link.Arguments = At(f, 4);
    link.WorkingFolder = AddBackslash(At(f, 5));
    link.IconFile = At(f, 6);
    link.IconIndex = StrToIntDef(At(f, 7), 0);
    link.ShowCommand = ShowCommandOf(At(f, 8));

    if (!EnsureFolder(thread, folder)) return false;
    const Text path = AddBackslash(folder) + At(f, 0) + u".lnk";
    if (!thread.ProgressStep(path, 10240)) return false;
    NativeLogElement(Text(kCreateFile), path);
    const ChangeOutcome made = thread.RetryReportedChange(
        [&](Text& text, int32_t& code) {
            Text error;
            if (NativeShellCalls().CreateShellLink(link, path, error)) return true;
            text = error.empty() ? Messages().MsgShortcutFailed : error;
            code = -1;
            return false;
        },
        path, true);
    if (made == ChangeOutcome::Abort) return false;
    if (made == ChangeOutcome::Done) AppendLogLine(Line(path));
    return true;
}

// ---- Create File Type -------------------------------------------------------

namespace {

// The registry root of a file type: the machine or the user by the
// statement's switches, else by ALLUSERS.
uint32_t FileTypeRoot(const Text& perMachine, const Text& perUser) {
    if (TextToBoolean(perMachine)) return kHkeyLocalMachine;
    if (TextToBoolean(perUser)) return kHkeyCurrentUser;
    return TextToBoolean(GetVariable(u"ALLUSERS")) ? kHkeyLocalMachine : kHkeyCurrentUser;
}

}  // namespace

bool RunCreateFileTypeOperation(TNativeThread& thread) {
    const std::vector<Text> f = Fields();
    const Text progId = At(f, 0);
    const Text program = At(f, 1);
    const Text description = At(f, 2);
    const Text iconFile = At(f, 3);
    const Text iconIndex = At(f, 4);
    const bool openWith = TextToBoolean(At(f, 5));
    const bool userChoice = TextToBoolean(At(f, 6));
    const uint32_t root = FileTypeRoot(At(f, 8), At(f, 9));
    const Text prefix(kClassesPrefix);
    const Text type = prefix + progId;
    const Text shown = type + u": " + description + u"/" + program;
    if (!thread.ProgressStep(shown, 5120)) return false;

    // Each value is a nested "Write Registry" with its own undo element.
    const auto write = [&](const Text& key, const Text& name, const Text& data) {
        return thread.WriteRegistryString(root, key, name, data, false);
    };
    if (!write(type, Text(), description)) return false;
    if (!iconFile.empty() &&
        !write(type + u"\\DefaultIcon", Text(), iconIndex.empty() ? iconFile : iconFile + u"," + iconIndex))
        return false;
    for (const Text& extension : CommaItems(At(f, 10))) {
        if (!write(prefix + extension, Text(), progId)) return false;
        if (openWith && !write(prefix + extension + u"\\OpenWithProgIDs", progId, Text())) return false;
        if (userChoice && !write(prefix + extension + u"\\UserChoice", u"ProgID", progId)) return false;
    }
    for (const Text& verbItem : CommaItems(At(f, 11))) {
        const std::vector<Text> verb = CommaItems(verbItem);
        const Text key = type + u"\\Shell\\" + At(verb, 0);
        if (!write(key + u"\\Command", Text(), u"\"" + program + u"\" " + At(verb, 1))) return false;
        if (At(verb, 2).empty()) continue;
        if (!write(key + u"\\ddeexec", Text(), At(verb, 2)) ||
            !write(key + u"\\ddeexec\\application", Text(), At(verb, 3)) ||
            !write(key + u"\\ddeexec\\topic", Text(), At(verb, 4)))
            return false;
    }
    thread.Publish([] { NativeJob().FileTypesChanged = true; });
    AppendLogLine(Line(shown));
    return true;
}

// ---- Set Environment --------------------------------------------------------

bool RunSetEnvironmentOperation(TNativeThread& thread) {
    const std::vector<Text> f = Fields();
    const Text name = At(f, 0);
    const Text value = At(f, 1);
    const int32_t mode = StrToIntDef(At(f, 2), 0);
    const int32_t position = StrToIntDef(At(f, 3), -1);
    const bool record = TextToBoolean(At(f, 4));
    const bool system = TextToBoolean(At(f, 5));
    const uint32_t root = system ? kHkeyLocalMachine : kHkeyCurrentUser;
    const Text key(system ? kSystemEnvironmentKey : kUserEnvironmentKey);

    const bool exists = RegValueExists(root, key, name, Text());
    // Mode 1 sets only a variable that is not there yet.
    if (mode == 1 && exists) return true;

    uint32_t type = kRegSz;
    Text data = value;
    if (position != 2 && exists && RegReadValueType(root, key, name, Text(), type)) {
        Text old;
        uint32_t error = 0;
        const bool read = type == kRegExpandSz ? RegReadExpandString(root, key, name, error, old)
                                               : RegReadString(root, key, name, error, old);
        // The new text goes right before or after the old value: no
        // separator is put between them.
        if (read) data = position == 0 ? value + old : old + value;
    }
    if (type != kRegExpandSz) type = kRegSz;

    const Text shown = name + u"=" + value;
    if (!thread.ProgressStep(shown, 1024)) return false;
    // Recorded only now: a run stopped at the step above changed nothing
    // that its rollback would have to take back.
    const bool recorded = record && mode != 2;
    if (recorded) {
        TStringList items;
        for (const Text& item : {IntToText(static_cast<int32_t>(root)), key, name, value, IntToText(type),
                                 Text(position == 2 ? u"TRUE" : u"FALSE")})
            items.Add(item);
        NativeLogElement(Text(kNativeSetEnvironment), items.CommaText());
    }
    const ChangeOutcome changed = thread.RetryChange(
        [&](uint32_t& code) {
            // A variable to remove that is gone already counts as removed.
            if (mode == 2)
                return RegRemoveValue(root, key, name, Text(), code) || !RegValueExists(root, key, name, Text());
            return type == kRegExpandSz ? RegWriteExpandString(root, key, name, Text(), code, data)
                                        : RegWriteString(root, key, name, Text(), code, data);
        },
        shown, recorded);
    if (changed == ChangeOutcome::Abort) return false;
    if (changed == ChangeOutcome::Done) {
        AppendLogLine(Line(shown));
        thread.BroadcastEnvironmentChange();
    }
    return true;
}

// ---- Edit INI File ----------------------------------------------------------

std::optional<Text> IniListWithout(const Text& current, const Text& item) {
    const Text wanted = TrimProfileText(item);
    // The items' bounds: each runs from its first to past its last
    // character that is not a blank.
    struct Bounds {
        size_t begin, end;
    };
    std::vector<Bounds> items;
    for (size_t start = 0;;) {
        const size_t comma = current.find(u',', start);
        const size_t stop = comma == Text::npos ? current.size() : comma;
        size_t begin = start, end = stop;
        while (begin < end && current[begin] <= u' ') ++begin;
        while (end > begin && current[end - 1] <= u' ') --end;
        items.push_back({begin, end});
        if (comma == Text::npos) break;
        start = comma + 1;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (!TextEqual(TextView(current).substr(items[i].begin, items[i].end - items[i].begin), wanted, true))
            continue;
        if (items.size() == 1) return Text();
        Text left = current;
        // With the separator after it, up to the next item; the last one
        // with the separator before it, from the end of the item before.
        if (i + 1 < items.size()) return left.erase(items[i].begin, items[i + 1].begin - items[i].begin);
        const size_t from = items[i - 1].end;
        return left.erase(from, current.size() - from);
    }
    return std::nullopt;
}

bool RunEditIniFileOperation(TNativeThread& thread) {
    const std::vector<Text> f = Fields();
    const Text file = At(f, 0);
    const Text section = At(f, 1);
    const Text key = At(f, 2);
    const Text value = At(f, 3);
    const int32_t mode = StrToIntDef(At(f, 4), 0);
    NativeUndoFunctions& profile = NativeUndoSystem();

    Text written = value;
    if (mode == 4) {
        const std::optional<Text> left = IniListWithout(profile.ReadIniString(file, section, key), value);
        if (!left) return true;
        written = *left;
    } else if (mode == 1 || mode == 3) {
        const Text current = profile.ReadIniString(file, section, key);
        // Mode 1 writes only a key that has no value yet.
        if (mode == 1 && !current.empty()) return true;
        if (mode == 3 && !current.empty()) written = value + u", " + current;
    }
    const bool remove = mode == 2 || (mode == 4 && written.empty());

    const Text shown = file + u": [" + section + u"] " + key + u"=" + value;
    if (!thread.ProgressStep(shown, 10240)) return false;
    // Recorded only now: a run stopped at the step above changed nothing
    // that its rollback would have to take back.
    const bool recorded = mode != 2 && mode != 4;
    if (recorded) {
        TStringList items;
        for (const Text& item : {file, section, key, mode == 3 ? value : Text()}) items.Add(item);
        NativeLogElement(Text(kNativeEditIniFile), items.CommaText());
    }
    const ChangeOutcome changed = thread.RetryChange(
        [&](uint32_t& code) {
            return profile.WriteIniString(file, section, key, remove ? std::nullopt : std::optional<Text>(written),
                                          code);
        },
        shown, recorded);
    if (changed == ChangeOutcome::Abort) return false;
    if (changed == ChangeOutcome::Done) AppendLogLine(Line(shown));
    return true;
}

// ---- Copy/Move Local Files --------------------------------------------------

namespace {

// The copy or move of `source` to `copyPath` in the retry loop: with
// progress, then once more as a plain copy or move. `targetExisted`: the
// target was there before, so a failed transfer is a failure whatever
// stands at the copy path afterwards.
ChangeOutcome CopyOrMove(TNativeThread& thread, const Text& source, const Text& copyPath, bool copy,
                         bool targetExisted, bool& stop) {
    FileTransfer transfer;
    transfer.WithProgress = [&](const NativeCopyProgressRoutine& progress, uint32_t& code) {
        return copy ? NativeCopyFile(source, copyPath, progress, kCopyRestartable, nullptr, thread, code)
                    : NativeMoveFile(source, copyPath, progress, kMoveCopyAllowed, code);
    };
    transfer.Plain = [&](uint32_t& code) {
        if (copy) return NativeFileCalls().PlainCopy(source, copyPath, code);
        if (NativeJournalSystem().MoveFile(source, copyPath)) return true;
        code = LastErrorOr(kErrorGenFailure);
        return false;
    };
    // A replay counts the file's bytes here; otherwise the statement's own
    // step counted them.
    transfer.PlainWeight = thread.Replaying ? static_cast<int64_t>(NativeEngineHost().FileSize(source)) : 0;
    // A move whose copy reached the target but whose source could not be
    // deleted leaves the new file in place.
    transfer.FailureLeftTarget = [&] { return !targetExisted && NativeJournalSystem().FileExists(copyPath); };
    transfer.Detail = source + u"\r->\r" + copyPath;
    return TransferInRetryLoop(thread, copyPath, transfer, true, stop);
}

}  // namespace

bool RunCopyMoveLocalFilesOperation(TNativeThread& thread) {
    const std::vector<Text> f = Fields();
    const Text source = AddBackslash(At(f, 0));
    const Text mask = At(f, 1);
    const Text target = AddBackslash(At(f, 2));
    const bool copy = TextToBoolean(At(f, 3));
    const bool recurse = TextToBoolean(At(f, 4));
    Text newName = At(f, 5);
    if (HasWildcard(mask) || HasWildcard(newName)) newName.clear();
    const Text shown = source + mask + u" -> " + target;
    // A replay counts the bytes copied instead.
    if (!thread.Replaying && !thread.ProgressStep(shown, 1048576)) return false;

    const TStringList files = FindAllFiles(source + mask, recurse, false);
    for (int i = 0; i < files.Count(); ++i) {
        const Text& file = files[i];
        const Text folder = ExtractFilePath(file);
        const Text relative = folder.size() > source.size() ? folder.substr(source.size()) : Text();
        const Text destination = AddBackslash(target + relative);
        if (!EnsureFolder(thread, destination)) return false;
        const Text targetFile = destination + (newName.empty() ? ExtractFileName(file) : newName);

        bool write = true;
        bool targetExists = true;
        if (ProcessOverwrite(thread, file, targetFile, write, targetExists)) return false;
        if (!write) continue;
        CopyTarget slot;
        bool stop = false;
        const bool ready = PrepareCopyTarget(thread, targetFile, targetExists, slot, stop);
        // A taken-over target gets its owner and access list back however
        // the file ends: onto the new file once it is in place.
        const auto restore = MakeScopeExit([&slot] {
            if (slot.Permissions) RestorePermissions(slot.Permissions);
        });
        if (stop) return false;
        if (!ready) continue;

        NativeLogElement(Text(kCreateFile), targetFile);
        const ChangeOutcome done = CopyOrMove(thread, file, slot.CopyPath, copy, targetExists, stop);
        if (stop || done == ChangeOutcome::Abort) return false;
        if (done != ChangeOutcome::Done) continue;
        if (slot.Permissions) RestorePermissions(slot.Permissions, slot.CopyPath);
        slot.Permissions.reset();
        AppendLogLine(Line(file + u" -> " + slot.CopyPath));
    }
    AppendLogLine(Line(shown));
    return true;
}

}  // namespace qiv
