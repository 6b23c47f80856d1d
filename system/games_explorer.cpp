/*
 * Runs one install or uninstall at a time against a helper library whose path is kept in
 * process-wide state. ExtractGameuxHelper records that path and has the file written; without a
 * path, a job ends as unavailable. RunJob puts the job into the shared slot, and a TGameUX thread
 * calls the library and leaves the result there for the waiting caller.
 */
#include "system/games_explorer.h"

#include <memory>
#include <mutex>

#include "core/worker_thread.h"

namespace qiv {

namespace {

struct GameExplorerJob {
    Text DefinitionFile;
    Text InstallFolder;
    int32_t Scope = 0;
    bool Install = true;
    int32_t Result = kGameExplorerUnavailable;
};

struct GameExplorerModule {
    std::mutex lock;
    Text libraryPath;
    // Taken by GameExplorerInstall and GameExplorerUninstall for the whole
    // call, so that one job is in hand at a time.
    std::mutex jobLock;
    GameExplorerJob job;
};

GameExplorerModule& Module() {
    static GameExplorerModule module;
    return module;
}

class TGameUX : public TThread {
protected:
    void Execute() override {
        GameExplorerModule& module = Module();
        const Text library = GameuxHelperPath();
        GameExplorerJob& job = module.job;
        if (library.empty()) {
            job.Result = kGameExplorerUnavailable;
        } else if (job.Install) {
            job.Result = GamesExplorerSystem().CallInstall(library, job.DefinitionFile, job.InstallFolder, job.Scope);
        } else {
            job.Result = GamesExplorerSystem().CallUninstall(library, job.DefinitionFile);
        }
    }
};

int32_t RunJob(GameExplorerJob job) {
    GameExplorerModule& module = Module();
    const std::lock_guard<std::mutex> hold(module.jobLock);
    module.job = std::move(job);
    // The thread takes module.lock to read the path, so that lock must not be held here while
    // waiting, or neither would go on. The job is filled before Start and read after WaitFor, so
    // the two threads do not touch it at once.
    const auto thread = std::make_unique<TGameUX>();
    thread->Start();
    thread->WaitFor();
    // An export that raised leaves the result at "unavailable".
    return module.job.Result;
}

}  // namespace

bool ExtractGameuxHelper(const Text& folder) {
    GameExplorerModule& module = Module();
    Text path;
    {
        const std::lock_guard<std::mutex> hold(module.lock);
        if (!module.libraryPath.empty()) return false;
        path = folder;
        // The empty check keeps back() off an empty text. Folder C:\Temp gives C:\Temp\gameux.dll.
        if (path.empty() || path.back() != u'\\') path += u'\\';
        path += u"gameux.dll";
        module.libraryPath = path;
    }
    return GamesExplorerSystem().WriteHelperLibrary(path);
}

Text GameuxHelperPath() {
    GameExplorerModule& module = Module();
    const std::lock_guard<std::mutex> hold(module.lock);
    return module.libraryPath;
}

// Only the path is dropped; the file stays, and the next ExtractGameuxHelper writes again.
void ResetGameuxHelper() {
    GameExplorerModule& module = Module();
    const std::lock_guard<std::mutex> hold(module.lock);
    module.libraryPath.clear();
}

int32_t GameExplorerInstall(const Text& definitionFile, const Text& installFolder, int32_t scope) {
    return RunJob({definitionFile, installFolder, scope, true, kGameExplorerUnavailable});
}

int32_t GameExplorerUninstall(const Text& definitionFile) {
    return RunJob({definitionFile, Text(), 0, false, kGameExplorerUnavailable});
}

}  // namespace qiv
