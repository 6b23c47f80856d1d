// The handlers that undo one element of the native undo journal each, as
// the uninstall and the rollback (TNativeThread::NativeUninstallFromLogs,
// engines/native_uninstall.cpp) call them by the element's name.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"
#include "engines/native_thread.h"

namespace qiv {

// How undoing an element ended.
enum class UndoOutcome {
    Done,
    Stop,  // the run stops: an abort, or a cancel when the run stops on one
};

// The element being undone: its data items and weight, and the thread.
struct UndoContext {
    TNativeThread& Thread;
    bool StopOnCancel;
    const std::vector<Text>& Items;
    int32_t Weight;

    Text Item(size_t index) const { return index < Items.size() ? Items[index] : Text(); }
    // A progress step; false stops the run.
    bool Step(const Text& text, int64_t weight) const {
        const bool going = Thread.ProgressStep(text, weight);
        // A thread its watchdog gave up on stops also in a rollback.
        return going || (!StopOnCancel && !Thread.EndedByWatchdog());
    }
};

UndoOutcome UndoDeleteFile(const UndoContext& undo);
UndoOutcome UndoUnshareFile(const UndoContext& undo);
UndoOutcome UndoUnshareSelfRegisteringFile(const UndoContext& undo);
UndoOutcome UndoUnregisterFile(const UndoContext& undo);
UndoOutcome UndoRemoveAssembly(const UndoContext& undo);
UndoOutcome UndoDeleteService(const UndoContext& undo);
UndoOutcome UndoDeleteOdbcDriver(const UndoContext& undo);
UndoOutcome UndoRemoveOdbcDsn(const UndoContext& undo);
UndoOutcome UndoDeleteEnvironment(const UndoContext& undo);
UndoOutcome UndoRemoveIniEntry(const UndoContext& undo);
UndoOutcome UndoDeleteFolder(const UndoContext& undo);

}  // namespace qiv
