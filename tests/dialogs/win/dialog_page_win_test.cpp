// The window side of the dialog runtime: TPoolTemplate pages registered
// from real dialog files, shown and answered through their own message
// loop with keys posted to their windows, the page shown before going off
// the screen, the tracked memo's window procedure across window
// recreation, memo scroll bars fitted to their text, pictures loaded from
// files, the range controls' variables on their windows, and the accent
// policy of the blurred backdrop.
#include <windows.h>
// RegisterClass below is the model's class registration (ui/component.h).
#undef RegisterClass
#include <commctrl.h>

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/win/application_win.h"
#include "core/win/wide.h"
#include "dialogs/dialog_display.h"
#include "dialogs/dialog_prepare.h"
#include "dialogs/win/dialog_page_win.h"
#include "dialogs/win/dialog_window_win.h"
#include "dialogs/win/image_list_pool_win.h"
#include "tests/support/win/files.h"
#include "tests/ui/win/controls_test_support.h"
#include "tests/ui/win/page_test_support.h"
#include "ui/form_payload.h"
#include "ui/form_text.h"
#include "ui/image.h"
#include "ui/pool_template_events.h"

namespace qiv {
namespace {

// The pages, the variables and the runtime state belong to the process, so the fixture sets them
// up and takes them down around each test. A test writes a form with Register, which needs the
// folder from SetUp, then calls DlgPrepare to fill its controls, and reaches the result through
// FormOf.
class DialogPages : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folder. The
        // closing backslash matters, since file names are appended to folder_ without a separator.
        folder_ = test::TempFolder() + u"qiv-pages-" + IntToText(::GetCurrentProcessId()) + u"\\";
        ::CreateDirectoryW(W(folder_), nullptr);
        ClearVariables();
        DlgInitialize(folder_);
    }
    void TearDown() override {
        DlgFreeAll();
        // A test may have left a HandleMessage that captures its locals by reference; they are
        // gone by now, so a fresh system replaces it.
        DialogSystem() = MakeDialogSystem();
        DialogRuntimeState& state = DialogRuntime();
        // These pointers and handles refer to pages of the finished test and would otherwise reach
        // the next one.
        state.ShownDialog = state.DeferredDialog = nullptr;
        state.ShownDialogHandle = state.DetachedDialogHandle = state.WizardWindowHandle = 0;
        state.RecenterNext = true;
        // The qualification is needed: inside a fixture, plain Run would find the member of
        // testing::Test before the namespace's function.
        qiv::Run() = RunState{};
        ClearVariables();
        test::DeleteTree(folder_);
    }

    // Registers the text form `form` as the dialog file `file`.
    intptr_t Register(const Text& name, const Text& file, const std::string& form) {
        // The form is compiled to its binary shape and goes through a real file, so registration
        // reads it from disk. The returned number is the page's window handle, which the first
        // test casts back to an HWND.
        const std::vector<uint8_t> bytes = ui::CompileFormText(form);
        test::WriteAll(folder_ + file, std::string(bytes.begin(), bytes.end()));
        return DlgRegister(name, folder_ + file);
    }

    // `children` must be complete objects ending in a line break, because they are pasted in front
    // of the Next button. `name` serves as both object name and caption. Next is the active
    // control, so a key sent to the focused control lands on it.
    static std::string Page(const char* name, const std::string& children = "") {
        return std::string("object ") + name + ": TPoolTemplate\n  Caption = '" + name +
               "'\n  ClientWidth = 300\n  ClientHeight = 150\n  ActiveControl = Next\n" + children +
               "  object Next: TButton\n    Tag = 1\n    Left = 200\n    Top = 110\n    Caption = 'Next'\n  end\n"
               "end\n";
    }

    // The name must belong to a registered page, since the result is dereferenced at once. Its
    // letter case does not matter: "WELCOME" finds "welcome".
    ui::TPoolTemplate& FormOf(const Text& name) { return *PageForm(DlgGetForm(name, false)); }

    Text folder_;
};

// Presses Right on the page once its modal wait runs: the message goes to
// the page's focused control like a key of the user.
void PressRightWhenShown(HWND page) {
    ::PostMessageW(::GetFocus() ? ::GetFocus() : page, WM_KEYDOWN, VK_RIGHT, 1 | (1 << 24));
}

TEST_F(DialogPages, RegisteredPagesHaveWindowsAndAnswerTheirKeys) {
    ASSERT_NE(ImageListPool(), nullptr);
    const intptr_t first = Register(u"welcome", u"Welcome.dfm", Page("Welcome"));
    const intptr_t second = Register(u"2", u"Second.dfm", Page("Second"));
    ASSERT_GT(first, 0);
    EXPECT_TRUE(::IsWindow(reinterpret_cast<HWND>(first)));
    // The page's Hint receives the file's name without its folder.
    EXPECT_EQ(FormOf(u"WELCOME").Model().String(u"Hint"), u"Welcome.dfm");

    // The modal wait ends with the key's result; the page is on screen.
    DlgPrepare(u"welcome");
    Text custom;
    bool pressed = false;
    // DlgShow returns only once the page is answered, so the key has to come from inside its wait.
    // The hook runs for each turn of that wait, and `pressed` limits it to one key.
    DialogSystem().HandleMessage = [&] {
        if (!pressed) {
            pressed = true;
            PressRightWhenShown(FormOf(u"welcome").Handle());
        }
        // The real message handling must still run, or the posted key would stay in the queue and
        // the wait would not end.
        Application().HandleMessage();
    };
    EXPECT_EQ(DlgShow(u"welcome", custom, true), kDialogNext);
    // The handle is kept because the check after the second page has to look at this very window.
    HWND welcome = FormOf(u"welcome").Handle();
    EXPECT_TRUE(::IsWindowVisible(welcome));
    EXPECT_EQ(DialogRuntime().ShownDialogHandle, reinterpret_cast<intptr_t>(welcome));

    // The next page takes its place; the first goes off the screen.
    pressed = false;
    // The hook is set anew to name the second page; `pressed` was reset just before, as otherwise
    // no key would be posted and the second wait would hang.
    DialogSystem().HandleMessage = [&] {
        if (!pressed) {
            pressed = true;
            PressRightWhenShown(FormOf(u"2").Handle());
        }
        Application().HandleMessage();
    };
    DlgPrepare(u"2");
    EXPECT_EQ(DlgShow(u"2", custom, true), kDialogNext);
    EXPECT_FALSE(::IsWindowVisible(welcome));
    EXPECT_TRUE(::IsWindowVisible(FormOf(u"2").Handle()));
    EXPECT_NE(second, -1);
}

TEST_F(DialogPages, TheTrackedMemoKeepsItsProcedureAcrossANewWindowAndGivesItBack) {
    Register(u"m", u"Memo.dfm",
             Page("Memo", "  object Memo1: TMemo\n    Left = 8\n    Top = 8\n    Width = 200\n    Height = 60\n"
                          "    Lines.Strings = ('one')\n  end\n"));
    DlgPrepare(u"m");
    ui::TPoolTemplate& form = FormOf(u"m");
    ASSERT_NE(form.ScrollMemo(), nullptr);
    EXPECT_EQ(form.ScrollMemo()->Name(), u"Memo1");
    // The window procedure and the handle belong to the Windows peer, not to the component, hence
    // the cast.
    auto* memo = dynamic_cast<ui::WinControlPeer*>(form.FindComponent(u"Memo1")->Peer());
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(static_cast<bool>(memo->WindowProc()));
    // Recreating the page's window destroys its child windows too, so the memo gets a new one. The
    // peer outlives this, which is why `memo` stays usable while its Handle() is asked for again
    // below.
    form.RecreateWnd();
    EXPECT_TRUE(static_cast<bool>(memo->WindowProc()));
    // Messages still reach the memo through the page's procedure.
    wchar_t text[32] = {};
    ::GetWindowTextW(memo->Handle(), text, 32);
    // rfind with position 0 tests for a beginning, so a line break after the memo's text does no
    // harm.
    EXPECT_EQ(FromW(text).rfind(u"one", 0), 0u);
    DlgDetach(u"m");
    // Detaching the page also ends the tracking, while the form and its memo live on.
    EXPECT_EQ(form.ScrollMemo(), nullptr);
    // The memo's own procedure is back in front: its messages still arrive.
    ::GetWindowTextW(memo->Handle(), text, 32);
    EXPECT_EQ(FromW(text).rfind(u"one", 0), 0u);
}

TEST_F(DialogPages, MemoScrollBarsFollowTheirText) {
    std::string many = "(";
    // Forty lines cannot fit into a memo 60 pixels high, which calls for the vertical bar.
    for (int i = 0; i < 40; ++i) many += "'line " + std::to_string(i) + "' ";
    many += ")";
    // One unbroken run of 200 letters, in a memo with WordWrap off, is far wider than its 120
    // pixels and calls for the horizontal bar.
    const std::string wide = "('" + std::string(200, 'W') + "')";
    Register(u"s", u"Scroll.dfm",
             Page("Scroll",
                  "  object Short: TMemo\n    Left = 8\n    Top = 8\n    Width = 120\n    Height = 60\n"
                  "    Lines.Strings = ('one')\n  end\n"
                  "  object Long: TMemo\n    Left = 140\n    Top = 8\n    Width = 120\n    Height = 60\n"
                  "    Hint = 'NONE'\n    Lines.Strings = " + many + "\n  end\n"
                  "  object Wide: TMemo\n    Left = 8\n    Top = 80\n    Width = 120\n    Height = 40\n"
                  "    Hint = 'NONE'\n    WordWrap = False\n    Lines.Strings = " + wide + "\n  end\n"));
    DlgPrepare(u"s");
    ui::TPoolTemplate& form = FormOf(u"s");
    EXPECT_EQ(form.FindComponent(u"Short")->GetText(u"ScrollBars"), u"ssNone");
    EXPECT_EQ(form.FindComponent(u"Long")->GetText(u"ScrollBars"), u"ssVertical");
    EXPECT_EQ(form.FindComponent(u"Wide")->GetText(u"ScrollBars"), u"ssHorizontal");
    auto* longMemo = dynamic_cast<ui::WinControlPeer*>(form.FindComponent(u"Long")->Peer());
    // The property alone could change without reaching the screen, so the window's own style is
    // checked as well.
    EXPECT_NE(::GetWindowLongW(longMemo->Handle(), GWL_STYLE) & WS_VSCROLL, 0);
}

TEST_F(DialogPages, AnImageTakesThePictureItsVariableNames) {
    const ui::test::Bytes file = ui::test::Bmp24(2, 1, {0xFF0000, 0x00FF00});
    const std::string bmp(file.begin(), file.end());
    test::WriteAll(folder_ + u"logo.bmp", bmp);
    // The variable has the control's name and holds the picture's path. It must be set before
    // DlgPrepare, which loads the picture.
    SetVariable(u"Image1", folder_ + u"logo.bmp", u"Test");
    Register(u"i", u"Image.dfm", Page("Image", "  object Image1: TImage\n    Left = 8\n    Top = 8\n  end\n"));
    DlgPrepare(u"i");
    // Picture.Data holds a class name along with the picture file; once parsed, the file part must
    // equal the bytes written above.
    const std::vector<uint8_t>& data = FormOf(u"i").FindComponent(u"Image1")->Bytes(u"Picture.Data");
    const ui::PictureData picture = ui::ParsePictureData(data);
    EXPECT_EQ(picture.className, u"TBitmap");
    EXPECT_EQ(std::string(picture.file.begin(), picture.file.end()), bmp);
}

TEST_F(DialogPages, ARichEditShowsTheReadmeFileAsRtfOrText) {
    struct Case {
        const char* what;
        const char16_t* file;
        std::string bytes;
        std::vector<Text> lines;
    };
    // The second file looks partly like RTF, but its braces and \b are plain text and must show as
    // they stand.
    const Case cases[] = {
        {"readme.rtf", u"readme.rtf", "{\\rtf1\\ansi{\\b Read} me\\par}", {u"Read me"}},
        {"readme.txt", u"readme.txt", "{\\b plain}\r\n", {u"{\\b plain}"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Just one of the two readme files exists at a time: the end of the pass deletes it, so
        // the next page cannot pick up the earlier file.
        test::WriteAll(folder_ + c.file, c.bytes);
        // Both pages live in the same runtime, so each pass registers its page under a name of its
        // own, r0 and r1.
        const Text name = u"r" + IntToText(n++);
        Register(name, name + u".dfm",
                 Page("Readme", "  object RichEdit1: TRichEdit\n    Tag = 1\n    Left = 8\n    Top = 8\n"
                                "    Width = 200\n    Height = 60\n  end\n"));
        DlgPrepare(name);
        ui::TPoolTemplate& form = FormOf(name);
        ui::Component& rich = *form.FindComponent(u"RichEdit1");
        EXPECT_EQ(rich.Strings(u"Lines.Strings").Lines(), c.lines);
        EXPECT_EQ(form.ScrollRichEdit(), &rich) << "read-only: the tracked rich edit";
        auto* peer = dynamic_cast<ui::WinControlPeer*>(rich.Peer());
        // The control has its window after DlgPrepare alone; the page is not shown in this test.
        ASSERT_TRUE(peer && peer->HandleAllocated());
        // Splitting the window's text into lines lets it be compared without regard to how the
        // control ends them.
        TStringList shown;
        shown.SetText(ui::test::WindowText(peer->Handle()));
        EXPECT_EQ(shown.Lines(), c.lines) << "the window shows the text, not the RTF source";
        ::DeleteFileW(W(folder_ + c.file));
    }
}

TEST_F(DialogPages, ScrollingATrackedRichEditToItsEndMarksItRead) {
    std::string rtf = "{\\rtf1\\ansi ";
    // Sixty lines in a control 60 pixels high take several pages, so the first Page Down cannot
    // reach the end.
    for (int i = 0; i < 60; ++i) rtf += "Line " + std::to_string(i) + "\\par ";
    rtf += "}";
    test::WriteAll(folder_ + u"license.rtf", rtf);
    // Tag 2 makes the control take the license file, where Tag 1 in the readme test took the
    // readme.
    Register(u"l", u"License.dfm",
             Page("License", "  object RichEdit1: TRichEdit\n    Tag = 2\n    Left = 8\n    Top = 8\n"
                             "    Width = 200\n    Height = 60\n    ScrollBars = ssVertical\n  end\n"));
    DlgPrepare(u"l");
    ui::TPoolTemplate& form = FormOf(u"l");
    form.Show();
    ui::Component& rich = *form.FindComponent(u"RichEdit1");
    ASSERT_EQ(form.ScrollRichEdit(), &rich);
    // MaxLength doubles as the reading mark: it stays at 1048576 until the end has been seen and
    // then becomes kReadToEnd.
    EXPECT_EQ(rich.Number(u"MaxLength"), 1048576);
    const HWND window = dynamic_cast<ui::WinControlPeer*>(rich.Peer())->Handle();
    // The keys are sent straight to the control, so it needs no focus. The pump afterwards serves
    // messages that the scrolling left in the queue.
    auto pageDown = [&] {
        ::SendMessageW(window, WM_KEYDOWN, VK_NEXT, 0);
        ::SendMessageW(window, WM_KEYUP, VK_NEXT, 0xC0000000);
        ui::test::Pump();
    };
    pageDown();
    EXPECT_EQ(rich.Number(u"MaxLength"), 1048576) << "one page is not the end";
    // The bound of 40 pages makes a mark that fails to come end in the failed check below instead
    // of an endless loop.
    for (int i = 0; i < 40 && rich.Number(u"MaxLength") != ui::kReadToEnd; ++i) pageDown();
    EXPECT_EQ(rich.Number(u"MaxLength"), ui::kReadToEnd);
    form.Hide();
}

TEST_F(DialogPages, AListViewPreparedTwiceKeepsItsOtherExtendedStyles) {
    // The list view's class is registered before the page, whose form names it.
    ui::RegisterClass(ui::FindClassInfo(u"TListView"));
    Register(u"v", u"List.dfm",
             Page("List", "  object ListView1: TListView\n    Left = 8\n    Top = 8\n    Width = 200\n"
                          "    Height = 80\n    ViewStyle = vsReport\n  end\n"));
    ui::TPoolTemplate& form = *PageForm(DlgGetForm(u"v", true));
    // The window is made ahead of the first preparation, so that the styles set below are already
    // there when DlgPrepare runs.
    form.HandleNeeded();
    ui::Component& list = *form.FindComponent(u"ListView1");
    const HWND window = dynamic_cast<ui::WinControlPeer*>(list.Peer())->Handle();
    // Passed as mask and value alike, so that just these two bits are touched.
    constexpr LRESULT kOwn = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT;
    ::SendMessageW(window, LVM_SETEXTENDEDLISTVIEWSTYLE, kOwn, kOwn);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        DlgPrepare(u"v");
        // The exact comparison shows that preparation adds the double buffer bit alone. Setting
        // the styles without a mask would wipe the grid lines and the full row selection.
        EXPECT_EQ(::SendMessageW(window, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), kOwn | LVS_EX_DOUBLEBUFFER);
        EXPECT_TRUE(list.Bool(u"DoubleBuffered"));
    }
}

// A page's track bar, gauge and animations as the preparation leaves them
// on their windows: the bound track bar shows its variable and a key of
// the user writes the variable back, the Tag-1 gauge paints PROGRESS, and
// an animation whose file is missing stays empty without an error.
TEST_F(DialogPages, RangeControlsTakeTheirVariablesAndTheTrackBarWritesItsOwn) {
    // Both variables are set before DlgPrepare, which carries them to the controls: the track bar
    // finds LEVEL through its Hint, the gauge PROGRESS through its Tag.
    SetVariable(u"LEVEL", u"7", u"Test");
    SetVariable(u"PROGRESS", u"42", u"Test");
    Register(u"r", u"Ranges.dfm",
             Page("Ranges",
                  "  object TrackBar1: TTrackBar\n    Left = 8\n    Top = 8\n    Width = 200\n    Height = 40\n"
                  "    Hint = 'LEVEL'\n    Max = 20\n  end\n"
                  "  object Gauge1: TGauge\n    Left = 8\n    Top = 56\n    Width = 200\n    Height = 20\n"
                  "    Tag = 1\n    BorderStyle = bsNone\n    ShowText = False\n  end\n"
                  "  object Missing: TAnimate\n    Left = 8\n    Top = 84\n    Width = 60\n    Height = 20\n"
                  "    FileName = 'C:\\nowhere\\missing.avi'\n  end\n"
                  "  object Copying: TAnimate\n    Left = 80\n    Top = 84\n    Width = 100\n    Height = 60\n"
                  "    CommonAVI = aviCopyFile\n  end\n"));
    EXPECT_NO_THROW(DlgPrepare(u"r"));
    ui::TPoolTemplate& form = FormOf(u"r");
    auto window = [&](const char16_t* name) {
        return dynamic_cast<ui::WinControlPeer*>(form.FindComponent(name)->Peer())->Handle();
    };
    // The position is asked of the window itself, to show that the value got past the component's
    // property.
    EXPECT_EQ(::SendMessageW(window(u"TrackBar1"), TBM_GETPOS, 0, 0), 7);
    EXPECT_EQ(form.FindComponent(u"Gauge1")->Number(u"Progress"), 42);
    EXPECT_FALSE(form.FindComponent(u"Missing")->Bool(u"Active"));
    EXPECT_TRUE(form.FindComponent(u"Copying")->Bool(u"Active")) << "the shell's clip plays";

    // The pixels below are read from the window, so the page has to be shown, painted and in front
    // first.
    form.Show();
    ::UpdateWindow(form.Handle());
    ui::test::BringToFront(form.Handle());
    const ui::test::WindowPixels pixels(form.Handle());
    // The gauge starts at x = 8 and is 200 wide, so 42 % fills 84 pixels and ends at x = 92. The
    // two points, 88 and 96, lie on either side of that edge, at half the gauge's height. Without
    // border and text nothing else colours them.
    EXPECT_EQ(pixels.At(8 + 80, 66), RGB(0, 0, 0)) << "42 % of the gauge is filled";
    EXPECT_EQ(pixels.At(8 + 88, 66), RGB(255, 255, 255));
    ::SetFocus(window(u"TrackBar1"));
    // The bar stood at 7, so one step gives 8, and End goes to its Max of 20. The variable follows
    // at once, while the bar still has the focus.
    ui::test::PressKey(VK_RIGHT);
    EXPECT_EQ(GetVariable(u"LEVEL"), u"8");
    ui::test::PressKey(VK_END);
    EXPECT_EQ(GetVariable(u"LEVEL"), u"20");
    form.Hide();
}

TEST(AccentPolicy, StateFlagsAndColourByBuildAndRegistry) {
    // The table takes the addresses of these values; a null pointer there stands for a missing
    // registry value. The highest bit of a colour is cleared on the way: 0xFF112233 becomes
    // 0x7F112233 and 0x80445566 becomes 0x00445566.
    const DWORD start = 0xFF112233, accent = 0x80445566;
    // Builds 17133 and 17134 sit on either side of the switch from state 3 to state 4. The start
    // colour goes before the accent, which counts only when the start is null. With neither, the
    // colour is 0, and on the older builds the flags are 0 too instead of 2.
    const struct {
        DWORD build;
        const DWORD* start;
        const DWORD* accent;
        AccentPolicy expected;
    } cases[] = {
        {17134, &start, &accent, {4, 0x1E0, 0x7F112233, 0}},
        {17133, &start, nullptr, {3, 2, 0x7F112233, 0}},
        {19041, nullptr, &accent, {4, 0x1E0, 0x00445566, 0}},
        {10240, nullptr, nullptr, {3, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const AccentPolicy got = AccentPolicyFor(c.build, c.start, c.accent);
        EXPECT_EQ(got.state, c.expected.state) << c.build;
        EXPECT_EQ(got.flags, c.expected.flags) << c.build;
        EXPECT_EQ(got.gradientColour, c.expected.gradientColour) << c.build;
        EXPECT_EQ(got.animationId, 0u);
    }
}

}  // namespace
}  // namespace qiv
