// The queue of shortcuts whose start pin option is still to be set to "no
// pin on install": the shortcut step adds a path under the queue's lock
// (it may run on a worker's marshalled call), the pool form's Marechal
// timer works it off on the main thread. A path stays queued until its
// shortcut file exists; the slow property writes happen outside the lock.
// Portable: includes no OS header.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

class NoPinQueue {
public:
    void Add(const Text& path);
    std::vector<Text> Snapshot();
    // Removes the first occurrence of each path.
    void Remove(const std::vector<Text>& paths);

private:
    std::mutex lock_;
    TStringList jobs_;
};

// NoPinOnInstallJobs of the run.
NoPinQueue& NoPinOnInstallJobs();

// One tick of the Marechal timer: each queued path whose file exists gets
// the option (`setNoPin`) and leaves the queue; the others stay for the
// next tick. Answers how many were done.
int WorkOffNoPinQueue(NoPinQueue& queue, const std::function<bool(const Text& path)>& fileExists,
                      const std::function<void(const Text& path)>& setNoPin);

}  // namespace qiv
