/*
 * Keeps one tray icon and one task dialog in function-local slots, builds each at its first
 * request with its handlers already attached, and returns that same object from then on.
 * FreePoolComponents empties both slots, so references taken earlier dangle and the next request
 * builds a new object. The handlers act through replaceable calls that are looked up at each
 * event.
 */
#include "dialogs/win/pool_components_win.h"

#include <shellapi.h>

#include <memory>

#include "core/win/wide.h"
#include "ui/win/pool_template.h"

namespace qiv {

namespace {

std::unique_ptr<ui::TTrayIcon>& TraySlot() {
    static std::unique_ptr<ui::TTrayIcon> tray;
    return tray;
}

std::unique_ptr<TTaskDialog>& TaskDialogSlot() {
    static std::unique_ptr<TTaskDialog> dialog;
    return dialog;
}

}  // namespace

ui::TTrayIcon& PoolTrayIcon() {
    std::unique_ptr<ui::TTrayIcon>& tray = TraySlot();
    if (!tray) {
        tray = std::make_unique<ui::TTrayIcon>();
        tray->OnClick = TrayClick;
        tray->OnDblClick = TrayClick;
    }
    return *tray;
}

TTaskDialog& PoolTaskDialog() {
    std::unique_ptr<TTaskDialog>& dialog = TaskDialogSlot();
    if (!dialog) {
        dialog = std::make_unique<TTaskDialog>();
        dialog->OnHyperlinkClicked = TaskDialogHyperlinkClicked;
    }
    return *dialog;
}

ui::TTrayIcon* PoolTrayIconIfMade() { return TraySlot().get(); }

void FreePoolComponents() {
    TraySlot().reset();
    TaskDialogSlot().reset();
}

HWND WizardOwnerWindow() {
    const auto& wizardWindow = ui::PageHooks().wizardWindow;
    return wizardWindow ? wizardWindow() : nullptr;
}

void TrayClick() {
    // Without a restoreFromTray hook a click does nothing.
    if (const auto& restore = ui::PageHooks().restoreFromTray) restore();
}

void TaskDialogHyperlinkClicked(TTaskDialog& sender) {
    if (IsOpenableLink(sender.URL)) OpenLinkSeam()(sender.Handle(), sender.URL);
}

// Returned by reference, so assigning to it replaces the call for later links.
OpenLinkCall& OpenLinkSeam() {
    static OpenLinkCall call = [](HWND owner, const Text& url) {
        ::ShellExecuteW(owner, L"open", W(url), nullptr, nullptr, SW_SHOWNORMAL);
    };
    return call;
}

}  // namespace qiv
