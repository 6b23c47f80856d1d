#include "engines/native_file_operations.h"

#include <unordered_set>
#include <vector>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/scope_exit.h"
#include "core/setup_log.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/native_copy.h"
#include "engines/native_engine.h"
#include "engines/native_file_table.h"
#include "engines/native_journal.h"
#include "engines/native_permissions.h"
#include "engines/native_records.h"
#include "engines/native_thread.h"
#include "system/registry.h"

namespace qiv {

namespace {

constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeSystem = 0x4;
constexpr uint32_t kAttributeNormal = 0x80;
// A failure the system left no code for still has to reach the error
// processing (code 0 would pass it over silently).
constexpr uint32_t kErrorGenFailure = 31;

constexpr TextView kCreateFile = u"Create File";
constexpr TextView kRegisterFile = u"Register File";
constexpr TextView kShareFile = u"Share File";
constexpr TextView kShareSelfRegisteringFile = u"Share Self Registering File";
constexpr TextView kInstallAssemblyElement = u"Install Assembly";
constexpr TextView kCreateFolderElement = u"Create Folder";

Text Field(int index) {
    const TStringList& fields = NativeParamList();
    return index < fields.Count() ? fields[index] : Text();
}

Text Line(const Text& detail) { return u"        < " + detail + u" >"; }

uint32_t LastErrorOr(uint32_t fallback) {
    const NativeFileCallsTable& calls = NativeFileCalls();
    const uint32_t code = calls.LastError ? calls.LastError() : 0;
    return code != 0 ? code : fallback;
}

// One file of a statement's file table.
struct FileJob {
    Text Source;  // full path
    Text Folder;  // F, with a trailing backslash
    Text Target;  // F + the source's name
};

FileJob JobOf(const NativeFileEntry& entry, const Text& folder) {
    FileJob job;
    job.Source = AddBackslash(Run().MediaFolder) + entry.Source;
    job.Folder = AddBackslash(folder);
    job.Target = job.Folder + ExtractFileName(job.Source);
    return job;
}

using CoreOutcome = FileCoreOutcome;

struct CoreResult {
    CoreOutcome Outcome = CoreOutcome::Failed;
    bool Locked = false;  // the target is replaced at the next restart
    Text CopyPath;
};

CoreResult Ended(CoreOutcome outcome) {
    CoreResult result;
    result.Outcome = outcome;
    return result;
}

// The copy of one file in the retry loop: with progress, falling back once
// to a plain copy (`plainRetry`). Only a copy call that worked counts: a
// partial target that a failed or cancelled copy left behind does not.
ChangeOutcome CopyInRetryLoop(TNativeThread& thread, const FileJob& job, const Text& copyPath, bool plainRetry,
                              bool recorded, bool& stop) {
    FileTransfer transfer;
    transfer.WithProgress = [&](const NativeCopyProgressRoutine& progress, uint32_t& code) {
        return NativeCopyFile(job.Source, copyPath, progress, kCopyRestartable, nullptr, thread, code);
    };
    if (plainRetry) {
        transfer.Plain = [&](uint32_t& code) { return NativeFileCalls().PlainCopy(job.Source, copyPath, code); };
        transfer.PlainWeight = static_cast<int64_t>(NativeEngineHost().FileSize(job.Source));
    }
    return TransferInRetryLoop(thread, copyPath, transfer, recorded, stop);
}

// The target folders that one operation found in place: the later files
// of a folder skip the look-up. A folder that the operation made itself is
// looked up once more by its next file (a creation that failed and was
// ignored leaves it missing).
class SeenFolders {
public:
    bool Exists(const Text& folder) {
        if (seen_.count(folder) != 0) return true;
        if (!NativeJournalSystem().FolderExists(folder)) return false;
        seen_.insert(folder);
        return true;
    }

private:
    std::unordered_set<Text> seen_;
};

// The steps every file-installing kind takes for one file: the overwrite
// decision, a target in use, the missing folder, the "Create File" element
// (with `recordCreateFile`) and the copy.
CoreResult InstallOneFile(TNativeThread& thread, const FileJob& job, SeenFolders& folders, bool recordCreateFile,
                          bool plainRetry) {
    CoreResult result;
    bool write = true;
    bool targetExists = true;
    if (ProcessOverwrite(thread, job.Source, job.Target, write, targetExists)) return Ended(CoreOutcome::Stop);
    if (!write) return Ended(CoreOutcome::Skipped);

    CopyTarget slot;
    bool stop = false;
    const bool ready = PrepareCopyTarget(thread, job.Target, targetExists, slot, stop);
    SavedPermissionsPtr& permissions = slot.Permissions;
    // A taken-over target gets its owner and access list back however the
    // file ends: onto the copy once it is installed, else onto the target.
    const auto restore = MakeScopeExit([&permissions] {
        if (permissions) RestorePermissions(permissions);
    });
    if (stop) return Ended(CoreOutcome::Stop);
    if (!ready) return Ended(CoreOutcome::Failed);
    result.Locked = slot.Locked;
    result.CopyPath = slot.CopyPath;

    if (!folders.Exists(job.Folder) && !CreateFolderNested(thread, job.Folder))
        return Ended(CoreOutcome::Stop);
    if (recordCreateFile) NativeLogElement(Text(kCreateFile), job.Target);

    const ChangeOutcome copied = CopyInRetryLoop(thread, job, result.CopyPath, plainRetry, recordCreateFile, stop);
    if (stop || copied == ChangeOutcome::Abort) return Ended(CoreOutcome::Stop);
    if (copied == ChangeOutcome::Ignored) {
        result.Outcome = CoreOutcome::Failed;
        return result;
    }
    if (permissions) RestorePermissions(permissions, result.CopyPath);
    permissions.reset();
    result.Outcome = CoreOutcome::Installed;
    return result;
}

bool IsExe(const Text& file) { return TextEqual(ExtensionOf(file), u"exe", true); }

// The system folder's regsvr32.exe of the bitness of `file`'s image: the
// run's platform follows the image while the redirection is off, so that
// the system folder is the 64-bit one for a 64-bit image. `use` runs
// meanwhile with the program's path.
template <typename Use>
void WithRegistrationProgram(const Text& file, Use use) {
    NativeFileCallsTable& calls = NativeFileCalls();
    NativeEngineHostFunctions& host = NativeEngineHost();
    Text& platform = Run().PlatformName;
    const Text saved = platform;
    const bool wide = calls.IsNonX86Executable && calls.IsNonX86Executable(file);
    platform = Text(wide ? kPlatformX64 : kPlatformWin32);
    host.DisableFsRedirection(true);
    use(calls.SystemFolder() + u"regsvr32.exe");
    host.RevertFsRedirection(true);
    platform = saved;
}

// Registers an installed file: at once, or at the next logon when the file
// is replaced only at the next restart.
bool SelfRegister(TNativeThread& thread, const Text& target, const Text& folder, bool locked, bool recordElement) {
    if (!thread.ProgressStep(u"regsvr32 " + target, 0)) return false;
    NativeFileCallsTable& calls = NativeFileCalls();
    NativeEngineHostFunctions& host = NativeEngineHost();
    // The operation's redirection is back on while the registration runs,
    // and off again afterwards.
    host.RevertFsRedirection(true);
    if (locked && IsExe(target)) {
        host.DisableFsRedirection(true);
        {
            const TNativeThread::SwitchScope view(thread, TNativeThread::Switch::RegistryView);
            RegisterAtNextLogon(Text(), target);
        }
        host.RevertFsRedirection(true);
    } else if (locked) {
        WithRegistrationProgram(target, [&](const Text& program) { RegisterAtNextLogon(program, target); });
    } else if (IsExe(target)) {
        host.DisableFsRedirection(true);
        if (calls.RegisterExeServer) calls.RegisterExeServer(target);
        host.RevertFsRedirection(true);
    } else {
        WithRegistrationProgram(target, [&](const Text& program) {
            calls.RunAndWait(program, u"\"" + target + u"\" /s", folder);
        });
    }
    host.DisableFsRedirection(true);
    if (recordElement) NativeLogElement(Text(kRegisterFile), target);
    AppendLogLine(u"          < regsvr32 " + target + u" >");
    return true;
}

// Counts an installed shared file under SharedDlls: one more than its
// count, 2 for a file that was there before without one, else 1.
bool CountSharedFile(TNativeThread& thread, const Text& target, bool existedBefore, bool selfRegister,
                     bool permanent) {
    const TNativeThread::SwitchScope view(thread, TNativeThread::Switch::RegistryView);
    const Text key(kSharedDllsKey);
    uint32_t count = existedBefore ? 2 : 1;
    if (RegValueExists(kHkeyLocalMachine, key, target, Text())) {
        uint32_t error = 0, old = 0;
        if (!RegReadDWord(kHkeyLocalMachine, key, target, error, old)) old = 0;
        count = old + 1;
    }
    const Text detail = u"HKEY_LOCAL_MACHINE\\" + key + u"\\" + target;
    const ChangeOutcome written = thread.RetryChange(
        [&](uint32_t& code) { return RegWriteDWord(kHkeyLocalMachine, key, target, Text(), code, count); }, detail,
        false);
    if (written == ChangeOutcome::Abort) return false;
    // A count that was not written has nothing to undo.
    if (written == ChangeOutcome::Done) {
        if (!permanent) NativeLogElement(Text(selfRegister ? kShareSelfRegisteringFile : kShareFile), target);
        AppendLogLine(u"          < share " + target + u" >");
    }
    return thread.ProgressStep(detail, 0);
}

// A target in use: the copy goes to a new file of the engine cache, which
// replaces the target at the next restart. Answers the copy path, empty
// when the replacement could not be scheduled (`stop` when the error
// processing aborted).
Text ScheduleReplacement(TNativeThread& thread, const Text& target, bool& stop) {
    stop = false;
    NativeJournalFunctions& files = NativeJournalSystem();
    const Text copyPath = NewRebootMoveFile();
    const ChangeOutcome scheduled = thread.RetryChange(
        [&](uint32_t& code) {
            if (RenameOnReboot(copyPath, target)) return true;
            code = LastErrorOr(kErrorGenFailure);
            return false;
        },
        target, false);
    // The empty placeholder only reserved the name; the copy makes it anew.
    files.DeleteFile(copyPath);
    if (scheduled != ChangeOutcome::Done) {
        stop = scheduled == ChangeOutcome::Abort;
        return Text();
    }
    thread.Publish([] { NativeJob().RebootRequired = true; });
    return copyPath;
}

}  // namespace

bool PrepareCopyTarget(TNativeThread& thread, const Text& target, bool targetExists, CopyTarget& slot,
                       bool& stop) {
    stop = false;
    slot = CopyTarget();
    slot.CopyPath = target;
    bool moved = false;
    // A target that the overwrite check has just found missing has nothing
    // to delete or move aside.
    if (targetExists) slot.Locked = DeleteOrMoveAside(target, true, moved, slot.Permissions);
    if (!slot.Locked) return true;
    slot.CopyPath = ScheduleReplacement(thread, target, stop);
    return !slot.CopyPath.empty();
}

ChangeOutcome TransferInRetryLoop(TNativeThread& thread, const Text& copyPath, const FileTransfer& transfer,
                                  bool recorded, bool& stop) {
    stop = false;
    const NativeCopyProgressRoutine progress = [&thread](uint64_t total) {
        return NativeCopyProgress(thread, total);
    };
    return thread.RetryChange(
        [&](uint32_t& code) {
            code = 0;
            thread.SaveProgress();
            thread.Publish([] {
                NativeJob().CopyLastTransferred = 0;
                NativeJob().CopyDelta = 0;
            });
            if (!thread.ProgressStep(copyPath, 0)) {
                stop = true;
                return false;
            }
            if (transfer.WithProgress(progress, code)) return true;
            thread.RestoreProgress();
            if (!transfer.Plain) return false;
            if (!thread.ProgressStep(copyPath, transfer.PlainWeight)) {
                stop = true;
                code = 0;
                return false;
            }
            if (transfer.Plain(code)) return true;
            return transfer.FailureLeftTarget && transfer.FailureLeftTarget();
        },
        transfer.Detail.empty() ? copyPath : transfer.Detail, recorded);
}

bool CreateFolderNested(TNativeThread& thread, const Text& folder) {
    TStringList& fields = NativeParamList();
    fields.Clear();
    fields.Add(folder);
    thread.Parameters = fields.CommaText();
    thread.Kind = Text(kNativeCreateFolder);
    return thread.ExecuteNativeOperation(true);
}

bool RunCreateFolderOperation(TNativeThread& thread) {
    const Text folder = Field(0);
    if (!thread.ProgressStep(folder, 1024)) return false;
    NativeLogElement(Text(kCreateFolderElement), folder);
    const ChangeOutcome made = thread.RetryChange(
        [&folder](uint32_t& code) {
            if (NativeFileCalls().ForceFolders(folder, code)) return true;
            // A folder that is there all the same counts as made.
            return NativeJournalSystem().FolderExists(folder);
        },
        folder, true);
    if (made == ChangeOutcome::Abort) return false;
    if (made == ChangeOutcome::Done) AppendLogLine(Line(folder));
    return true;
}

bool RunDeleteFilesOperation(TNativeThread& thread) {
    const Text path = AddBackslash(Field(0)) + Field(1);
    if (!thread.ProgressStep(path, 102400)) return false;
    NativeJournalFunctions& files = NativeJournalSystem();
    // The folder's own files only; failures are not reported.
    const TStringList found = NativeEngineHost().ListFiles(path, false);
    for (int i = found.Count() - 1; i >= 0; --i) {
        files.SetNormalAttributes(found[i]);
        files.DeleteFile(found[i]);
    }
    AppendLogLine(Line(path));
    return true;
}

bool RunInstallFilesOperation(TNativeThread& thread) {
    const Text key = Field(0);
    const Text targetFolder = Field(1);
    uint32_t attributes = kAttributeNormal;
    if (TextToBoolean(Field(2))) attributes |= kAttributeReadOnly;
    if (TextToBoolean(Field(3))) attributes |= kAttributeHidden;
    if (TextToBoolean(Field(4))) attributes |= kAttributeSystem;
    const bool critical = TextToBoolean(Field(5));
    const bool selfRegister = TextToBoolean(Field(6));
    const bool shared = TextToBoolean(Field(7));
    const bool permanent = TextToBoolean(Field(8));
    const bool onlyWhenAbsent = TextToBoolean(Field(9));
    thread.ByteProgress = true;

    NativeJournalFunctions& files = NativeJournalSystem();
    SeenFolders folders;
    NativeFileTableWalk walk(Script().NativeFileTable, key);
    for (NativeFileEntry entry; walk.Next(entry);) {
        const FileJob job = JobOf(entry, AddBackslash(targetFolder) + entry.Extra);
        if (!thread.ProgressStep(job.Target, 0)) return false;
        if (onlyWhenAbsent && files.FileExists(job.Target)) continue;
        const bool existedBefore = shared && files.FileExists(job.Target);

        const CoreResult core = InstallOneFile(thread, job, folders, !permanent && !shared, true);
        if (core.Outcome == CoreOutcome::Stop) return false;
        if (core.Outcome == CoreOutcome::Skipped) {
            if (critical) return false;
            // A shared file that the overwrite rule keeps is this product's
            // file all the same: uncounted, another product's uninstall
            // would take it away from under this one.
            if (shared && !CountSharedFile(thread, job.Target, existedBefore, selfRegister, permanent)) return false;
            continue;
        }
        if (core.Outcome == CoreOutcome::Failed && critical) return false;
        if (core.Outcome == CoreOutcome::Installed) {
            if (selfRegister && !SelfRegister(thread, job.Target, job.Folder, core.Locked, !permanent && !shared))
                return false;
            if (shared && !CountSharedFile(thread, job.Target, existedBefore, selfRegister, permanent)) return false;
            if (attributes != kAttributeNormal) {
                const ChangeOutcome set = thread.RetryChange(
                    [&](uint32_t& code) { return NativeFileCalls().SetAttributes(core.CopyPath, attributes, code); },
                    core.CopyPath, false);
                if (set == ChangeOutcome::Abort) return false;
                if (set == ChangeOutcome::Done) AppendLogLine(u"          < attributes " + job.Target + u" >");
            }
        }
        AppendLogLine(Line(job.Target));
    }
    return true;
}

bool InstallTableFiles(TNativeThread& thread, const Text& key, const Text& folder,
                       const std::function<bool(const NativeFileEntry& entry, const Text& target,
                                                FileCoreOutcome outcome)>& each) {
    SeenFolders folders;
    NativeFileTableWalk walk(Script().NativeFileTable, key);
    for (NativeFileEntry entry; walk.Next(entry);) {
        const FileJob job = JobOf(entry, folder);
        if (!thread.ProgressStep(job.Target, 0)) return false;
        const CoreResult core = InstallOneFile(thread, job, folders, true, false);
        if (core.Outcome == CoreOutcome::Stop) return false;
        if (!each(entry, job.Target, core.Outcome)) return false;
    }
    return true;
}

bool RunInstallAssemblyOperation(TNativeThread& thread) {
    const Text key = Field(0);
    const Text targetFolder = Field(1);
    const bool intoCache = TextToBoolean(Field(2));
    thread.ByteProgress = true;

    NativeFileCallsTable& calls = NativeFileCalls();
    SeenFolders folders;
    NativeFileTableWalk walk(Script().NativeFileTable, key);
    for (NativeFileEntry entry; walk.Next(entry);) {
        const FileJob job = JobOf(entry, targetFolder);
        if (intoCache) {
            const Text name = ExtractFileName(job.Source);
            if (!thread.ProgressStep(u"GAC: " + name, 0)) return false;
            if (!thread.ProgressStep(u"GAC: " + name, static_cast<int64_t>(NativeEngineHost().FileSize(job.Source))))
                return false;
            const bool force = TextEqual(GetVariable(u"NATIVE_OVERWRITE_OLDER"), u"TRUE", true);
            // A failed installation is silent and not retried.
            if (calls.InstallAssembly && calls.InstallAssembly(job.Source, GetVariable(u"PRODUCTCODE"), force)) {
                NativeLogElement(Text(kInstallAssemblyElement), entry.Extra);
                AppendLogLine(u"        < GAC: " + name + u" >");
            }
            continue;
        }
        if (!thread.ProgressStep(job.Target, 0)) return false;
        const CoreResult core = InstallOneFile(thread, job, folders, true, false);
        if (core.Outcome == CoreOutcome::Stop) return false;
        if (core.Outcome == CoreOutcome::Skipped) continue;
        AppendLogLine(Line(job.Target));
    }
    return true;
}

}  // namespace qiv
