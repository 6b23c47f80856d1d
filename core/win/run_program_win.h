// Starting a program and waiting for it, and the one step of every loop in
// which the main thread waits for a worker thread.
#pragma once

#include "core/text.h"
#include "core/worker_thread.h"

namespace qiv {

// Starts `file` with `params` through the shell in the folder `folder`
// (empty: the caller's current folder), shown or hidden: ShellExecuteExW
// with the verb "open", then once more without a verb (the file's default
// verb). With `wait`, waits for the process until it ends
// (WaitProcessEnd). The answer is the process's exit code (259,
// STILL_ACTIVE, while it runs), -1 when neither start worked, and 0 when
// the shell started the file without handing out a process. Raises
// nothing. Any thread.
int RunAndWait(const Text& file, const Text& params, const Text& folder, bool show, bool wait);

// Waits for the process `process` (a HANDLE) to end, in steps of 1000 ms.
// On the main thread every pending message is handled before each step
// (TApplication::ProcessMessages); any other thread only waits, since the
// main thread's messages are the main thread's to handle.
void WaitProcessEnd(void* process);

// One pass of a creator's wait loop (`while (!finished) WaitThreadPumping(t)`),
// main thread only. Unless the run is silent: one message handled
// (Application().HandleMessage(), which waits when the queue is empty).
// Silent with a thread: waits until the thread has ended (TThread::WaitFor,
// which serves the thread's marshalled calls). Silent without a thread:
// serves the marshalled calls and, when there were none, sleeps 10 ms, so
// that the caller's loop neither spins nor stalls.
void WaitThreadPumping(TThread* thread);

}  // namespace qiv
