// The retry questions as real windows under the test display: each form
// shows the texts of the current language over its owner, answers the
// clicks on its buttons and radio buttons, gives back the proxy edits,
// masks the password, answers Cancel to its close button, answers by
// itself when its timer runs out, and pauses the taskbar progress while it
// is on screen. A driver thread finds the form by its caption and acts on
// its windows while the test's thread sits in the form's modal loop.
#include "dialogs/retry_dialogs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "core/win/wide.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/taskbar_state.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/dialog_driver.h"

namespace qiv {
namespace {

using test::FindChild;
using test::PostClick;
using test::ScopedValue;
using test::WindowTextOf;

// Records the taskbar states asked for, readable from the driver thread.
class RecordingButton : public TaskbarButton {
public:
    bool Ready() override { return true; }
    // Called on the thread that shows the form while the driver may be reading the list, hence the
    // lock.
    void SetProgressState(int state) override {
        std::lock_guard<std::mutex> lock(mutex_);
        states_.push_back(state);
    }
    void SetProgressValue(uint64_t, uint64_t) override {}
    void SetOverlay(bool, const Text&) override {}
    // Returns a copy made under the lock, so the caller can keep it as a snapshot while later
    // states are added.
    std::vector<int> States() {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_;
    }

private:
    std::mutex mutex_;
    std::vector<int> states_;
};

// The visible top-level window of this process titled `caption`, waited
// for up to 10 s.
HWND WaitForForm(const Text& caption) {
    // 200 rounds of 50 ms make the 10 s.
    for (int i = 0; i < 200; ++i) {
        // The search covers top-level windows of every process, so the process id is compared
        // before the window is used. A window that is not visible yet is simply looked for again
        // in the next round.
        HWND w = ::FindWindowW(nullptr, W(caption));
        DWORD pid = 0;
        if (w) ::GetWindowThreadProcessId(w, &pid);
        if (w && pid == ::GetCurrentProcessId() && ::IsWindowVisible(w)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

// Runs `drive` on a thread of its own with the form titled `caption`. When
// the form is still there 10 s later, it is closed and the test fails.
class Driver {
public:
    // Must be constructed before the form is shown, since the showing call blocks. The async
    // policy forces a real thread; a deferred task would start only in the destructor, after the
    // modal loop it is meant to end.
    Driver(Text caption, std::function<void(HWND)> drive)
        : done_(std::async(std::launch::async, [caption = std::move(caption), drive = std::move(drive)] {
              const HWND form = WaitForForm(caption);
              // ASSERT returns from this lambda only, so `drive` is never called with a null
              // window.
              ASSERT_NE(form, nullptr) << "the form " << ToUtf8(caption) << " did not show";
              drive(form);
              // Allows up to another 200 x 50 ms for the form to go away, which also gives the
              // timer cases time to answer by themselves.
              for (int i = 0; i < 200 && ::IsWindow(form) && ::IsWindowVisible(form); ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              if (::IsWindow(form) && ::IsWindowVisible(form)) {
                  ADD_FAILURE() << "the form did not answer";
                  ::PostMessageW(form, WM_CLOSE, 0, 0);
              }
          })) {}
    // Waits for the driver thread. The tests put the Driver in a block of its own, so that what
    // its lambda wrote to their locals is complete when the block ends and those locals outlive
    // the thread.
    ~Driver() { done_.get(); }

private:
    std::future<void> done_;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
// the caller gets null.
HWND Button(HWND form, const Text& label) {
    const HWND b = FindChild(form, u"Button", test::LabelOf(label));
    EXPECT_NE(b, nullptr) << ToUtf8(label);
    return b;
}

// The message is sent from the driver thread and waits until the form's thread, in its modal loop,
// has answered.
bool IsChecked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// An owner window on screen, in place of the wizard window.
class RetryDialogsWin : public testing::Test {
protected:
    // Variables are cleared first so that a PROGRESSMODE left by another test cannot decide which
    // taskbar state is restored.
    void SetUp() override {
        ClearVariables();
        owner_ = ::CreateWindowExW(0, L"STATIC", L"retry owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 700,
                                   500, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        DialogRuntime().WizardWindowHandle = reinterpret_cast<intptr_t>(owner_);
        ActiveTaskbarButton() = &button_;
    }
    // Runs even when the ASSERT in SetUp failed, hence the null check. The two globals are reset
    // before the window and the button they point to go away.
    void TearDown() override {
        ActiveTaskbarButton() = nullptr;
        DialogRuntime().WizardWindowHandle = 0;
        if (owner_) ::DestroyWindow(owner_);
        ClearVariables();
    }

    // The form sits over the middle of the owner and belongs to it.
    void ExpectOverOwner(HWND form) {
        EXPECT_EQ(::GetWindow(form, GW_OWNER), owner_);
        RECT o{}, f{};
        ::GetWindowRect(owner_, &o);
        ::GetWindowRect(form, &f);
        // The owner spans 40 to 740 and 30 to 530, so its centre is 390, 280; the form's may be 2
        // pixels off each way.
        EXPECT_NEAR((f.left + f.right) / 2, (o.left + o.right) / 2, 2);
        EXPECT_NEAR((f.top + f.bottom) / 2, (o.top + o.bottom) / 2, 2);
    }

    HWND owner_ = nullptr;
    RecordingButton button_;
    // Tests overwrite the texts and the timeout in place, so both are held in scoped values for
    // the length of a test.
    ScopedValue<EngineMessages> messages_{Messages()};
    ScopedValue<unsigned> timeout_{RetryDialogTimeout()};
    // Silent mode is switched off here because the forms would not appear in it, and the drivers
    // would wait in vain.
    ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
    // Starts with nothing remembered, so the state restored after a form comes from the test's own
    // setting.
    ScopedValue<TaskbarRequests> requests_{RememberedTaskbarRequests(), TaskbarRequests{}};
};

// Unlike Button, looks at children of any class, compares the exact text and records no failure
// itself.
bool HasWindowWithText(HWND form, const Text& text) {
    for (const test::ChildWindow& c : test::ChildWindows(form))
        if (c.text == text) return true;
    return false;
}

TEST_F(RetryDialogsWin, ProxyShowsItsTextsTakesTheEditsAndAnswersYes) {
    // Set before the form is made; the driver also finds the form by this caption, so a form that
    // ignored the changed text would not be found.
    Messages().MsgRetryDownloadCaption = u"Download wiederholen?";
    Messages().MsgYes = u"&Ja";
    Messages().MsgNo = u"&Nein";
    // Gives the pause something to return to: MARQUEE must come back as the indeterminate state
    // once the form is gone.
    ScriptVariables().SetItem(u"PROGRESSMODE", u"MARQUEE");
    ProxySettings proxy{u"old.proxy", u"3128", u"alice", u"s3cret"};
    std::vector<int> statesWhileShown;
    // Starts as No so that the expected Yes can come only from the form.
    RetryDownloadAnswer answer = RetryDownloadAnswer::No;
    {
        Driver drive(u"Download wiederholen?", [&](HWND form) {
            ExpectOverOwner(form);
            EXPECT_NE(Button(form, u"&Nein"), nullptr);
            std::vector<HWND> edits;
            for (const test::ChildWindow& c : test::ChildWindows(form))
                if (TextEqual(c.className, u"Edit", true)) edits.push_back(c.window);
            // Guards the indexing below. On a failure the lambda returns without a click, and the
            // Driver closes the form after its wait.
            ASSERT_EQ(edits.size(), 4u);
            // In tab order: server, port, user, password.
            const Text shown[] = {u"old.proxy", u"3128", u"alice", u"s3cret"};
            for (size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(WindowTextOf(edits[i]), shown[i]);
                const bool masked = (::GetWindowLongW(edits[i], GWL_STYLE) & ES_PASSWORD) != 0;
                // True for the fourth edit alone: the password must be masked and the other three
                // must not be.
                EXPECT_EQ(masked, i == 3) << "edit " << i;
            }
            const wchar_t* typed[] = {L"proxy.test", L"8080", L"bob", L"pa55"};
            // Sent, not posted, so each edit has its new text before the click on Yes is queued.
            for (size_t i = 0; i < 4; ++i) ::SendMessageW(edits[i], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed[i]));
            // Taken before the click, because hiding the form adds the restored state to the list.
            statesWhileShown = button_.States();
            PostClick(Button(form, u"&Ja"));
        });
        answer = ShowProxyDialog(proxy);
    }
    EXPECT_EQ(answer, RetryDownloadAnswer::Yes);
    // The settings go in by reference and come back changed; each field must hold what was typed
    // in the edit of the same position.
    EXPECT_EQ(proxy.server, u"proxy.test");
    EXPECT_EQ(proxy.port, u"8080");
    EXPECT_EQ(proxy.user, u"bob");
    EXPECT_EQ(proxy.password, u"pa55");
    EXPECT_EQ(statesWhileShown, std::vector<int>({kTaskbarPaused}));
    EXPECT_EQ(button_.States(), std::vector<int>({kTaskbarPaused, kTaskbarIndeterminate})) << "restored on hide";
    // The pause goes to the taskbar button and must leave the script's own variable as it was.
    EXPECT_EQ(ScriptVariables().GetItem(u"PROGRESSMODE"), u"MARQUEE");
}

// Separates the two ways of declining: No counts as giving up, while closing the form is a Cancel
// that does not.
TEST_F(RetryDialogsWin, ProxyAnswersNoByItsButtonAndCancelByTheCloseButton) {
    struct Row {
        const char* way;
        RetryDownloadAnswer answer;
        bool givesUp;
    };
    const Row rows[] = {{"No button", RetryDownloadAnswer::No, true},
                        {"close button", RetryDownloadAnswer::Cancel, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.way);
        ProxySettings proxy{u"p", u"1", u"u", u"w"};
        // Starts as Yes, which neither row expects, so an unset answer would show.
        RetryDownloadAnswer answer = RetryDownloadAnswer::Yes;
        {
            Driver drive(Messages().MsgRetryDownloadCaption, [&](HWND form) {
                if (row.answer == RetryDownloadAnswer::No)
                    PostClick(Button(form, Messages().MsgNo));
                else
                    ::PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
            });
            answer = ShowProxyDialog(proxy);
        }
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(GivesUp(answer), row.givesUp);
        EXPECT_EQ(proxy.server, u"p");
    }
}

// The two forms with a choice: what the user clicks (or leaves alone) and
// what the form answers.
TEST_F(RetryDialogsWin, ChoiceFormsAnswerClicksAndTheirTimers) {
    struct Row {
        RetryForm form;
        const char* way;
        // Clicking the second choice comes before the button or the timer, so a row can tell
        // whether the choice survives.
        bool clickSecond;   // the second radio button is clicked first
        int button;         // 1 OK, 2 Cancel, 0 none: the timer answers
        // `ok` is how the form ended; `first` is whether the first choice is reported, and that is
        // checked after Cancel too.
        bool ok, first;
    };
    // The forms differ when the timer runs out after the second choice was clicked: ProxyEx keeps
    // it and reports `first` false, while Extract goes back to downloading and reports true.
    // Cancel on Extract still reports the clicked choice, with `ok` false.
    const Row rows[] = {
        {RetryForm::ProxyEx, "OK keeps resume", false, 1, true, true},
        {RetryForm::ProxyEx, "new copy, OK", true, 1, true, false},
        {RetryForm::ProxyEx, "Cancel", false, 2, false, true},
        {RetryForm::ProxyEx, "timer resumes", false, 0, true, true},
        {RetryForm::ProxyEx, "timer keeps new copy", true, 0, true, false},
        {RetryForm::Extract, "OK keeps download", false, 1, true, true},
        {RetryForm::Extract, "extract, OK", true, 1, true, false},
        {RetryForm::Extract, "Cancel", true, 2, false, false},
        {RetryForm::Extract, "timer downloads", false, 0, true, true},
        {RetryForm::Extract, "timer downloads after extract was chosen", true, 0, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.way);
        const bool ex = row.form == RetryForm::ProxyEx;
        const EngineMessages& m = Messages();
        const Text caption = ex ? m.MsgRetryDownloadCaption : m.MsgRetryExtractCaption;
        const Text first = ex ? m.MsgResumeDownload : m.MsgDownloadFreshCopy;
        const Text second = ex ? m.MsgNewCopy : m.MsgExtractAgain;
        // Rows without a button get the short timeout; the others have the default, so that the
        // click and not the timer answers.
        RetryDialogTimeout() = row.button == 0 ? 400 : kRetryDialogTimeoutDefault;
        // Both answers start all false, so each true that a row expects has to come from the form.
        ProxyExAnswer exAnswer{false, false};
        ExtractAnswer extractAnswer{false, false};
        {
            Driver drive(caption, [&](HWND form) {
                ExpectOverOwner(form);
                const HWND firstButton = Button(form, first);
                const HWND secondButton = Button(form, second);
                EXPECT_TRUE(HasWindowWithText(form, m.MsgOK));
                EXPECT_TRUE(HasWindowWithText(form, m.MsgCancel));
                EXPECT_TRUE(IsChecked(firstButton)) << "selected at start";
                EXPECT_FALSE(IsChecked(secondButton));
                if (row.clickSecond) {
                    PostClick(secondButton);
                    // The click is only posted, so the check mark may come later; this polls for
                    // up to 40 x 25 ms = 1 s and stops as soon as it is set.
                    for (int i = 0; i < 40 && !IsChecked(secondButton); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(25));
                    EXPECT_TRUE(IsChecked(secondButton));
                    // The two radio buttons must exclude each other, so choosing the second clears
                    // the first.
                    EXPECT_FALSE(IsChecked(firstButton));
                }
                // For button 0 nothing is clicked and the lambda returns; the Driver then waits
                // for the timer to close the form.
                if (row.button != 0) PostClick(Button(form, row.button == 1 ? m.MsgOK : m.MsgCancel));
            });
            if (ex)
                exAnswer = ShowProxyExDialog();
            else
                extractAnswer = ShowExtractDialog();
        }
        EXPECT_EQ(ex ? exAnswer.ok : extractAnswer.ok, row.ok);
        EXPECT_EQ(ex ? exAnswer.resume : extractAnswer.download, row.first);
    }
}

TEST_F(RetryDialogsWin, TimerFormsPauseTheTaskbarWhileShown) {
    for (RetryForm form : {RetryForm::ProxyEx, RetryForm::Extract}) {
        // Renewed for each form, so that what the first one left remembered does not reach the
        // second.
        ScopedValue<TaskbarRequests> requests{RememberedTaskbarRequests(), TaskbarRequests{}};
        ScriptVariables().SetItem(u"PROGRESSMODE", u"ERROR");
        // A button of its own per round, so each list starts empty and can be compared whole.
        RecordingButton button;
        ActiveTaskbarButton() = &button;
        std::vector<int> whileShown;
        const Text caption =
            form == RetryForm::ProxyEx ? Messages().MsgRetryDownloadCaption : Messages().MsgRetryExtractCaption;
        {
            Driver drive(caption, [&](HWND shown) {
                whileShown = button.States();
                PostClick(Button(shown, Messages().MsgCancel));
            });
            if (form == RetryForm::ProxyEx)
                ShowProxyExDialog();
            else
                ShowExtractDialog();
        }
        // The fixture's button goes back in before the local one leaves scope, so the global never
        // points to a destroyed object.
        ActiveTaskbarButton() = &button_;
        EXPECT_EQ(whileShown, std::vector<int>({kTaskbarPaused}));
        // ERROR must come back as the error state, just as MARQUEE came back as indeterminate for
        // the proxy form.
        EXPECT_EQ(button.States(), std::vector<int>({kTaskbarPaused, kTaskbarError}));
        EXPECT_EQ(ScriptVariables().GetItem(u"PROGRESSMODE"), u"ERROR");
    }
}

// No Driver is needed, since each call has to return by itself. The proxy question answers No, the
// other two come back with `ok` false.
TEST_F(RetryDialogsWin, SilentModeShowsNoWindow) {
    qiv::Run().SilentMode = true;
    ProxySettings proxy;
    EXPECT_EQ(ShowProxyDialog(proxy), RetryDownloadAnswer::No);
    EXPECT_FALSE(ShowProxyExDialog().ok);
    EXPECT_FALSE(ShowExtractDialog().ok);
    EXPECT_TRUE(button_.States().empty()) << "no form came up to pause the taskbar";
}

}  // namespace
}  // namespace qiv
