/*
 * Remembers the last overlay and progress requests in one shared record and passes them on to the
 * taskbar button in force. Each setter either stores its arguments or, with reapply, replaces them
 * by the stored ones; after that both cases run the same code. PROGRESSMODE in the script store
 * changes even when there is no button, because only the last step needs one.
 */
#include "dialogs/taskbar_state.h"

#include <exception>

#include "core/variable_access.h"
#include "core/variable_manager.h"

namespace qiv {

int TaskbarStateOfMode(TextView progressMode) {
    if (progressMode == u"MARQUEE") return kTaskbarIndeterminate;
    if (progressMode == u"ERROR") return kTaskbarError;
    if (progressMode == u"PAUSE") return kTaskbarPaused;
    return kTaskbarNormal;
}

TaskbarButton*& ActiveTaskbarButton() {
    static TaskbarButton* button = nullptr;
    return button;
}

TaskbarRequests& RememberedTaskbarRequests() {
    static TaskbarRequests requests;
    return requests;
}

void SetTaskbarOverlay(bool show, bool reapply) {
    TaskbarRequests& requests = RememberedTaskbarRequests();
    if (reapply)
        show = requests.overlay;
    else
        requests.overlay = show;
    TaskbarButton* button = ActiveTaskbarButton();
    try {
        // TITLE is read inside the try, so an exception from the lookup is swallowed like one from
        // the button.
        if (button && button->Ready()) button->SetOverlay(show, show ? GetVariable(u"TITLE") : Text());
    } catch (const std::exception&) {
        // The taskbar stays as it was.
    }
}

void SetTaskbarProgressState(bool force, bool error, bool reapply) {
    TaskbarRequests& requests = RememberedTaskbarRequests();
    if (reapply) {
        force = requests.force;
        error = requests.error;
    } else {
        requests.force = force;
        requests.error = error;
    }
    TVariableManager& store = ScriptVariables();
    if (force) {
        // A second force must not save again, as PROGRESSMODE already holds the forced value.
        // MARQUEE, forced to PAUSE and then to ERROR, still comes back as MARQUEE on release.
        if (!requests.modeSaved) {
            requests.savedMode = store.GetItem(u"PROGRESSMODE");
            requests.modeSaved = true;
        }
        store.SetItem(u"PROGRESSMODE", error ? u"ERROR" : u"PAUSE");
    } else {
        store.SetItem(u"PROGRESSMODE", requests.modeSaved ? requests.savedMode : Text());
        requests.savedMode.clear();
        requests.modeSaved = false;
    }
    TaskbarButton* button = ActiveTaskbarButton();
    try {
        if (button && button->Ready()) button->SetProgressState(TaskbarStateOfMode(store.GetItem(u"PROGRESSMODE")));
    } catch (const std::exception&) {
        // The taskbar stays as it was.
    }
}

}  // namespace qiv
