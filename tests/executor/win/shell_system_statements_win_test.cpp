// The shell statements with the system's own calls: "System Tray" on a
// real wizard window under Xvfb with the pool form's tray icon (the shell's
// notification call recorded, as Wine's shell shows nothing), the click on
// the icon that brings the wizard back, the media centre's keys read back
// with the registry's own calls in the view of each platform, and the
// shell refresh.
#include "executor/shell_system_statements.h"

#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include <cwchar>
#include <tuple>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/win/image_list_pool_win.h"
#include "dialogs/win/pool_components_win.h"
#include "engines/native_engine.h"
#include "executor/command_table.h"
#include "system/registry.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/recording_shell.h"
#include "ui/win/pool_template.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::RecordingShell;
using test::ScopedValue;

void Dispatch(const Text& command, std::initializer_list<Text> params) {
    OneStatement s(command, params);
    EXPECT_EQ(DispatchStatement(s.run), StatementOutcome::Next);
}

void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

class SystemTrayWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        FreePoolComponents();
        SetVariable(u"TITLE", u"Tray Setup", u"Test");
        wizard_.Reset(::CreateWindowExW(0, L"STATIC", L"wizard", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 200,
                                        nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(wizard_);
        Pump();
        DialogRuntime().WizardWindowHandle = reinterpret_cast<intptr_t>(wizard_.Get());
        DialogRuntime().WizardInTray = false;
        // What the dialog system and the pool form wire for a run.
        PoolFormHookFunctions& pool = PoolFormHooks();
        pool.wizardInTray = [] { return DialogRuntime().WizardInTray; };
        pool.clearWizardInTray = [] { DialogRuntime().WizardInTray = false; };
        pool.wizardWindow = [] { return reinterpret_cast<HWND>(DialogRuntime().WizardWindowHandle); };
        ui::PageHooks().restoreFromTray = RestoreFromTray;
    }
    void TearDown() override {
        FreePoolComponents();
        DialogRuntime().WizardWindowHandle = 0;
        DialogRuntime().WizardInTray = false;
        ClearVariables();
    }
    bool Visible() const { return ::IsWindowVisible(wizard_.Get()) != FALSE; }

    RecordingShell shell_;
    UniqueWindow wizard_;
    ScopedValue<PoolFormHookFunctions> pool_{PoolFormHooks()};
    ScopedValue<ui::PoolTemplateHooks> page_{ui::PageHooks()};
    ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
};

TEST_F(SystemTrayWinTest, TheWizardGoesIntoTheTrayAndComesBackByTheSwitchOrAClick) {
    Dispatch(u"System Tray", {u"TRUE", u"", u"", u""});
    Pump();
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(DialogRuntime().WizardInTray);
    ASSERT_EQ(shell_.Count(NIM_ADD), 1);
    // The tip follows the icon's arrival.
    EXPECT_STREQ(shell_.Last().data.szTip, L"Tray Setup");

    // A click on the icon brings the wizard back.
    const ui::TTrayIcon* tray = PoolTrayIconIfMade();
    ASSERT_NE(tray, nullptr);
    test::ShellSays(*tray, WM_LBUTTONDOWN);
    test::ShellSays(*tray, WM_LBUTTONUP);
    Pump();
    EXPECT_TRUE(Visible());
    EXPECT_FALSE(DialogRuntime().WizardInTray);

    // Into the tray again, back by the third switch; the icon stays.
    Dispatch(u"System Tray", {u"TRUE", u"", u"", u""});
    Pump();
    EXPECT_FALSE(Visible());
    Dispatch(u"System Tray", {u"", u"", u"TRUE", u""});
    Pump();
    EXPECT_TRUE(Visible());
    EXPECT_FALSE(DialogRuntime().WizardInTray);
    EXPECT_EQ(shell_.Count(NIM_DELETE), 0);
    EXPECT_EQ(::GetForegroundWindow(), wizard_.Get());

    // The fourth switch takes the icon away.
    Dispatch(u"System Tray", {u"", u"", u"", u"TRUE"});
    EXPECT_EQ(shell_.Count(NIM_DELETE), 1);
    EXPECT_TRUE(Visible());
}

TEST_F(SystemTrayWinTest, ARefusedIconLeavesTheWizardOnScreenAndASilentRunHidesItWithoutIcon) {
    shell_.refuseAdd = true;
    Dispatch(u"System Tray", {u"TRUE", u"", u"", u""});
    Pump();
    EXPECT_TRUE(Visible());
    EXPECT_FALSE(DialogRuntime().WizardInTray);

    shell_.refuseAdd = false;
    shell_.calls.clear();
    qiv::Run().SilentMode = true;
    Dispatch(u"System Tray", {u"TRUE", u"TRUE", u"", u""});
    Pump();
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(DialogRuntime().WizardInTray);
    EXPECT_TRUE(shell_.calls.empty());
}

// The media centre's values read with the registry's own calls in one view.
Text ReadInView(REGSAM view, const Text& key, const wchar_t* name) {
    UniqueRegKey opened;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key), 0, KEY_READ | view, opened.Put()) != ERROR_SUCCESS)
        return u"<no key>";
    wchar_t data[260] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t), type = 0;
    if (::RegQueryValueExW(opened.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return u"<no value>";
    if (type != REG_DWORD) return FromW(data);
    DWORD number = 0;
    std::memcpy(&number, data, sizeof(number));
    return IntToText(number);
}

TEST(MediaCenterWin, TheEntryLandsInTheViewOfThePlatformAndGoesAgain) {
    const Text id = u"QivTestMediaWin";
    const Text entry = Text(kMediaCenterStartMenu) + id;
    const Text application = Text(kMediaCenterApplications) + id;
    ScopedValue<Text> platform(qiv::Run().PlatformName);
    for (const auto& [name, view, other] :
         {std::tuple{u"Win32", KEY_WOW64_32KEY, KEY_WOW64_64KEY}, std::tuple{u"x64", KEY_WOW64_64KEY, KEY_WOW64_32KEY}}) {
        SCOPED_TRACE(testing::Message() << view);
        qiv::Run().PlatformName = name;
        Dispatch(u"Create Media Center", {u"C:\\App\\app.exe", u"", u"C:\\App\\app.png", id, u"Media App"});
        EXPECT_EQ(ReadInView(view, application, L"Title"), u"Media App");
        EXPECT_EQ(ReadInView(view, entry, L"Run"), u"C:\\App\\app.exe");
        EXPECT_EQ(ReadInView(view, entry, L"ImageUrl"), u"C:\\App\\app.png");
        EXPECT_EQ(ReadInView(view, entry, L"Context"), u"<no value>");
        EXPECT_EQ(ReadInView(view, entry, L"TimeStamp"), u"141509460");
        EXPECT_EQ(ReadInView(other, entry, L"Run"), u"<no key>");

        Dispatch(u"Delete Media Center", {id});
        EXPECT_EQ(ReadInView(view, entry, L"Run"), u"<no key>");
        EXPECT_EQ(ReadInView(view, application, L"Title"), u"<no key>");
    }
}

TEST(RefreshShellWin, TheShellIsToldAndTheFlagCleared) {
    ScopedValue<bool> changed(NativeJob().FileTypesChanged, true);
    Dispatch(u"Refresh Shell", {});
    EXPECT_FALSE(NativeJob().FileTypesChanged);
}

}  // namespace
}  // namespace qiv
