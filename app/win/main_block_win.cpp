#include "app/win/main_block_win.h"

#include <windows.h>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/file_utils.h"
#include "core/long_paths.h"
#include "core/process_end.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/setup_data.h"
#include "core/setup_log.h"
#include "core/statement_params.h"
#include "core/text_file.h"
#include "core/win/appended_data_win.h"
#include "core/win/command_line_win.h"
#include "core/win/engine_image.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/long_paths_win.h"
#include "core/win/platform_facts.h"
#include "app/win/dialog_wiring_win.h"
#include "app/win/run_wrapper_win.h"
#include "core/win/support_folder_win.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "dialogs/dialog_runtime.h"
#include "media/win/archive.h"
#include "ui/win/system_calls.h"

namespace qiv {

namespace {

// Raised where the main block ends at once with one of its own exit codes:
// the rest of the run and its logged clean-up are skipped (the support
// folder goes all the same).
struct EarlyEnd {
    int exitCode;
};

void ShowErrorBox(const Text& text) {
    ::MessageBoxW(nullptr, W(text), W(WizardCaption()), MB_ICONERROR);
}

[[noreturn]] void EndEarly(int exitCode, const Text& boxText) {
    if (!Run().SilentMode) ShowErrorBox(boxText);
    Run().ExitCode = exitCode;
    throw EarlyEnd{exitCode};
}

void WriteString(HKEY root, const Text& key, const Text& name, const Text& value) {
    UniqueRegKey opened;
    if (::RegCreateKeyExW(root, W(key), 0, nullptr, 0, KEY_SET_VALUE, nullptr, opened.Put(), nullptr) != ERROR_SUCCESS)
        return;
    ::RegSetValueExW(opened.Get(), W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(W(value)),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void WriteDword(HKEY root, const Text& key, const Text& name, DWORD value) {
    UniqueRegKey opened;
    if (::RegCreateKeyExW(root, W(key), 0, nullptr, 0, KEY_SET_VALUE, nullptr, opened.Put(), nullptr) != ERROR_SUCCESS)
        return;
    ::RegSetValueExW(opened.Get(), W(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Values that make the shell and the compatibility assistant leave the
// setup program alone. Every failure is ignored.
void WriteCompatibilityValues(const Text& programFile) {
    const WindowsVersion version = Facts().version();
    try {
        if (version.AtLeast(6, 1))
            WriteString(HKEY_CLASSES_ROOT, u"Applications\\" + ExtractFileName(programFile), u"IsHostApp", Text());
    } catch (...) {
    }
    try {
        if (version.major == 6 && version.minor == 0)
            WriteDword(HKEY_CURRENT_USER,
                       u"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
                       u"Assistant\\Persisted",
                       programFile, 32);
    } catch (...) {
    }
}

void SetRunFolders(const Text& programFile) {
    RunState& run = Run();
    run.SupportDir.clear();
    run.ExeFolder = ExtractFilePath(programFile);
    run.SetupBaseName = FileTitle(ExtractFileName(programFile));
    run.TempBaseDir = GetTempFolder();
    if (!run.TempBaseDir.empty()) ForceDirectoriesLong(run.TempBaseDir);
    run.ResourceArchivePath = run.ExeFolder + run.SetupBaseName + u".res";
}

uint64_t FileSizeOf(const Text& path) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw EFileStreamError(FormatMessageText(u"Cannot open file \"%s\"", {path}));
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) throw EFileStreamError(u"Stream read error");
    return static_cast<uint64_t>(size.QuadPart);
}

// A file name inside the support folder that no other run and no file of
// the resource archive can have chosen.
Text PerRunFile(TextView stem, TextView extension) {
    return Run().SupportDir + Text(stem) + NewGuidString() + Text(extension);
}

// The bytes of a copy that CopyAppendedData left open, read back through
// that handle, which is closed then.
std::string ReadHeldCopy(UniqueKernelHandle& held, const Text& copy) {
    if (!held) throw EFileStreamError(FormatMessageText(u"Cannot open file \"%s\"", {copy}));
    std::string bytes = ReadOpenFile(held.Get());
    held.Reset();
    return bytes;
}

// The setup data appended to the program file, copied into the support
// folder and read back through the handle that wrote it, which nobody else
// shares: no other process can change or replace the copy in between.
void ReadSetupData(const Text& programFile) {
    AppendLogLine(u"    <StubData>");
    const Text copy = PerRunFile(u"qiv", u".tmp");
    UniqueKernelHandle held = CopyAppendedData(programFile, copy, ::GetModuleHandleW(nullptr), 0);
    AppendLogLine(u"    </StubData>");

    AppendLogLine(u"    <GlobalLists>");
    TextReader reader(ReadHeldCopy(held, copy));
    ReadAppendedSetupData(reader, Script());
    Language().LocalizationPrecedence = ExpandSettingTokens(u"#LOCALIZATION_PRECEDENCE#");
    Run().CloakDialogLoader = TextEqual(ExpandSettingTokens(u"#CLOAK_DIALOG_LOADER#"), u"TRUE", true);
    ::DeleteFileW(W(copy));
}

// The language file appended to the archive library replaces the built-in
// engine messages; without the library they stay. The copy is read back as
// the setup data's is.
void LoadEngineMessages() {
    const Text library = Run().ExeFolder + u"qiv.lib";
    UniqueModule module(::LoadLibraryExW(W(library), nullptr, 0));
    if (!module) return;
    const Text copy = PerRunFile(u"lang", u".loc");
    UniqueKernelHandle held = CopyAppendedData(library, copy, module.Get(), 0);
    if (!held) return;
    const auto removeCopy = MakeScopeExit([&held, &copy] {
        held.Reset();
        ::DeleteFileW(W(copy));
    });
    TextReader reader(ReadHeldCopy(held, copy));
    LoadLanguageData(reader);
}

void ExtractResourceArchive() {
    RunState& run = Run();
    AppendLogLine(u"    <ExtractArchive>");
    if (!IsExistingFile(run.ResourceArchivePath)) EndEarly(kExitNoResource, Messages().MsgResourceNotFound);
    Text errorText;
    if (!ArchiveExtract(run.ResourceArchivePath, Text(), run.SupportDir, true, true, errorText, nullptr))
        EndEarly(kExitResourceNotExtracted, Messages().MsgResourceDecompressionFailed);
    AppendLogLine(u"    </ExtractArchive>");
}

// The setup's Windows Installer package and patch, copied into the support
// folder; a missing file is no error.
void CopyInstallerFiles() {
    RunState& run = Run();
    AppendLogLine(u"    <ResourcePath>");
    for (const TextView extension : {TextView(u".msi"), TextView(u".msp")}) {
        const Text source = run.ExeFolder + run.SetupBaseName + Text(extension);
        const Text target = run.SupportDir + run.SetupBaseName + Text(extension);
        if (::CopyFileW(W(source), W(target), FALSE)) ::SetFileAttributesW(W(target), FILE_ATTRIBUTE_NORMAL);
    }
    AppendLogLine(u"    </ResourcePath>");
}

bool IsEnabledDialogStatement(const ScriptModel& model, int index) {
    return model.StatementCommands[index] == u"Display Dialog" &&
           !(index < model.StatementFlags.Count() && model.StatementFlags[index] == u"C");
}

void RegisterDialogs() {
    ScriptModel& model = Script();
    AppendLogLine(u"    <Dialogs>");
    ConnectDialogCollaborators();
    DlgInitialize(Run().SupportDir);
    for (int i = 0; i < model.StatementCommands.Count(); ++i) {
        if (!IsEnabledDialogStatement(model, i)) continue;
        const Text name = GetStatementParam(model.ParameterLists, model.StatementGuids[i], 1);
        DlgRegister(IntToText(i), DialogFormFile(name));
    }
    AppendLogLine(u"    </Dialogs>");
}

void FreeScriptModel() {
    ScriptModel& model = Script();
    AppendLogLine(u"  <Free>");
    model.StatementCommands.Clear();
    model.StatementGuids.Clear();
    model.StatementParameters.Clear();
    model.StatementFlags.Clear();
    model.StatementMediaFolders.Clear();
    model.PluginCommandNames.Clear();
    AppendLogLine(u"  </Free>");
}

// The support folder with everything in it; nothing when the run has none
// (yet) or it is gone already. What a pass cannot delete gets the next of
// three; a pass that empties the folder is the last.
void DeleteSupportFolder() {
    const Text& supportDir = Run().SupportDir;
    if (supportDir.empty() || !IsExistingFolder(supportDir)) return;
    // A dialog shown in a silent run leaves the dialogs' folder (this one)
    // the process's current folder, which could not be removed.
    if (LowerCase(IncludeBackslash(ui::CurrentFolder())).starts_with(LowerCase(IncludeBackslash(supportDir))))
        ::SetCurrentDirectoryW(W(Run().TempBaseDir));
    for (int pass = 0; pass < 3; ++pass) {
        DeleteTree(supportDir, true);
        if (::RemoveDirectoryW(W(RemoveBackslash(supportDir)))) return;
    }
}

// The clean-up at the end of the run, with its log lines.
void RemoveSupportFolder() {
    AppendLogLine(u"  <CachedSupportDir>");
    DeleteSupportFolder();
    AppendLogLine(u"  </CachedSupportDir>");
    AppendLogLine(u"</Quillantrove>");
}

// Steps from the stub-size test to the freeing of the script model; every
// exception escaping them becomes a runtime error of the run.
void RunGuardedSteps(const Text& programFile) {
    RunState& run = Run();
    AppendLogLine(u"    <StubSize>");
    if (FileSizeOf(programFile) <= GetStubSize(::GetModuleHandleW(nullptr)))
        EndEarly(kExitNoSetupData, u"For internal use only");
    AppendLogLine(u"    </StubSize>");

    ReadSetupData(programFile);
    LoadEngineMessages();
    // The splash and the preparing window are not part of this build; the
    // log keeps its bracket all the same.
    if (!run.CloakDialogLoader) AppendLogLine(u"  <SetupSplash>");
    AppendLogLine(u"    </GlobalLists>");

    ExtractResourceArchive();
    CopyInstallerFiles();
    run.MediaFolder = run.ExeFolder + u"data\\";
    run.StartMediaFolder = run.MediaFolder;
    RegisterDialogs();
    if (!run.CloakDialogLoader) AppendLogLine(u"  </SetupSplash>");

    AppendLogLine(u"  <RunScript>");
    RunSetupScript(Script().Statements(), nullptr, run.SupportDir + run.SetupBaseName + u".msi", false);
    AppendLogLine(u"  </RunScript>");
    FreeScriptModel();
}

}  // namespace

int RunSetupMainBlock() {
    RunState& run = Run();
    const Text programFile = ProgramFilePath();
    WriteCompatibilityValues(programFile);
    SetRunFolders(programFile);
    ParseCommandLine();

    AppendLogLine(u"<Quillantrove>");
    // However the block ends, no support folder stays behind; the ordinary
    // end removes it first, with its log lines.
    const auto removeOnEveryWayOut = MakeScopeExit([] {
        try {
            DeleteSupportFolder();
        } catch (...) {
            // What could not be deleted stays.
        }
    });
    try {
        AppendLogLine(u"    <SupportDir>");
        run.SupportDir = CreateSupportFolder(run.TempBaseDir);
        AppendLogLine(u"    </SupportDir>");
        RunGuardedSteps(programFile);
    } catch (const EarlyEnd& end) {
        return end.exitCode;
    } catch (const std::exception&) {
        // The reason goes into the log in every run, silent or not.
        const Text text = Messages().MsgRuntimeErrorInInstall + ExceptionText(std::current_exception());
        AppendLogText(text);
        if (!run.SilentMode) ShowErrorBox(text);
        run.ExitCode = kExitRuntimeError;
    }
    RemoveSupportFolder();
    if (run.AnotherInstanceRunning) TerminateNow(0);
    return run.ExitCode;
}

}  // namespace qiv
