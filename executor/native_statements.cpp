#include "executor/native_statements.h"

#include <memory>

#include "core/engine_messages.h"
#include "core/run_state.h"
#include "core/statement_params.h"
#include "core/variable_access.h"
#include "dialogs/worker_progress.h"
#include "engines/native_engine.h"
#include "executor/executor_platform.h"
#include "executor/start_section.h"
#include "executor/statement_conventions.h"
#include "executor/worker_wait.h"

namespace qiv {

void ConnectNativeEngine() {
    NativeEngineHostFunctions& host = NativeEngineHost();
    // Each through the executor's tables of the moment, which tests replace.
    host.PumpStep = [](TThread* thread) { WorkerWaitPlatform().PumpStep(thread); };
    auto watchdog = std::make_shared<std::unique_ptr<WatchdogTimer>>();
    host.ArmWatchdog = [watchdog](std::function<bool()> fire) {
        if (!*watchdog) *watchdog = WorkerWaitPlatform().MakeWatchdog(kSpoolWorker);
        (*watchdog)->Arm(std::move(fire));
    };
    host.DisarmWatchdog = [watchdog] {
        if (!*watchdog) return;
        (*watchdog)->Disarm();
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

StatementOutcome RunQueuedInstallation(ExecutorRun& run, std::span<const QueuedParameter> queued) {
    if (IsNativeEngineEnabled()) {
        return RunNativeInstallStatement(run.CurrentCommand, *run.ParameterLists, *run.Guids, run.StatementIndex)
                   ? StatementOutcome::Next
                   : StatementOutcome::EndOfRun;
    }
    const int index = run.StatementIndex - 1;
    const Text header = GetCommandHeader(*run.Commands, index);
    TStringList& flags = Run().InstallStatementFlags;
    if (index < flags.Count()) flags.Put(index, u"TRUE");
    QueueInstallAction(u"A" + header, u"TRUE");
    RecordInstallParameter(u"A" + header, u"TRUE");
    const StatementParams params(run);
    int n = 0;
    for (const QueuedParameter& parameter : queued) {
        ++n;
        const Text raw = params.Raw(parameter.Parameter);
        if (parameter.OnlyWithReference && raw.find(u'$') == Text::npos) continue;
        const Text value = ExpandPath(ExpandVariables(raw));
        const Text name = u"P" + header + u"_" + IntToText(n);
        QueueInstallAction(name, value);
        RecordInstallParameter(name, value);
    }
    return StatementOutcome::Next;
}

StatementOutcome RunWriteRegistry(ExecutorRun& run) {
    static constexpr QueuedParameter kQueued[] = {{3, true}, {4, true}, {5, true}};
    return RunQueuedInstallation(run, kQueued);
}

}  // namespace qiv
