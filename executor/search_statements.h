// The search and query statements and their workers: "Find All Files" and
// the two update queries run on worker threads under the worker template
// (executor/worker_wait.h); "Check Computer" runs its WMI probe on a thread
// it waits for with a loop of its own; "Remote Run Program" starts a
// program through WMI on the executor's thread. The system queries
// themselves are engines/search_workers.h.
// Portable: includes no OS header.
#pragma once

#include <atomic>
#include <memory>

#include "core/string_list.h"
#include "core/text.h"
#include "core/worker_thread.h"
#include "executor/executor_run.h"
#include "executor/worker_wait.h"

namespace qiv {

struct FindFilesJob : WorkerJob {
    Text Mask;
    bool Recurse = false;
    bool IncludeFolders = false;
    // Published by the worker when its search ends (stopped or not).
    TStringList Result;
};

// The file search on its own thread with redirection off (forced) for
// that thread: a folder entered moves the bar (DlgSetProgress("$IGNORE$",
// position, 100, 0)), a file found becomes the progress text
// (DlgSetProgress(path, -1, 0, 0)), and a terminate request ends the
// search with what was found so far. Created not yet started.
std::unique_ptr<TThread> NewFindAllFilesThread(std::shared_ptr<FindFilesJob> job);

struct FindHotfixesJob : WorkerJob {
    // True: is an update with Title in its title installed (Found);
    // false: the titles of the missing updates (Result).
    bool Mode = false;
    Text Title;
    TStringList Result;
    bool Found = false;
};

// The update query in a single-threaded apartment of its own. It neither
// reports progress nor looks at its terminate request: after a cancel its
// watchdog ends it.
std::unique_ptr<TThread> NewFindAllHotfixesThread(std::shared_ptr<FindHotfixesJob> job);

// The WMI probe of "Check Computer": its computer and its answer live in
// the thread object.
class TRDPThread : public TThread {
public:
    explicit TRDPThread(Text host) : host_(std::move(host)) {}
    // Read once Finished() is true.
    bool Connected() const noexcept { return connected_.load(); }

protected:
    void Execute() override;

private:
    Text host_;
    std::atomic<bool> connected_{false};
};

// The probes that "Check Computer" stopped waiting for and that still run;
// each goes once its probe ends (main thread).
int UnfinishedComputerChecks();

// "Find All Files": parameter 1 the mask (text then path form), 2 recurse
// and 3 include folders (flags), 4 the result variable ($NAME$ or NAME):
// the paths joined by "|" (quoted where they need it), also after a cancel.
StatementOutcome RunFindAllFiles(ExecutorRun& run);
// "Is Hotfix Installed": parameter 1 the text looked for (path form), 2
// the result variable: "TRUE" or "FALSE".
StatementOutcome RunIsHotfixInstalled(ExecutorRun& run);
// "Find All Hotfixes": parameter 1 the result variable: the titles of the
// missing updates joined by "|".
StatementOutcome RunFindAllHotfixes(ExecutorRun& run);
// "Check Computer": parameter 1 the computer (text form), optionally "|"
// and a time-out in seconds (0 or none: no bound; below 0: no wait), 2 the
// result variable (its name as written): "TRUE" when the connection was
// made in time.
StatementOutcome RunCheckComputer(ExecutorRun& run);
// "Remote Run Program": parameter 1 the program and 2 its arguments (path
// form), 3 the user and 4 the password (text form: variables expanded, a
// doubled backslash or a "$" kept), 5 the computer (path form), 6 the
// result variable ($NAME$ or NAME): empty on success, else the failure's
// message. The credentials are dropped when the computer is this one by
// its full DNS name. The WMI call runs on the executor's thread in an
// apartment entered for it.
StatementOutcome RunRemoteRunProgram(ExecutorRun& run);

}  // namespace qiv
