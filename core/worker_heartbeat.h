// The heartbeat of the worker protocol: every report of a worker stamps
// QUAV_LastDelegateTick with the tick count (dialogs/worker_progress.h);
// the code that waits for a worker and the watchdogs compare it with
// QUAV_LastActiveTick, the heartbeat seen at the last look. Both are read
// and written straight in the variable store (no setter tag).
// Portable: includes no OS header.
#pragma once

namespace qiv {

// A look: the last report becomes the heartbeat seen (read under the
// store's read lock, written under its write lock).
void NoteWorkerHeartbeat();

// Whether the worker reported since the last look; when it did, that
// report becomes the heartbeat seen. One step under the store's write lock.
bool WorkerHeartbeatMoved();

}  // namespace qiv
