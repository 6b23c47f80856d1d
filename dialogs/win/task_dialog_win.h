// The task dialog component: its properties (dialogs/task_dialog.h) shown
// modally through TaskDialogIndirect of the version-6 common controls,
// bound at run time. An execution leaves its answers in the properties; a
// dialog that cannot be shown (no version-6 common controls, or the system
// refused the dialog) leaves them as they were.
#pragma once

#include <windows.h>

#include <functional>

#include "dialogs/task_dialog.h"

namespace qiv {

class TTaskDialog : public TaskDialogProperties {
public:
    // Shows the dialog owned by `owner` (null: no owner) until the user
    // answers it. False when it could not be shown.
    bool Execute(HWND owner);

    // The dialog's window while it is on screen; null otherwise.
    HWND Handle() const { return handle_; }

    // A link of the dialog's texts was clicked; URL holds its target.
    std::function<void(TTaskDialog& sender)> OnHyperlinkClicked;

private:
    static HRESULT CALLBACK Callback(HWND window, UINT notification, WPARAM wParam, LPARAM lParam, LONG_PTR data);
    void Notified(HWND window, UINT notification, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
};

}  // namespace qiv
