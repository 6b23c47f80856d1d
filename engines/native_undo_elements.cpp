// Undoing the journal's elements other than "Delete Registry": files,
// shared-file counts, registrations, assemblies, services, ODBC drivers and
// data sources, environment values, INI entries and folders. Every system
// change runs in the thread's retry loop (RetryChange); something already
// gone counts as undone.
#include "engines/native_undo_elements.h"

#include <optional>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/setup_log.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/com_registration.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_permissions.h"
#include "engines/native_undo.h"
#include "system/registry.h"

namespace qiv {

namespace {

// Each value under this key is named by a file's full path and holds the number of its users as a
// DWORD.
constexpr TextView kSharedDllsKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
// The trailing backslash is needed: a driver's name is appended directly to give that driver's own
// key. The key below lists the drivers as values, each named after its driver.
constexpr TextView kOdbcInstKey = u"SOFTWARE\\ODBC\\ODBCINST.INI\\";
constexpr TextView kOdbcDriversKey = u"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";
constexpr TextView kRegistrationTool = u"regsvr32.exe";
// The count a SharedDlls value is taken to have when it cannot be read.
constexpr uint32_t kUnreadableShareCount = 10000;

// For the undos that report progress last. By then the change has been made, so Stop here ends the
// run after this element; the undos that call Step first leave their element untouched when they
// stop.
UndoOutcome StepOutcome(const UndoContext& undo, const Text& text, int64_t weight) {
    return undo.Step(text, weight) ? UndoOutcome::Done : UndoOutcome::Stop;
}

// The entry of the table, or a failure that names it: an undo that cannot
// be made must not pass for one that was made.
template <class Entry>
const Entry& Bound(const Entry& entry, const char16_t* name) {
    if (!entry) throw Exception(Text(u"The native engine has no binding for ") + name);
    return entry;
}

// Deletes `file` in the retry loop: attributes normal and delete; a file
// that stays is moved aside, or, when it is in use where it stands,
// deleted at the next restart (a reboot is then required). `overridden`
// holds the permissions taken over for the file, put back before it is
// moved aside and once more after a final failure.
ChangeOutcome DeleteUndoFile(const UndoContext& undo, const Text& file, SavedPermissionsPtr* overridden) {
    NativeJournalFunctions& files = NativeJournalSystem();
    // The final `false` (`recorded`) holds for the retries in this file: an undo records no undo
    // element of its own, so an ignored failure has none to drop.
    const ChangeOutcome outcome = undo.Thread.RetryChange(
        [&](uint32_t& code) {
            // Attributes come first because a read-only file cannot be deleted; when they cannot
            // be set, the delete is not tried at all.
            if (files.SetNormalAttributes(file) && files.DeleteFile(file)) return true;
            // Taken at once, before another file call of this thread can replace it. It stays the
            // reported code unless the restart request below fails as well.
            code = NativeUndoSystem().LastFileError();
            // Also covers a file that was missing from the start: nothing is left to delete, so
            // the failure counts as success and no question is asked.
            if (!files.FileExists(file)) return true;
            if (overridden != nullptr) RestorePermissions(*overridden);
            bool moved = false;
            SavedPermissionsPtr aside;
            // True means the file is in use and still stands under its own name, so only the next
            // restart can remove it. False leaves the answer to `moved`.
            if (DeleteOrMoveAside(file, true, moved, aside)) {
                RestorePermissions(aside);
                if (RenameOnReboot(file, Text())) {
                    // Goes through Publish so that a thread its watchdog has given up on cannot
                    // mark a later run as needing a reboot. The file is scheduled either way, so
                    // the result of Publish does not matter.
                    undo.Thread.Publish([] { NativeJob().RebootRequired = true; });
                    return true;
                }
                // From here the error shown is that of the failed restart request, no longer that
                // of the delete.
                code = NativeUndoSystem().LastFileError();
                return false;
            }
            // A file moved aside is out of the way and counts as deleted, as does one that
            // vanished meanwhile. Otherwise the retry loop gets the code of the delete.
            return moved || !files.FileExists(file);
        },
        file, false);
    // After Done there is nothing to put back: the file is gone, or its permissions were restored
    // before it was moved or scheduled.
    if (outcome != ChangeOutcome::Done && overridden != nullptr) RestorePermissions(*overridden);
    return outcome;
}

// Unregisters `file`: an executable server by its own switch, anything
// else by the registration tool of the file's bitness, waited for.
void UnregisterFile(const UndoContext& undo, const Text& file) {
    NativeUndoFunctions& system = NativeUndoSystem();
    if (TextEqual(ExtensionOf(file), u"EXE", true)) {
        Bound(system.RegisterExeServer, u"RegisterExeServer")(file, false);
        return;
    }
    const bool wide = Bound(system.IsNonX86Executable, u"IsNonX86Executable")(file);
    const Text platform = qiv::Run().PlatformName;
    // Declared before `redirection`, so it runs after it: redirection is switched back first, then
    // the platform name. It also puts the name back when a call below throws.
    const auto restore = MakeScopeExit([&platform] { qiv::Run().PlatformName = platform; });
    std::optional<TNativeThread::SwitchScope> redirection;
    if (wide) {
        qiv::Run().PlatformName = Text(kPlatformX64);
        // Without this a 32-bit process asking for the system folder would be sent to the 32-bit
        // one and start the wrong tool. The scope must last until RunAndWait returns.
        redirection.emplace(undo.Thread, TNativeThread::Switch::RedirectionOff);
    }
    // The quotes keep a path with blanks in one piece; /u unregisters and /s suppresses the tool's
    // message boxes. The exit code is not looked at.
    system.RunAndWait(system.SystemFolder(wide) + Text(kRegistrationTool), u"\"" + file + u"\" /u /s",
                      ExtractFilePath(file));
}

// "Unshare File" and "Unshare Self Registering File": one reference less
// in SharedDlls; at the last one the file goes (unregistered first).
UndoOutcome UndoUnshare(const UndoContext& undo, bool selfRegistering) {
    const Text file = undo.Item(0);
    const Text key(kSharedDllsKey);
    // Only for display, in the progress and in the error question. The registry calls take key and
    // value name apart, the name being the whole file path, backslashes included.
    const Text path = u"HKEY_LOCAL_MACHINE\\" + AddBackslash(key) + file;
    if (!undo.Step(path, undo.Weight)) return UndoOutcome::Stop;
    // Without a value there is no count to lower, so the file stays where it is; the progress has
    // already been counted.
    if (!RegValueExists(kHkeyLocalMachine, key, file, Text())) return UndoOutcome::Done;

    uint32_t count = kUnreadableShareCount;
    uint32_t error = 0;
    RegReadDWord(kHkeyLocalMachine, key, file, error, count);
    // Lowered once, outside the retry loop, so that repeated attempts write the same number. A
    // count of 2 is written back as 1 and the file stays; a count of 1 becomes 0, which removes
    // the value and then the file.
    --count;
    const ChangeOutcome outcome = undo.Thread.RetryChange(
        [&](uint32_t& code) {
            if (count != 0) return RegWriteDWord(kHkeyLocalMachine, key, file, Text(), code, count);
            return RegRemoveValue(kHkeyLocalMachine, key, file, Text(), code) ||
                   !RegValueExists(kHkeyLocalMachine, key, file, Text());
        },
        path, false);
    if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
    if (count == 0) {
        if (selfRegistering) {
            // Weight 0, because the element's weight was counted above; this call changes the text
            // and gives a cancel its chance before the tool starts. Unregistering must precede the
            // delete, as the tool has to load the file.
            if (!undo.Step(u"unregsvr32 " + file, 0)) return UndoOutcome::Stop;
            UnregisterFile(undo, file);
        }
        if (DeleteUndoFile(undo, file, nullptr) == ChangeOutcome::Abort) return UndoOutcome::Stop;
    }
    AppendLogLine(u"        < " + file + u" >");
    return UndoOutcome::Done;
}

// Deletes one file of an ODBC driver, logged when it went.
bool DeleteDriverFile(const UndoContext& undo, const Text& file) {
    // False only for an abort. An ignored failure answers true without a log line, so the removal
    // of the driver goes on.
    const ChangeOutcome outcome = DeleteUndoFile(undo, file, nullptr);
    if (outcome == ChangeOutcome::Done) AppendLogLine(u"          < " + file + u" >");
    return outcome != ChangeOutcome::Abort;
}

// A registry value removal that counts a value already gone as done.
bool RemoveValueOrGone(uint32_t root, const Text& key, const Text& name, uint32_t& code) {
    return RegRemoveValue(root, key, name, Text(), code) || !RegValueExists(root, key, name, Text());
}

}  // namespace

// Built once, at the first call, and handed out by reference: an entry replaced through it stays
// replaced for later callers. The two registration entries set here override whatever the back-end
// supplied for them.
NativeUndoFunctions& NativeUndoSystem() {
    static NativeUndoFunctions table = [] {
        NativeUndoFunctions calls = PlatformNativeUndoCalls();
        // Unregistration reaches the system through its own table.
        calls.IsNonX86Executable = [](const Text& file) { return qiv::IsNonX86Executable(file); };
        calls.RegisterExeServer = [](const Text& file, bool doRegister) {
            return qiv::RegisterExeServer(file, doRegister);
        };
        return calls;
    }();
    return table;
}

// Blank is every character up to U+0020, so tabs, line ends and NUL go too, while blanks inside
// stay: "  a b" and a tab give "a b". A text of blanks only gives an empty one.
Text TrimProfileText(TextView text) {
    const auto blank = [](char16_t c) { return c <= u' '; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return Text(text.substr(begin, end - begin));
}

// Empty text and empty optional differ for the caller: the first deletes the key, the second
// leaves the file alone.
std::optional<Text> IniEntryWithout(const Text& entry, const Text& added) {
    if (entry.find(added) == Text::npos) return std::nullopt;
    // The order matters. Taking "b" out of "a, b, c" finds "b, " and leaves "a, c"; trying "b,"
    // first would leave two blanks. The last item has no comma after it, so "c" in "a, c" is found
    // as ", c", leaving "a".
    for (const Text& piece : {added + u", ", added + u",", u", " + added, u"," + added}) {
        const size_t at = entry.find(piece);
        if (at != Text::npos) return Text(entry).erase(at, piece.size());
    }
    if (TextEqual(TrimProfileText(entry), added, true)) return Text();
    return std::nullopt;
}

UndoOutcome UndoDeleteFile(const UndoContext& undo) {
    const Text file = undo.Item(0);
    // Must come before the delete, which may need the rights taken over here. DeleteUndoFile puts
    // the old ones back if the file stays.
    SavedPermissionsPtr permissions = OverrideFilePermissions(file);
    const ChangeOutcome outcome = DeleteUndoFile(undo, file, &permissions);
    if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
    if (outcome == ChangeOutcome::Done) AppendLogLine(u"          < " + file + u" >");
    return StepOutcome(undo, file, undo.Weight);
}

UndoOutcome UndoUnshareFile(const UndoContext& undo) { return UndoUnshare(undo, false); }

UndoOutcome UndoUnshareSelfRegisteringFile(const UndoContext& undo) { return UndoUnshare(undo, true); }

UndoOutcome UndoUnregisterFile(const UndoContext& undo) {
    const Text file = undo.Item(0);
    // Asked first, so a cancel leaves the file registered.
    if (!undo.Step(u"unregsvr32 " + file, undo.Weight)) return UndoOutcome::Stop;
    UnregisterFile(undo, file);
    AppendLogLine(u"        < " + file + u" >");
    return UndoOutcome::Done;
}

UndoOutcome UndoRemoveAssembly(const UndoContext& undo) {
    const Text assembly = undo.Item(0);
    // The product code identifies the install reference to give up, and `false` has it passed
    // along. A failure is neither retried nor asked about; it only leaves out the log line.
    if (Bound(NativeUndoSystem().UninstallAssembly, u"UninstallAssembly")(assembly, GetVariable(u"PRODUCTCODE"),
                                                                         false))
        AppendLogLine(u"        < GAC: " + assembly + u" >");
    return StepOutcome(undo, u"GAC: " + assembly, undo.Weight);
}

UndoOutcome UndoDeleteService(const UndoContext& undo) {
    const Text name = undo.Item(0);
    NativeUndoFunctions& system = NativeUndoSystem();
    // The handles live outside the lambdas because each of the three retry loops uses what the one
    // before it opened. A failing step is thus repeated alone, without reopening the others.
    ServiceHandle manager;
    ServiceHandle service;
    bool gone = false;
    ChangeOutcome outcome = undo.Thread.RetryChange(
        [&](uint32_t& code) {
            manager = system.OpenServiceManager(code);
            return manager != nullptr;
        },
        name, false);
    if (outcome == ChangeOutcome::Done) {
        outcome = undo.Thread.RetryChange(
            [&](uint32_t& code) {
                service = system.OpenService(manager, name, code);
                // The code is read only when the open failed. A service that does not exist ends
                // the loop as a success, and `gone` then skips the deletion, which would have no
                // handle.
                gone = service == nullptr && code == kServiceDoesNotExist;
                return service != nullptr || gone;
            },
            name, false);
    }
    if (outcome == ChangeOutcome::Done && !gone) {
        // A service already marked for deletion goes without a second request, so that answer
        // counts as success.
        outcome = undo.Thread.RetryChange(
            [&](uint32_t& code) { return system.DeleteService(service, code) || code == kServiceMarkedForDelete; },
            name, false);
    }
    // The service control manager removes a marked service only once its open handles are closed,
    // so ours are released here rather than at the end of the function, the service before its
    // manager.
    service.reset();
    manager.reset();
    if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
    if (outcome == ChangeOutcome::Done) AppendLogLine(u"        < " + name + u" >");
    return StepOutcome(undo, name, undo.Weight);
}

UndoOutcome UndoDeleteOdbcDriver(const UndoContext& undo) {
    const Text driver = undo.Item(0);
    const Text key = Text(kOdbcInstKey) + driver;
    if (!undo.Step(driver, undo.Weight)) return UndoOutcome::Stop;
    // A driver whose key is gone has nothing left to count down: writing a
    // count would create the key again for nothing.
    if (!RegKeyExists(kHkeyLocalMachine, key, Text())) return UndoOutcome::Done;

    uint32_t stored = 1;
    uint32_t error = 0;
    // A missing or unreadable count is taken as 1, making this the last user: 1 - 1 = 0 removes
    // the driver. A stored 3 is written back as 2 and files and keys stay.
    if (!RegReadDWord(kHkeyLocalMachine, key, u"UsageCount", error, stored)) stored = 1;
    const int32_t usage = static_cast<int32_t>(stored) - 1;
    if (usage != 0) {
        const Text path = AddBackslash(key) + u"UsageCount\\" + IntToText(usage);
        const ChangeOutcome outcome = undo.Thread.RetryChange(
            [&](uint32_t& code) {
                return RegWriteDWord(kHkeyLocalMachine, key, u"UsageCount", Text(), code,
                                     static_cast<uint32_t>(usage));
            },
            path, false);
        if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
        if (outcome == ChangeOutcome::Done) AppendLogLine(u"          < " + path + u" >");
        return UndoOutcome::Done;
    }

    if (!DeleteDriverFile(undo, undo.Item(1))) return UndoOutcome::Stop;
    // The second file is optional, and an empty item means there is none. Files go before the key,
    // so an abort here leaves the key and its count in place.
    if (!undo.Item(2).empty() && !DeleteDriverFile(undo, undo.Item(2))) return UndoOutcome::Stop;
    ChangeOutcome outcome = undo.Thread.RetryChange(
        [&](uint32_t& code) {
            return RegRemoveKey(kHkeyLocalMachine, key, code, Text()) ||
                   !RegKeyExists(kHkeyLocalMachine, key, Text());
        },
        key, false);
    if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
    // After an ignored failure the driver's key still stands, so its entry in the driver list is
    // kept too.
    if (outcome != ChangeOutcome::Done) return UndoOutcome::Done;
    const Text drivers(kOdbcDriversKey);
    outcome = undo.Thread.RetryChange(
        [&](uint32_t& code) { return RemoveValueOrGone(kHkeyLocalMachine, drivers, driver, code); }, key, false);
    if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
    if (outcome == ChangeOutcome::Done) AppendLogLine(u"          < " + driver + u" >");
    return UndoOutcome::Done;
}

UndoOutcome UndoRemoveOdbcDsn(const UndoContext& undo) {
    const Text name = undo.Item(0);
    if (!undo.Step(name, undo.Weight)) return UndoOutcome::Stop;
    const uint16_t request = TextToBoolean(undo.Item(2)) ? kOdbcRemoveSysDsn : kOdbcRemoveDsn;
    std::u16string attributes = u"DSN=" + name;
    // The ODBC installer expects a list of NUL-terminated strings closed by one more NUL:
    // "DSN=Sales" is followed by two. They must be part of the string's length to survive being
    // passed on.
    attributes.append(2, u'\0');
    if (Bound(NativeUndoSystem().SqlConfigDataSource, u"SqlConfigDataSource")(request, undo.Item(1), attributes))
        AppendLogLine(u"        < " + name + u" >");
    return UndoOutcome::Done;
}

UndoOutcome UndoDeleteEnvironment(const UndoContext& undo) {
    const uint32_t root = static_cast<uint32_t>(StrToIntDef(undo.Item(0), 0));
    const Text key = undo.Item(1);
    const Text name = undo.Item(2);
    const Text added = undo.Item(3);
    // Remembers the value's type so that the rest is written back as the same type; as a plain
    // string, references such as %SystemRoot% would no longer be expanded.
    const bool plainString = StrToIntDef(undo.Item(4), 0) == static_cast<int32_t>(kRegSz);
    const bool wholeValue = TextToBoolean(undo.Item(5));

    Text remaining;
    if (!wholeValue) {
        uint32_t error = 0;
        if (plainString) RegReadString(root, key, name, error, remaining);
        else RegReadExpandString(root, key, name, error, remaining);
        const size_t at = remaining.find(added);
        // The value no longer holds what the statement added: nothing to undo.
        if (remaining.empty() || at == Text::npos) return UndoOutcome::Done;
        // Only the first occurrence goes: "C:\A;C:\B" without ";C:\B" becomes "C:\A". If nothing
        // remains, the value itself is removed below.
        remaining.erase(at, added.size());
    }
    const Text shown = name + u"=" + remaining;
    const ChangeOutcome outcome = undo.Thread.RetryChange(
        [&](uint32_t& code) {
            if (wholeValue || remaining.empty()) return RemoveValueOrGone(root, key, name, code);
            return plainString ? RegWriteString(root, key, name, Text(), code, remaining)
                               : RegWriteExpandString(root, key, name, Text(), code, remaining);
        },
        shown, false);
    if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
    if (outcome == ChangeOutcome::Done) {
        AppendLogLine(u"        < " + shown + u" >");
        undo.Thread.BroadcastEnvironmentChange();
    }
    return StepOutcome(undo, shown, undo.Weight);
}

UndoOutcome UndoRemoveIniEntry(const UndoContext& undo) {
    const Text file = undo.Item(0);
    const Text section = undo.Item(1);
    const Text key = undo.Item(2);
    const Text added = undo.Item(3);
    NativeUndoFunctions& system = NativeUndoSystem();

    Text remaining;
    // With no added text the entry belongs wholly to the statement: the file is not read,
    // `remaining` stays empty and the key is deleted.
    if (!added.empty()) {
        const Text entry = system.ReadIniString(file, section, key);
        if (entry.empty()) return UndoOutcome::Done;
        const std::optional<Text> left = IniEntryWithout(entry, added);
        if (!left) return UndoOutcome::Done;
        remaining = *left;
    }
    // An empty rest becomes "no value", which deletes the key instead of leaving "key=" behind.
    const std::optional<Text> value = remaining.empty() ? std::nullopt : std::optional<Text>(remaining);
    const ChangeOutcome outcome = undo.Thread.RetryChange(
        [&](uint32_t& code) { return system.WriteIniString(file, section, key, value, code); },
        file + u": [" + section + u"]" + u" " + key + u"=" + remaining, false);
    if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
    const Text shown = file + u": [" + section + u"] " + key + u"=" + remaining;
    if (outcome == ChangeOutcome::Done) AppendLogLine(u"        < " + shown + u" >");
    return StepOutcome(undo, shown, undo.Weight);
}

UndoOutcome UndoDeleteFolder(const UndoContext& undo) {
    NativeJournalFunctions& files = NativeJournalSystem();
    // Items must list a folder before its parent: a parent is not empty while its subfolder
    // stands, and the loop would end there. For the same reason an ignored failure ends the chain
    // at the next parent.
    for (const Text& folder : undo.Items) {
        // The chain ends at the first folder that holds anything; one that
        // is gone already counts as removed.
        if (files.FolderExists(folder) && !FolderIsEmpty(folder)) break;
        const ChangeOutcome outcome = undo.Thread.RetryChange(
            [&](uint32_t& code) { return NativeUndoSystem().RemoveFolder(folder, code) || !files.FolderExists(folder); },
            folder, false);
        if (outcome == ChangeOutcome::Abort) return UndoOutcome::Stop;
        if (outcome == ChangeOutcome::Done) AppendLogLine(u"          < " + folder + u" >");
    }
    // The weight counts once for the whole chain, however many of its folders were removed.
    return StepOutcome(undo, undo.Item(0), undo.Weight);
}

}  // namespace qiv
