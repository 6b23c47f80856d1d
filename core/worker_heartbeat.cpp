/*
 * Compares two tick texts in the script variable store, the last reported and the last seen, to
 * tell whether a worker has reported since.
 */
#include "core/worker_heartbeat.h"

#include "core/scope_exit.h"
#include "core/text.h"
#include "core/variable_manager.h"

namespace qiv {

namespace {

constexpr TextView kLastReport = u"QUAV_LastDelegateTick";
constexpr TextView kSeen = u"QUAV_LastActiveTick";

}  // namespace

void NoteWorkerHeartbeat() {
    TVariableManager& store = ScriptVariables();
    store.Lock(false);
    Text report;
    {
        const auto locked = MakeScopeExit([&store] { store.Unlock(false); });
        report = store.GetItem(kLastReport);
    }
    // The read lock is gone by now, so a report stamped in between stays unseen and the next
    // WorkerHeartbeatMoved() still finds it.
    store.Lock(true);
    const auto locked = MakeScopeExit([&store] { store.Unlock(true); });
    store.SetItem(kSeen, report);
}

bool WorkerHeartbeatMoved() {
    TVariableManager& store = ScriptVariables();
    store.Lock(true);
    const auto locked = MakeScopeExit([&store] { store.Unlock(true); });
    const Text report = store.GetItem(kLastReport);
    if (report == store.GetItem(kSeen)) return false;
    store.SetItem(kSeen, report);
    return true;
}

}  // namespace qiv
