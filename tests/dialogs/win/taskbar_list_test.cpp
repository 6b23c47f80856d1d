// The wizard's taskbar button over the shell's taskbar list. Wine's own
// taskbar list is made and answers every call, but shows nothing; the
// calls the engine makes are checked on a taskbar list of the test that
// records them, handed in through the list's maker.
#include "dialogs/win/taskbar_list_win.h"

#include <windows.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/taskbar_state.h"
#include "dialogs/win/image_list_pool_win.h"
#include "dialogs/worker_progress.h"
#include "ui/win/pool_template.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// A taskbar list that writes down its calls; `withList3` false answers no
// ITaskbarList3 (as before Windows 7).
class RecordingTaskbarList final : public ITaskbarList3 {
public:
    // The list keeps a reference to the vector, not a copy, so the calls of several lists made one
    // after another land in the same record in the order they came.
    explicit RecordingTaskbarList(std::vector<std::string>& calls, bool withList3 = true)
        : calls_(calls), withList3_(withList3) {}

    // ITaskbarList3 extends ITaskbarList2, which extends ITaskbarList, in a single line, so one
    // pointer serves all the interfaces. With withList3_ false the two older ones are still
    // answered, and just the request for ITaskbarList3 fails with a null pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == IID_IUnknown || id == IID_ITaskbarList || id == IID_ITaskbarList2 ||
            (withList3_ && id == IID_ITaskbarList3)) {
            *out = this;
            // Every pointer handed out carries a reference of its own, which its receiver gives
            // back with Release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first, because the member is gone once the object has deleted
        // itself.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // Calls the tests do not expect are recorded by name too. The tests compare the whole vector,
    // so a stray call fails them instead of passing unseen.
    HRESULT STDMETHODCALLTYPE HrInit() override { return Note("HrInit"); }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return Note("AddTab"); }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return Note("DeleteTab"); }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return Note("ActivateTab"); }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return Note("SetActiveAlt"); }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return Note("MarkFullscreenWindow"); }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) override {
        return Note(Window(window) + " value " + std::to_string(completed) + "/" + std::to_string(total));
    }
    // The state is written as its number: 1 is indeterminate, 2 normal, 4 error and 8 paused.
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG state) override {
        return Note(Window(window) + " state " + std::to_string(state));
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return Note("RegisterTab"); }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return Note("UnregisterTab"); }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return Note("SetTabOrder"); }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return Note("SetTabActive"); }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return Note("ThumbBar"); }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return Note("ThumbBar"); }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return Note("ThumbBar"); }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) override {
        // The icon must be a real one while the call lasts.
        ICONINFO info{};
        // GetIconInfo fails for a handle that is no longer an icon, so an icon destroyed too early
        // is recorded as "bad icon".
        const bool real = icon != nullptr && ::GetIconInfo(icon, &info);
        // GetIconInfo makes new bitmaps that the caller has to delete. The structure starts
        // zeroed, so after a failure there is nothing to delete.
        if (info.hbmColor) ::DeleteObject(info.hbmColor);
        if (info.hbmMask) ::DeleteObject(info.hbmMask);
        // A null description adds nothing, so removing the overlay reads "wizard overlay none",
        // without a trailing blank.
        return Note(Window(window) + " overlay " + (icon == nullptr ? "none" : real ? "icon" : "bad icon") +
                    (description ? " " + ToUtf8(FromW(description)) : std::string()));
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return Note("SetThumbnailTooltip"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return Note("SetThumbnailClip"); }

    static HWND wizard;

private:
    // Answers success for every recorded call, so the engine never meets a failing taskbar method
    // here.
    HRESULT Note(const std::string& call) {
        calls_.push_back(call);
        return S_OK;
    }
    static std::string Window(HWND window) { return window == wizard ? "wizard" : "other window"; }

    std::vector<std::string>& calls_;
    bool withList3_;
    // The first reference belongs to whoever receives the new list from the maker.
    ULONG references_ = 1;
};
HWND RecordingTaskbarList::wizard = nullptr;

class TaskbarListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Variables are cleared before and after each test, so a TITLE or PROGRESSMODE set by one
        // does not change what the next records.
        ClearVariables();
        // The pool has to exist before its window handle is read below.
        CreateImageListPool();
        // The pool's own window stands in for the wizard's.
        RecordingTaskbarList::wizard = ImageListPool()->Handle();
        ProgressHooks().wizardWindow = [] { return reinterpret_cast<intptr_t>(RecordingTaskbarList::wizard); };
        UseRecordingList(true);
    }
    void TearDown() override {
        FreeImageListPool();
        ClearVariables();
    }

    void UseRecordingList(bool withList3) {
        // A list already made is kept and used again, so it must go first; otherwise the new maker
        // would not be asked.
        ReleaseTaskbarList();
        TaskbarListCreator() = [this, withList3](ITaskbarList** list) {
            *list = new RecordingTaskbarList(calls_, withList3);
            return S_OK;
        };
    }

    // Declared before the other members, so it is destroyed after them.
    std::vector<std::string> calls_;
    // The platform's own maker, taken before the test replaces it.
    const TaskbarListMaker systemMaker_ = TaskbarListCreator();
    ScopedValue<TaskbarListMaker> maker_{TaskbarListCreator()};
    ScopedValue<ProgressHookFunctions> hooks_{ProgressHooks()};
    ScopedValue<TaskbarRequests> requests_{RememberedTaskbarRequests(), TaskbarRequests{}};
    ScopedValue<Text> current_{DialogRuntime().CurrentDialogName, u"1"};
    ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
};

TEST_F(TaskbarListTest, WinesTaskbarListIsMadeOnceWithAllThreeInterfaces) {
    ReleaseTaskbarList();
    // SetUp has already installed the recording maker, so the platform's own is put back for this
    // test.
    TaskbarListCreator() = systemMaker_;
    CreateTaskbarList();
    ITaskbarList3* first = TaskbarList3();
    EXPECT_NE(TaskbarList(), nullptr);
    EXPECT_NE(TaskbarList2(), nullptr);
    ASSERT_NE(first, nullptr);
    // A second call must keep the list it finds, which the unchanged pointer shows.
    CreateTaskbarList();
    EXPECT_EQ(TaskbarList3(), first);
    EXPECT_EQ(first->SetProgressState(ImageListPool()->Handle(), TBPF_NORMAL), S_OK);
}

TEST_F(TaskbarListTest, TheRefreshAndTheForcedStatesReachTheWizardsButton) {
    SetVariable(u"TITLE", u"Product", u"Test");
    // The first refresh makes the list, hence the single "HrInit" ahead of state 2 and the value
    // 30/60.
    DlgRefreshProgress(u"x", false, 30, 60, 0);
    SetVariable(u"PROGRESSMODE", u"MARQUEE", u"Test");
    // In marquee mode the same numbers give state 1 and no value call.
    DlgRefreshProgress(u"x", false, 30, 60, 0);
    SetTaskbarProgressState(true, true, false);
    // With the forced state 4 lifted, the button returns to state 1, since PROGRESSMODE is still
    // MARQUEE.
    SetTaskbarProgressState(false, false, false);
    SetTaskbarOverlay(true, false);
    SetTaskbarOverlay(false, false);
    const std::vector<std::string> expected = {
        "HrInit",
        "wizard state 2",
        "wizard value 30/60",
        "wizard state 1",
        "wizard state 4",
        "wizard state 1",
        "wizard overlay icon Product",
        "wizard overlay none",
    };
    EXPECT_EQ(calls_, expected);
}

TEST_F(TaskbarListTest, WithoutITaskbarList3OrBeforeWindows7NothingIsCalled) {
    UseRecordingList(false);
    DlgRefreshProgress(u"x", false, 1, 2, 0);
    SetTaskbarProgressState(true, false, false);
    EXPECT_EQ(calls_, std::vector<std::string>{"HrInit"});
    EXPECT_EQ(TaskbarList3(), nullptr);
    EXPECT_NE(TaskbarList2(), nullptr);

    // A maker that fails leaves every interface empty.
    ReleaseTaskbarList();
    TaskbarListCreator() = [](ITaskbarList** list) {
        *list = nullptr;
        return E_FAIL;
    };
    // Drops the "HrInit" of the first part, so that the check below sees only what follows the
    // failed maker.
    calls_.clear();
    DlgRefreshProgress(u"x", false, 1, 2, 0);
    EXPECT_EQ(TaskbarList(), nullptr);
    EXPECT_TRUE(calls_.empty());

    UseRecordingList(true);
    // A copy of the current facts, in which only the version is changed.
    PlatformFacts vista = Facts();
    vista.version = [] {
        WindowsVersion v;
        v.major = 6;
        // Version 6.0 is Vista; Windows 7 is 6.1. The maker offers ITaskbarList3 here, so the
        // empty record, without even "HrInit", comes from the version alone.
        v.minor = 0;
        return v;
    };
    ScopedFacts facts(vista);
    DlgRefreshProgress(u"x", false, 1, 2, 0);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(TaskbarListTest, ThePoolFormsWindows7TimerAppliesTheRememberedRequestsAgain) {
    SetVariable(u"TITLE", u"Again", u"Test");
    SetTaskbarOverlay(true, false);
    SetTaskbarProgressState(true, false, false);
    // Forgets the calls made directly by the two requests, leaving only those the timer repeats.
    calls_.clear();
    // What a page does when it is shown; the timer fires 314 ms later.
    ASSERT_TRUE(static_cast<bool>(ui::PageHooks().enableTimerWin7));
    ui::PageHooks().enableTimerWin7();
    PoolTimer& timer = ImageListPool()->TimerWin7();
    EXPECT_TRUE(timer.Enabled());
    const DWORD start = ::GetTickCount();
    // The timer needs its messages dispatched, so the test pumps them itself, giving up after 5
    // seconds. The unsigned difference stays right when the tick count wraps.
    while (timer.Enabled() && ::GetTickCount() - start < 5000) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
    // The timer fires once and switches itself off, which is also what ends the loop above.
    EXPECT_FALSE(timer.Enabled());
    // The overlay comes before the state, and state 8 is the paused one asked for by the first
    // flag alone.
    EXPECT_EQ(calls_, (std::vector<std::string>{"wizard overlay icon Again", "wizard state 8"}));
}

}  // namespace
}  // namespace qiv
