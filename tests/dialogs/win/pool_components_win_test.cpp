// The pool form's tray icon and task dialog as the run gets them: made once
// on first use, wired to their handlers, freed together.
#include "dialogs/win/pool_components_win.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_value.h"
#include "tests/support/win/recording_shell.h"
#include "ui/win/pool_template.h"

namespace qiv {
namespace {

// The icon is made while the recording shell is in place and freed before that shell goes out of
// scope, so its whole life is spent with the recorder.
TEST(PoolComponents, AClickOnTheTrayIconBringsTheWizardBackThroughThePageHooks) {
    test::RecordingShell shell;
    int restored = 0;
    test::ScopedValue<std::function<void()>> hook(ui::PageHooks().restoreFromTray, [&] { ++restored; });
    ui::TTrayIcon& tray = PoolTrayIcon();
    EXPECT_EQ(&PoolTrayIcon(), &tray) << "one icon for the run";
    EXPECT_EQ(PoolTrayIconIfMade(), &tray);
    test::ShellSays(tray, WM_LBUTTONDOWN);
    test::ShellSays(tray, WM_LBUTTONUP);
    test::ShellSays(tray, WM_LBUTTONDBLCLK);
    // Three messages give two calls: one for the press and release together, one for the double
    // click.
    EXPECT_EQ(restored, 2);
    FreePoolComponents();
    // The IfMade variant reports null after the free and does not make a new icon.
    EXPECT_EQ(PoolTrayIconIfMade(), nullptr);
}

// Calling an empty std::function throws, so the handler has to test the hook first. The test
// passes when both messages get through without an exception.
TEST(PoolComponents, WithoutARestoreHookAClickDoesNothing) {
    test::RecordingShell shell;
    test::ScopedValue<std::function<void()>> hook(ui::PageHooks().restoreFromTray, nullptr);
    ui::TTrayIcon& tray = PoolTrayIcon();
    test::ShellSays(tray, WM_LBUTTONDOWN);
    test::ShellSays(tray, WM_LBUTTONUP);
    FreePoolComponents();
}

TEST(PoolComponents, TheTaskDialogStartsWithItsDesignSettingsAndOpensOnlyWebAndMailLinks) {
    TTaskDialog& dialog = PoolTaskDialog();
    EXPECT_EQ(&PoolTaskDialog(), &dialog);
    EXPECT_EQ(dialog.CommonButtons, tcbOk);
    EXPECT_EQ(dialog.Flags, TTaskDialogFlags(tfEnableHyperlinks | tfAllowDialogCancellation));
    // Declared before the seam that captures it, so the seam is gone before the list is.
    std::vector<Text> opened;
    // Replaces the call that opens links, so the addresses are recorded and nothing is launched.
    test::ScopedValue<OpenLinkCall> seam(OpenLinkSeam(), [&](HWND, const Text& url) { opened.push_back(url); });
    ASSERT_TRUE(dialog.OnHyperlinkClicked);
    for (const Text url : {u"https://example.com/", u"file:///C:/x.exe", u"mailto:a@b"}) {
        // The handler gets the dialog and not the address, so URL must be set before each call.
        // The file link is the one of the three that must not arrive.
        dialog.URL = url;
        dialog.OnHyperlinkClicked(dialog);
    }
    EXPECT_EQ(opened, (std::vector<Text>{u"https://example.com/", u"mailto:a@b"}));
    FreePoolComponents();
}

}  // namespace
}  // namespace qiv
