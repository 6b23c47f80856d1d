// The hidden pool form's notification-area icon and task dialog, one of
// each for the run, with their handlers: a click or double click on the
// icon brings the wizard back (the page hooks' restoreFromTray), and a
// clicked link of the task dialog opens through the shell when it is a web
// or mail link. Both are made on first use, on the main thread, and live
// until FreePoolComponents.
#pragma once

#include <windows.h>

#include <functional>

#include "core/text.h"
#include "dialogs/win/task_dialog_win.h"
#include "ui/win/tray_icon_win.h"

namespace qiv {

ui::TTrayIcon& PoolTrayIcon();
TTaskDialog& PoolTaskDialog();

// The icon when it was made, else null.
ui::TTrayIcon* PoolTrayIconIfMade();

// Frees both (the icon leaves the notification area).
void FreePoolComponents();

// The owner of the engine's boxes and dialogs: the wizard window on screen
// (WizardWindowHandle), null when there is none.
HWND WizardOwnerWindow();

// The tray icon's OnClick and OnDblClick.
void TrayClick();

// The task dialog's OnHyperlinkClicked: the link in the sender's URL is
// opened with the shell's "open" verb, owned by the dialog's window, when
// IsOpenableLink allows it; any other link is not followed.
void TaskDialogHyperlinkClicked(TTaskDialog& sender);

// How a link is opened (ShellExecuteW, shown normally); tests record the
// calls instead.
using OpenLinkCall = std::function<void(HWND owner, const Text& url)>;
OpenLinkCall& OpenLinkSeam();

}  // namespace qiv
