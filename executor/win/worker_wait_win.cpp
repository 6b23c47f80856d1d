// Win32 back-end of the worker wait: the pumping step, and the watchdogs
// as the pool form's timers of the worker kinds.
#include <windows.h>

#include "core/run_state.h"
#include "core/win/application_win.h"
#include "core/win/run_program_win.h"
#include "dialogs/win/image_list_pool_win.h"
#include "executor/worker_wait.h"

namespace qiv {

namespace {

// A watchdog on the pool form's timer of its worker kind: a main-thread
// timer, so its call runs between two messages of the wait loop, never
// inside a worker. Each firing disables the timer first, and the timer is
// enabled again when the call asks to stay armed.
class PoolWatchdogTimer : public WatchdogTimer {
public:
    explicit PoolWatchdogTimer(TextView name) : name_(name) {}
    ~PoolWatchdogTimer() override { Disarm(); }

    void Arm(std::function<bool()> fire) override {
        PoolTimer* timer = Timer();
        if (timer == nullptr) return;
        fire_ = std::move(fire);
        timer->SetEnabled(false);
        timer->OnTimer = [this] {
            PoolTimer* own = Timer();
            if (own == nullptr) return;
            own->SetEnabled(false);
            if (fire_ && fire_()) own->SetEnabled(true);
        };
        timer->SetEnabled(true);
    }

    void Disarm() override {
        if (PoolTimer* timer = Timer()) {
            timer->SetEnabled(false);
            timer->OnTimer = nullptr;
        }
        fire_ = nullptr;
    }

private:
    // Looked up each time: the pool form may be gone by then.
    PoolTimer* Timer() const {
        TImageListPool* pool = ImageListPool();
        return pool ? pool->FindTimer(name_) : nullptr;
    }

    Text name_;
    std::function<bool()> fire_;
};

}  // namespace

void PlatformPumpStep(TThread* thread) {
    if (Run().SilentMode && thread == nullptr) {
        // A silent run shows no window, but the pool form's timers fire
        // only through its messages: they are served here, as are the calls
        // of the workers.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        TApplication::ProcessMessages();
        CheckSynchronize();
        return;
    }
    WaitThreadPumping(thread);
}

std::unique_ptr<WatchdogTimer> PlatformWatchdog(const WorkerKind& kind) {
    if (ImageListPool() != nullptr && ImageListPool()->FindTimer(kind.WatchdogName) != nullptr)
        return std::make_unique<PoolWatchdogTimer>(kind.WatchdogName);
    return std::make_unique<ThreadWatchdogTimer>();
}

}  // namespace qiv
