/*
 * Takes a run up to its first statement in two calls, made in this order. InitializeScriptRun
 * resets the shared run state, checks the script, clears the variable store and bootstraps;
 * PrepareFirstStatement then fills the predefined variables, loads the state of a patched product,
 * chooses the language and lets the command line overwrite what was set before. Both answer
 * EnterLoop to go on or Return to stop with run.Result. The steps hand data to each other through
 * the variable store, Run(), Script() and Globals() rather than through arguments, so moving one
 * changes what the later ones read.
 */
#include "executor/start_section.h"

#include <utility>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/process_end.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/setup_log.h"
#include "core/statement_params.h"
#include "core/text_file.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "engines/components.h"
#include "engines/msi_package.h"
#include "engines/native_journal.h"
#include "executor/archive_workers.h"
#include "executor/bootstrap.h"
#include "executor/control_flow.h"
#include "executor/date_time_format.h"
#include "executor/executor_platform.h"
#include "executor/script_check.h"

namespace qiv {

namespace {

constexpr int kExitScriptCheckFailed = 314;
constexpr TextView kEngineVersion = u"32.10";

// The package beside the MSI path that makes the run a patch run.
Text PatchPackagePath(const Text& msiPath) { return ExtractFilePath(msiPath) + FileTitle(msiPath) + u".msp"; }

// An empty MSI path means no patch, and the disk is not asked. For C:\S\app.msi the file looked
// for is C:\S\app.msp.
bool HasPatchPackage(const Text& msiPath) {
    return !msiPath.empty() && ExecutorPlatform().FileExists(PatchPackagePath(msiPath));
}

// Writes into the store without a setter tag, unlike Init and SetVariable. InitializeScriptRun
// uses it for the progress and cancel variables right after it has emptied the store.
void StoreDirect(TextView name, TextView value) { ScriptVariables().SetItem(name, value); }

void Init(TextView name, TextView value) { SetVariable(name, value, kTagInitialization); }

// Keeps a value that is already there. As InitializeScriptRun empties the store, such a value was
// stored after that, for instance during Bootstrap; a plain Init would overwrite it.
void InitWhenUndefined(TextView name, TextView value) {
    if (!IsVariableDefined(name)) Init(name, value);
}

// Order counts in places: SETUPPATH is chosen by reading GPOPATH and SFXPATH back from the store,
// so both must be written first. StartPatchRun later reads TITLE, which is set here too.
void SetPredefinedVariables(const ExecutorRun& run) {
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    RunState& state = Run();
    ScriptModel& script = Script();

    Init(u"QUAV_TIMEOUT", u"10");
    for (TextView name : {u"QUAV_COMPRESS_INSTALLER_CACHE", u"QUAV_DISABLE_ROLLBACK",
                          u"QUAV_DISABLE_VISTA_RESTART_MANAGER"})
        Init(name, u"FALSE");
    Init(u"CHARSET_OVERRIDE", u"");
    Init(u"NATIVE_LOGGING", u"");
    InitWhenUndefined(u"NATIVE_ENGINE", u"FALSE");
    Init(u"NATIVE_ROLLBACK", u"TRUE");
    Init(u"NATIVE_HARDLINK", u"TRUE");
    Init(u"NATIVE_ERROR", u"PROMPT");
    Init(u"NATIVE_OVERWRITE", u"PROMPT");
    for (TextView name : {u"NATIVE_OVERWRITE_OLDER", u"DELAYUNTIL_APPLYCHANGES", u"NATIVE_OVERRIDE_PERMISSIONS",
                          u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS"})
        Init(name, u"FALSE");
    Init(u"NATIVE_PROGRESS", u"0");
    Init(u"IISHOST", u"localhost");
    InitWhenUndefined(u"OVERRIDECACHE", u"");
    for (TextView name : {u"QUAVLOGO", u"PROGRESSTEXT", u"PROGRESSMODE", u"LASTERROR", u"COPYWEBLOCK"})
        Init(name, u"");
    for (TextView name : {u"SELECTED", u"WINDOWHANDLE", u"CUSTOM_TASKBAR_PROGRESS_PERCENT", u"PROGRESS"})
        Init(name, u"0");
    const Text program = platform.ProgramPath();
    Init(u"EXEFILE", program);
    Init(u"EXEDIR", IncludeBackslash(ExtractFilePath(program)));
    for (TextView name : {u"CUSTOM_TASKBAR_PROGRESS_ENABLED", u"ABORT", u"LICENSE", u"REBOOTCOMPUTER"})
        Init(name, u"FALSE");
    Init(u"CUSTOM_TASKBAR_PROGRESS_MAX", u"100");
    Text owner, organization;
    platform.RegisteredOwner(owner, organization);
    // USERCOMPANY is never stored empty: a missing organization becomes one space. A missing owner
    // stays empty.
    if (organization.empty()) organization = u" ";
    Init(u"USERNAME", owner);
    Init(u"USERCOMPANY", organization);
    for (TextView name : {u"RUNAPP", u"COMPLETE", u"MODIFY", u"ABORTONERROR"}) Init(name, u"TRUE");
    Init(u"WIZARD", u"NEXT");
    Init(u"FX", u"SLIDE");
    Init(u"FXGROUND", u"BACKGROUND");
    Init(u"FXTIME", u"1000");
    Init(u"VERSION", script.ProductVersion);
    Init(u"SILENT", BoolToText(state.SilentMode));
    Init(u"LOGGED", state.LogFileName);
    Init(u"CMDLINE", state.CommandLineTail);
    Init(u"REBOOTNOW", u"OK");
    // Without a self-extractor the folder stays empty instead of becoming a lone backslash or
    // similar, because the choice of SETUPPATH below tests it for emptiness. GPOPATH follows the
    // same rule and is tested first, so it wins when both are set.
    const Text sfxFolder = state.SfxPath.empty() ? Text() : IncludeBackslash(ExtractFilePath(state.SfxPath));
    Init(u"SFXPATH", sfxFolder);
    Init(u"SFXFILE", state.SfxPath.empty() ? Text() : ExtractFileName(state.SfxPath));
    const Text gpoFolder = state.GpoPath.empty() ? Text() : IncludeBackslash(ExtractFilePath(state.GpoPath));
    Init(u"GPOPATH", gpoFolder);
    // A reference, not the path: it expands wherever SETUPPATH is used.
    Init(u"SETUPPATH", !GetVariable(u"GPOPATH").empty()   ? u"$GPOPATH$"
                       : !GetVariable(u"SFXPATH").empty() ? u"$SFXPATH$"
                                                          : u"$EXEDIR$");
    Init(u"NEWLINE", u"\r\n");
    for (TextView name : {u"MINIMUM", u"PERSONALIZED", u"REPAIR", u"REMOVE", u"ADVERTISE", u"ABORTEDONERROR",
                          u"SAVEDATA"})
        Init(name, u"FALSE");
    Init(u"GLASS", u"TRUE");
    Init(u"GLASS", BoolToText(platform.GlassEnabled()));
    Init(u"ROOTDIR", IncludeBackslash(state.ExeFolder));
    Init(u"TITLE", script.SetupTitle);
    Init(u"COMPANY", script.PublisherText);
    const DateTimeFormats& formats = ProcessDateTimeFormats();
    // The clock is read once for DATE and TIME, so the two cannot fall on different sides of
    // midnight.
    const CivilDateTime now = platform.Now();
    Init(u"DATE", FormatDateTimeText(formats.ShortDateFormat, now, formats));
    Init(u"TIME", FormatDateTimeText(formats.LongTimeFormat, now, formats));
    Init(u"DATESEPARATOR", Text(1, formats.DateSeparator));
    Init(u"TIMESEPARATOR", Text(1, formats.TimeSeparator));
    Init(u"DATEFORMAT", formats.ShortDateFormat);
    Init(u"TIMEFORMAT", formats.LongTimeFormat);
    Init(u"TEMPDIR", state.TempBaseDir);
    Init(u"SUPPORTDIR", state.SupportDir);
    Init(u"QZ_VERSION", kEngineVersion);
    Init(u"DARK", BoolToText(platform.DarkTheme()));
    Init(u"MICA", BoolToText(platform.Windows11()));
    Init(u"MSIFILE", run.MsiPath);
}

// A setup that carries a patch works on the installed product: its cache
// name comes from the folder of the product's uninstaller, and its saved
// selection, shortcuts and install parameters are loaded.
void StartPatchRun(const ExecutorRun& run) {
    // An ordinary setup leaves here with PatchCacheName untouched and no saved state loaded.
    if (!HasPatchPackage(run.MsiPath)) return;
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    // The installed product is found by its title, so TITLE must have been set by
    // SetPredefinedVariables before this runs.
    const Text uninstaller = UninstallProgram(platform.InstalledUninstallString(GetVariable(u"TITLE")));
    Run().PatchCacheName = ExtractFileName(RemoveBackslash(ExtractFilePath(uninstaller)));
    // The name comes from the registry: without one, or with one that is
    // not a single folder name (logged), no files of the cache are read.
    if (Run().PatchCacheName.empty() || !AcceptPathComponent(u"Patch cache name", Run().PatchCacheName)) {
        Run().PatchCacheName.clear();
        return;
    }

    // The patched product's cache name while its files are read.
    const Text setupCacheName = std::exchange(Script().SetupCacheName, Run().PatchCacheName);
    // Puts the setup's own cache name back on every way out, also when loading one of the files
    // below throws. Otherwise the rest of the run would work under the patched product's name.
    const auto restoreCacheName = MakeScopeExit([&setupCacheName] { Script().SetupCacheName = setupCacheName; });
    const Text folder = platform.EngineCacheFolder(platform.EngineCacheUsable(run.MsiPath)) +
                        Script().SetupCacheName + u"\\";
    const Text title = FileTitle(run.MsiPath);
    platform.LoadSetupState(folder + title + u".dat", false, false);
    // Must follow LoadSetupState, so that the sum is taken over the saved selection. It is added
    // to the size counted so far and does not replace it.
    Globals().InstalledComponentsSize += SelectedComponentsSize();
    // The shortcut and parameter files are optional; when one is missing, its list is simply left
    // as it is.
    if (platform.FileExists(folder + title + u".lnk"))
        LoadTextLines(folder + title + u".lnk", BootstrapState().ShortcutRecords);
    // Read before QueueActivationProperties runs, which appends its own pairs behind the lines
    // loaded here.
    if (platform.FileExists(folder + title + u".par"))
        LoadTextLines(folder + title + u".par", Globals().InstallParameters);
}

void RemoveResumeValues() {
    const Text& product = Script().ProductGuid;
    // Eight characters are needed after the first one, so a shorter product code, an empty one
    // included, has no resume values to remove.
    if (product.size() < 9) return;
    // Skips the opening character and takes the next eight: {1234ABCD-...} gives 1234ABCD.
    ExecutorPlatform().DeleteResumeValues(product.substr(1, 8));
}

void QueueActivationProperties(const ExecutorRun& run) {
    Run().CommandHeaderPrepass = true;
    // The flag is cleared even when reading a header throws, so the statements executed later do
    // not run with it still set.
    const auto endPrepass = MakeScopeExit([] { Run().CommandHeaderPrepass = false; });
    for (int i = 0; i < run.StatementCount(); ++i) {
        const Text header = GetCommandHeader(*run.Commands, i);
        if (header.empty()) continue;
        // A statement with the header X yields the pair AX, FALSE. It goes to the queue for this
        // installation and, by the next call, to the persistent parameters, so both lists start
        // with the statement switched off.
        QueueInstallAction(u"A" + header, u"FALSE");
        RecordInstallParameter(u"A" + header, u"FALSE");
    }
}

// The languages offered by the setup's translation files.
TStringList OfferedLanguageFiles() {
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    RunState& state = Run();
    const Text& support = state.SupportDir;
    TStringList files;
    // Without this .mtx file no language is offered, even when translations.* files exist.
    if (!platform.FileExists(support + Script().InitialTitle + u".mtx")) return files;
    files = platform.ListFiles(support, u"translations.*");
    const Text chosen = support + u"translations." + Script().SetupLanguageName;
    // Runs from the end because Delete moves the later entries down; going forward would skip the
    // entry after each deleted one.
    for (int i = files.Count() - 1; i >= 0; --i) {
        const Text full = support + files[i];
        if (TextEqual(full, support + u"translations.Map", true) ||
            TextEqual(full, support + u"translations.Original", true) || files[i].find(u"shared") != Text::npos) {
            files.Delete(i);
            continue;
        }
        // A side effect the caller relies on: when the setup's own language is among the files, it
        // becomes the current one. It stands unless the language form or a saved .lan file
        // replaces it. Letter case counts in this comparison.
        if (full == chosen) state.CurrentLanguage = Script().SetupLanguageName;
    }
    return files;
}

// The language of the run. The language form starts on the user-interface
// language, else the setup's language, else the first offered, and a
// non-silent run shows it. False when the user cancelled it.
bool ChooseLanguage(const ExecutorRun& run) {
    RunState& state = Run();
    ScriptModel& script = Script();
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    // Cleared before OfferedLanguageFiles is called, since that call may set it; clearing
    // afterwards would lose the setup's language.
    state.CurrentLanguage.clear();
    SetVariable(u"LANGUAGE", u"", kTagInitialization);
    const TStringList files = OfferedLanguageFiles();
    const bool maintenance = TextToBoolean(GetVariable(u"MAINTENANCE"));
    const bool patch = HasPatchPackage(run.MsiPath);
    // Maintenance and patch runs do not ask but take the language saved with the installed
    // product. When no files are offered, or the dialog is switched off in an ordinary run, the
    // value left by OfferedLanguageFiles holds.
    if (!files.Empty() && script.ShowLanguageDialog && !maintenance && !patch) {
        constexpr size_t kPrefix = 13;  // "translations."
        TStringList items;
        // "translations.German" becomes the item "German". Items keep the order of the files.
        for (int i = 0; i < files.Count(); ++i) items.Add(files[i].substr(kPrefix));
        const Text uiName = LCIDToLanguageName(UILanguage(Language().LocalizationPrecedence));
        int selected = -1;
        // The first match ends the loop, and the next loop runs only when this one found nothing.
        // With the items German and French and a French user interface, selected is 1 and the
        // setup's language is not looked at.
        for (int i = 0; i < items.Count() && selected < 0; ++i)
            if (TextEqual(items[i], uiName, true)) selected = i;
        for (int i = 0; i < items.Count() && selected < 0; ++i)
            if (items[i] == script.SetupLanguageName) selected = i;
        if (selected < 0) selected = 0;
        // In a silent run, or when no form is set in the platform table, the preselected item is
        // taken unasked. On a cancel LANGUAGE stays empty, as stored above.
        if (!state.SilentMode && platform.ShowLanguageChoice && !platform.ShowLanguageChoice(items, selected))
            return false;
        state.CurrentLanguage = items[selected];
    } else if (!files.Empty() && (maintenance || patch)) {
        // PatchCacheName is filled by StartPatchRun, which therefore has to run before the
        // language is chosen.
        const Text name = script.MediaKind == 3 ? state.PatchCacheName : script.SetupCacheName;
        const Text file = platform.EngineCacheFolder(platform.EngineCacheUsable(run.MsiPath)) + name + u"\\" +
                          FileTitle(run.MsiPath) + u".lan";
        // A missing file keeps the language found so far, while an empty file clears it.
        if (platform.FileExists(file)) {
            TextReader reader = TextReader::FromFile(file);
            state.CurrentLanguage = reader.AtEnd() ? Text() : reader.ReadLine();
        }
    }
    SetVariable(u"LANGUAGE", state.CurrentLanguage, kTagInitialization);
    return true;
}

// Writes each NAME, VALUE pair of `pairs` into its variable under the
// upper-cased name with `tag`, the one tag that may write a variable the
// command line fixed.
void InjectOverrides(const TStringList& pairs, TextView tag) {
    for (int i = 0; i + 1 < pairs.Count(); i += 2) {
        const Text name = UpperCase(pairs[i]);
        if (IsVariableDefined(name)) SetVariableChecked(name, pairs[i + 1], tag);
        else SetVariable(name, pairs[i + 1], tag);
    }
}

}  // namespace

// The program of an uninstall command: the first double quote removed and
// everything from the next one on.
Text UninstallProgram(Text value) {
    const size_t first = value.find(u'"');
    if (first != Text::npos) {
        value.erase(first, 1);
        const size_t next = value.find(u'"', first);
        if (next != Text::npos) value.erase(next);
    }
    return value;
}

// One object serves the whole process, so InitializeScriptRun has to set its fields anew for each
// run. A field added later needs a line there, or it carries over from the run before.
StartSectionValues& StartValues() {
    static StartSectionValues values;
    return values;
}

// Names stand at even indexes and their values right behind them, so entries must be added or
// removed in pairs.
TStringList& QueuedInstallProperties() {
    static TStringList properties;
    return properties;
}

void QueueInstallAction(const Text& name, const Text& value, bool hidden) {
    QueuedInstallProperties().Add(name);
    QueuedInstallProperties().Add(value);
    // The same pair goes into the package's Property table before a
    // Windows Installer run.
    QueueMsiProperty(name, value, hidden);
}

void RecordInstallParameter(const Text& name, const Text& value) {
    // One line each: a line break inside is kept encoded, so that it cannot
    // shift the pairs of the saved list against each other.
    Globals().InstallParameters.Add(EncodeNewlines(name));
    Globals().InstallParameters.Add(EncodeNewlines(value));
}

StartOutcome InitializeScriptRun(ExecutorRun& run) {
    ExecutorGlobals& globals = Globals();
    RunState& state = Run();
    ScriptModel& script = Script();
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    StartSectionValues& values = StartValues();

    globals.LoopStack.Clear();
    globals.ForEachState.Clear();
    AppendLogLine(u"    <Variables>");
    run.AppliedCacheOverride.clear();
    globals.WebMedia = WebMediaState{};
    globals.EngineCacheRemoved = false;
    globals.ApplyInstallWasCalled = false;
    QueuedInstallProperties().Clear();
    BootstrapState().ShortcutRecords.Clear();
    state.PlatformName = u"Win32";
    globals.InstallParameters.Clear();
    values.RootFolder = state.ExeFolder;
    values.MinimalExtraction =
        TextEqual(ExpandSettingTokens(u"#MIN_EXTRACT#"), u"AUTO", true) && !state.SfxPath.empty() &&
        platform.FileExists(state.SfxPath);
    // With full extraction nothing is deferred, so the work counts as done from the start. With
    // minimal extraction DeferredExtractionDone begins as false, and the native engine gets the
    // two hooks below to find out and wait.
    values.FullExtraction = !values.MinimalExtraction;
    values.DeferredExtractionDone = !values.MinimalExtraction;
    // The native engine waits for the deferred extraction before it first
    // installs files from the media.
    NativeJournalSystem().DeferredExtractionPending = DeferredExtractionPending;
    NativeJournalSystem().WaitDeferredExtraction = [] { return WaitDeferredExtraction(true, true); };
    values.MediaCheckProduct = script.ProductGuid;
    AppendLogLine(u"    </Variables>");
    AppendLogLine(u"    <CompileScript>");

    Text message;
    if (RunScriptCheck(run.Statements(), message) != kScriptCheckPassed) {
        if (!run.CheckOnly) TerminateNow(kExitScriptCheckFailed);
        run.Result = false;
        return StartOutcome::Return;
    }
    AppendLogLine(u"    </CompileScript>");

    // Comes after the script check, which declares the statements' output variables in the same
    // store; the run must not find those. Everything below that stores a variable has to stay
    // behind this call.
    ClearVariables();
    ClearComponents();
    StoreDirect(u"QUAV_thProgress", u"0");
    StoreDirect(u"QUAV_thMax", u"100");
    StoreDirect(u"QUAV_thMin", u"0");
    StoreDirect(u"QUAV_thProgressText", u"");
    StoreDirect(u"QUAV_thFinished", u"FALSE");
    StoreDirect(u"QUAV_thCancelled", u"FALSE");
    StoreDirect(u"QUAV_IsCancelled", u"FALSE");
    // One reading serves both tick variables, so they start out equal.
    const Text tick = IntToText(static_cast<int64_t>(platform.TickCount()));
    StoreDirect(u"QUAV_LastDelegateTick", tick);
    StoreDirect(u"QUAV_LastActiveTick", tick);

    // Stored ahead of Bootstrap, so that these three are already defined while it runs.
    SetVariable(u"TARGETDIR", BootstrapState().DefaultTargetDir, kTagPreInitialization);
    SetVariable(u"STARTMENU", script.SetupTitle, kTagPreInitialization);
    SetVariable(u"ALLUSERS", BoolToText(platform.RunsAsAdministrator()), kTagPreInitialization);

    AppendLogLine(u"    <BootStrap>");
    Bootstrap(run.MsiPath);
    AppendLogLine(u"    </BootStrap>");
    values.RootFolder = IncludeBackslash(values.RootFolder);

    run.WizardDialogs.Clear();
    ClearChainAndWizardState(run);
    globals.IncludeContextStack.Clear();
    BuildLabelTable(run);

    if (TextEqual(ExpandSettingTokens(u"#SINGLEINSTANCE#"), u"TRUE", true)) {
        const Text marker = state.TempBaseDir + script.SetupCacheName + u".qiv";
        if (!platform.TakeSingleInstanceMarker(marker)) {
            state.AnotherInstanceRunning = true;
            // An ordinary run that finds another instance ends with True although no statement was
            // executed; a check-only run ends with False.
            run.Result = !run.CheckOnly;
            return StartOutcome::Return;
        }
    }

    AppendLogLine(u"    <quav>");
    return StartOutcome::EnterLoop;
}

// The order carries data: the predefined variables supply TITLE to the patch start-up, and that
// supplies the cache name to ChooseLanguage.
StartOutcome PrepareFirstStatement(ExecutorRun& run) {
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    run.StatementIndex = 0;
    DefineComponent(kRootComponent, u"", true);
    SetPredefinedVariables(run);
    StartPatchRun(run);
    RemoveResumeValues();
    QueueActivationProperties(run);
    if (!ChooseLanguage(run)) {
        run.Result = true;
        return StartOutcome::Return;
    }
    // Injected after all predefined values, so the command line has the last word: an override of
    // FXTIME with 500 replaces the 1000 stored earlier.
    InjectOverrides(Run().CmdLineOverrides, kTagInjectOverride);
    InjectOverrides(Run().CmdLineOverridesEx, kTagInjectOverrideEx);
    // Taken after the language form, so the time the user spent there does not count as time since
    // the last pump.
    run.LastPumpTick = platform.TickCount();
    run.IncludeDepth = 0;
    return StartOutcome::EnterLoop;
}

}  // namespace qiv
