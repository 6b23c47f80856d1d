// The worker progress reaching a wizard page on screen: while "Sleep"
// waits, the page's one-second timer refreshes its progress bar and its
// progress text from the worker mailbox; a "Set Variable" of PROGRESS
// refreshes the page of the current dialog at once. The page is a real
// TPoolTemplate window read back through its controls' windows. (Which
// page is current is the dialog registry's business; the test names it.)
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "core/win/application_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/win/image_list_pool_win.h"
#include "dialogs/worker_progress.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"
#include "ui/form_text.h"
#include "ui/win/pool_template.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

constexpr std::string_view kProgressPage = R"(object Progress: TPoolTemplate
  Caption = 'Installing'
  object Bar: TProgressBar
    Left = 8
    Top = 40
    Width = 300
    Height = 17
    Tag = 1
  end
  object Step: TStaticText
    Left = 8
    Top = 8
    Width = 300
    Caption = 'waiting'
    Tag = 1
  end
end)";

Text WriteDialog(const Text& folder, std::string_view text) {
    const Text path = folder + u"progress.dfm";
    const std::vector<uint8_t> bytes = ui::CompileFormText(text);
    test::WriteAll(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

HWND WindowOf(ui::TForm& form, const char16_t* name) {
    auto* peer = dynamic_cast<ui::WinControlPeer*>(form.FindComponent(name)->Peer());
    return peer ? peer->Handle() : nullptr;
}

Text WindowText(HWND window) {
    wchar_t buffer[256] = {};
    ::GetWindowTextW(window, buffer, 256);
    return FromW(buffer);
}

class PageProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application();
        ExecutorPlatform();
        ClearVariables();
        CreateImageListPool();
        folder_ = test::TempFolder() + u"page-progress\\";
        ::CreateDirectoryW(W(folder_), nullptr);
        page_ = std::make_unique<ui::TPoolTemplate>(WriteDialog(folder_, kProgressPage));
        page_->Show();
    }
    void TearDown() override {
        page_->Hide();
        page_.reset();
        FreeImageListPool();
        test::DeleteTree(folder_);
        ClearVariables();
    }

    Text folder_;
    std::unique_ptr<ui::TPoolTemplate> page_;
    ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
    ScopedValue<Text> current_{DialogRuntime().CurrentDialogName, Text()};
    ScopedValue<ProgressHookFunctions> hooks_{ProgressHooks()};
};

TEST_F(PageProgressTest, WhileASleepWaitsThePagesTimerShowsTheMailbox) {
    const HWND bar = WindowOf(*page_, u"Bar");
    const HWND step = WindowOf(*page_, u"Step");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
    SetVariable(u"PROGRESSTEXT", u"Copying files", u"Test");
    SetVariable(u"PROGRESS", u"40", u"Test");
    // Long enough for two ticks of the page's timer.
    OneStatement statement(u"Sleep", {u"2500"});
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 40);
    EXPECT_EQ(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(WindowText(step), u"Copying files");
    // The refresh copied the cancel state for the worker.
    EXPECT_EQ(ScriptVariables().GetItem(u"QUAV_thCancelled"), u"FALSE");
}

TEST_F(PageProgressTest, SettingProgressRefreshesTheCurrentDialogAtOnce) {
    DialogRuntime().CurrentDialogName = u"2";
    ProgressHooks().dialogForm = [this](const Text& name) { return name == u"2" ? &page_->Model() : nullptr; };
    // As the start section leaves it.
    SetVariable(u"PROGRESS", u"0", u"Test");
    OneStatement text(u"Set Variable", {u"PROGRESSTEXT", u"Registering"});
    DispatchStatement(text.run);
    OneStatement position(u"Set Variable", {u"PROGRESS", u"75"});
    DispatchStatement(position.run);
    EXPECT_EQ(::SendMessageW(WindowOf(*page_, u"Bar"), PBM_GETPOS, 0, 0), 75);
    EXPECT_EQ(WindowText(WindowOf(*page_, u"Step")), u"Registering");
}

}  // namespace
}  // namespace qiv
