/*
 * Turns each shell statement into work for one of two roads. Three statements only name the
 * parameters to queue and leave the rest to RunQueuedInstallation; the file type and shortcut
 * statements split their parameters themselves. On the native road these clear CommandHeaderList,
 * fill it in a fixed order and hand the command to NativeRoad. On the other road they activate the
 * statement under its header first, then queue values numbered from 1. The shortcut statement also
 * leaves jobs in Globals() on both roads.
 */
#include "executor/shell_statements.h"

#include "core/executor_globals.h"
#include "core/no_pin_queue.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "dialogs/dialog_runtime.h"
#include "engines/native_engine.h"
#include "engines/native_records.h"
#include "engines/native_undo.h"
#include "executor/native_statements.h"
#include "executor/start_section.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

// A value-and-switch parameter split at its first "|".
struct ValueAndSwitch {
    Text Value;
    Text Switch;
};

// The default stands in whenever the switch part comes out empty. With the default "FALSE",
// "Notes|TRUE" gives "Notes" and "TRUE", while "Notes" alone gives "Notes" and "FALSE".
ValueAndSwitch Split(const Text& line, TextView defaultSwitch) {
    ValueAndSwitch split;
    SplitAtSeparator(line, split.Value, split.Switch, u"|");
    if (split.Switch.empty()) split.Switch = Text(defaultSwitch);
    return split;
}

Text HeadOf(const Text& line) { return Split(line, u"").Value; }

// A false answer from the native engine ends the whole run, not just this statement. Both
// ParameterLists and Guids are dereferenced, so they must be set by then.
StatementOutcome NativeRoad(ExecutorRun& run, const Text& command) {
    return RunNativeInstallStatement(command, *run.ParameterLists, *run.Guids, run.StatementIndex)
               ? StatementOutcome::Next
               : StatementOutcome::EndOfRun;
}

// The header is looked up at StatementIndex - 1, whereas NativeRoad passes StatementIndex
// unchanged; keep the two apart.
Text HeaderOf(const ExecutorRun& run) { return GetCommandHeader(*run.Commands, run.StatementIndex - 1); }

}  // namespace

// The table is built on the first call and handed out by reference, so a replaced entry stays in
// force for later calls.
ShellStatementFunctions& ShellStatementSystem() {
    static ShellStatementFunctions table = PlatformShellStatementCalls();
    return table;
}

StatementOutcome RunCopyMoveLocalFiles(ExecutorRun& run) {
    static constexpr QueuedParameter kQueued[] = {{1, false}, {3, false}};
    return RunQueuedInstallation(run, kQueued);
}

StatementOutcome RunEditIniFile(ExecutorRun& run) {
    static constexpr QueuedParameter kQueued[] = {{1, false}, {4, false}, {5, false}, {6, false}};
    return RunQueuedInstallation(run, kQueued);
}

StatementOutcome RunSetEnvironment(ExecutorRun& run) {
    NativeEngineHostFunctions& host = NativeEngineHost();
    // The guard is set before the redirection is touched, so the revert runs on every way out, on
    // the native road too.
    const auto revert = MakeScopeExit([&host] { host.RevertFsRedirection(false); });
    if (!IsNativeEngineEnabled()) host.DisableFsRedirection(false);
    static constexpr QueuedParameter kQueued[] = {{2, false}};
    return RunQueuedInstallation(run, kQueued);
}

// The native record is positional: five values at indexes 0 to 4, then their five switches at 5 to
// 9. A third parameter without a switch therefore puts "TRUE" at index 7, the others "FALSE" at
// theirs. Switches come from the raw text even where the value is translated, so a translation
// cannot alter them.
StatementOutcome RunCreateFileType(ExecutorRun& run) {
    TStringList& extras = CommandHeaderList();
    extras.Clear();
    StatementParams params(run);
    // Parameters 1 to 5, each a value and a switch; the names are
    // translated texts.
    const ValueAndSwitch values[] = {
        {HeadOf(params.Translated(1)), Split(params.Raw(1), u"FALSE").Switch},
        Split(params.Raw(2), u"FALSE"),
        {HeadOf(params.Translated(3)), Split(params.Raw(3), u"TRUE").Switch},
        Split(params.Raw(4), u"FALSE"),
        Split(params.Raw(5), u"FALSE"),
    };
    const bool native = IsNativeEngineEnabled();
    Text header;
    if (!native) {
        header = HeaderOf(run);
        ActivateInstallerStatement(run, header);
    }
    int n = 0;
    for (const ValueAndSwitch& v : values) {
        // The translated names are expanded already; a second expansion
        // leaves them as they are.
        const Text value = ExpandPath(ExpandVariables(v.Value));
        if (!native) QueueInstallerValue(header, ++n, value);
        extras.Add(value);
    }
    // The switches are added for the native record alone; the other road has queued its five
    // values and is finished.
    if (!native) return StatementOutcome::Next;
    for (const ValueAndSwitch& v : values) extras.Add(v.Switch);
    return NativeRoad(run, run.CurrentCommand);
}

StatementOutcome RunAdvertisedFileType(ExecutorRun& run) {
    StatementParams params(run);
    const Text header = HeaderOf(run);
    // Three entries go in per statement, in this order: the untranslated name, its translation,
    // and the translated third parameter. Whoever reads the list depends on that grouping.
    TStringList& renames = Globals().ProgIdRenameList;
    renames.Add(HeadOf(params.Raw(1)));
    renames.Add(HeadOf(params.Translated(1)));
    renames.Add(HeadOf(params.Translated(3)));
    ActivateInstallerStatement(run, header);
    return StatementOutcome::Next;
}

StatementOutcome RunShortcutStatement(ExecutorRun& run) {
    TStringList& extras = CommandHeaderList();
    extras.Clear();
    StatementParams params(run);
    const Text name = params.Translated(2);
    const Text description = params.Translated(4);
    const ValueAndSwitch target = Split(params.Raw(1), u"FALSE");
    const ValueAndSwitch folder = Split(params.Raw(3), u"FALSE");
    const ValueAndSwitch working = Split(params.Raw(6), u"FALSE");
    const Text exclude = Split(params.Raw(7), u"FALSE").Switch;
    const Text appId = Split(params.Raw(8), u"").Switch;
    const Text pinFlags = Split(params.Raw(9), u"").Switch;
    // This full path identifies the shortcut in all the job lists below. Folder "C:\Menu" and name
    // "Editor" give "C:\Menu\Editor.lnk".
    const Text link = ExpandPath(ExpandVariables(folder.Value + u"\\" + name + u".lnk"));
    const Text targetPath = ExpandPath(ExpandVariables(target.Value));

    ExecutorGlobals& jobs = Globals();
    // The switch behind the folder has nothing to do with the folder itself: it asks for no
    // pinning. The path is added before the timer is enabled, so the timer finds it waiting.
    if (TextToBoolean(folder.Switch)) {
        NoPinOnInstallJobs().Add(link);
        ShellStatementSystem().EnableNoPinTimer();
    }
    if (TextToBoolean(target.Switch)) jobs.PreventPinningJobs.Add(link);
    if (TextToBoolean(working.Switch)) jobs.RunAsAdministratorJobs.Add(link);
    const bool seven = IsWindows7OrLater();
    // Link and identifier are two neighbouring entries, so both are added or neither is; a lone
    // one would shift every later pair.
    if (!appId.empty() && seven) {
        jobs.AppUserModelIdJobs.Add(link);
        jobs.AppUserModelIdJobs.Add(appId);
    }
    if (TextToBoolean(exclude) && seven) jobs.ExcludeFromNewInstallJobs.Add(link);
    // One entry holds three parts, link, flags and target, joined by "|".
    if (!pinFlags.empty()) jobs.PinJobs.Add(link + u"|" + pinFlags + u"|" + targetPath);
    // Name and description lead the native record; the four values of the loop below follow, six
    // entries in all.
    extras.Add(name);
    extras.Add(description);

    const bool native = IsNativeEngineEnabled();
    Text header;
    if (!native) {
        header = HeaderOf(run);
        // The package's short and long name of the shortcut.
        TStringList& renames = jobs.ShortcutRenameList;
        renames.Add(u"P" + header + u"_1");
        // Six characters plus "~1" keep the short name within eight. "Notebook" becomes
        // "Notebo~1|Notebook", short name before long.
        renames.Add(TrimProfileText(TextView(name).substr(0, 6)) + u"~1|" + name);
        renames.Add(description);
        ActivateInstallerStatement(run, header);
    }
    // The order counts on both roads: folder, target, parameter 5, then the value of parameter 6.
    // They are numbered 1 to 4 when queued and appended in the same order to the native record.
    const Text values[] = {ExpandPath(ExpandVariables(folder.Value)), targetPath, ExpandPath(params.Expanded(5)),
                           ExpandPath(working.Value)};
    int n = 0;
    for (const Text& value : values) {
        if (native) extras.Add(value);
        else QueueInstallerValue(header, ++n, value);
    }
    if (!native) return StatementOutcome::Next;
    // The native engine knows no advertised shortcut: both statements make
    // the shortcut itself.
    return NativeRoad(run, Text(kNativeCreateShortcut));
}

}  // namespace qiv
