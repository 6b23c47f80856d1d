// The shell's taskbar list behind the wizard window's taskbar button
// (dialogs/taskbar_state.h): the COM object CLSID_TaskbarList, made on
// first use with its ITaskbarList, ITaskbarList2 and ITaskbarList3
// interfaces and kept until the end of the run. Every failure is swallowed
// and leaves the interfaces that were not obtained empty.
//
// The object comes from a replaceable maker, so that tests can hand in a
// taskbar list that records its calls (Wine's answers S_OK and shows
// nothing).
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <functional>

#include "dialogs/taskbar_state.h"

namespace qiv {

// Makes the taskbar-list object: CoCreateInstance of CLSID_TaskbarList.
using TaskbarListMaker = std::function<HRESULT(ITaskbarList** list)>;
TaskbarListMaker& TaskbarListCreator();

// Makes the object on first use (the calling thread's COM apartment is
// entered for it), calls HrInit and queries ITaskbarList2 and
// ITaskbarList3. Later calls do nothing once the object exists.
void CreateTaskbarList();
// Releases the object and its interfaces (the end of the run).
void ReleaseTaskbarList();

ITaskbarList* TaskbarList();
ITaskbarList2* TaskbarList2();
ITaskbarList3* TaskbarList3();

// The wizard window's button over ITaskbarList3: ready on Windows 7 and
// later once the interface exists; the window is the wizard's
// (ProgressHooks().wizardWindow), the overlay icon the first image of the
// pool form's ImageList7.
class WizardTaskbarButton : public TaskbarButton {
public:
    bool Ready() override;
    void SetProgressState(int state) override;
    void SetProgressValue(uint64_t completed, uint64_t total) override;
    void SetOverlay(bool show, const Text& description) override;
};
WizardTaskbarButton& WizardButton();

}  // namespace qiv
