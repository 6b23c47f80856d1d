/*
 * Carries out the native engine's requests on a worker thread. Execute chooses by Kind between
 * undoing from the journals, replaying the collected spool and running one statement; the last two
 * go through RunOperation, which executes the statement and then appends its pending undo elements
 * to the journals. Results and progress reach the shared job state, the variables and the bar
 * through Publish, which drops them once the watchdog has given the thread up. Operations call
 * back into the same object for progress, nested registry writes, error retries and the scoped
 * registry view and file redirection switches.
 */
#include "engines/native_thread.h"

#include <algorithm>

#include "core/engine_messages.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/setup_log.h"
#include "core/variable_manager.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "system/registry.h"

namespace qiv {

namespace {

// The progress text that leaves the mailbox's texts as they are.
constexpr TextView kKeepProgressText = u"$IGNORE$";

// The same values as the Win32 copy callback's PROGRESS_CONTINUE and PROGRESS_CANCEL.
constexpr uint32_t kProgressContinue = 0;
constexpr uint32_t kProgressCancel = 1;

struct RootRow {
    int32_t Code;
    uint32_t Root;
    TextView Name;
};
constexpr RootRow kRoots[] = {
    {0, kHkeyClassesRoot, u"HKEY_CLASSES_ROOT"},
    {1, kHkeyCurrentUser, u"HKEY_CURRENT_USER"},
    {2, kHkeyLocalMachine, u"HKEY_LOCAL_MACHINE"},
    {3, kHkeyUsers, u"HKEY_USERS"},
};

// The position the bar shows for `position` of the range: never below 0
// and never past the position at which the bar is full (the weights are
// estimates, and a total of 0 or 1 leaves no range at all).
int64_t ShownPosition(int64_t position, int64_t max, int64_t min) {
    // A total of 100 fills the bar at 100 exactly; a total of 5000 with a minimum of 1 fills it at
    // 4999, and a total of 1 falls back to 1.
    const int64_t full = max == 100 ? 100 : (max - min > 0 ? max - min : max);
    // The inner max keeps the upper bound at 0 or more for a negative total, since std::clamp is
    // undefined when its bounds are reversed.
    return std::clamp<int64_t>(position, 0, std::max<int64_t>(full, 0));
}

// A script may set NATIVE_PROGRESS to any number: the arithmetic stops at
// the ends of the range.
int64_t AddSaturated(int64_t a, int64_t b) {
    int64_t sum = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

int64_t SubtractSaturated(int64_t a, int64_t b) {
    int64_t difference = 0;
    // A difference overflows only when the signs differ: a positive b means a was negative, so the
    // result stops at the low end.
    if (__builtin_sub_overflow(a, b, &difference)) return b > 0 ? INT64_MIN : INT64_MAX;
    return difference;
}

// The pending elements appended to the journals, noting a journal folder
// that the append created.
void AppendOperationElements() {
    const NativeLogLists& pending = PendingNativeLog();
    if (pending.Elements.Empty() && pending.Data.Empty() && pending.Weights.Empty() && pending.Bitness.Empty())
        return;
    Text created;
    AppendNativeLogs(GetNativeLogBase(), created);
    // Stored only when this append created the folder, so a later append that creates none does
    // not wipe the earlier note.
    if (!created.empty()) NativeJob().CreatedJournalFolder = created;
}

}  // namespace

// Answers 0 for a code outside the table.
uint32_t NativeRootForCode(int32_t code) {
    for (const RootRow& row : kRoots)
        if (row.Code == code) return row.Root;
    return 0;
}

Text NativeRootName(uint32_t root) {
    for (const RootRow& row : kRoots)
        if (row.Root == root) return Text(row.Name);
    return Text();
}

// ---- Thread -----------------------------------------------------------------

bool TNativeThread::Publish(const std::function<void()>& write) {
    std::lock_guard<std::mutex> hold(publishLock_);
    if (ended_.load()) return false;
    write();
    return true;
}

// Waits for a Publish in progress, then shuts out later ones. Terminate also makes ProgressStep
// answer false, which asks a running operation to stop.
void TNativeThread::EndByWatchdog() {
    std::lock_guard<std::mutex> hold(publishLock_);
    ended_.store(true);
    Terminate();
}

void TNativeThread::SetResult(int32_t result) {
    Publish([result] { NativeJob().Result = result; });
}

void TNativeThread::SetFailure() {
    Publish([] {
        NativeJob().Result = -1;
        NativeJob().ErrorText = Messages().MsgGeneralFailure;
    });
}

bool TNativeThread::RunOperation() {
    bool normal = false;
    try {
        normal = ExecuteNativeOperation(false);
    } catch (...) {
        // What the operation recorded before it failed is kept all the same;
        // a failing append must not hide the operation's own exception.
        try {
            if (!EndedByWatchdog()) AppendOperationElements();
        } catch (...) {
        }
        throw;
    }
    // A statement that answers false is journalled too, since it may have made changes before it
    // stopped. Once the watchdog has ended the thread, nothing more is appended.
    if (!EndedByWatchdog()) AppendOperationElements();
    return normal;
}

void TNativeThread::Execute() {
    Replaying = false;
    ByteProgress = false;
    // However the work ends, the job is finished on the main thread; the
    // marshalled call also wakes the main thread's wait (WM_NULL).
    const auto done = MakeScopeExit([this] { TThread::Synchronize([this] { NativeThreadDone(*this); }); });
    const Text kind = Kind;
    if (kind == kNativeUninstall || kind == kNativeRollback) {
        AppendLogLine(u"      <NATIVE " + kind + u">");
        try {
            SetResult(NativeUninstallFromLogs(kind == kNativeUninstall));
            AppendLogLine(u"      </NATIVE " + kind + u">");
        } catch (...) {
            SetFailure();
        }
        // A rollback is never a failure of its own.
        if (kind == kNativeRollback) SetResult(1);
        return;
    }
    if (kind == kNativeDelayedInstall) {
        Replaying = true;
        AppendLogLine(u"      <NATIVE DELAYEDINSTALL>");
        const Text platform = qiv::Run().PlatformName;
        const int64_t total = Script().NativeProgressTotal;
        const auto restore = MakeScopeExit([platform, total] {
            qiv::Run().PlatformName = platform;
            Script().NativeProgressTotal = total;
        });
        // During the replay the bar measures against the summed cost estimates of the collected
        // statements.
        Script().NativeProgressTotal = static_cast<int64_t>(NativeJob().SpoolCost);
        bool failed = false;
        try {
            const TStringList& spool = NativeSpoolList();
            // A record takes four entries of the list, so 12 entries give records 0 to 2.
            for (int i = 0; i < spool.Count() / 4; ++i) {
                const NativeSpoolRecord record = NativeSpoolRecordAt(spool, i);
                // Loaded afresh for each record, because a nested registry write during the
                // previous one replaces Kind and Parameters.
                Kind = record.Kind;
                StatementIndex = record.StatementIndex;
                Parameters = record.Parameters;
                // The statement runs under the platform name in force when it was collected.
                qiv::Run().PlatformName = record.Platform;
                // The first statement that asks to stop ends the replay with result 0; later
                // records do not run, and the closing log line is not written.
                if (!RunOperation()) {
                    SetResult(0);
                    return;
                }
            }
        } catch (...) {
            SetFailure();
            failed = true;
        }
        AppendLogLine(u"      </NATIVE DELAYEDINSTALL>");
        if (!failed) SetResult(1);
        return;
    }
    AppendLogLine(u"      <NATIVE INSTALL>");
    try {
        // Success leaves Result alone: the spooler's answer tells the caller.
        if (!RunOperation()) SetResult(0);
        AppendLogLine(u"      </NATIVE INSTALL>");
    } catch (...) {
        SetFailure();
    }
}

// Adds `weight` to NATIVE_PROGRESS and redraws the bar; a value that is not a number counts as 0.
// With 300 stored and a weight of 200 the position becomes 500, which a rollback with a total of
// 2000 shows as 1500. False tells the operation to stop, because the thread was either terminated
// or given up.
bool TNativeThread::ProgressStep(const Text& text, int64_t weight) {
    const bool published = Publish([this, &text, weight] {
        TVariableManager& store = ScriptVariables();
        int64_t position = weight;
        int64_t before = 0;
        if (TryStrToInt64(store.GetItem(u"NATIVE_PROGRESS"), before)) position = AddSaturated(before, weight);
        store.SetItem(u"NATIVE_PROGRESS", IntToText(position));
        const int64_t total = Script().NativeProgressTotal;
        constexpr int64_t kMin = 1;
        // A rollback counts down from the total.
        const int64_t shown = Kind == kNativeRollback ? SubtractSaturated(total, position) : position;
        NativeEngineHost().SetProgress(text, ShownPosition(shown, total, kMin), total, kMin);
    });
    return published && !Terminated();
}

void TNativeThread::SaveProgress() {
    const Text position = ScriptVariables().GetItem(u"NATIVE_PROGRESS");
    Publish([&position] { ScriptVariables().SetItem(u"NATIVE_PROGRESS_BACKUP", position); });
}

void TNativeThread::RestoreProgress() {
    const Text position = ScriptVariables().GetItem(u"NATIVE_PROGRESS_BACKUP");
    Publish([&position] { ScriptVariables().SetItem(u"NATIVE_PROGRESS", position); });
}

void TNativeThread::BroadcastEnvironmentChange() {
    // Sent from the main thread, which serves its own windows while it
    // sends; this thread waits meanwhile.
    TThread::Synchronize([] { NativeEngineHost().BroadcastEnvironmentChange(); });
}

namespace {

// Starts the shared parameter list afresh with the no-undo flag and the root's code. `root` must
// be in kRoots: only a match adds the code, and the caller's fields follow directly after it.
TStringList& NestedWriteFields(bool noUndo, uint32_t root) {
    TStringList& fields = NativeParamList();
    fields.Clear();
    fields.Add(noUndo ? u"TRUE" : u"FALSE");
    for (const RootRow& row : kRoots)
        if (row.Root == root) fields.Add(IntToText(row.Code));
    return fields;
}

}  // namespace

// Runs a registry write as a nested operation of the current one. For HKEY_CURRENT_USER with undo
// the fields are FALSE, 1, key, name, data, STRING. The shared list, Parameters and Kind are
// overwritten and not put back here, so the calling operation must first take what it still needs
// from them.
bool TNativeThread::WriteRegistryString(uint32_t root, const Text& key, const Text& name, const Text& data,
                                        bool noUndo) {
    TStringList& fields = NestedWriteFields(noUndo, root);
    for (const Text& field : {key, name, data, Text(u"STRING")}) fields.Add(field);
    Parameters = fields.CommaText();
    Kind = Text(kNativeWriteRegistry);
    return ExecuteNativeOperation(true);
}

bool TNativeThread::WriteRegistryInteger(uint32_t root, const Text& key, const Text& name, int32_t data,
                                         bool noUndo) {
    TStringList& fields = NestedWriteFields(noUndo, root);
    for (const Text& field : {key, name, IntToText(data), Text(u"INTEGER")}) fields.Add(field);
    Parameters = fields.CommaText();
    Kind = Text(kNativeWriteRegistry);
    return ExecuteNativeOperation(true);
}

// Adapts a change that reports only a system error code: the code is turned into its message for
// the error handling of RetryReportedChange.
ChangeOutcome TNativeThread::RetryChange(const std::function<bool(uint32_t& code)>& change, const Text& detail,
                                         bool recorded) {
    return RetryReportedChange(
        [&change](Text& text, int32_t& reported) {
            uint32_t code = 0;
            if (change(code)) return true;
            text = NativeEngineHost().SystemErrorMessage(code);
            reported = static_cast<int32_t>(code);
            return false;
        },
        detail, recorded);
}

// Repeats the change until it succeeds or ProcessError settles on abort or ignore; abort wins over
// retry. `recorded` says the undo element was added before the change. It is dropped when the
// change is given up, so that an undo does not reverse something that never happened. As the last
// element is the one dropped, nothing else may be recorded in between.
ChangeOutcome TNativeThread::RetryReportedChange(const std::function<bool(Text& text, int32_t& code)>& change,
                                                 const Text& detail, bool recorded) {
    for (;;) {
        // A thread its watchdog gave up on changes nothing more.
        if (EndedByWatchdog()) {
            if (recorded) DropLastNativeLogElement();
            return ChangeOutcome::Abort;
        }
        Text text;
        int32_t code = 0;
        if (change(text, code)) return ChangeOutcome::Done;
        bool retry = false;
        const bool abort = ProcessError(*this, text + u"\r\r" + detail, retry, code);
        if (abort || !retry) {
            if (recorded) DropLastNativeLogElement();
            return abort ? ChangeOutcome::Abort : ChangeOutcome::Ignored;
        }
    }
}

// Scopes of the same switch may nest: only the outermost, which finds the depth at 0, touches the
// system, so an inner scope that ends does not revert the state its outer scope still relies on.
TNativeThread::SwitchScope::SwitchScope(TNativeThread& thread, Switch which)
    : depth_(thread.switchDepth_[static_cast<int>(which)]), which_(which) {
    if (depth_++ != 0) return;
    NativeEngineHostFunctions& host = NativeEngineHost();
    if (which_ == Switch::RegistryView) host.ApplyRegistryView();
    else host.DisableFsRedirection(true);
}

TNativeThread::SwitchScope::~SwitchScope() {
    if (--depth_ != 0) return;
    NativeEngineHostFunctions& host = NativeEngineHost();
    if (which_ == Switch::RegistryView) host.ResetRegistryView();
    else host.RevertFsRedirection(true);
}

// Turns the running byte total of a copy into the increment since the last call: totals of 4096
// and then 10240 give 4096 and 6144. CopyLastTransferred must be 0 when a new file starts, or the
// unsigned subtraction mixes two files. Outside a replay or byte progress the increment is 0, yet
// the step is still made so that a cancel stops the copy.
uint32_t NativeCopyProgress(TNativeThread& thread, uint64_t totalTransferred) {
    uint64_t increment = 0;
    if (thread.Replaying || thread.ByteProgress) {
        NativeJobState& job = NativeJob();
        job.CopyDelta =
            job.CopyLastTransferred != 0 ? totalTransferred - job.CopyLastTransferred : totalTransferred;
        job.CopyLastTransferred = totalTransferred;
        increment = job.CopyDelta;
    }
    return thread.ProgressStep(Text(kKeepProgressText), static_cast<int64_t>(increment)) ? kProgressContinue
                                                                                        : kProgressCancel;
}

// Goes through Publish so that a thread given up earlier, ending late, cannot mark the job of a
// newer thread as finished; for the given-up thread the watchdog has already set the flag.
void NativeThreadDone(TNativeThread& thread) {
    thread.Publish([] { NativeJob().Finished.store(true); });
}

}  // namespace qiv
