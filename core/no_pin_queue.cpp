/*
 * Holds paths under a lock and works them off from a copy. Each queue method locks for itself, so
 * callbacks run unlocked and paths added meanwhile stay queued.
 */
#include "core/no_pin_queue.h"

namespace qiv {

void NoPinQueue::Add(const Text& path) {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.Add(path);
}

std::vector<Text> NoPinQueue::Snapshot() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Text> paths;
    for (int i = 0; i < jobs_.Count(); ++i) paths.push_back(jobs_[i]);
    return paths;
}

// A path queued twice is also twice in the snapshot, so both entries go. The index is looked up
// anew each time because deletions shift it.
void NoPinQueue::Remove(const std::vector<Text>& paths) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Text& path : paths)
        if (const int at = jobs_.IndexOf(path); at >= 0) jobs_.Delete(at);
}

NoPinQueue& NoPinOnInstallJobs() {
    static NoPinQueue queue;
    return queue;
}

int WorkOffNoPinQueue(NoPinQueue& queue, const std::function<bool(const Text& path)>& fileExists,
                      const std::function<void(const Text& path)>& setNoPin) {
    std::vector<Text> done;
    for (const Text& path : queue.Snapshot()) {
        if (!fileExists(path)) continue;
        setNoPin(path);
        done.push_back(path);
    }
    if (!done.empty()) queue.Remove(done);
    return static_cast<int>(done.size());
}

}  // namespace qiv
