#include "engines/native_spooler.h"

#include <memory>
#include <utility>

#include "core/executor_globals.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/worker_heartbeat.h"
#include "engines/native_engine.h"
#include "engines/native_file_table.h"
#include "engines/native_records.h"
#include "engines/native_thread.h"
#include "system/shell_pinning.h"

namespace qiv {

namespace {

// The fixed cost of a collected statement, by its exact name.
struct SpoolCostRow {
    TextView Kind;
    uint64_t Cost;
};
constexpr SpoolCostRow kSpoolCosts[] = {
    {kNativeWriteRegistry, 512},
    {kNativeControlService, 2097152},
    {kNativeConfigureService, 10240},
    {kNativeConfigureServiceFailure, 25600},
    {kNativeCreateShortcut, 10240},
    {kNativeCreateFileType, 5120},
    {kNativeCreateFolder, 1024},
    {kNativeDeleteFiles, 102400},
    {kNativeSetEnvironment, 1024},
    {kNativeEditIniFile, 10240},
    {kNativeCreateOdbcDsn, 5120},
};

// The statements whose sources are files of the setup's media, listed in
// the statement file table under their key (field 0).
constexpr TextView kMediaFileKinds[] = {kNativeInstallFiles, kNativeInstallAssembly, kNativeInstallService,
                                        kNativeInstallOdbcDriver};

TStringList Fields(const Text& parameters) {
    TStringList fields;
    fields.SetCommaText(parameters);
    return fields;
}

Text FieldAt(const TStringList& fields, int index) { return index < fields.Count() ? fields[index] : Text(); }

uint64_t MediaFilesSize(const Text& parameters) {
    NativeEngineHostFunctions& host = NativeEngineHost();
    const Text media = AddBackslash(Run().MediaFolder);
    uint64_t size = 0;
    const Text key = FieldAt(Fields(parameters), 0);
    NativeFileTableWalk walk(Script().NativeFileTable, key);
    for (NativeFileEntry entry; walk.Next(entry);) size += host.FileSize(media + entry.Source);
    return size;
}

// The files a "Copy/Move Local Files" would copy, searched with the
// redirection off: source folder + mask, into subfolders when asked.
uint64_t LocalFilesSize(const Text& parameters) {
    NativeEngineHostFunctions& host = NativeEngineHost();
    const TStringList fields = Fields(parameters);
    host.DisableFsRedirection(false);
    const auto revert = MakeScopeExit([&host] { host.RevertFsRedirection(false); });
    uint64_t size = 0;
    const TStringList files =
        host.ListFiles(AddBackslash(FieldAt(fields, 0)) + FieldAt(fields, 1), TextToBoolean(FieldAt(fields, 4)));
    for (const Text& file : files.Lines()) size += host.FileSize(file);
    return size;
}

const std::vector<const TStringList*>& ListsOr(const std::vector<const TStringList*>* lists) {
    static const std::vector<const TStringList*> none;
    return lists ? *lists : none;
}

const TStringList& StatementsOr(const TStringList* statements) {
    static const TStringList none;
    return statements ? *statements : none;
}

bool CancelRequested() { return TextToBoolean(GetVariable(u"QUAV_IsCancelled")); }

// One firing of the watchdog: a heartbeat that moved since the last look
// keeps it armed; a silent thread is given up and the job finished.
bool FireWatchdog(const std::shared_ptr<TNativeThread>& thread) {
    NativeJobState& job = NativeJob();
    if (job.Finished.load()) return false;
    if (WorkerHeartbeatMoved()) return true;
    thread->EndByWatchdog();
    job.Finished.store(true);
    return false;
}

// Threads given up by their watchdog that still run; kept until they end
// (never destroyed: a thread object may not go while its thread runs).
std::vector<std::shared_ptr<TNativeThread>>& AbandonedThreads() {
    static auto* threads = new std::vector<std::shared_ptr<TNativeThread>>;
    return *threads;
}

// The job's last thread makes room for a new one: a thread still running
// is kept aside, an ended one goes.
void ReleaseLastThread() {
    auto& abandoned = AbandonedThreads();
    std::erase_if(abandoned, [](const std::shared_ptr<TNativeThread>& t) { return t->Finished(); });
    std::shared_ptr<TNativeThread>& last = NativeJob().Thread;
    if (last && !last->Finished()) abandoned.push_back(std::move(last));
    last.reset();
}

// Waits for the thread, pumping; a cancel asks it to stop and arms its
// watchdog. The watchdog is disarmed however the wait ends.
void WaitForNativeThread(const std::shared_ptr<TNativeThread>& thread) {
    NativeEngineHostFunctions& host = NativeEngineHost();
    NativeJobState& job = NativeJob();
    bool armed = false;
    const auto disarm = MakeScopeExit([&host, &armed] {
        if (armed) host.DisarmWatchdog();
    });
    while (!job.Finished.load() && !thread->Finished()) {
        // Looked at before the step: a silent step waits for the thread
        // itself, which a thread that does not stop would never end; once
        // the watchdog is armed the step waits for no thread, so that the
        // watchdog's call can end the wait.
        if (CancelRequested() && !armed) {
            NoteWorkerHeartbeat();
            thread->Terminate();
            host.ArmWatchdog([thread] { return FireWatchdog(thread); });
            armed = true;
        }
        host.PumpStep(armed ? nullptr : thread.get());
    }
    if (!thread->EndedByWatchdog()) thread->WaitFor();
}

// Run mode: a thread for the request, waited for.
bool RunNativeThread(const Text& kind, const std::vector<const TStringList*>* parameterLists,
                     const TStringList* statementList, int32_t statementIndex) {
    NativeEngineHostFunctions& host = NativeEngineHost();
    NativeJobState& job = NativeJob();
    bool result = true;
    bool lowered = false;
    if (kind == kNativeRollback && CancelRequested()) {
        SetVariable(u"QUAV_IsCancelled", u"FALSE", kTagNativeSpooler);
        lowered = true;
    }
    const auto raise = MakeScopeExit([lowered] {
        if (lowered) SetVariable(u"QUAV_IsCancelled", u"TRUE", kTagNativeSpooler);
    });
    job.Finished.store(false);
    host.SetWorkerBusy(true);
    const auto idle = MakeScopeExit([&host] { host.SetWorkerBusy(false); });

    const std::vector<const TStringList*>& lists = ListsOr(parameterLists);
    const TStringList& statements = StatementsOr(statementList);
    ReleaseLastThread();
    auto thread = std::make_shared<TNativeThread>();
    thread->Kind = kind;
    thread->ParameterLists = &lists;
    thread->StatementList = &statements;
    thread->StatementIndex = statementIndex;
    thread->Parameters = SerializeNativeParameters(kind, lists, statements, statementIndex);
    job.Thread = thread;
    thread->Start();
    WaitForNativeThread(thread);

    if (CancelRequested()) {
        if (!TextToBoolean(GetVariable(u"ABORTEDONERROR")) && kind != kNativeRollback && !Run().SilentMode)
            host.ShowCancelledBox();
        if (TextToBoolean(GetVariable(u"ABORTONERROR")))
            result = false;
        else
            SetVariable(u"ABORTEDONERROR", u"TRUE", kTagCancelAtNativeEngineTime);
    }
    return result;
}

// The shortcut step: "PIN" pins this run's pin jobs; "UNPIN" unpins the
// installed product's, keeping what this run pins again. Each verb tried is
// shown on the worker progress.
void RunShortcutJobs(bool pin) {
    NativeEngineHostFunctions& host = NativeEngineHost();
    const PinProgress progress = [&host](const Text& text, int position, int minimum, int maximum) {
        host.SetProgress(text, position, maximum, minimum);
        ShellPinningSystem().ProcessMessages();
    };
    const ExecutorGlobals& globals = Globals();
    if (pin)
        ProcessShortcutJobs(PinMode::Pin, TStringList(), globals.PinJobs, progress);
    else
        ProcessShortcutJobs(PinMode::Unpin, globals.InstalledPinJobs, globals.PinJobs, progress);
}

}  // namespace

uint64_t NativeSpoolCost(const Text& kind, const Text& parameters) {
    uint64_t cost = 0;
    for (const SpoolCostRow& row : kSpoolCosts) {
        if (row.Kind == kind) {
            cost = row.Cost;
            break;
        }
    }
    for (TextView media : kMediaFileKinds)
        if (media == kind) cost += MediaFilesSize(parameters);
    if (kind == kNativeCopyMoveLocalFiles) cost += LocalFilesSize(parameters);
    return cost;
}

bool NativeSpool(const Text& kind, const std::vector<const TStringList*>* parameterLists,
                 const TStringList* statementList, bool collect, int32_t statementIndex) {
    if (kind == kNativePin || kind == kNativeUnpin) {
        RunShortcutJobs(kind == kNativePin);
        return true;
    }
    NativeJob().ErrorText.clear();
    if (!collect) return RunNativeThread(kind, parameterLists, statementList, statementIndex);

    NativeSpoolRecord record;
    record.Kind = kind;
    record.StatementIndex = statementIndex;
    record.Parameters =
        SerializeNativeParameters(kind, ListsOr(parameterLists), StatementsOr(statementList), statementIndex);
    record.Platform = Run().PlatformName;
    AppendNativeSpoolRecord(NativeSpoolList(), record);
    NativeJob().SpoolCost += NativeSpoolCost(kind, record.Parameters);
    return true;
}

}  // namespace qiv
