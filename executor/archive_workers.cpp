/*
 * Runs archive work on a worker thread while the calling thread waits, and unpacks the setup's own
 * package through the same path. A creator binds the job to the wizard window, starts the worker
 * and waits; the worker calls the archive library, which reports back through ReportProgress. Both
 * sides hold the job record through a shared pointer. The worker publishes its outcome, has the
 * main thread copy it into Result, and only then signals that it has finished, so the creator may
 * read Result once the wait ends. The platform calls go through one replaceable table.
 */
#include "executor/archive_workers.h"

#include <exception>
#include <utility>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/worker_progress.h"
#include "engines/native_engine.h"
#include "executor/executor_platform.h"
#include "executor/start_section.h"
#include "executor/statement_conventions.h"
#include "media/web_media.h"

namespace qiv {

namespace {

// Redirection off for the calling thread, back however the scope ends.
auto RedirectionOffForScope(bool force) {
    ArchiveWorkerFunctions& system = ArchiveWorkerSystem();
    system.RedirectionOff(force);
    // The caller must keep the returned guard in a named variable. A discarded guard would switch
    // redirection back at once.
    return MakeScopeExit([&system, force] { system.RedirectionBack(force); });
}

// The progress report of every worker: the percentage and its text
// published, the window woken, and the cancel answered. `withName` puts the
// current item's file name before the percentage.
int32_t ReportProgress(ArchiveJobCommon& job, bool withName, const Text& name, int64_t done, int64_t total) {
    // The percentage is worked out once, so the job field, the text and the progress bar agree.
    const int32_t percent = ArchiveProgressPercent(done, total);
    Text text = IntToText(percent) + Messages().MsgPercentComplete;
    if (withName) text = ExtractFileName(name) + u", " + text;
    // A false answer is taken to mean that the job was ended by its watchdog.
    const bool live = job.Publish([&] {
        job.Percent = percent;
        job.ProgressText = text;
        DlgSetProgress(text, percent, 100, 0);
    });
    // The cancel variable is read afresh on each report, so a cancel takes effect at the library's
    // next progress call and not between two of them.
    const bool cancelled = TextEqual(GetVariable(u"QUAV_thCancelled"), u"TRUE", true);
    ArchiveWorkerSystem().WakeWindow(job.Window);
    // A job that its watchdog ended has nobody waiting for it: stop too.
    return cancelled || !live ? 0 : 1;
}

// The archive work of each worker: the call with its progress report;
// false with the error text set when it failed.
bool ExtractOrTest(DirectExtractJob& job, Text& errorText) {
    ArchiveWorkerFunctions& system = ArchiveWorkerSystem();
    const ArchiveProgressCall progress = [&job](const Text& name, int64_t done, int64_t total) {
        return ReportProgress(job, true, name, done, total);
    };
    // The test comes before the folder is made, so testing an archive leaves no target folder
    // behind.
    if (job.TestOnly) return system.Test(job.Archive, job.Password, errorText, progress);
    // The answer is not looked at; whether the job succeeds is decided by Extract alone.
    system.ForceDirectories(job.TargetFolder);
    return system.Extract(job.Archive, job.Password, job.TargetFolder, job.Flag, job.OverwriteAll, errorText,
                          progress);
}

bool Compress(DirectCompressJob& job, Text& errorText) {
    TStringList first, second;
    ParseArchiveFileList(job.FirstFiles, first);
    ParseArchiveFileList(job.SecondFiles, second);
    // Create takes the second list before the first. Both have the same type, so the compiler
    // would not notice a swap.
    return ArchiveWorkerSystem().Create(job.Archive, job.Password, job.Switches, job.FormatCode, job.ModeCode,
                                        errorText, second, first,
                                        [&job](const Text& name, int64_t done, int64_t total) {
                                            return ReportProgress(job, true, name, done, total);
                                        });
}

bool DeleteFiles(DirectDeleteJob& job, Text& errorText) {
    TStringList files;
    ParseArchiveFileList(job.Files, files);
    return ArchiveWorkerSystem().Delete(job.Archive, job.Password, errorText, files,
                                        [&job](const Text& name, int64_t done, int64_t total) {
                                            // Deletion reports the bare percentage, without the
                                            // item name that the other workers put before it.
                                            return ReportProgress(job, false, name, done, total);
                                        });
}

// The run operation of every worker: redirection off for the thread, the
// archive work, the outcome published, Result set and the job finished on
// the main thread, the windows woken.
template <class Job, bool (*Work)(Job&, Text&)>
class ArchiveWorker : public TThread {
public:
    explicit ArchiveWorker(std::shared_ptr<Job> job) : job_(std::move(job)) {}

protected:
    void Execute() override {
        Job& job = *job_;
        bool outcome = false;
        Text errorText;
        {
            // Redirection belongs to a thread, so the creator's own switch does not cover this
            // one. The inner block ends the guard before the outcome is published.
            const auto back = RedirectionOffForScope(true);
            try {
                outcome = Work(job, errorText);
            } catch (...) {
                // An exception becomes an ordinary failure with its text, so the steps below still
                // run and the creator is released from its wait.
                outcome = false;
                errorText = ExceptionText(std::current_exception());
            }
        }
        job.Publish([&] {
            job.Outcome = outcome;
            job.ErrorText = errorText;
        });
        // Result must be set before SignalFinished. In the other order the creator could stop
        // waiting and read the initial false of a job that succeeded.
        TThread::Synchronize([&job] {
            // Once the watchdog has ended the job, Result is left alone, because the creator may
            // already have acted on it.
            if (!job.EndedByWatchdog()) job.Result = job.Outcome;
        });
        job.SignalFinished();
        // Waking the window comes last, so that a wait woken by it finds the job already finished.
        ArchiveWorkerSystem().WakeWindow(job.Window);
    }

private:
    std::shared_ptr<Job> job_;
};

using TDirectExtractMedia = ArchiveWorker<DirectExtractJob, ExtractOrTest>;
using TDirectCompressMedia = ArchiveWorker<DirectCompressJob, Compress>;
using TDirectDeleteMedia = ArchiveWorker<DirectDeleteJob, DeleteFiles>;

// The creator's side: the job bound to the wizard's window, the worker run
// and waited for. Redirection and WorkerBusy are the caller's.
template <class Job>
bool RunArchiveJob(const WorkerKind& kind, const std::shared_ptr<Job>& job, std::unique_ptr<TThread> thread) {
    // The window must be set before the worker starts, since the progress reports read it from the
    // job.
    job->Window = DialogRuntime().WizardWindowHandle;
    WaitWorkerJob(kind, job, std::move(thread));
    // Result starts as false, so a job that its watchdog ended reads as failed.
    return job->Result;
}

// A statement's creator: redirection off and WorkerBusy set for the run.
template <class Job>
bool RunStatementJob(const WorkerKind& kind, const std::shared_ptr<Job>& job, std::unique_ptr<TThread> thread) {
    const auto back = RedirectionOffForScope(false);
    const BusyScope busy;
    return RunArchiveJob(kind, job, std::move(thread));
}

}  // namespace

// The text a.txt|"b c.txt" gives two entries. Without the quotes the blank would split the second
// one and give three.
void ParseArchiveFileList(TextView text, TStringList& list) { list.SetDelimitedText(text, u'|', u'"'); }

int32_t ArchiveProgressPercent(int64_t done, int64_t total) {
    // This answer also keeps the division below from dividing by zero.
    if (total == 0) return 100;
    // With a total of 200, done 0 gives 1, done 99 gives 49 + 1 = 50, and done 200 gives 101,
    // which is cut to 100. The 1 added means that 100 already shows from 198 on.
    const int64_t percent = done * 100 / total + 1;
    return static_cast<int32_t>(percent > 100 ? 100 : percent);
}

std::unique_ptr<TThread> NewDirectExtractMedia(std::shared_ptr<DirectExtractJob> job) {
    return std::make_unique<TDirectExtractMedia>(std::move(job));
}
std::unique_ptr<TThread> NewDirectCompressMedia(std::shared_ptr<DirectCompressJob> job) {
    return std::make_unique<TDirectCompressMedia>(std::move(job));
}
std::unique_ptr<TThread> NewDirectDeleteMedia(std::shared_ptr<DirectDeleteJob> job) {
    return std::make_unique<TDirectDeleteMedia>(std::move(job));
}

bool RunDirectExtract(const std::shared_ptr<DirectExtractJob>& job) {
    // The worker gets its own share of the job, while the creator keeps one to read Result and
    // ErrorText afterwards.
    return RunStatementJob(kExtractArchiveWorker, job, NewDirectExtractMedia(job));
}
bool RunDirectCompress(const std::shared_ptr<DirectCompressJob>& job) {
    return RunStatementJob(kCompressArchiveWorker, job, NewDirectCompressMedia(job));
}
bool RunDirectDelete(const std::shared_ptr<DirectDeleteJob>& job) {
    return RunStatementJob(kDeleteArchiveWorker, job, NewDirectDeleteMedia(job));
}

ArchiveWorkerFunctions& ArchiveWorkerSystem() {
    // The table is filled on first use and handed out by reference, so a replaced entry applies to
    // every later call through it.
    static ArchiveWorkerFunctions table = PlatformArchiveWorkerCalls();
    return table;
}

bool DeferredExtractionPending() {
    return StartValues().MinimalExtraction && !StartValues().DeferredExtractionDone;
}

bool WaitDeferredExtraction(bool showCancelMessage, bool honourAbortOnError) {
    StartSectionValues& values = StartValues();
    ArchiveWorkerFunctions& system = ArchiveWorkerSystem();
    const Text engineFolder = IncludeBackslash(Run().ExeFolder);
    // A folder found here answers true without setting DeferredExtractionDone, so
    // DeferredExtractionPending can go on answering true and the folders are looked up again on
    // the next call.
    if (values.DeferredExtractionDone || system.DirectoryExists(engineFolder + u"data") ||
        system.DirectoryExists(engineFolder + u"offline"))
        return true;

    auto job = std::make_shared<DirectExtractJob>();
    job->TestOnly = false;
    job->Archive = Run().SfxPath;
    job->TargetFolder = engineFolder;
    job->Password = UnscrambleWebMediaValue(GetWebMediaValue(Script().WebMediaValues, u"offline"));
    job->Flag = true;
    job->OverwriteAll = false;
    // The guards are set here because RunArchiveJob leaves both to its caller. They last to the
    // end of the function, so the message box and the rollback below run under them too.
    const BusyScope busy;
    const auto back = RedirectionOffForScope(false);
    const bool result = RunArchiveJob(kExtractArchiveWorker, job, NewDirectExtractMedia(job));
    // A failure leaves the flag unset, so a later call tries the extraction again.
    if (result) values.DeferredExtractionDone = true;

    // This check must stay ahead of the block below, which may set ABORTEDONERROR itself and would
    // then suppress the message for this very cancel.
    if (showCancelMessage && IsCancelRequested() && !TextToBoolean(GetVariable(u"ABORTEDONERROR")) &&
        !Run().SilentMode) {
        const ScopedTaskbarHold taskbar(true);
        ExecutorPlatform().ShowErrorBox(Messages().MsgSetupCancelled, true);
    }
    if (honourAbortOnError && !result) {
        // Any failed result comes here, including one caused by a cancel. Either the changes are
        // rolled back now, or the variable records the abort for later code.
        if (TextToBoolean(GetVariable(u"ABORTONERROR"))) {
            RollbackNativeChanges();
        } else {
            SetVariableChecked(u"ABORTEDONERROR", u"TRUE", kTagCancelAtDeferredExtractionTime);
        }
    }
    return result;
}

}  // namespace qiv
