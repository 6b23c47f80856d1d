// The cancel protocol's box on a real screen: a worker statement (a test
// double run through the worker template, in place of "Sleep") finds the
// run cancelled; not silent, the engine's message box appears with the
// cancel text and the wizard caption, and the run goes on after OK.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "core/engine_messages.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/win/wide.h"
#include "core/worker_thread.h"
#include "executor/command_table.h"
#include "executor/worker_wait.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/dialog_driver.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;

// Works until asked to stop, then says it is done.
class StoppingThread : public TThread {
public:
    explicit StoppingThread(std::shared_ptr<WorkerJob> job) : job_(std::move(job)) {}

protected:
    void Execute() override {
        while (!Terminated()) std::this_thread::sleep_for(1ms);
        job_->SignalFinished();
    }

private:
    std::shared_ptr<WorkerJob> job_;
};

struct SeenBox {
    Text caption;
    Text text;
};

// Answers the first message box of this process with OK, from a thread of
// its own; gives up after `seconds`.
SeenBox AnswerFirstBox(int seconds) {
    const HWND box = test::WaitForDialog(static_cast<DWORD>(seconds) * 1000);
    if (!box) return {};
    wchar_t text[1024] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 1024);
    const SeenBox seen{test::WindowTextOf(box), FromW(text)};
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    return seen;
}

TEST(CancelBox, NotSilentTheCancelBoxShowsAndTheRunGoesOn) {
    test::ScopedValue<bool> silent(qiv::Run().SilentMode, false);
    ClearVariables();
    ScopedStatementHandler sleep(u"Sleep", [](ExecutorRun&) {
        auto job = std::make_shared<WorkerJob>();
        bool cancelled = false;
        return RunWorker(kSleepWorker, job, std::make_unique<StoppingThread>(job), cancelled);
    });
    SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
    SetVariable(u"ABORTONERROR", u"FALSE", u"Test");
    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");

    std::future<SeenBox> box = std::async(std::launch::async, [] { return AnswerFirstBox(30); });
    test::OneStatement statement(u"Sleep", {u"100000"});
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    const SeenBox seen = box.get();
    EXPECT_EQ(seen.text, u"Setup cancelled");
    EXPECT_EQ(seen.caption, WizardCaption());
    // Later cancels of the run show no box.
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");
    ClearVariables();
}

}  // namespace
}  // namespace qiv
