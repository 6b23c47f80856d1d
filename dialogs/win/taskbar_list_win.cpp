/*
 * Holds one set of taskbar list interfaces for the process and drives the wizard window's taskbar
 * button through them. Ready creates the set when needed, while the other button methods use what
 * is already held and do nothing without ITaskbarList3, so Ready has to come first. The window is
 * asked from the hook on each call, not stored.
 */
#include "dialogs/win/taskbar_list_win.h"

#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "dialogs/win/image_list_pool_win.h"
#include "dialogs/worker_progress.h"
#include "ui/win/system_calls.h"

namespace qiv {

namespace {

struct TaskbarListState {
    // Set once the maker delivers an object, even if its initialization then fails.
    bool made = false;
    bool apartment = false;  // entered here, left on release
    UniqueCom<ITaskbarList> list;
    UniqueCom<ITaskbarList2> list2;
    UniqueCom<ITaskbarList3> list3;
};

TaskbarListState& State() {
    static TaskbarListState state;
    return state;
}

HWND WizardWindow() {
    const auto& hook = ProgressHooks().wizardWindow;
    return hook ? reinterpret_cast<HWND>(hook()) : nullptr;
}

}  // namespace

TaskbarListMaker& TaskbarListCreator() {
    static TaskbarListMaker maker = [](ITaskbarList** list) {
        return ::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                  reinterpret_cast<void**>(list));
    };
    return maker;
}

void CreateTaskbarList() {
    TaskbarListState& state = State();
    if (state.made) return;
    if (!state.apartment) {
        const HRESULT entered = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE means the thread was already in such an apartment, yet it still needs a matching
        // CoUninitialize. Other results are not balanced, and creation is tried all the same. The
        // flag outlives a failed creation, so a retry does not enter twice.
        state.apartment = entered == S_OK || entered == S_FALSE;
    }
    ITaskbarList* list = nullptr;
    // Made stays false here, so the next call tries again.
    if (FAILED(TaskbarListCreator()(&list)) || list == nullptr) return;
    state.made = true;
    state.list.Reset(list);
    // After this failure the object is kept but the newer interfaces stay empty, so Ready answers
    // false until a release and a new creation.
    if (FAILED(list->HrInit())) return;
    ITaskbarList2* list2 = nullptr;
    if (SUCCEEDED(list->QueryInterface(IID_ITaskbarList2, reinterpret_cast<void**>(&list2)))) state.list2.Reset(list2);
    ITaskbarList3* list3 = nullptr;
    if (SUCCEEDED(list->QueryInterface(IID_ITaskbarList3, reinterpret_cast<void**>(&list3)))) state.list3.Reset(list3);
}

void ReleaseTaskbarList() {
    TaskbarListState& state = State();
    // Interfaces must be released before CoUninitialize closes the apartment, and this has to run
    // on the thread that entered it. Clearing both flags allows a later creation to start afresh.
    state.list3.Reset();
    state.list2.Reset();
    state.list.Reset();
    state.made = false;
    if (state.apartment) ::CoUninitialize();
    state.apartment = false;
}

ITaskbarList* TaskbarList() { return State().list.Get(); }
ITaskbarList2* TaskbarList2() { return State().list2.Get(); }
ITaskbarList3* TaskbarList3() { return State().list3.Get(); }

bool WizardTaskbarButton::Ready() {
    // Version 6.0, for example, returns false here without touching COM.
    if (!Facts().version().AtLeast(6, 1)) return false;
    CreateTaskbarList();
    return TaskbarList3() != nullptr;
}

void WizardTaskbarButton::SetProgressState(int state) {
    if (ITaskbarList3* list = TaskbarList3()) list->SetProgressState(WizardWindow(), static_cast<TBPFLAG>(state));
}

void WizardTaskbarButton::SetProgressValue(uint64_t completed, uint64_t total) {
    if (ITaskbarList3* list = TaskbarList3()) list->SetProgressValue(WizardWindow(), completed, total);
}

void WizardTaskbarButton::SetOverlay(bool show, const Text& description) {
    ITaskbarList3* list = TaskbarList3();
    if (list == nullptr) return;
    if (!show) {
        // A null icon removes the current overlay.
        list->SetOverlayIcon(WizardWindow(), nullptr, nullptr);
        return;
    }
    const TImageListPool* pool = ImageListPool();
    const auto getIcon = ui::CommonControlsApi().ImageList_GetIcon;
    // When the image list or the function is missing, the overlay stays as it was.
    if (pool == nullptr || getIcon == nullptr) return;
    // The taskbar keeps its own copy of the icon.
    const UniqueIcon icon(getIcon(pool->ImageList7(), 0, ILD_NORMAL));
    if (icon) list->SetOverlayIcon(WizardWindow(), icon.Get(), W(description));
}

WizardTaskbarButton& WizardButton() {
    static WizardTaskbarButton button;
    return button;
}

}  // namespace qiv
