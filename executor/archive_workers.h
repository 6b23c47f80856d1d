// The archive workers: extracting or testing, creating and deleting from
// an archive on a worker thread while the statement keeps the interface
// alive (the worker template of executor/worker_wait.h), and the deferred
// extraction of the setup's own self-extracting package.
// Portable: includes no OS header; the archive calls are a back-end.
#pragma once

namespace qiv {

// Unpacks the self-extractor's archive (SfxPath) beside the engine when the
// setup was built for deferred extraction and that has not happened yet in
// this run. True at once when it already succeeded or when a "data\" or
// "offline\" folder lies beside the engine. `showCancelMessage`: a cancel
// shows the cancel message box (not in a silent run, not after an abort on
// error); `honourAbortOnError`: a failure rolls back (ABORTONERROR) or sets
// ABORTEDONERROR.
bool WaitDeferredExtraction(bool showCancelMessage, bool honourAbortOnError);

}  // namespace qiv
