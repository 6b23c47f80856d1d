/*
 * Carries out statements for services, ODBC, .NET assemblies and library registration. Installing
 * statements take one of two roads, chosen by IsNativeEngineEnabled(): the native engine runs the
 * statement, or values named after the statement's header are queued for the Windows Installer
 * package. On the native road, translated values travel through the shared CommandHeaderList(),
 * which has to be filled before NativeRoad is called. The .NET tool statements take neither road:
 * they run framework programs directly, newest version first, until one answers 0, with
 * file-system redirection off meanwhile.
 */
#include "executor/service_statements.h"

#include <span>

#include "core/file_utils.h"
#include "core/machine_protection.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/case_map.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/com_registration.h"
#include "engines/dotnet_assemblies.h"
#include "engines/native_engine.h"
#include "engines/native_records.h"
#include "executor/native_statements.h"
#include "executor/start_section.h"
#include "executor/statement_conventions.h"
#include "executor/web_media_statements.h"

namespace qiv {

namespace {

// A false answer from the native engine ends the whole run, not just this statement.
// ParameterLists and Guids are dereferenced here, so both must be set by then.
StatementOutcome NativeRoad(ExecutorRun& run) {
    return RunNativeInstallStatement(run.CurrentCommand, *run.ParameterLists, *run.Guids, run.StatementIndex)
               ? StatementOutcome::Next
               : StatementOutcome::EndOfRun;
}

// StatementIndex counts from 1 and list positions from 0, so statement 5 is looked up at 4.
Text HeaderOf(const ExecutorRun& run) { return GetCommandHeader(*run.Commands, run.StatementIndex - 1); }

// Clearing first keeps values of an earlier statement out of this one's record. The list carries
// no names, so the order of the values is their only meaning and must match what the native engine
// reads.
void SetExtras(std::initializer_list<Text> values) {
    TStringList& extras = CommandHeaderList();
    extras.Clear();
    for (const Text& value : values) extras.Add(value);
}

// The Windows Installer road's values "_1", "_2", ...: each through
// ExpandPath (the callers have expanded the variables already).
void QueueValues(const Text& header, std::span<const Text> values) {
    // Numbering starts at 1 and an empty value still uses up its number, so later values keep
    // theirs.
    int n = 0;
    for (const Text& value : values) QueueInstallerValue(header, ++n, ExpandPath(value));
}

// A statement that fetches its values first and fills the native record's
// head only on the native road.
StatementOutcome RunPlainQueued(ExecutorRun& run, std::initializer_list<Text> extras,
                                std::initializer_list<Text> queued) {
    if (IsNativeEngineEnabled()) {
        SetExtras(extras);
        return NativeRoad(run);
    }
    const Text header = HeaderOf(run);
    // On this road the statement is activated before its values are queued; the native branch
    // above has already returned and needs no header.
    ActivateInstallerStatement(run, header);
    QueueValues(header, std::span<const Text>(queued.begin(), queued.size()));
    return StatementOutcome::Next;
}

// "Install Assembly", "Install Service" and "Install ODBC Driver": the
// header on both roads, the record's head or the activation, the web media
// step, then the road.
StatementOutcome RunFileInstalling(ExecutorRun& run, const std::function<void(const Text& header)>& extras,
                                   const std::function<void(const Text& header)>& queue) {
    const Text header = HeaderOf(run);
    const bool native = IsNativeEngineEnabled();
    // The extras go in before the media step, so they are in place when NativeRoad runs after it.
    if (native) extras(header);
    else ActivateInstallerStatement(run, header);
    // When the media step ends the run, nothing is queued and the native engine is not called,
    // although the activation or the extras above have been made.
    if (RunWebMediaStep(run) == StatementOutcome::EndOfRun) return StatementOutcome::EndOfRun;
    if (native) return NativeRoad(run);
    // The callers keep some params.Expanded calls inside this function, so those are evaluated
    // after the media step, and not at all on the native road.
    queue(header);
    return StatementOutcome::Next;
}

// The redirection switched off for a block, always put back.
auto RedirectionOff() {
    // The caller has to hold the returned guard in a named variable; a discarded one would put
    // redirection back at once.
    NativeEngineHostFunctions& host = NativeEngineHost();
    host.DisableFsRedirection(false);
    return MakeScopeExit([&host] { host.RevertFsRedirection(false); });
}

// One .NET tool over the three framework versions: the answer 0 of one
// run ends it; the version 1.1 run is the last.
void RunDotNetTool(TextView tool, const Text& command, const Text& command11, const Text& folder) {
    // If the 4.0 tool answers 1 and the 2.0 tool answers 0, the 1.1 tool does not run. The last
    // answer is dropped, so the statement goes on even when all three fail.
    DotNetFunctions& system = DotNetSystem();
    if (system.RunAndWait(DotNetToolPath(u"v4.0.30319", tool), command, folder) == 0) return;
    if (system.RunAndWait(DotNetToolPath(u"v2.0.50727", tool), command, folder) == 0) return;
    system.RunAndWait(DotNetToolPath(u"v1.1.4322", tool), command11, folder);
}

Text Quoted(const Text& path) { return u"\"" + path + u"\""; }

// The text of `text` after `marker`, up to `stop` (the end when there is
// none); empty when `marker` is missing.
Text After(const Text& text, TextView marker, char16_t stop) {
    // With the text "A, Version=1.0, Culture=x", the marker "Version=" and the stop ',' this gives
    // "1.0". A stop of 0 takes the rest of the text, and the marker is matched with its case.
    const size_t at = text.find(marker);
    if (at == Text::npos) return Text();
    const size_t from = at + marker.size();
    const size_t end = stop == 0 ? Text::npos : text.find(stop, from);
    return text.substr(from, end == Text::npos ? Text::npos : end - from);
}

}  // namespace

StatementOutcome RunInstallAssembly(ExecutorRun& run) {
    const StatementParams params(run);
    // The native road gets the header alone; parameter 3 is expanded just for the package, as
    // value 1.
    return RunFileInstalling(
        run, [](const Text& header) { SetExtras({header}); },
        [&](const Text& header) { QueueInstallerValue(header, 1, ExpandPath(params.Expanded(3))); });
}

StatementOutcome RunControlService(ExecutorRun& run) {
    StatementParams params(run);
    const Text name = params.Translated(1, 1);
    // The native record's head takes only the name, while the package also gets parameter 2, as
    // value 2.
    return RunPlainQueued(run, {name}, {name, params.Expanded(2)});
}

StatementOutcome RunConfigureService(ExecutorRun& run) {
    StatementParams params(run);
    const Text name = params.Translated(1, 1);
    return RunPlainQueued(run, {name}, {name});
}

// The program and its arguments are joined into one command line: C:\a.exe with -x becomes
// "C:\a.exe" -x. Without a program, or with "[~]", the arguments are dropped.
StatementOutcome RunConfigureServiceFailure(ExecutorRun& run) {
    StatementParams params(run);
    const Text name = params.Translated(1, 1);
    const Text message = params.Translated(9, 9);
    const Text program = params.Translated(10, 10);
    const Text arguments = params.Translated(11, 11);
    // "[~]" (clear) and "" (leave) go on as they are.
    const Text command = program.empty() || TextEqual(program, u"[~]", true)
                             ? program
                             : u"\"" + program + u"\" " + arguments;
    return RunPlainQueued(run, {name, message, command}, {name, message, command});
}

// The five translated texts are fetched before the road is chosen, since both roads use them;
// parameters 2, 13, 14 and 15 are read only when the package's values are queued.
StatementOutcome RunInstallService(ExecutorRun& run) {
    StatementParams params(run);
    const Text name = params.Translated(4, 1);
    const Text display = params.Translated(5, 2);
    const Text description = params.Translated(6, 3);
    const Text passed = params.Translated(9, 4);
    // Each "~" between names becomes the marker "$NULL$", so "a~b" turns into "a$NULL$b".
    const Text dependencies = ReplaceIgnoreCase(params.Translated(10, 5), u"~", u"$NULL$");
    return RunFileInstalling(
        run, [&](const Text& header) { SetExtras({header, name, display, description, passed, dependencies}); },
        [&](const Text& header) {
            QueueInstallerValue(header, 1, ExpandPath(params.Expanded(2)));
            QueueInstallerValue(header, 2, ExpandPath(name));
            QueueInstallerValue(header, 3, ExpandPath(display));
            QueueInstallerValue(header, 4, ExpandPath(passed));
            QueueInstallerValue(header, 5, ExpandPath(dependencies));
            QueueInstallerValue(header, 6, ExpandPath(params.Expanded(13)));
            // The password goes to the package as it is; the saved list
            // keeps it only sealed for this machine.
            const Text password = u"P" + header + u"_7";
            // Value 7 is queued and recorded by hand instead of through QueueInstallerValue, so
            // that the two calls can differ: the queue gets the plain text, the record the
            // protected one. Passing secret to RecordInstallParameter would put the plain password
            // in the saved list.
            const Text secret = ExpandPath(params.Expanded(14));
            QueueInstallAction(password, secret, true);
            RecordInstallParameter(password, ProtectForMachine(secret));
            QueueInstallerValue(header, 8, ExpandPath(params.Expanded(15)));
            // The numbers, not the order of the extras, identify the package's values: the
            // description is fourth in the extras but value 9 here.
            QueueInstallerValue(header, 9, ExpandPath(description));
        });
}

// The package road has no values to queue, only the switch "A" plus the header, which is both
// queued and recorded as "TRUE".
StatementOutcome RunCreateOdbcDsn(ExecutorRun& run) {
    if (IsNativeEngineEnabled()) return NativeRoad(run);
    const Text header = HeaderOf(run);
    QueueInstallAction(u"A" + header, u"TRUE");
    RecordInstallParameter(u"A" + header, u"TRUE");
    const int index = run.StatementIndex - 1;
    TStringList& flags = Run().InstallStatementFlags;
    // The script check enters "FALSE" for an installation statement; this marks it as reached. The
    // test skips the mark when the list has no entry for this statement.
    if (index < flags.Count()) flags.Put(index, u"TRUE");
    return StatementOutcome::Next;
}

StatementOutcome RunInstallOdbcDriver(ExecutorRun& run) {
    const StatementParams params(run);
    // Parameter 4 becomes the package's value 1; the native road is given just the header.
    return RunFileInstalling(
        run, [](const Text& header) { SetExtras({header}); },
        [&](const Text& header) { QueueInstallerValue(header, 1, ExpandPath(params.Expanded(4))); });
}

StatementOutcome RunAccelerateWindowsInstaller(ExecutorRun& run) {
    const StatementParams params(run);
    int flags = 0;
    // Parameter n sets bit n - 1, so TRUE, FALSE, TRUE gives 1 + 4 = 5. With none set, "0" is
    // still queued.
    for (int n = 1; n <= 3; ++n)
        if (TextToBoolean(params.Raw(n))) flags += 1 << (n - 1);
    const Text value = IntToText(flags);
    QueueInstallAction(u"MSIFASTINSTALL", value);
    RecordInstallParameter(u"MSIFASTINSTALL", value);
    return StatementOutcome::Next;
}

StatementOutcome RunGenerateNativeImages(ExecutorRun& run) {
    const auto redirection = RedirectionOff();
    const StatementParams params(run);
    Text path, flag;
    // The split comes before the expansion, so a "|" inside a variable's value cannot be taken for
    // the separator. A missing flag means install.
    SplitAtSeparator(params.Raw(1), path, flag, u"|");
    const Text assembly = ExpandVariables(path);
    const bool install = flag.empty() || TextToBoolean(flag);
    const Text target = u" " + Quoted(assembly);
    // The 1.1 tool has its own syntax: installing takes just the quoted path and removing takes
    // /delete, where the later versions use the words install and uninstall.
    RunDotNetTool(u"ngen.exe", Text(install ? u"install" : u"uninstall") + target,
                  (install ? Text() : Text(u"/delete")) + target, IncludeBackslash(ExtractFilePath(assembly)));
    return StatementOutcome::Next;
}

StatementOutcome RunDotNetInstallerClass(ExecutorRun& run) {
    const auto redirection = RedirectionOff();
    const StatementParams params(run);
    const Text assembly = params.Expanded(1);
    const bool install = TextToBoolean(params.RawPath(2));
    // Installing needs no switch and removing adds /u; all three framework versions take the same
    // command.
    const Text command = (install ? Text() : Text(u"/u")) + u" " + Quoted(assembly);
    RunDotNetTool(u"installutil.exe", command, command, IncludeBackslash(ExtractFilePath(assembly)));
    return StatementOutcome::Next;
}

Text FindAssemblyInCache(const Text& displayName) {
    const Text name = displayName.substr(0, displayName.find(u','));
    const Text token = After(displayName, u"PublicKeyToken=", 0);
    const Text version = After(displayName, u"Version=", u',');
    const Text layout2 = name + u"\\" + version + u"__" + token + u"\\" + name + u".dll";
    const Text layout4 = name + u"\\v4.0_" + version + u"__" + token + u"\\" + name + u".dll";
    DotNetFunctions& system = DotNetSystem();
    const Text windows = IncludeBackslash(system.WindowsFolder());
    static constexpr TextView kCaches[] = {u"GAC_MSIL\\", u"GAC_32\\", u"GAC_64\\", u"GAC\\"};
    // All four folders of the older cache are tried before the newer cache, and the first existing
    // file wins.
    for (const auto& [root, layout] : {std::pair{windows + u"assembly\\", layout2},
                                       std::pair{windows + u"Microsoft.NET\\assembly\\", layout4}})
        for (const TextView cache : kCaches) {
            const Text candidate = root + Text(cache) + layout;
            if (system.FileExists(candidate)) return candidate;
        }
    // A name that is not found comes back unchanged, which the caller recognises by its missing
    // folder.
    return displayName;
}

StatementOutcome RunRegisterAssembly(ExecutorRun& run) {
    const auto redirection = RedirectionOff();
    const StatementParams params(run);
    Text path, rest, registerFlag, codebaseFlag;
    SplitAtSeparator(params.Raw(1), path, rest, u"|");
    // The defaults make a bare path mean "path|TRUE|FALSE": register, without /codebase.
    // "path|FALSE" unregisters.
    if (rest.empty()) rest = u"TRUE";
    SplitAtSeparator(rest, registerFlag, codebaseFlag, u"|");
    if (codebaseFlag.empty()) codebaseFlag = u"FALSE";
    Text assembly = ExpandVariables(path);
    // Only a text without a folder is taken for a display name; a path is used as it stands.
    if (ExtractFilePath(assembly).empty()) assembly = FindAssemblyInCache(assembly);
    const Text folder = ExtractFilePath(assembly).empty() ? Text() : IncludeBackslash(ExtractFilePath(assembly));
    Text command = Text(TextToBoolean(registerFlag) ? u"/tlb" : u"/tlb /unregister") + u" " + Quoted(assembly) +
                   u" /silent";
    if (TextToBoolean(codebaseFlag)) command += u" /codebase";
    RunDotNetTool(u"regasm.exe", command, command, folder);
    return StatementOutcome::Next;
}

StatementOutcome RunRegisterLibrary(ExecutorRun& run) {
    const auto redirection = RedirectionOff();
    NativeEngineHostFunctions& host = NativeEngineHost();
    host.ApplyRegistryView();
    bool ok = false;
    {
        // The guard ends with this block, so the registry view is reset before the result variable
        // is written, and also when the registration raises. Redirection stays off until the
        // function returns.
        const auto view = MakeScopeExit([&host] { host.ResetRegistryView(); });
        const StatementParams params(run);
        ok = RegisterLibrary(params.Path(1), TextToBoolean(params.Raw(2)));
    }
    const StatementParams params(run);
    WriteResultCreating(params.ResultName(3), BoolToText(ok), StatementTag(run));
    return StatementOutcome::Next;
}

StatementOutcome RunRemoveAssemblies(ExecutorRun& run) {
    const auto redirection = RedirectionOff();
    const Text& package = run.MsiPath;
    // Each tool is written out only when its turn comes: if the 4.0 run answers 0, WriteGacUtil20
    // is not called. The last attempt uses the gacutil.exe in the 1.1 framework folder, and its
    // answer is ignored.
    if (RemoveMsiAssemblies(package, WriteGacUtil40()) == 0) return StatementOutcome::Next;
    if (RemoveMsiAssemblies(package, WriteGacUtil20()) == 0) return StatementOutcome::Next;
    RemoveMsiAssemblies(package, IncludeBackslash(DotNetSystem().WindowsFolder()) +
                                     u"Microsoft.NET\\Framework\\v1.1.4322\\gacutil.exe");
    return StatementOutcome::Next;
}

}  // namespace qiv
