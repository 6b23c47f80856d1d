/*
 * Downloads one file on a worker thread, trying the job's mirrors until one delivers a target that
 * passes the signer check. RunGrabMedia hands the worker to the wait loop; the worker publishes
 * its outcome in the job, copies it to Result on the main thread, signals the end and wakes the
 * application. Progress reports run through the same job, and their answer tells the downloader
 * whether to go on. Worker and caller share ownership of the job, so it lives as long as either
 * still uses it.
 */
#include "executor/grab_media.h"

#include <exception>
#include <utility>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/variable_access.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/worker_progress.h"
#include "media/authenticode.h"

namespace qiv {

namespace {

bool CancelRequested() { return TextEqual(GetVariable(u"QUAV_thCancelled"), u"TRUE", true); }

class TGrabMedia : public TThread {
public:
    explicit TGrabMedia(std::shared_ptr<GrabMediaJob> job) : job_(std::move(job)) {}

protected:
    void Execute() override {
        GrabMediaJob& job = *job_;
        bool outcome = false;
        Text fetched;
        try {
            // An empty target is a failure without a single attempt: outcome keeps its initial
            // false.
            if (!job.Target.empty()) outcome = Grab(fetched);
        } catch (...) {
            // No exception from Grab leaves the thread; it reads as a failed download with no
            // mirror named.
            outcome = false;
            fetched.clear();
        }
        job.Publish([&] {
            job.Outcome = outcome;
            job.FetchedUrl = fetched;
        });
        // This must come before SignalFinished, because RunGrabMedia reads Result as soon as its
        // wait ends. When the watchdog has ended the job, Result keeps the value it had.
        TThread::Synchronize([&job] {
            if (!job.EndedByWatchdog()) job.Result = job.Outcome;
        });
        job.SignalFinished();
        GrabMediaSystem().WakeApplication();
    }

private:
    // The answer of a progress report: go on unless the user cancelled or
    // the job's watchdog ended it.
    bool Publish(const Text& text, int64_t position, int64_t max, int64_t min) {
        const bool live = job_->Publish([&] { DlgSetProgress(text, position, max, min); });
        return live && !CancelRequested();
    }

    bool EngineProgress(int32_t percent, const Text& text) {
        // The prefix and the engine's text become two lines parted by a carriage return, on a
        // scale from 0 to 100: 40 percent is position 40.
        return Publish(job_->ProgressPrefix + u"\r" + text, percent, 100, 0);
    }

    // The library may publish through the mailbox: "$QUAV$" stands for its
    // own text and range there, the position being the percent it gives.
    bool LibraryProgress(int32_t percent, const Text& text) {
        if (text != kProgressFromMailbox) return EngineProgress(percent, text);
        // A maximum or minimum that does not parse as a number falls back to 100 or 0, the scale
        // EngineProgress uses.
        return Publish(GetVariable(u"QUAV_thProgressText"), percent, StrToInt64Def(GetVariable(u"QUAV_thMax"), 100),
                       StrToInt64Def(GetVariable(u"QUAV_thMin"), 0));
    }

    // What arrived counts only with the required signer.
    bool SignerAccepted() const {
        const GrabMediaJob& job = *job_;
        if (job.RequiredSigner.empty()) return true;
        GrabMediaFunctions& system = GrabMediaSystem();
        // The signer is compared only when the file counts as signed at all. Both checks read the
        // target on disk, so the download must have ended first.
        return system.IsFileSigned(job.Target) && system.IsFileSignedBy(job.Target, job.RequiredSigner);
    }

    bool EngineDownload(const Text& url) {
        const GrabMediaJob& job = *job_;
        return GrabMediaSystem().Download(url, job.Target, job.ProxyServer, job.ProxyPort, job.ProxyUser,
                                          job.ProxyPassword, job.Resume,
                                          [this](int32_t percent, const Text& text) {
                                              return EngineProgress(percent, text);
                                          });
    }

    bool Grab(Text& fetched) {
        GrabMediaJob& job = *job_;
        GrabMediaFunctions& system = GrabMediaSystem();
        system.ForceDirectories(ExtractFilePath(job.Target));
        // The form belongs to the main thread. Synchronize returns only after the lambda ran
        // there, so the window is in place before the first mirror is tried.
        TThread::Synchronize([&job] {
            TqivWebForm& form = WebForm();
            form.DownloadWindow = job.Window;
            form.DownloadCallback = nullptr;
        });
        const auto freeForm = [] {
            TThread::Synchronize([] {
                TqivWebForm& form = WebForm();
                form.DownloadWindow = 0;
                form.DownloadCallback = nullptr;
            });
        };
        std::unique_ptr<DownloaderLibrary> library;
        // A library that does not load leaves the pointer null, and the loop below then uses
        // EngineDownload as if none had been named.
        if (!job.DownloaderDll.empty()) library = system.LoadDownloader(job.DownloaderDll);

        bool outcome = false;
        try {
            const int count = job.Mirrors.Count();
            for (int i = 0; i < count && !outcome; ++i) {
                const Text& url = job.Mirrors[i];
                if (library) {
                    outcome = library->RunTimeDownload(job.Window, url, job.Target, job.ProxyServer, job.ProxyPort,
                                                       job.ProxyUser, job.ProxyPassword, job.DownloaderData,
                                                       job.Resume, [this](int32_t percent, const Text& text) {
                                                           return LibraryProgress(percent, text);
                                                       }) == 0;
                } else {
                    outcome = EngineDownload(url);
                }
                // A file refused by the signer check counts as a failed download, so the loop
                // moves on to the next mirror.
                outcome = outcome && SignerAccepted();
                if (outcome) fetched = url;
                // The library failed on every mirror: the engine's own
                // download over all of them once more.
                if (!outcome && library && i == count - 1) {
                    // With three mirrors and a library that fails on each, the library tries 0, 1
                    // and 2, then the engine tries 0, 1 and 2 within the last outer pass.
                    for (int j = 0; j < count && !outcome; ++j) {
                        outcome = EngineDownload(job.Mirrors[j]) && SignerAccepted();
                        if (outcome) fetched = job.Mirrors[j];
                    }
                }
            }
        } catch (...) {
            // The same release order as on the normal path: the library first, then the form's
            // fields. The exception goes on to Execute, which turns it into a failure.
            library.reset();
            freeForm();
            throw;
        }
        library.reset();
        freeForm();
        return outcome;
    }

    std::shared_ptr<GrabMediaJob> job_;
};

}  // namespace

std::unique_ptr<TThread> NewGrabMedia(std::shared_ptr<GrabMediaJob> job) {
    return std::make_unique<TGrabMedia>(std::move(job));
}

bool RunGrabMedia(const std::shared_ptr<GrabMediaJob>& job) {
    GrabMediaSystem();  // made on the main thread, before any download thread
    job->Window = DialogRuntime().WizardWindowHandle;
    auto thread = NewGrabMedia(job);
    job->Thread = thread.get();
    WaitWorkerJob(kGrabMediaWorker, job, std::move(thread));
    // The raw pointer was only lent for the wait; ownership of the thread went to WaitWorkerJob,
    // so it must not be used afterwards.
    job->Thread = nullptr;
    return job->Result;
}

GrabMediaFunctions& GrabMediaSystem() {
    // The platform supplies the library, folder and wake-up calls, and the three portable ones are
    // filled in here. The lambda runs once, on the first call.
    static GrabMediaFunctions table = [] {
        GrabMediaFunctions calls = PlatformGrabMediaCalls();
        calls.Download = HttpDownloadFile;
        calls.IsFileSigned = IsFileSigned;
        calls.IsFileSignedBy = IsFileSignedBy;
        return calls;
    }();
    return table;
}

}  // namespace qiv
