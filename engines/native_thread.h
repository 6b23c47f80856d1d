// The native engine's worker thread. The spooler (engines/native_spooler.h)
// creates one for each request and waits for it; its kind chooses the
// mode: one statement now (the kind is the statement's name), the replay of
// the collected statements ("DELAYEDINSTALL"), the removal of the product
// ("UNINSTALL") or the undoing of this run's changes ("ROLLBACK").
//
// The thread never touches a window: progress goes through the worker
// mailbox, the error and overwrite questions through Synchronize. Once the
// thread's watchdog has given up on it (EndByWatchdog), it is left to run
// out on its own: ProgressStep answers false, no change is tried any more,
// and nothing it would still write reaches the job state, the variables or
// the journals' pending elements of a later run.
// Portable: includes no OS header.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"
#include "core/worker_thread.h"
#include "engines/native_errors.h"

namespace qiv {

// The platforms of the run, as TargetPlatform spells them.
inline constexpr TextView kPlatformWin32 = u"Win32";
inline constexpr TextView kPlatformX64 = u"x64";

// How a change ended after the retry loop.
enum class ChangeOutcome {
    Done,     // it worked
    Ignored,  // it failed and the error processing went on without it
    Abort,    // the operation stops (false)
};

class TNativeThread : public TThread, public NativeQuestionFields {
public:
    // Statement name of the operation, or one of the engine requests;
    // nested operations overwrite it.
    Text Kind;
    // Parameter text of the current record; nested operations overwrite it.
    Text Parameters;
    // The script's lists (not owned).
    const std::vector<const TStringList*>* ParameterLists = nullptr;
    const TStringList* StatementList = nullptr;
    int32_t StatementIndex = 0;
    // Set while the collected statements are replayed.
    bool Replaying = false;
    // Set by the file-installing kinds: the copy callback counts bytes.
    bool ByteProgress = false;

    // Interprets Kind with Parameters. True when the operation ended
    // normally (also when it was skipped or a failure was ignored); false
    // when it was cancelled, a question was answered with Cancel or a
    // critical failure ended it. `nested` is true for a sub-operation.
    bool ExecuteNativeOperation(bool nested);

    // Adds `weight` to NATIVE_PROGRESS and publishes the position against
    // the progress total; "$IGNORE$" keeps the progress texts. False when
    // the thread was asked to terminate: the operation stops.
    bool ProgressStep(const Text& text, int64_t weight);
    // NATIVE_PROGRESS to NATIVE_PROGRESS_BACKUP, and back.
    void SaveProgress();
    void RestoreProgress();
    void BroadcastEnvironmentChange();

    // A nested "Write Registry" of a string (REG_SZ) or an integer
    // (REG_DWORD). Root is one of the four predefined roots; an empty name
    // is the default value. The caller's own record is gone afterwards.
    bool WriteRegistryString(uint32_t root, const Text& key, const Text& name, const Text& data, bool noUndo);
    bool WriteRegistryInteger(uint32_t root, const Text& key, const Text& name, int32_t data, bool noUndo);

    // Undoes the journal's elements, newest first: 1 when every element was
    // handled, 0 when the run stopped (an abort, or a cancel with
    // `stopOnCancel`).
    int32_t NativeUninstallFromLogs(bool stopOnCancel);

    // Runs one system change until it works or the error processing stops
    // trying: `change` answers success and sets the system error code. A
    // failure goes to ProcessError with the code's system text, CR CR and
    // `detail`; an ignored failure drops the undo element the operation
    // recorded for the change when `recorded`.
    ChangeOutcome RetryChange(const std::function<bool(uint32_t& code)>& change, const Text& detail,
                              bool recorded);
    // The same for a change that reports its own failure: `change` sets the
    // text the question shows before CR CR and `detail`, and the code.
    ChangeOutcome RetryReportedChange(const std::function<bool(Text& text, int32_t& code)>& change,
                                      const Text& detail, bool recorded);

    // What an operation switches for its run: the registry view of
    // TargetPlatform, or the file-system redirection off. The outermost of
    // nested scopes of a switch makes it, and undoes it however it ends.
    enum class Switch { RegistryView, RedirectionOff };
    class SwitchScope {
    public:
        SwitchScope(TNativeThread& thread, Switch which);
        ~SwitchScope();
        SwitchScope(const SwitchScope&) = delete;
        SwitchScope& operator=(const SwitchScope&) = delete;

    private:
        int& depth_;
        Switch which_;
    };

    // Runs `write` under the thread's lock unless its watchdog gave up on
    // it; answers whether it ran. Every write of the thread to the job
    // state and to the progress variables goes through here.
    bool Publish(const std::function<void()>& write);
    // Main thread: the watchdog gives up on the thread.
    void EndByWatchdog();
    bool EndedByWatchdog() const noexcept { return ended_.load(); }
    // The thread should stop: asked to terminate, or given up.
    bool StopRequested() const noexcept { return Terminated() || EndedByWatchdog(); }

protected:
    void Execute() override;

private:
    // One operation of the thread's own (not nested), with the pending undo
    // elements appended to the journals however it ends.
    bool RunOperation();
    void SetResult(int32_t result);
    void SetFailure();

    std::mutex publishLock_;
    std::atomic<bool> ended_{false};
    // Open scopes of each switch.
    int switchDepth_[2] = {0, 0};
};

// The copy-progress routine of the file copies: with Replaying or
// ByteProgress the bytes transferred since the last call count, else
// nothing; PROGRESS_CANCEL (1) when ProgressStep answers false, else
// PROGRESS_CONTINUE (0).
uint32_t NativeCopyProgress(TNativeThread& thread, uint64_t totalTransferred);

// Main thread, the thread's last act: the job is finished.
void NativeThreadDone(TNativeThread& thread);

// The root key for a Write Registry root code (0-3), and a root's name as
// the texts spell it ("HKEY_LOCAL_MACHINE", ...); empty for another root.
uint32_t NativeRootForCode(int32_t code);
Text NativeRootName(uint32_t root);

}  // namespace qiv
