/*
 * Sends each installation statement down one of two roads, asked of IsNativeEngineEnabled when the
 * statement runs. The native road passes the current command, its parameters and its index to the
 * engine, and a false answer ends the run. The other road changes nothing on the system here: it
 * queues and records named values built from the statement's command header. ConnectNativeEngine
 * fills the host table through which the engine reaches the executor's waiting, progress and
 * message functions.
 */
#include "executor/native_statements.h"

#include <memory>

#include "core/engine_messages.h"
#include "core/run_state.h"
#include "core/statement_params.h"
#include "core/variable_access.h"
#include "dialogs/worker_progress.h"
#include "engines/native_engine.h"
#include "engines/native_records.h"
#include "executor/executor_platform.h"
#include "executor/start_section.h"
#include "executor/statement_conventions.h"
#include "executor/web_media_statements.h"
#include "executor/worker_wait.h"

namespace qiv {

void ConnectNativeEngine() {
    NativeEngineHostFunctions& host = NativeEngineHost();
    // Each through the executor's tables of the moment, which tests replace.
    host.PumpStep = [](TThread* thread) { WorkerWaitPlatform().PumpStep(thread); };
    // Both lambdas must see the same timer, and std::function needs copyable captures, so the
    // unique_ptr sits behind a shared_ptr. The slot starts empty and is filled by the first
    // arming.
    auto watchdog = std::make_shared<std::unique_ptr<WatchdogTimer>>();
    host.ArmWatchdog = [watchdog](std::function<bool()> fire) {
        // Arming twice without a disarm between them reuses the timer already made.
        if (!*watchdog) *watchdog = WorkerWaitPlatform().MakeWatchdog(kSpoolWorker);
        (*watchdog)->Arm(std::move(fire));
    };
    host.DisarmWatchdog = [watchdog] {
        if (!*watchdog) return;
        (*watchdog)->Disarm();
        // Dropping the timer makes the next arming ask WorkerWaitPlatform() again, so a table
        // replaced in the meantime takes effect.
        watchdog->reset();
    };
    host.SetProgress = [](const Text& text, int64_t position, int64_t max, int64_t min) {
        DlgSetProgress(text, position, max, min);
    };
    host.SetWorkerBusy = [](bool busy) { SetWorkerBusy(busy); };
    host.ShowCancelledBox = [] {
        const ScopedTaskbarHold taskbar(true);
        ExecutorPlatform().ShowErrorBox(Messages().MsgSetupCancelled, true);
    };
}

namespace {

StatementOutcome RunNativeRoad(ExecutorRun& run) {
    return RunNativeInstallStatement(run.CurrentCommand, *run.ParameterLists, *run.Guids, run.StatementIndex)
               ? StatementOutcome::Next
               : StatementOutcome::EndOfRun;
}

// The run-time values of the queued parameters, "P" + header + "_" + n.
void QueueInstallerParameters(ExecutorRun& run, const Text& header, std::span<const QueuedParameter> queued) {
    const StatementParams params(run);
    int n = 0;
    for (const QueuedParameter& parameter : queued) {
        // Counted before the skip, so a skipped parameter still uses up its number. If only
        // parameter 5 of RunWriteRegistry holds "$", the one name queued ends in "_3", not "_1".
        ++n;
        const Text raw = params.Raw(parameter.Parameter);
        // Tested on the text as written, because expansion replaces the references.
        if (parameter.OnlyWithReference && raw.find(u'$') == Text::npos) continue;
        QueueInstallerValue(header, n, ExpandPath(ExpandVariables(raw)));
    }
}

}  // namespace

void ActivateInstallerStatement(ExecutorRun& run, const Text& header) {
    const int index = run.StatementIndex - 1;
    TStringList& flags = Run().InstallStatementFlags;
    // StatementIndex counts from 1 and the list from 0. A list too short for the statement leaves
    // the flag out, yet the "A" value below is still queued.
    if (index < flags.Count()) flags.Put(index, u"TRUE");
    QueueInstallAction(u"A" + header, u"TRUE");
    RecordInstallParameter(u"A" + header, u"TRUE");
}

void QueueInstallerValue(const Text& header, int n, const Text& value) {
    const Text name = u"P" + header + u"_" + IntToText(n);
    QueueInstallAction(name, value);
    RecordInstallParameter(name, value);
}

StatementOutcome RunQueuedInstallation(ExecutorRun& run, std::span<const QueuedParameter> queued) {
    if (IsNativeEngineEnabled()) return RunNativeRoad(run);
    const Text header = GetCommandHeader(*run.Commands, run.StatementIndex - 1);
    ActivateInstallerStatement(run, header);
    QueueInstallerParameters(run, header, queued);
    return StatementOutcome::Next;
}

StatementOutcome RunWriteRegistry(ExecutorRun& run) {
    // The order fixes the names: parameter 3 becomes "_1", 4 "_2" and 5 "_3".
    static constexpr QueuedParameter kQueued[] = {{3, true}, {4, true}, {5, true}};
    return RunQueuedInstallation(run, kQueued);
}

StatementOutcome RunCreateFolder(ExecutorRun& run) {
    static constexpr QueuedParameter kQueued[] = {{1, false}};
    return RunQueuedInstallation(run, kQueued);
}

StatementOutcome RunDeleteFiles(ExecutorRun& run) {
    static constexpr QueuedParameter kQueued[] = {{1, false}};
    return RunQueuedInstallation(run, kQueued);
}

StatementOutcome RunInstallFiles(ExecutorRun& run) {
    // The header names the statement's files in the file table on both
    // roads: a missing one ends the run either way.
    const Text header = GetCommandHeader(*run.Commands, run.StatementIndex - 1);
    // Read once, so that the preparation before the media step and the work after it take the same
    // road.
    const bool native = IsNativeEngineEnabled();
    if (native) {
        // Emptied first, so that this statement's header is the only one in the list when
        // RunNativeRoad starts.
        CommandHeaderList().Clear();
        CommandHeaderList().Add(header);
    } else {
        ActivateInstallerStatement(run, header);
    }
    // On the queued road the statement is already activated here, but its parameter is queued only
    // if the run goes on.
    if (RunWebMediaStep(run) == StatementOutcome::EndOfRun) return StatementOutcome::EndOfRun;
    if (native) return RunNativeRoad(run);
    static constexpr QueuedParameter kQueued[] = {{3, false}};
    QueueInstallerParameters(run, header, kQueued);
    return StatementOutcome::Next;
}

}  // namespace qiv
