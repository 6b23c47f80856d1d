// The native installation engine: the parts of it that the statement
// executor calls. The engine itself (its spool, its undo records and its
// worker thread) is not part of this build yet.
// Portable: includes no OS header.
#pragma once

namespace qiv {

// Undoes the native changes recorded so far in this run, when the native
// engine is on and native rollback is allowed. Called by the cancel
// protocol when the user cancelled and ABORTONERROR is true.
void RollbackNativeChanges();

}  // namespace qiv
