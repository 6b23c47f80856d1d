// The template of the worker statements: a statement whose work would block
// the user interface fills a job record, starts a worker thread on it and
// waits in a loop that keeps the interface working, until the job's
// finished flag is set. A cancel noticed in the loop asks the worker to
// stop and arms the worker kind's watchdog, which ends a worker that does
// not stop; after the loop the cancel protocol answers the cancel.
//
// How a worker that its watchdog ended stays harmless: the watchdog never
// kills the thread (a thread killed inside the variable store, the setup
// log or the heap would keep that lock for ever). It marks the job ended
// and finished under the job's own lock and leaves the thread to run out
// on its own; the thread object is kept (AbandonedWorkerCount) until it
// has. A worker writes its results, its progress and any variable only
// through its job record's Publish, which runs the write under the job's
// lock and drops it once the job has ended. So after the watchdog has
// ended a job no write of its worker reaches the job or the store, and the
// worker holds no lock the main thread takes: the store's lock is only ever
// held for the length of one write, and the job's lock is taken by the main
// thread only to end the job. The job record itself lives as long as its
// thread holds it (shared ownership), so a late write finds valid memory.
//
// Portable: includes no OS header. The pumping step is a back-end:
// executor/worker_wait_host.cpp, executor/win/worker_wait_win.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/setter_tags.h"
#include "core/text.h"
#include "core/worker_thread.h"
#include "executor/executor_run.h"

namespace qiv {

// Who publishes a worker statement's progress while it waits.
enum class WorkerProgress {
    Loop,    // the wait loop pushes PROGRESSTEXT and PROGRESS on every pass
    Worker,  // the worker itself, which also stamps the heartbeat
};

// How a watchdog timer treats its worker when it fires.
enum class WatchdogKind {
    // Compares QUAV_LastDelegateTick with QUAV_LastActiveTick: a heartbeat
    // that moved since the last look is copied and the timer stays armed;
    // a stale one ends the worker.
    Heartbeat,
    // Ends the worker the first time it fires.
    OneShot,
};

// One kind of worker statement: its watchdog timer and its cancel tag.
struct WorkerKind {
    TextView WatchdogName;
    WorkerProgress Progress;
    WatchdogKind Watchdog;
    TextView CancelTag;
};

inline constexpr WorkerKind kFindHotfixesWorker{u"tfahTimer", WorkerProgress::Worker, WatchdogKind::Heartbeat,
                                                kTagCancelAtFindHotfixesTime};
inline constexpr WorkerKind kRestartApplicationsWorker{u"thrmTimer", WorkerProgress::Worker,
                                                       WatchdogKind::Heartbeat, kTagCancelAtRestartManagerTime};
inline constexpr WorkerKind kRunProgramAsWorker{u"traxTimer", WorkerProgress::Loop, WatchdogKind::OneShot,
                                                kTagCancelAtRunAsTime};
inline constexpr WorkerKind kExtractArchiveWorker{u"tdemTimer", WorkerProgress::Worker, WatchdogKind::Heartbeat,
                                                  kTagCancelAtExtract7ZipTime};
inline constexpr WorkerKind kCompressArchiveWorker{u"tcemTimer", WorkerProgress::Worker, WatchdogKind::Heartbeat,
                                                   kTagCancelAtCompress7ZipTime};
inline constexpr WorkerKind kDeleteArchiveWorker{u"teemTimer", WorkerProgress::Worker, WatchdogKind::Heartbeat,
                                                 kTagCancelAtDelete7ZipTime};
inline constexpr WorkerKind kLightModeWorker{u"traTimer", WorkerProgress::Loop, WatchdogKind::OneShot,
                                             kTagCancelAtLightModeTime};
inline constexpr WorkerKind kRunProgramWorker{u"traTimer", WorkerProgress::Loop, WatchdogKind::OneShot,
                                              kTagCancelAtRunProgramTime};
inline constexpr WorkerKind kFindFilesWorker{u"tfafTimer", WorkerProgress::Worker, WatchdogKind::Heartbeat,
                                             kTagCancelAtFindFilesTime};
inline constexpr WorkerKind kFileCompressionWorker{u"tcfTimer", WorkerProgress::Loop, WatchdogKind::OneShot,
                                                   kTagCancelAtRunProgramTime};
inline constexpr WorkerKind kSleepWorker{u"sTimer", WorkerProgress::Loop, WatchdogKind::OneShot,
                                         kTagCancelAtRunProgramTime};
inline constexpr WorkerKind kPluginWorker{u"plugTimer", WorkerProgress::Worker, WatchdogKind::Heartbeat,
                                          kTagCancelAtPlugInTime};
// The native engine's thread: its wait loop is the spooler's own
// (engines/native_spooler.h), which uses the kind's watchdog timer.
inline constexpr WorkerKind kSpoolWorker{u"spoolTimer", WorkerProgress::Worker, WatchdogKind::Heartbeat,
                                         kTagCancelAtNativeEngineTime};

// The base of every worker's job record: the worker kind's inputs and
// results are fields of a derived record. The statement fills the inputs
// before the thread starts and reads the results once Finished() is true.
class WorkerJob {
public:
    virtual ~WorkerJob() = default;

    // Worker side. Runs `write` under the job's lock unless the job has
    // ended; answers whether it ran. Every write of a worker to its results
    // or to a variable goes through here. A write only copies values: it
    // never waits for anything.
    bool Publish(const std::function<void()>& write);
    // Worker side, its last act: sets the finished flag through a call
    // marshalled to the main thread (which also wakes the main thread).
    void SignalFinished();

    // Main thread.
    bool Finished() const noexcept { return finished_.load(); }
    // True when the job's watchdog ended it: its results are whatever the
    // worker published before.
    bool EndedByWatchdog() const noexcept { return ended_.load(); }
    // Ends the job for its watchdog: from now on Publish drops every write
    // and the job reads as finished.
    void EndByWatchdog();

private:
    std::mutex lock_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> ended_{false};
};

// True while a statement waits for its worker; written by the main thread
// only. While it is set the dialog on screen re-publishes the progress on
// every tick of its timer.
bool WorkerBusy();
void SetWorkerBusy(bool busy);

// WorkerBusy set for a scope, cleared however the scope ends.
class BusyScope {
public:
    BusyScope() { SetWorkerBusy(true); }
    ~BusyScope() { SetWorkerBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// A watchdog timer: armed with the call to make each time it fires, on the
// main thread (inside the wait loop's pumping step); the call answers
// whether the timer stays armed. Disarmed when the wait ends.
class WatchdogTimer {
public:
    virtual ~WatchdogTimer() = default;
    virtual void Arm(std::function<bool()> fire) = 0;
    virtual void Disarm() = 0;
};

inline constexpr std::chrono::milliseconds kWatchdogInterval{5000};

// The watchdog timer of this build: a timer thread of its own that, every
// interval while armed, marshals the fire call to the main thread. It works
// in silent runs too, where no window message is pumped.
class ThreadWatchdogTimer : public WatchdogTimer {
public:
    explicit ThreadWatchdogTimer(std::chrono::milliseconds interval = kWatchdogInterval);
    ~ThreadWatchdogTimer() override;
    // Arming an armed timer starts its interval again.
    void Arm(std::function<bool()> fire) override;
    // Main thread. Serves the marshalled calls while the timer thread ends.
    void Disarm() override;

private:
    class TimerThread;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::function<bool()> fire_;
    std::unique_ptr<TimerThread> thread_;
};

// What the wait loop needs of the platform; tests replace entries.
struct WorkerWaitFunctions {
    // One WaitThreadPumping step (null: no thread to wait for).
    std::function<void(TThread* thread)> PumpStep;
    // Publishes the progress of a wait loop that pushes it itself (text,
    // position of 0 .. 100) to the worker mailbox (DlgSetProgress), which
    // also stamps the heartbeat.
    std::function<void(const Text& text, int64_t position)> PushProgress;
    // A new watchdog timer for `kind`.
    std::function<std::unique_ptr<WatchdogTimer>(const WorkerKind& kind)> MakeWatchdog;
};
WorkerWaitFunctions& WorkerWaitPlatform();

// The back-end's pumping step: WaitThreadPumping on Windows.
void PlatformPumpStep(TThread* thread);
// The back-end's watchdog timer of a worker kind: on Windows the pool
// form's timer of that name while the pool form exists, else (and on the
// host) a ThreadWatchdogTimer.
std::unique_ptr<WatchdogTimer> PlatformWatchdog(const WorkerKind& kind);

// Runs `thread`, the worker of `job`, with the template: WorkerBusy set,
// the thread started, the wait loop until the job is finished (or the
// thread has ended without saying so), the watchdog disarmed, and, when
// QUAV_IsCancelled reads true, the cancel protocol with the kind's cancel
// tag; WorkerBusy is cleared however the wait ends. `cancelled` tells the
// statement that the protocol ran (for a result such as -314). The answer
// is the protocol's (EndOfRun under ABORTONERROR), else Next. The thread
// holds `job`; a thread that its watchdog ended is kept until it ends.
StatementOutcome RunWorker(const WorkerKind& kind, const std::shared_ptr<WorkerJob>& job,
                           std::unique_ptr<TThread> thread, bool& cancelled);

// RunWorker without WorkerBusy and without the cancel protocol, for a
// creator that answers a cancel its own way: the thread started and waited
// for, the watchdog armed on a cancel and disarmed after. WorkerBusy is the
// caller's (a BusyScope around the call and its answer to a cancel).
// Answers whether QUAV_IsCancelled reads true after the wait.
bool WaitWorkerJob(const WorkerKind& kind, const std::shared_ptr<WorkerJob>& job, std::unique_ptr<TThread> thread);

// The threads ended by their watchdogs that are still running; drops those
// that have ended since (main thread).
int AbandonedWorkerCount();

}  // namespace qiv
