/*
 * Sets up the state of a run before its work begins: product identity, cache paths, upgrade or
 * maintenance mode, and values taken over from earlier installations. An accepted instance record
 * replaces the script's identity first, because the later paths and queries are built from it. The
 * run then either loads the installed product's state or starts from defaults, and after that
 * looks for an older installation whose logs, state and shortcuts it may adopt. Results go into
 * engine variables, the script model, the run state, the globals and BootstrapState, so the order
 * of the steps matters. Product queries that throw count as a plain no.
 */
#include "executor/bootstrap.h"

#include "core/case_map.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/setup_log.h"
#include "core/statement_params.h"
#include "core/text_file.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/components.h"
#include "executor/executor_platform.h"

namespace qiv {

namespace {

constexpr int kProductInstalled = 5;

// The three lines of the instance record: product code, revision code
// (the cache name) and the product title. Each names one folder or key of
// the paths that the run writes to and deletes from, so a record in which
// one of them is not a single path component is refused as a whole (and
// logged): false, and the run goes on with the script's own values as
// without a record.
bool ReadInstanceRecord(const Text& path) {
    TextReader reader = TextReader::FromFile(path);
    Text lines[3];
    // A record with fewer than three lines leaves the remaining texts empty, and they still go
    // through the check below.
    for (Text& line : lines)
        if (!reader.AtEnd()) line = reader.ReadLine();
    const TextView what[3] = {u"Product code", u"Cache name", u"Title"};
    // All three lines are checked before the first is stored, so a refused record never leaves the
    // script with a mix of old and new values.
    for (int i = 0; i < 3; ++i) {
        if (!AcceptPathComponent(what[i], lines[i])) {
            AppendLogLine(u"Instance record " + path + u" refused");
            return false;
        }
    }
    Script().ProductGuid = lines[0];
    Script().SetupCacheName = lines[1];
    Script().SetupTitle = lines[2];
    return true;
}

bool NeedsUpgrade(const Text& product, const Text& cacheName) {
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    try {
        // An upgrade is needed when both queries report the product as installed but its package
        // code is not this one. The tests stop at the first that fails, so the later queries are
        // skipped for a product that is not there.
        return platform.QueryProductState(product) == kProductInstalled &&
               !platform.IsSamePackageCode(product, cacheName) &&
               platform.MsiQueryProductState(product) == kProductInstalled;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsInstalled(const Text& product) {
    try {
        return ExecutorPlatform().QueryProductState(product) == kProductInstalled;
    } catch (const std::exception&) {
        // A failed query reads as not installed, which sends Bootstrap down the branch that starts
        // from defaults.
        return false;
    }
}

bool LoadOldDataSetting() { return TextEqual(ExpandSettingTokens(u"#LOADOLDDATA#"), u"TRUE", true); }

// The cache folder of an older installation of the product: the user's
// registered folder unless its key does not open, its folder is gone, or
// it lacks the undo logs that the machine's folder has; else the
// machine's. Any failure gives no folder.
Text OlderProductFolder(const Text& product) {
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    try {
        Text user, machine;
        // The first argument selects the registration: false for the user's, true for the
        // machine's.
        const bool userOpened = platform.RegisteredCacheFolder(false, product, user);
        const bool machineOpened = platform.RegisteredCacheFolder(true, product, machine);
        user = IncludeBackslash(user);
        machine = IncludeBackslash(machine);
        // The user's folder loses only if the machine's has the logs that it lacks. If neither has
        // them, the user's folder is still preferred.
        const bool userLacksLogs = !platform.NativeLogsExist(user + product) && machineOpened &&
                                   platform.NativeLogsExist(machine + product);
        if (userOpened && !user.empty() && platform.FolderExists(user) && !userLacksLogs) return user;
        // The machine's folder is returned without a check that it exists, so the caller has to
        // test it before use.
        return machineOpened ? machine : Text();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

BootstrapValues& BootstrapState() {
    static BootstrapValues values;
    return values;
}

void LoadTextLines(const Text& path, TStringList& list) {
    TextReader reader = TextReader::FromFile(path);
    TStringList lines;
    while (!reader.AtEnd()) lines.Add(reader.ReadLine());
    // The lines are collected in a local list first, so a read that throws leaves the caller's
    // list as it was. A successful read replaces the old content and does not add to it.
    list = lines;
}

void Bootstrap(const Text& packagePath) {
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    ScriptModel& script = Script();
    RunState& run = Run();
    BootstrapValues& kept = BootstrapState();
    ExecutorGlobals& globals = Globals();

    bool loadOldData = false;
    const Text record = run.ExeFolder + u"instance.dat";
    // This must come before the identity is copied below, since an accepted record overwrites the
    // product code, cache name and title in the script model.
    const bool hasRecord = platform.FileExists(record) && ReadInstanceRecord(record);
    const Text product = script.ProductGuid;
    const Text cacheName = script.SetupCacheName;
    SetVariable(u"PRODUCTCODE", product, kTagBootstrap);
    SetVariable(u"REVISIONCODE", cacheName, kTagBootstrap);

    const bool administrator = platform.RunsAsAdministrator();
    // The parts are joined without a separator, so the install root must already end in a
    // backslash. The same holds for the engine-cache folder below.
    kept.DefaultTargetDir = platform.DefaultInstallRoot() + script.SetupTitle + u"\\";

    const Text cache = platform.EngineCacheFolder(administrator) + cacheName + u"\\";
    SetVariable(u"UNINSTALLLINK", cache + ExtractFileName(platform.ProgramPath()), kTagBootstrap);
    SetVariable(u"ENGINECACHE", cache, kTagBootstrap);

    if (script.MediaKind == 2) {
        // For this media kind the cache becomes the media folder, so the folder the run started
        // from is kept separately. The saved folder and DATADIR are taken after the switch and
        // therefore name the cache.
        kept.WebMediaSourceFolder = run.StartMediaFolder;
        run.MediaFolder = cache;
    }
    kept.SavedMediaFolder = run.MediaFolder;
    SetVariable(u"DATADIR", run.MediaFolder, kTagBootstrap);

    const bool needsUpgrade = NeedsUpgrade(product, cacheName);
    SetVariable(u"NEEDSUPGRADE", BoolToText(needsUpgrade), kTagBootstrap);
    bool maintenance = false;
    // The variable decides here, not the local value. A product that needs an upgrade is never in
    // maintenance, even though it is installed; only in that case is the old-data setting read at
    // this point.
    if (GetVariable(u"NEEDSUPGRADE") == u"FALSE") maintenance = IsInstalled(product);
    else loadOldData = LoadOldDataSetting();
    SetVariable(u"MAINTENANCE", BoolToText(maintenance), kTagBootstrap);

    globals.InstalledComponentsSize = 0;
    const Text title = FileTitle(packagePath);
    // The cache root is chosen by whether the cache is usable for this package, not by
    // administrator rights as above, so this folder can differ from ENGINECACHE.
    const Text stateFolder = platform.EngineCacheFolder(platform.EngineCacheUsable(packagePath)) + cacheName + u"\\";
    // The state, shortcut and parameter files share the package's title: for Setup.exe they are
    // Setup.dat, Setup.lnk and Setup.par.
    const Text stateFile = stateFolder + title + u".dat";
    if (maintenance) {
        platform.LoadSetupState(stateFile, false, false);
        // The size is added after the state is loaded, so that it counts the selection the state
        // brings.
        globals.InstalledComponentsSize += SelectedComponentsSize();
        if (platform.FileExists(stateFolder + title + u".lnk"))
            LoadTextLines(stateFolder + title + u".lnk", kept.ShortcutRecords);
        if (platform.FileExists(stateFolder + title + u".par"))
            LoadTextLines(stateFolder + title + u".par", globals.InstallParameters);
    } else {
        // Components are cleared and the root defined again before anything is loaded, so nothing
        // from an earlier definition remains.
        ClearComponents();
        DefineComponent(kRootComponent, u"", true);
        globals.InstallParameters.Clear();
        // These defaults must be set before the state file is loaded below; set afterwards, they
        // would overwrite any of these values that the state brings.
        SetVariable(u"TARGETDIR", kept.DefaultTargetDir, kTagBootstrap);
        SetVariable(u"STARTMENU", script.SetupTitle, kTagBootstrap);
        SetVariable(u"ALLUSERS", BoolToText(administrator), kTagBootstrap);
        // A state file that an earlier run of the same revision left is
        // honoured.
        platform.LoadSetupState(stateFile, false, false);
    }

    // An older installation of the same product.
    const Text older = OlderProductFolder(product);
    Text oldLog;
    if (!older.empty() && platform.NativeLogsExist(older + product) &&
        ExtractFileName(RemoveBackslash(older)) != cacheName)
        oldLog = older + product;
    SetVariable(u"NATIVE_OLDLOG", oldLog, kTagBootstrap);

    Text olderState;
    if (!older.empty() && platform.FolderExists(older)) {
        TStringList found = platform.ListFiles(older, u"*.dat");
        TStringList states;
        // The instance record shares the extension but holds three identity lines and no setup
        // state, so it must not count as a candidate.
        for (int i = 0; i < found.Count(); ++i)
            if (!TextEqual(found[i], u"instance.dat", true)) states.Add(found[i]);
        Text olderShortcuts;
        // A single state file is taken as it is, without looking for companion files.
        if (states.Count() == 1) {
            olderState = older + states[0];
        } else {
            for (int i = 0; i < states.Count(); ++i) {
                const Text base = older + FileTitle(states[i]);
                // Among several candidates the first with its .exe, .res and .par files beside it
                // wins. Old.dat, for example, needs Old.exe, Old.res and Old.par. If none
                // qualifies, no older state is used.
                if (platform.FileExists(base + u".exe") && platform.FileExists(base + u".res") &&
                    platform.FileExists(base + u".par")) {
                    olderState = older + states[i];
                    if (platform.FileExists(base + u".lnk")) olderShortcuts = base + u".lnk";
                    break;
                }
            }
        }
        if (!olderState.empty() && loadOldData) {
            platform.LoadSetupState(olderState, false, true);
            // Clearing the path keeps the old-log step below from loading the same state a second
            // time.
            olderState.clear();
        }
        // These records replace any that the maintenance branch loaded, and the pin jobs below are
        // copied from the result.
        if (!olderShortcuts.empty()) LoadTextLines(olderShortcuts, kept.ShortcutRecords);
    }

    if (!oldLog.empty()) {
        SetVariable(u"RECOMMENDEDUPGRADE", u"TRUE", kTagBootstrap);
        // The setting is read again because loadOldData is filled only when an upgrade is needed.
        // An old log can also turn up without that, and its state is then loaded here.
        if (LoadOldDataSetting() && !olderState.empty()) platform.LoadSetupState(olderState, false, true);
    } else {
        SetVariable(u"RECOMMENDEDUPGRADE", u"FALSE", kTagBootstrap);
    }

    // The shortcut records of the installed product are its pin jobs.
    globals.InstalledPinJobs = kept.ShortcutRecords;

    // A run with an accepted instance record is never a new instance. Without one, it is new when
    // the product is already installed or needs an upgrade.
    bool newInstance = false;
    if (!hasRecord)
        newInstance = TextToBoolean(GetVariable(u"MAINTENANCE")) || TextToBoolean(GetVariable(u"NEEDSUPGRADE"));
    SetVariable(u"NEWINSTANCE", BoolToText(newInstance), kTagInitialization);
}

}  // namespace qiv
