// The file helpers that the native interpreter and the uninstall share
// (files in use, restart-time renames, registration at the next logon, the
// search for the setup's sources) and the product-state queries built on
// the undo journals. Declared in engines/native_journal.h.
#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/native_journal.h"
#include "system/registry.h"

namespace qiv {

namespace {

// These are the Windows Installer's own state numbers, so native answers and those of
// MsiQueryProductState can be compared by the same caller.
constexpr int32_t kInstallStateDefault = 5;
constexpr int32_t kInstallStateAbsent = 2;
constexpr int kWebMediaKind = 2;

// Windows runs a command under this key once, at the next logon, and removes its value.
constexpr TextView kRunOnceKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

bool PerMachineRun() { return TextToBoolean(GetVariable(u"ALLUSERS")); }

Text SetupPackagePath() { return Run().SupportDir + Run().SetupBaseName + u".msi"; }

// The first name `stem` + N (N from 0) that names no file.
Text FirstFreeName(const Text& stem) {
    // Counts up without reserving anything: with "a.dll.0" taken, the stem "a.dll." gives
    // "a.dll.1". A caller must use the name at once or create the file, as NewRebootMoveFile does.
    for (int64_t n = 0;; ++n) {
        Text name = stem + IntToText(n);
        if (!NativeJournalSystem().FileExists(name)) return name;
    }
}

// The Ident.Cache value of this product under one root stands when the
// folder it names holds this product's journals and the archive library.
bool IdentCacheStands(bool opened, const Text& folder, const Text& product) {
    if (!opened) return false;
    NativeJournalFunctions& system = NativeJournalSystem();
    const Text dir = IncludeBackslash(folder);
    return system.FolderExists(folder) && NativeLogsExist(dir + product, false) && system.FileExists(dir + u"qiv.lib");
}

// Needs this product's own journals first, then a cache folder registered under one of the two
// roots whose last part matches REVISIONCODE. Another revision of the same product therefore does
// not count as present.
bool InstallPresent() {
    if (!NativeLogsExist(GetNativeLogBase(), false)) return false;
    NativeJournalFunctions& system = NativeJournalSystem();
    const Text product = GetVariable(u"PRODUCTCODE");
    const bool machineFirst = system.EngineCacheUsable(SetupPackagePath());
    Text folder;
    bool opened = system.ReadIdentCache(machineFirst, product, folder);
    if (!IdentCacheStands(opened, folder, product)) {
        // The folder read from the first root is dropped so that it cannot pass for the second
        // root's answer.
        folder.clear();
        opened = system.ReadIdentCache(!machineFirst, product, folder);
    }
    // The trailing backslash goes first, because a path that ends in one has an empty file name.
    return opened && SameUnits(ExtractFileName(RemoveBackslash(folder)), GetVariable(u"REVISIONCODE"));
}

void SetSourcesNotFound() {
    SetVariable(u"LASTERROR", Messages().MsgSourcesNotFound, kTagNativeEngineSourceAcquisition);
}

// The folder the user chose holds the marker directly or in "data\": the
// media folder it gives, else empty.
Text MediaFolderIn(const Text& chosen, const Text& marker) {
    // The result ends in a backslash, as AcquireNativeSource appends the marker to MediaFolder
    // directly. With the marker in D:\setup\data, choosing D:\setup gives D:\setup\data\.
    const Text dir = IncludeBackslash(chosen);
    if (NativeJournalSystem().FileExists(dir + marker)) return dir;
    if (NativeJournalSystem().FileExists(dir + u"data\\" + marker)) return dir + u"data\\";
    return Text();
}

// Asks the user for the setup's sources until a folder holds them; empty
// when the run is silent or the user gave up.
Text AskForSources(const Text& marker) {
    NativeJournalFunctions& system = NativeJournalSystem();
    // A folder without the marker brings the question up again; only a cancelled dialog ends the
    // loop empty-handed. Without a browse function the result is the same as in a silent run.
    while (!Run().SilentMode && system.BrowseForFolder) {
        if (system.TaskbarErrorState) system.TaskbarErrorState(true);
        Text chosen;
        const bool picked = system.BrowseForFolder(Messages().MsgLocateSources, chosen);
        // The taskbar state is reset before the answer is looked at, so a cancelled dialog does
        // not leave it set.
        if (system.TaskbarErrorState) system.TaskbarErrorState(false);
        if (!picked) break;
        Text media = MediaFolderIn(chosen, marker);
        if (!media.empty()) return media;
    }
    return Text();
}

}  // namespace

// Any exception during the look-up counts as not installed, so callers need no handling of their
// own.
bool IsNativeInstallPresent() {
    try {
        return InstallPresent();
    } catch (...) {
        return false;
    }
}

// A native installation takes precedence; the Windows Installer is asked only when there is none.
int32_t QueryProductState(const Text& productCode) {
    if (IsNativeInstallPresent()) return kInstallStateDefault;
    return QueryMsiProductState(productCode);
}

int32_t QueryMsiProductState(const Text& productCode) {
    return NativeJournalSystem().MsiQueryProductState(productCode);
}

int32_t NativeQueryProductState(const Text& productName) {
    return NativeLogsExist(NativeJournalSystem().RegisteredEngineCache(productName), false) ? kInstallStateDefault
                                                                                            : kInstallStateAbsent;
}

// Answers true when the file still occupies `path`, so the caller has to replace it at restart;
// false means the path is free. A locked app.dll that can be renamed becomes app.dll.0, with
// `moved` true and the answer false. `permissions` is assigned only if the file exists, and the
// caller has to restore it.
bool DeleteOrMoveAside(const Text& path, bool moveIfLocked, bool& moved, SavedPermissionsPtr& permissions) {
    moved = false;
    NativeJournalFunctions& system = NativeJournalSystem();
    if (!system.FileExists(path)) return false;
    permissions = OverrideFilePermissions(path);

    bool inUse = true;
    if (system.OpenExclusive(path)) {
        system.SetNormalAttributes(path);
        system.DeleteFile(path);
        // Success is judged by whether the file is gone, not by the result of the delete call. A
        // failed exclusive open leaves `inUse` true.
        inUse = system.FileExists(path);
        // The record stays with the caller, who puts it back once more.
        if (inUse) RestorePermissions(permissions, Text(), true);
    }
    if (!inUse) return false;
    if (!moveIfLocked) return true;

    const Text aside = FirstFreeName(path + u".");
    if (!system.MoveFile(path, aside)) return true;
    moved = true;
    // The path is already free here, so the outcome of this clean-up request does not change the
    // answer.
    system.MoveAtRestart(aside, Text());
    return false;
}

Text RevisionCacheFolder() {
    const Text folder = NativeJournalSystem().EngineCacheFolder(PerMachineRun()) + GetVariable(u"REVISIONCODE") + u"\\";
    if (!NativeJournalSystem().FolderExists(folder) && !NativeJournalSystem().ForceFolders(folder))
        throw EInOutErrorCode(u"Unable to create directory " + folder, 3);
    return folder;
}

// The empty file reserves the name: while move.0 exists, the next call gets move.1.
// ScheduleReplacement deletes the placeholder once the rename is scheduled.
Text NewRebootMoveFile() {
    const Text name = FirstFreeName(RevisionCacheFolder() + u"move.");
    NativeJournalSystem().WriteFileFlushed(name, std::string());
    return name;
}

bool RenameOnReboot(const Text& oldPath, const Text& newPath) {
    return NativeJournalSystem().MoveAtRestart(oldPath, newPath);
}

void RegisterAtNextLogon(const Text& registrationProgram, const Text& filePath) {
    try {
        const uint32_t root = PerMachineRun() ? kHkeyLocalMachine : kHkeyCurrentUser;
        // A fresh name for each registration keeps several files from overwriting one another's
        // value. Index 1 skips the opening brace of a braced GUID.
        const Text name = NativeJournalSystem().NewGuid().substr(1, 8);
        // An exe registers itself, so `registrationProgram` may be empty for it: C:\App\srv.exe
        // gives "C:\App\srv.exe" /regserver. Paths are quoted because they may contain spaces.
        const Text command = TextEqual(ExtensionOf(filePath), u"exe", true)
                                 ? u"\"" + filePath + u"\" /regserver"
                                 : registrationProgram + u" \"" + filePath + u"\" /s";
        uint32_t error = 0;
        RegWriteString(root, Text(kRunOnceKey), name, Text(), error, command);
    } catch (...) {
        // A registration that cannot be scheduled is left out.
    }
}

bool FolderIsEmpty(const Text& folder) {
    std::vector<Text> names;
    // A folder that cannot be listed counts as not empty.
    if (!NativeJournalSystem().ListFolder(IncludeBackslash(folder) + u"*.*", names)) return false;
    for (const Text& name : names)
        if (name != u"." && name != u"..") return false;
    return true;
}

// The default value is checked separately from the listed value names; a key that holds nothing
// else is still not empty.
bool RegKeyIsEmpty(uint32_t root, const Text& key, const Text& machine) {
    Text keys;
    Text values;
    RegListKeyNames(root, key, keys, machine);
    RegListValueNames(root, key, values, machine);
    return keys.empty() && values.empty() && !RegDefaultValueExists(root, key, machine);
}

Text NativeSourceMarkerName() { return GetVariable(u"PRODUCTCODE"); }

bool AcquireNativeSource() {
    const Text marker = NativeSourceMarkerName();
    NativeJournalFunctions& system = NativeJournalSystem();
    if (system.FileExists(Run().MediaFolder + marker)) return true;

    bool extracted = false;
    // Files still being extracted in the background may include the sources, so this wait comes
    // before the user is asked.
    if (system.DeferredExtractionPending && system.DeferredExtractionPending()) {
        if (!system.WaitDeferredExtraction || !system.WaitDeferredExtraction()) {
            SetSourcesNotFound();
            return false;
        }
        extracted = true;
    }
    // The user is asked only in a maintenance run from media other than the web kind, with nothing
    // just extracted. In the other cases the answer is true although the marker was not found.
    if (!TextToBoolean(GetVariable(u"MAINTENANCE")) || Script().MediaKind == kWebMediaKind || extracted) return true;

    const Text media = AskForSources(marker);
    if (media.empty()) {
        SetSourcesNotFound();
        return false;
    }
    Run().MediaFolder = media;
    return true;
}

}  // namespace qiv
