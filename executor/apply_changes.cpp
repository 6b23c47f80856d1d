#include "executor/apply_changes.h"

#include <array>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/machine_protection.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/setup_state.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/version_compare.h"
#include "engines/msi_package.h"
#include "engines/msi_run.h"
#include "engines/msi_ui.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/taskbar_state.h"
#include "dialogs/worker_progress.h"
#include "executor/worker_wait.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "engines/native_spooler.h"
#include "executor/archive_workers.h"
#include "executor/prompt_statements.h"
#include "executor/start_section.h"
#include "executor/web_media_statements.h"
#include "core/long_paths.h"
#include "executor/statement_conventions.h"
#include "executor/executor_platform.h"
#include "system/registry.h"
#include "system/swid_tags.h"

namespace qiv {

namespace {

constexpr TextView kApplyPatch = u"Apply Patch";
constexpr TextView kApplyChangesTag = u"Apply Changes Action";
constexpr int32_t kWebMedia = 2;
constexpr int32_t kPatchMedia = 3;

// The options of the native engine that "Apply Changes" keeps across an
// uninstall with foreign journals.
constexpr std::array<TextView, 5> kNativeOptions = {
    u"NATIVE_ERROR", u"NATIVE_OVERWRITE", u"NATIVE_OVERWRITE_OLDER", u"NATIVE_OVERRIDE_PERMISSIONS",
    u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS"};

Text ResultText(int32_t result) {
    switch (result) {
        case -1: return u"ERROR";
        case 0: return u"CANCEL";
        case 1: return u"COMPLETE";
        default: return u"REBOOT";
    }
}

bool PerMachine() { return TextToBoolean(GetVariable(u"ALLUSERS")); }
uint32_t EntryRoot() { return PerMachine() ? kHkeyLocalMachine : kHkeyCurrentUser; }

// NATIVE_LOGGING names journals of another product: it is neither empty
// nor "FALSE".
bool ForeignJournals() {
    const Text logging = GetVariable(u"NATIVE_LOGGING");
    return !logging.empty() && !TextEqual(logging, u"FALSE", true);
}

// The result of an early exit: the variable the parameter names ($NAME$ or
// NAME), written at once.
void WriteEarlyResult(const Text& parameter, TextView value, TextView tag) {
    Text name = VariableNameOf(parameter);
    if (name.empty()) name = parameter;
    if (!name.empty()) SetVariableChecked(name, value, tag);
}

void SourcesNotFound(const ExecutorRun& run, const Text& resultParameter) {
    SetVariable(u"LASTERROR", Messages().MsgSourcesNotFound, kApplyChangesTag);
    WriteEarlyResult(resultParameter, u"CANCEL", StatementTag(run));
}

// `name` completes a key or folder path of this setup's own: one name, not
// empty. When it is not, LASTERROR says what was left alone and why (and
// the setup log names the refused text).
bool NameCompletesPath(TextView what, TextView name, TextView action) {
    if (AcceptPathComponent(what, name)) return true;
    SetVariable(u"LASTERROR",
                Text(action) + u": " + Text(what) + u" \"" + Text(name) + u"\" is empty or not a single name",
                kApplyChangesTag);
    return false;
}

// The folder of the installed copy, found again.
void FindInstalledCopy() { InstalledSetupFolder() = InstalledCopyFolder(EntryRoot()); }

bool HoldsMarker(const Text& folder, const Text& marker) {
    return !folder.empty() && ApplyChangesSystem().FileExists(folder + marker);
}

// Asks for the setup's sources until a folder holds the marker directly or
// in "data\": the media folder it gives, empty when the user gave up (at
// once in a silent run).
Text AskForInstalledSources(const Text& marker) {
    while (!Run().SilentMode) {
        ScopedTaskbarHold paused(false);
        const Text chosen = PromptStatementSystem().BrowseForFolder(Messages().MsgLocateSources, Text());
        paused.Restore();
        if (chosen.empty()) return Text();
        const Text folder = IncludeBackslash(chosen);
        if (HoldsMarker(folder, marker)) return folder;
        if (HoldsMarker(folder + u"data\\", marker)) return folder + u"data\\";
    }
    return Text();
}

// The deferred extraction and the media sources of "Apply Changes"; false
// when the statement ends with "CANCEL". The user is asked for the sources
// only in a maintenance run that installs, and never for web media.
bool FindSources(const ExecutorRun& run, bool installFlag, bool patch, const Text& resultParameter) {
    ApplyChangesFunctions& system = ApplyChangesSystem();
    if (StartValues().MinimalExtraction &&
        (!system.WaitDeferredExtraction || !system.WaitDeferredExtraction(true, true))) {
        SourcesNotFound(run, resultParameter);
        return false;
    }
    const Text marker = NativeSourceMarkerName();
    const int32_t media = Script().MediaKind;
    Text& installed = InstalledSetupFolder();
    bool found = false;
    if (media == kPatchMedia) {
        if (!HoldsMarker(installed, marker) && HoldsMarker(Run().MediaFolder, marker)) installed = Run().MediaFolder;
        found = HoldsMarker(installed, marker);
    } else {
        found = HoldsMarker(Run().MediaFolder, marker);
    }
    if (found) return true;
    if (!(TextToBoolean(GetVariable(u"MAINTENANCE")) || patch) || media == kWebMedia || !(patch || installFlag))
        return true;
    const Text chosen = AskForInstalledSources(marker);
    if (chosen.empty()) {
        SourcesNotFound(run, resultParameter);
        return false;
    }
    Run().MediaFolder = chosen;
    return true;
}

// The setup's package: the executor's package argument,
// <support folder><setup name>.msi.
Text SetupPackagePath(const ExecutorRun& run) {
    if (!run.MsiPath.empty()) return run.MsiPath;
    return IncludeBackslash(Run().SupportDir) + FileTitle(ExtractFileName(ExecutorPlatform().ProgramPath())) + u".msi";
}

Text WithExtension(const Text& path, TextView extension) {
    const size_t dot = path.rfind(u'.');
    const size_t slash = path.rfind(u'\\');
    if (dot == Text::npos || (slash != Text::npos && dot < slash)) return path + Text(extension);
    return path.substr(0, dot) + Text(extension);
}

// The saved install parameters as the installer's properties: a value kept
// protected for this machine is handed over in the clear (the package's own
// actions need it), and its name is masked in the setup log like the names
// the package hides.
Text InstallerProperties(TStringList& sealedNames) {
    const TStringList& saved = Globals().InstallParameters;
    TStringList pairs;
    for (int i = 0; i < saved.Count(); ++i) {
        Text plain;
        if (i % 2 == 1 && UnprotectForMachine(saved[i], plain)) {
            pairs.Add(plain);
            sealedNames.Add(saved[i - 1]);
        } else {
            pairs.Add(saved[i]);
        }
    }
    return pairs.CommaText();
}

// The Windows Installer run of "Apply Changes" or "Apply Patch".
int32_t RunWindowsInstaller(const ExecutorRun& run, bool patch, const StatementParams& params, bool installFlag,
                            bool uninstallFlag, Text& errorText) {
    const Text variables = ExportVariables();
    MsiJob().SealedNames.Clear();
    const Text properties = InstallerProperties(MsiJob().SealedNames);
    const Text target = ExpandPath(GetVariable(u"TARGETDIR"));
    const Text package = SetupPackagePath(run);
    if (patch) {
        InstalledSetupFolder() = Run().MediaFolder;
        MsiSourceFolder() = Run().MediaFolder;
        return RunMsiOperation(true, WithExtension(package, u".msp"), Text(), variables, properties,
                               Script().ProductGuid, false, false, errorText, target);
    }
    return RunMsiOperation(false, package, DialogFormFile(params.Raw(1)), variables, properties, Script().ProductGuid,
                           installFlag, !installFlag && !uninstallFlag, errorText, target);
}

// The native run: the uninstall, then the collected statements.
int32_t RunNative(const ExecutorRun& run, bool installFlag, bool uninstallFlag, Text& errorText) {
    NativeJobState& job = NativeJob();
    int32_t result = 1;
    if (!(uninstallFlag && ForeignJournals())) NativeSpool(Text(kNativeUnpin), nullptr, nullptr, false, 0);
    if (uninstallFlag)
        result = NativeSpool(Text(kNativeUninstall), nullptr, nullptr, false, 0) ? job.Result : 0;
    if (installFlag && IsDelayUntilApplyChanges())
        result = RunDelayedNativeInstalls(*run.ParameterLists, *run.Guids) ? job.Result : 0;
    errorText = job.ErrorText;
    if (errorText.empty() && result == 0) errorText = Messages().MsgSetupCancelled;
    if (result == 1 && job.RebootRequired) result = 2;
    if (job.FileTypesChanged) {
        if (ApplyChangesSystem().AnnounceAssociationChange) ApplyChangesSystem().AnnounceAssociationChange();
        job.FileTypesChanged = false;
    }
    return result;
}

// Journals of another product that an uninstall used up.
void RemoveForeignJournals() {
    ApplyChangesFunctions& system = ApplyChangesSystem();
    const Text logging = GetVariable(u"NATIVE_LOGGING");
    const Text folder = ExtractFilePath(logging);
    // A journal name without a folder names no folder of its own to empty.
    if (!folder.empty() && TextEqual(folder, ExtractFilePath(GetVariable(u"NATIVE_OLDLOG")), true)) {
        for (int pass = 0; pass < 3; ++pass) system.DeleteContent(folder);
        system.RemoveFolder(folder);
        return;
    }
    const NativeLogFiles files = NativeLogFileNames(logging);
    for (const Text* file : {&files.Elements, &files.Data, &files.Weights, &files.Bitness}) system.DeleteFile(*file);
}

struct CacheNames {
    Text folder;    // the setup's engine cache folder, with a trailing backslash
    Text program;   // the running program
    Text exeName;   // its file name
    Text setupName; // its file title
};

CacheNames NamesOfCache() {
    CacheNames names;
    names.folder = ApplyChangesSystem().EngineCacheFolder(PerMachine()) + Script().SetupCacheName + u"\\";
    names.program = ExecutorPlatform().ProgramPath();
    names.exeName = ExtractFileName(names.program);
    names.setupName = FileTitle(names.exeName);
    return names;
}

void FillCache(const CacheNames& names) {
    ApplyChangesFunctions& system = ApplyChangesSystem();
    const Text& cache = names.folder;
    system.ForceFolders(cache);
    system.SetCompression(cache, TextToBoolean(GetVariable(u"QUAV_COMPRESS_INSTALLER_CACHE")));
    if (Script().MediaKind == kWebMedia) system.WriteLines(cache + NativeSourceMarkerName(), {});
    const Text source = ExtractFilePath(names.program);
    const std::array<std::pair<Text, Text>, 5> copies = {{
        {names.program, names.exeName},
        {TransformedPackagePath().empty() ? source + names.setupName + u".msi" : TransformedPackagePath(),
         names.setupName + u".msi"},
        {source + names.setupName + u".res", names.setupName + u".res"},
        {source + u"qiv.lib", u"qiv.lib"},
        {source + u"setup.bmp", u"setup.bmp"},
    }};
    for (const auto& [from, name] : copies) system.CopyFile(from, cache + name);
    try {
        system.SaveSetupState(cache + names.setupName + u".dat");
    } catch (...) {
        LogStateNotSaved(std::current_exception());
    }
    system.WriteLines(cache + names.setupName + u".par", Globals().InstallParameters.Lines());
    // The pin jobs, which the product's uninstall unpins.
    system.WriteLines(cache + names.setupName + u".lnk", Globals().PinJobs.Lines());
    if (IsNativeEngineEnabled()) {
        NativeSpool(Text(kNativePin), nullptr, nullptr, false, 0);
        try {
            Text created;
            AppendNativeLogs(GetNativeLogBase(), created);
        } catch (const Exception&) {
            // The elements stay pending; a later append adds them.
        }
    }
    const Text language = cache + names.setupName + u".lan";
    if (!Run().CurrentLanguage.empty())
        system.WriteLines(language, {Run().CurrentLanguage});
    else
        system.DeleteFile(language);
    Globals().ApplyInstallWasCalled = true;
    Globals().EngineCacheRemoved = false;
}

void RemoveCache(const CacheNames& names) {
    if (TextEqual(GetVariable(u"SAVEDATA"), u"TRUE", true)) return;
    if (IsNativeEngineEnabled() && TextEqual(GetVariable(u"MODIFY"), u"TRUE", true)) return;
    ApplyChangesFunctions& system = ApplyChangesSystem();
    const Text& cache = names.folder;
    const bool loaded = IsNativeInstallPresent();
    if (loaded) OpenNativeLogs();
    if (Script().MediaKind == kWebMedia) system.DeleteFile(cache + NativeSourceMarkerName());
    system.DeleteContent(cache);
    system.RemoveFolder(cache);
    if (system.FolderExists(cache)) {
        // The running program lives in it: moved aside, deleted at restart.
        const Text parent = ExtractFilePath(RemoveBackslash(cache));
        Text moved;
        for (int n = 0;; ++n) {
            moved = parent + u"~" + IntToText(n);
            if (!system.FolderExists(moved)) break;
        }
        if (system.MoveFile(RemoveBackslash(cache), moved)) {
            system.DeleteOnReboot(moved + u"\\" + names.exeName);
            system.DeleteOnReboot(moved + u"\\qiv.lib");
            system.DeleteOnReboot(moved);
        }
    }
    Globals().EngineCacheRemoved = true;
    if (loaded && (!IsNativeEngineEnabled() || !GetVariable(u"NATIVE_LOGGING").empty())) SaveNativeLogs();
}

void WriteText(uint32_t root, const Text& key, const Text& name, const Text& value) {
    uint32_t error = 0;
    RegWriteString(root, key, name, Text(), error, value);
}
void WriteNumber(uint32_t root, const Text& key, const Text& name, int32_t value) {
    uint32_t error = 0;
    RegWriteDWord(root, key, name, Text(), error, static_cast<uint32_t>(value));
}
void RemoveTree(uint32_t root, const Text& key) {
    uint32_t error = 0;
    RegRemoveKeyTree(root, key, Text(), error);
}

// The keys above the products' registrations ("...\Ident.Cache" and the
// vendor keys over it) go with the last registration that leaves them
// empty, so that removing the only product leaves the registry as it was.
void RemoveEmptiedVendorKeys(uint32_t root) {
    for (Text key = RemoveBackslash(Text(kIdentCacheKeyRoot)); key.find(u'\\') != Text::npos;
         key.resize(key.rfind(u'\\'))) {
        uint32_t error = 0;
        if (!RegKeyExists(root, key, Text()) || !RegKeyIsEmpty(root, key, Text()) ||
            !RegRemoveKey(root, key, error, Text()))
            break;
    }
}

void WriteRegistration(const CacheNames& names, bool cacheNamed) {
    ApplyChangesFunctions& system = ApplyChangesSystem();
    if (system.WriteSwidTags) system.WriteSwidTags();
    const uint32_t root = EntryRoot();
    const ScriptModel& script = Script();
    const Text title = GetVariable(u"TITLE");
    const Text program = names.folder + names.exeName;
    const Text quoted = u"\"" + program + u"\"";
    constexpr TextView kNotWritten = u"Registration not written";
    const bool productNamed = NameCompletesPath(u"Product code", script.ProductGuid, kNotWritten);
    if (productNamed && system.WindowsMajorVersion() >= 5)
        WriteText(root, Text(kUninstallKeyRoot) + script.ProductGuid, u"UninstallString", quoted);
    Text version = script.ProductVersion;
    const int32_t major = NextVersionNumber(version);
    const int32_t minor = NextVersionNumber(version);
    if (NameCompletesPath(u"Title", title, kNotWritten)) {
        const Text key = Text(kUninstallKeyRoot) + title;
        WriteText(root, key, u"DisplayIcon", program);
        WriteText(root, key, u"DisplayName", title);
        WriteText(root, key, u"UninstallString", quoted + u" REMOVE=TRUE MODIFY=FALSE");
        WriteText(root, key, u"ModifyPath", quoted);
        WriteText(root, key, u"Publisher", script.PublisherText);
        WriteText(root, key, u"Contact", script.ContactText);
        WriteText(root, key, u"HelpLink", script.HelpLinkText);
        WriteText(root, key, u"URLUpdateInfo", script.UpdateInfoText);
        WriteText(root, key, u"Comments", script.CommentsText);
        WriteText(root, key, u"DisplayVersion", script.ProductVersion);
        WriteNumber(root, key, u"VersionMajor", major);
        WriteNumber(root, key, u"VersionMinor", minor);
        WriteText(root, key, u"InstallLocation", ExpandPath(GetVariable(u"TARGETDIR")));
    }
    if (productNamed) {
        const Text key = Text(kIdentCacheKeyRoot) + script.ProductGuid;
        WriteNumber(root, key, u"VersionMajor", major);
        WriteNumber(root, key, u"VersionMinor", minor);
        WriteText(root, key, Text(), names.folder);
    }
    if (cacheNamed)
        system.WriteLines(names.folder + u"instance.dat", {script.ProductGuid, script.SetupCacheName, title});
}

void RemoveRegistration() {
    ApplyChangesFunctions& system = ApplyChangesSystem();
    if (system.RemoveSwidTags) system.RemoveSwidTags();
    const uint32_t root = EntryRoot();
    const Text& product = Script().ProductGuid;
    if (NameCompletesPath(u"Title", GetVariable(u"TITLE"), u"Add/Remove Programs entry not removed"))
        RemoveTree(root, Text(kUninstallKeyRoot) + GetVariable(u"TITLE"));
    if (NameCompletesPath(u"Product code", product, u"Product registration not removed")) {
        RemoveTree(root, Text(kIdentCacheKeyRoot) + product);
        RemoveEmptiedVendorKeys(root);
        // No Windows Installer removes the product-code entry of a native
        // install: its uninstall does.
        RemoveTree(root, Text(kUninstallKeyRoot) + product);
    }
}

}  // namespace

Text InstalledCopyFolder(uint32_t root) {
    Text folder;
    try {
        const Text title = GetVariable(u"TITLE");
        uint32_t error = 0;
        Text command;
        if (IsSinglePathComponent(title) &&
            RegReadString(root, Text(kUninstallKeyRoot) + title, u"UninstallString", error, command))
            folder = IncludeBackslash(ExtractFilePath(UninstallProgram(command)));
    } catch (...) {
        folder.clear();
    }
    if (!Run().MaintenanceFolderOverride.empty()) folder = IncludeBackslash(Run().MaintenanceFolderOverride);
    return folder;
}

Text& InstalledSetupFolder() {
    static Text folder;
    return folder;
}

ApplyChangesFunctions& ApplyChangesSystem() {
    static ApplyChangesFunctions table = [] {
        ApplyChangesFunctions calls = PlatformApplyChanges();
        // The same on every platform: the tags and the deferred extraction
        // reach the system through tables of their own.
        calls.WriteSwidTags = [] { qiv::WriteSwidTags(); };
        calls.RemoveSwidTags = [] { qiv::RemoveSwidTags(); };
        calls.WaitDeferredExtraction = [](bool showCancelMessage, bool honourAbortOnError) {
            return qiv::WaitDeferredExtraction(showCancelMessage, honourAbortOnError);
        };
        return calls;
    }();
    return table;
}

void ConnectMsiRun() {
    MsiRunFunctions& system = MsiRunSystem();
    // Each through the executor's tables of the moment, which tests replace.
    system.SetProgress = [](const Text& text, int64_t position, int64_t max, int64_t min) {
        DlgSetProgress(text, position, max, min);
    };
    system.PumpStep = [](TThread* thread) { WorkerWaitPlatform().PumpStep(thread); };
    system.SetWorkerBusy = [](bool busy) { SetWorkerBusy(busy); };
    system.CurrentDialogWindow = []() -> uintptr_t {
        if (DlgCurrentName().empty()) return 0;
        DialogPage* page = DlgGetForm(DlgCurrentName(), false);
        return page ? static_cast<uintptr_t>(page->WindowHandle(false)) : 0;
    };
    MsiUiFunctions& ui = MsiUiSystem();
    ui.TaskbarHold = [](bool error) { SetTaskbarProgressState(true, error, false); };
    ui.TaskbarRestore = [] { SetTaskbarProgressState(false, false, false); };
}

StatementOutcome RunApplyChanges(ExecutorRun& run) {
    const StatementParams params(run);
    const Text& tag = StatementTag(run);
    const bool native = IsNativeEngineEnabled();
    const bool patch = run.CurrentCommand == kApplyPatch;
    // The native engine applies no patch.
    if (native && patch) {
        WriteEarlyResult(params.Raw(1), u"ERROR", tag);
        return StatementOutcome::Next;
    }
    const Text resultParameter = patch ? params.Raw(1) : params.Raw(2);
    const bool installFlag = !patch && TextToBoolean(params.Raw(3));
    const bool uninstallFlag = !patch && TextToBoolean(params.Raw(4));

    // The installed copy and the media, for the statements collected until now.
    if (!native || IsDelayUntilApplyChanges()) {
        FindInstalledCopy();
        if (!FindSources(run, installFlag, patch, resultParameter)) return StatementOutcome::Next;
    }
    if (!native && Script().MediaKind == kWebMedia && !TextToBoolean(GetVariable(u"ABORTEDONERROR"))) {
        const StatementOutcome outcome = AcquireWebMediaComponent(u"OFFLINE\\");
        if (outcome != StatementOutcome::Next) return outcome;
    }
    if (!native) {
        QueueMsiProperty(u"MSINTEMP", Run().TempBaseDir);
        RecordInstallParameter(u"MSINTEMP", Run().TempBaseDir);
    }

    Text errorText;
    int32_t result = 0;
    if (patch) {
        result = RunWindowsInstaller(run, true, params, false, false, errorText);
    } else {
        if (!Run().CurrentLanguage.empty())
            QueueInstallAction(u"ProductLanguage", LanguageNameToLCID(Run().CurrentLanguage));
        if (native) {
            result = RunNative(run, installFlag, uninstallFlag, errorText);
        } else {
            RenameMsiShortcuts(SetupPackagePath(run), Globals().ShortcutRenameList);
            RenameMsiProgIds(SetupPackagePath(run), Globals().ProgIdRenameList);
            result = RunWindowsInstaller(run, false, params, installFlag, uninstallFlag, errorText);
        }
    }

    if (!errorText.empty()) SetVariable(u"LASTERROR", errorText, tag);
    std::array<Text, kNativeOptions.size()> options;
    for (size_t i = 0; i < options.size(); ++i) options[i] = GetVariable(kNativeOptions[i]);
    WriteResultCreating(resultParameter, ResultText(result), tag);
    if (result == 2) SetVariable(u"REBOOTCOMPUTER", u"TRUE", tag);

    if (uninstallFlag && ForeignJournals()) {
        if (result == 1 || result == 2) RemoveForeignJournals();
        for (size_t i = 0; i < options.size(); ++i)
            SetVariable(kNativeOptions[i], options[i], kTagNativeForeignLogProcessor);
        return StatementOutcome::Next;
    }
    if (patch) return StatementOutcome::Next;
    // Only a run that did its work leaves (or takes away) the product's
    // cache and entry: a cancelled or failed one writes none.
    if (result != 1 && result != 2) return StatementOutcome::Next;

    const bool removing = uninstallFlag && !installFlag;
    const CacheNames names = NamesOfCache();
    const bool cacheNamed = NameCompletesPath(u"Cache name", Script().SetupCacheName,
                                              removing ? u"Engine cache not removed" : u"Engine cache not filled");
    if (cacheNamed && !native) {
        // The "__ad" folder marks an advertised install in the cache.
        const Text advertised = names.folder + u"__ad";
        ApplyChangesFunctions& system = ApplyChangesSystem();
        if (!installFlag && !uninstallFlag) {
            system.ForceFolders(advertised);
            system.SetCompression(advertised, TextToBoolean(GetVariable(u"QUAV_COMPRESS_INSTALLER_CACHE")));
        } else {
            system.RemoveFolder(advertised);
        }
    }
    if (removing) {
        if (cacheNamed) RemoveCache(names);
        RemoveRegistration();
    } else {
        if (cacheNamed) FillCache(names);
        WriteRegistration(names, cacheNamed);
    }
    return StatementOutcome::Next;
}

}  // namespace qiv
