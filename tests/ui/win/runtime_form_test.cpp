// The form class of the runtime: window look, layered opacity, the window
// manager's glass frame and corner preference (recorded through its
// function table), window recreation, closing and dialog files.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/win/application_win.h"
#include "core/win/platform_facts.h"
#include "core/worker_thread.h"
#include "ui/form_stream.h"
#include "tests/ui/win/runtime_test_support.h"
#include "ui/control_logic.h"
#include "ui/win/system_calls.h"

namespace qiv::ui::test {
namespace {

// ------------------------------------------------------------ DWM seam

struct DwmCall {
    // The window the call named; tests compare it with the form's current handle to tell a
    // recreated window from the old one.
    HWND window;
    DWORD attribute;
    // Holds 0xFFFFFFFF when the call passed a size other than four bytes, so such a call stands
    // out in a comparison.
    DWORD value;
};
// The function table holds plain function pointers, which carry no object, so the recorders share
// their state through these globals. The DwmSeam constructor empties them, which keeps calls of
// one test or loop pass out of the next.
std::vector<DwmCall> g_attributeCalls;
std::vector<MARGINS> g_frameCalls;
// The answer that Composition gives. The seam starts with FALSE, and a test switches it to TRUE
// while its form is alive.
BOOL g_composition = FALSE;

// Takes the place of the real attribute call and returns S_OK without touching the window, so the
// outcome does not depend on the system the test runs on.
HRESULT WINAPI RecordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    // The value is read only when the size says it is a DWORD; reading four bytes from a smaller
    // buffer would run past its end.
    g_attributeCalls.push_back({window, attribute, size == 4 ? *static_cast<const DWORD*>(value) : 0xFFFFFFFFu});
    return S_OK;
}
// Copies the margins, because the pointer need not stay valid once the call returns. The window is
// not recorded.
HRESULT WINAPI RecordFrame(HWND, const MARGINS* margins) {
    g_frameCalls.push_back(*margins);
    return S_OK;
}
// Reads the global at each call, so a change of g_composition takes effect the next time the form
// asks.
HRESULT WINAPI Composition(BOOL* enabled) {
    *enabled = g_composition;
    return S_OK;
}

// The recording table and a Windows version for a scope.
class DwmSeam {
public:
    // Build the seam before the form. Locals go in reverse order, so the form is then destroyed
    // while the recording table is still in place.
    explicit DwmSeam(DWORD major, DWORD build = 22000)
        : saved_(DwmApi()), facts_(MakeFacts(major, build)) {
        // The member saved_ was already filled by the initializer list, so the table that is
        // overwritten here can be put back later.
        DwmApi() = DwmFunctions{&RecordAttribute, &RecordFrame, &Composition};
        g_attributeCalls.clear();
        g_frameCalls.clear();
        g_composition = FALSE;
    }
    // Puts the saved table back and sets the process-wide corner default to 0, so a default set by
    // one case does not reach the next.
    ~DwmSeam() {
        DwmApi() = saved_;
        TForm::DefaultCornerPreference() = 0;
    }

private:
    // Starts from the facts in force and replaces the version alone; the other facts keep their
    // answers.
    static PlatformFacts MakeFacts(DWORD major, DWORD build) {
        PlatformFacts facts = Facts();
        // Captures both numbers by value, since the lambda is called after this function and its
        // parameters are gone.
        facts.version = [major, build] {
            WindowsVersion v;
            v.major = major;
            v.minor = 0;
            v.build = build;
            return v;
        };
        return facts;
    }
    DwmFunctions saved_;
    ScopedFacts facts_;
};

// Picks the corner attribute out of the recorded calls and keeps their order. With {2, 2} the
// first entry belongs to the first window and the second to its successor.
std::vector<DWORD> CornerValues() {
    std::vector<DWORD> out;
    for (const DwmCall& c : g_attributeCalls)
        if (c.attribute == kDwmWindowCornerPreference) out.push_back(c.value);
    return out;
}

// Edit1 has no Text and Check1 no checked state, so what a test later finds there was put in by
// the test itself.
constexpr std::string_view kPlainForm = R"(object F: TForm
  ClientWidth = 200
  ClientHeight = 100
  object Edit1: TEdit
    Left = 8
    Top = 8
  end
  object Check1: TRzCheckBox
    Left = 8
    Top = 40
    Width = 120
    Height = 17
    Caption = 'Check'
  end
end)";

TEST(RuntimeCorners, StoredBeforeTheWindowExistsAndAppliedAtEveryCreation_ViaSeam) {
    DwmSeam seam(10);
    auto form = FormFromText(kPlainForm);
    // The value has to be remembered by the form, as there is no window yet that could take it.
    form->SetCornerPreference(2);
    EXPECT_TRUE(g_attributeCalls.empty()) << "no window yet, no call";
    EXPECT_EQ(form->CornerPreference(), 2);
    form->HandleNeeded();
    // Counts the calls for every attribute, not just the corner one, so creation must make exactly
    // one attribute call here. The ASSERT also protects the index 0 below.
    ASSERT_EQ(g_attributeCalls.size(), 1u);
    EXPECT_EQ(g_attributeCalls[0].window, form->Handle());
    EXPECT_EQ(g_attributeCalls[0].value, 2u);
    // A style that needs a new window: the new one gets the preference too.
    const HWND before = form->Handle();
    // The write alone must replace the window; no HandleNeeded follows it. The sequence is
    // therefore 2 from the first creation and 2 again from this one.
    form->Model().SetText(u"BorderStyle", u"bsSingle");
    EXPECT_NE(form->Handle(), before);
    EXPECT_EQ(CornerValues(), (std::vector<DWORD>{2, 2}));
    EXPECT_EQ(g_attributeCalls.back().window, form->Handle());
}

// Each row gives the form's own preference, the process default and the values expected to reach
// the window manager. An own value of 0 falls back to the default, so 0 with default 1 applies 1,
// while 2 with default 3 stays 2.
TEST(RuntimeCorners, EffectivePreferenceOnWindows11AndNoCallBeforeWindows10_ViaSeam) {
    struct Case {
        DWORD major;
        uint8_t own, processDefault;
        std::vector<DWORD> applied;
    };
    const Case cases[] = {
        {10, 5, 0, {0}},  // out of range: the system decides
        {10, 3, 0, {3}},
        {10, 0, 1, {1}},  // the process default
        {10, 2, 3, {2}},
        {6, 2, 0, {}},    // Windows 7: no window manager attribute
    };
    for (const Case& c : cases) {
        // A fresh seam for each row, because the faked version differs and the default must return
        // to 0 in between.
        DwmSeam seam(c.major);
        // Set after the seam and before the form, so that it is in force when the window is
        // created.
        TForm::DefaultCornerPreference() = c.processDefault;
        auto form = FormFromText(kPlainForm);
        form->HandleNeeded();
        // Creating the window may already have applied the default. Dropping those calls leaves
        // just what SetCornerPreference causes.
        g_attributeCalls.clear();
        form->SetCornerPreference(c.own);
        // The cast makes the message print a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(CornerValues(), c.applied) << int(c.own) << " on " << c.major;
        // Holds for version 6 as well: the form still works out the preference there, although it
        // makes no call.
        EXPECT_EQ(form->EffectiveCornerPreference(), ui::EffectiveCornerPreference(c.own, c.processDefault));
    }
}

// Follows one form from composition off to on, then through the whole-sheet setting and back to a
// disabled frame.
TEST(RuntimeGlass, TheGlassFrameGoesToTheWindowManagerWhenCompositionIsOn_ViaSeam) {
    DwmSeam seam(6, 7601);
    auto form = FormFromText(R"(object F: TForm
  GlassFrame.Enabled = True
  GlassFrame.Left = 10
  GlassFrame.Top = 20
  GlassFrame.Bottom = 5
end)");
    form->HandleNeeded();
    EXPECT_TRUE(g_frameCalls.empty()) << "composition off: nothing to extend";
    g_composition = TRUE;
    // GlassFrame.Right is the one margin the form text leaves out. Writing it must send all four,
    // so the record shows 10, 7, 20 and 5 and not just the new 7.
    form->Model().SetNumber(u"GlassFrame.Right", 7);
    ASSERT_EQ(g_frameCalls.size(), 1u);
    EXPECT_EQ(g_frameCalls[0].cxLeftWidth, 10);
    EXPECT_EQ(g_frameCalls[0].cxRightWidth, 7);
    EXPECT_EQ(g_frameCalls[0].cyTopHeight, 20);
    EXPECT_EQ(g_frameCalls[0].cyBottomHeight, 5);
    // A sheet of glass is asked for with margins of -1, which replace the 10 and 5 set before.
    form->Model().SetBool(u"GlassFrame.SheetOfGlass", true);
    EXPECT_EQ(g_frameCalls.back().cxLeftWidth, -1);
    EXPECT_EQ(g_frameCalls.back().cyBottomHeight, -1);
    // Disabling has to send zero margins, because the window manager keeps the last frame it was
    // given until another call replaces it.
    form->Model().SetBool(u"GlassFrame.Enabled", false);
    EXPECT_EQ(g_frameCalls.back().cxLeftWidth, 0);
    EXPECT_EQ(g_frameCalls.back().cyTopHeight, 0);
}

// ------------------------------------------------------------ window look

TEST(RuntimeForm, LayeredWindowsGetTheirOpacity) {
    auto form = FormFromText(R"(object F: TForm
  ClientWidth = 100
  ClientHeight = 50
  AlphaBlend = True
  AlphaBlendValue = 128
end)");
    // GetLayeredWindowAttributes fails on a window whose attributes were never set through
    // SetLayeredWindowAttributes, so its success below already proves that the form made that
    // call.
    form->Show();
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(form->Handle(), nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 128);
    EXPECT_TRUE(flags & LWA_ALPHA);
    // The new opacity must reach the existing window; nothing here asks for a repaint or a new
    // handle.
    form->Model().SetNumber(u"AlphaBlendValue", 200);
    ASSERT_TRUE(::GetLayeredWindowAttributes(form->Handle(), nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 200);
}

// A form class whose creation step makes the window layered by itself.
class LayeredByStyle : public TForm {
public:
    using TForm::TForm;
    // The base fills in the parameters first and the bit is added afterwards, so the base cannot
    // overwrite it.
    void CreateParams(Params& params) override {
        TForm::CreateParams(params);
        params.exStyle |= WS_EX_LAYERED;
    }
};

// The system does not show a layered window until its attributes are set. AlphaBlend is not set in
// this form, so the form has to notice the style and make the window fully opaque, 255, by itself.
TEST(RuntimeForm, AWindowLayeredByADerivedCreationStepIsOpaque) {
    LayeredByStyle form(ModelFromText("object F: TForm\n ClientWidth = 80\n ClientHeight = 40\nend"));
    form.HandleNeeded();
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(form.Handle(), nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 255);
    EXPECT_TRUE(flags & LWA_ALPHA);
}

// Reads the styles back from real windows. It also checks that the frame is added around the
// requested client area and that the whole window is centred.
TEST(RuntimeForm, BorderStylesIconsAndClientSize) {
    struct Case {
        const char* border;
        const char* icons;
        // Bits that must be present and bits that must be absent, for the style and the extended
        // style. Bits in neither mask are left unchecked, such as WS_SYSMENU in the bsSizeable
        // row.
        DWORD styleSet, styleClear, exSet, exClear;
    };
    const Case cases[] = {
        {"bsSizeable", "[biSystemMenu,biMinimize,biMaximize]", WS_THICKFRAME | WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
         0, 0, WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME},
        {"bsSingle", "[biSystemMenu,biMinimize]", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_THICKFRAME | WS_MAXIMIZEBOX,
         0, WS_EX_TOOLWINDOW},
        {"bsDialog", "[biSystemMenu,biMinimize,biMaximize]", WS_CAPTION | WS_SYSMENU,
         WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_EX_DLGMODALFRAME, WS_EX_TOOLWINDOW},
        {"bsToolWindow", "[biSystemMenu]", WS_CAPTION, WS_THICKFRAME, WS_EX_TOOLWINDOW, 0},
        {"bsSizeToolWin", "[biSystemMenu]", WS_CAPTION | WS_THICKFRAME, 0, WS_EX_TOOLWINDOW, 0},
        {"bsNone", "[biSystemMenu]", WS_POPUP, WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, 0, WS_EX_TOOLWINDOW},
        {"bsSingle", "[]", WS_CAPTION, WS_SYSMENU, 0, 0},
    };
    for (const Case& c : cases) {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "object F: TForm\n BorderStyle = %s\n BorderIcons = %s\n ClientWidth = 230\n ClientHeight = 110\n"
                      " Position = poScreenCenter\nend",
                      c.border, c.icons);
        auto form = FormFromText(text);
        form->HandleNeeded();
        const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(form->Handle(), GWL_STYLE));
        const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE));
        // Compares with the whole mask, because WS_CAPTION consists of two bits and a mere
        // non-zero test would pass with one of them. The check for absent bits demands zero, so
        // neither of the two may remain.
        EXPECT_EQ(style & c.styleSet, c.styleSet) << c.border << " " << c.icons;
        EXPECT_EQ(style & c.styleClear, 0u) << c.border << " " << c.icons;
        EXPECT_EQ(ex & c.exSet, c.exSet) << c.border;
        EXPECT_EQ(ex & c.exClear, 0u) << c.border;
        RECT client, window;
        ::GetClientRect(form->Handle(), &client);
        ::GetWindowRect(form->Handle(), &window);
        // A client rectangle starts at 0,0, so right and bottom are the width and height from the
        // form text.
        EXPECT_EQ(client.right, 230) << c.border;
        EXPECT_EQ(client.bottom, 110) << c.border;
        const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN), screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
        // The tolerance of 1 covers integer halving. A window 247 wide on a 1920 screen starts at
        // 836, and 836 + 123 gives 959, not 960.
        EXPECT_NEAR(window.left + (window.right - window.left) / 2, screenWidth / 2, 1) << c.border;
        EXPECT_NEAR(window.top + (window.bottom - window.top) / 2, screenHeight / 2, 1) << c.border;
    }
}

// Edit1 sets no font of its own, so the test can first watch it follow the form's font and then
// watch a single style change of its own.
TEST(RuntimeForm, CaptionFontAndColourReachTheWindows) {
    auto form = FormFromText(R"(object F: TForm
  Caption = 'Title'
  Font.Name = 'Tahoma'
  Font.Height = -15
  Font.Style = [fsBold]
  object Edit1: TEdit
  end
end)");
    form->HandleNeeded();
    EXPECT_EQ(WindowText(form->Handle()), u"Title");
    form->Model().SetText(u"Caption", u"Other");
    EXPECT_EQ(WindowText(form->Handle()), u"Other");
    const HWND edit = WindowOf(*form, u"Edit1");
    // Asks the edit for its font at each call, since a property change may give it another font
    // object. The handle in edit is kept, so the changes must arrive without a new edit window.
    auto fontOf = [&] {
        // Zeroed so that a failed GetObjectW gives a height of 0 and an empty name instead of
        // leftover stack data.
        LOGFONTW lf{};
        ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0)), sizeof(lf), &lf);
        return lf;
    };
    EXPECT_EQ(fontOf().lfHeight, -15) << "ParentFont: the form's font";
    EXPECT_EQ(fontOf().lfWeight, FW_BOLD);
    EXPECT_EQ(FromW(fontOf().lfFaceName), u"Tahoma");
    // Written on the form, read from the edit: the change passes down to a control that follows
    // its parent's font.
    form->Model().SetNumber(u"Font.Height", -20);
    EXPECT_EQ(fontOf().lfHeight, -20);
    // Font.Style is a set and is replaced as a whole, so [fsItalic] also ends the bold that came
    // from the form.
    form->FindComponent(u"Edit1")->SetText(u"Font.Style", u"[fsItalic]");
    EXPECT_TRUE(fontOf().lfItalic);
    EXPECT_EQ(fontOf().lfWeight, FW_NORMAL);
}

// ------------------------------------------------------------ state

TEST(RuntimeForm, RecreatedWindowsKeepTextSelectionAndCheckedState) {
    auto form = FormFromText(kPlainForm);
    form->Show();
    const HWND edit = WindowOf(*form, u"Edit1");
    // Typed as characters and not written as a property, so the text starts out in the window. The
    // selection from 1 to 3 then covers "ep".
    for (wchar_t c : {L'k', L'e', L'p', L't'}) ::SendMessageW(edit, WM_CHAR, c, 1);
    ::SendMessageW(edit, EM_SETSEL, 1, 3);
    ::SendMessageW(WindowOf(*form, u"Check1"), BM_CLICK, 0, 0);
    // Attached after the typing, so the count starts at 0 and would show a change event caused by
    // the recreation itself.
    int changes = 0;
    Count(*form->FindComponent(u"Edit1"), u"OnChange", changes);

    // The edit takes its alignment from a creation style, ES_RIGHT, which is why a new window is
    // needed. Text and selection have to be carried over to it.
    form->FindComponent(u"Edit1")->SetText(u"Alignment", u"taRightJustify");  // a new edit window
    const HWND edit2 = WindowOf(*form, u"Edit1");
    EXPECT_NE(edit2, edit);
    EXPECT_TRUE(::GetWindowLongPtrW(edit2, GWL_STYLE) & ES_RIGHT);
    EXPECT_EQ(WindowText(edit2), u"kept");
    DWORD start = 0, end = 0;
    ::SendMessageW(edit2, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 3u);
    EXPECT_EQ(changes, 0) << "a recreation is no change of the text";

    const HWND check = WindowOf(*form, u"Check1");
    form->FindComponent(u"Check1")->SetBool(u"AllowGrayed", true);
    EXPECT_NE(WindowOf(*form, u"Check1"), check);
    EXPECT_EQ(::SendMessageW(WindowOf(*form, u"Check1"), BM_GETCHECK, 0, 0), BST_CHECKED);

    // The whole tree: a new form window with new control windows.
    const HWND frame = form->Handle();
    // Destroying the form's window destroys its child windows too, so their states must be saved
    // beforehand and restored under the new parent. Old handles are invalid from here on, hence
    // the fresh WindowOf calls.
    form->Model().SetText(u"BorderStyle", u"bsToolWindow");
    EXPECT_NE(form->Handle(), frame);
    EXPECT_TRUE(::IsWindowVisible(form->Handle()));
    EXPECT_EQ(::GetParent(WindowOf(*form, u"Edit1")), form->Handle());
    EXPECT_EQ(WindowText(WindowOf(*form, u"Edit1")), u"kept");
    EXPECT_EQ(::SendMessageW(WindowOf(*form, u"Check1"), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(form->FindComponent(u"Edit1")->GetText(u"Text"), u"kept");
}

// A refused close must leave the modal loop running without showing the form again; the next close
// ends it with kMrCancel.
TEST(RuntimeForm, CloseQueryMayRefuseAndTheModalLoopGoesOn) {
    auto form = FormFromText(kPlainForm);
    int asked = 0, shown = 0;
    // The counter rises before the comparison: the first query gives 1 > 1, false, the second 2 >
    // 1, true, and so do later ones.
    form->Model().Event(u"OnCloseQuery").handler = [&](Component&, const EventArgs& a) {
        *a.canClose = ++asked > 1;  // the first close is refused
    };
    Count(form->Model(), u"OnShow", shown);
    // The handle must exist before messages can be posted to it. The two closes wait in the queue
    // until ShowModal fetches them.
    form->HandleNeeded();
    ::PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
    ::PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
    // 99 differs from the kMrCancel expected below, so the two results cannot be mistaken for each
    // other.
    ModalGuard guard(*form, 99);
    EXPECT_EQ(form->ShowModal(), kMrCancel);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(shown, 1);
    // Not modal: Close hides when allowed.
    form->Show();
    // The third query, which the handler allows. The window is hidden but still exists, as the
    // handle is used once more.
    form->Close();
    EXPECT_FALSE(::IsWindowVisible(form->Handle()));
    EXPECT_EQ(asked, 3);
}

TEST(RuntimeForm, ComponentsWithoutAPeerKeepTheirPropertiesAndFireWhatTheirWritesFire) {
    auto form = FormFromText(R"(object F: TForm
  object Track: TTrackBar
    Position = 3
  end
  object Tree: TTreeView
    Indent = 25
  end
end)");
    // The component belongs to the form, so the reference is good as long as the form lives.
    Component& track = *form->FindComponent(u"Track");
    // The track bar has a window peer of its own; without it the form fires
    // what the writes of Position fire.
    track.SetPeer(nullptr);
    EXPECT_EQ(track.Peer(), nullptr);
    // Counting starts after loading, so the Position of 3 from the form text is not included.
    int changes = 0;
    Count(track, u"OnChange", changes);
    form->HandleNeeded();
    // Going from 3 to 4 fires once. Writing 4 again changes nothing and must not fire.
    track.SetNumber(u"Position", 4);
    EXPECT_EQ(changes, 1);
    track.SetNumber(u"Position", 4);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(form->FindComponent(u"Tree")->GetText(u"Indent"), u"25");
}

TEST(RuntimeForm, ADialogFileLoadsWithAnsiStringsAndShowsItsControls) {
    // An 8-bit caption "Caf\xe9" (Windows-1252, the writer's encoding), read
    // back through the system code page.
    FormNode root = ParseFormText(
        "object F: TForm\n Caption = 'Cafe'\n OnCreate = FormCreate\n ClientWidth = 200\n ClientHeight = 60\n"
        " object Edit1: TEdit\n  Text = 'from file'\n end\nend");
    // The next two lines overwrite property 0, so the test makes sure first that it really is the
    // caption.
    ASSERT_EQ(root.properties[0].name, u"Caption");
    // The text is parsed with a plain 'Cafe' and the accented letter is put into the tree
    // afterwards, which keeps the source literal free of non-ASCII characters.
    root.properties[0].Value().kind = ValueKind::String;
    root.properties[0].Value().text = u"Caf\u00e9";
    const std::vector<uint8_t> bytes = WriteFormStream(root);
    ASSERT_NE(std::find(bytes.begin(), bytes.end(), 0xE9), bytes.end()) << "one byte, not a wide string";
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    // GetTempPathW returns a path that ends with a backslash, so the name can simply be appended.
    const Text path = FromW(folder) + u"qiv_runtime_dialog.dfm";
    {
        // Opened with share mode 0, so nobody else can open the file until the handle is closed.
        // The inner block closes it before LoadDialogFile runs.
        UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file.Valid());
        DWORD written = 0;
        ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    int created = 0;
    // The callback turns a handler name from the file into a handler. Names it does not know get
    // an empty one.
    auto form = LoadDialogFile(path, [&](const Text& name) -> EventHandler {
        if (name != u"FormCreate") return {};
        return [&](Component&, const EventArgs&) { ++created; };
    });
    ::DeleteFileW(W(path));
    // The expected text goes through the same system code page as the file's, so the test does not
    // assume that the byte 0xE9 reads as the accented letter on each machine.
    const char ansi[] = "Caf\xe9";
    // Four bytes are converted without a terminator; the zeroed array supplies it.
    wchar_t expected[8] = {};
    ::MultiByteToWideChar(CP_ACP, 0, ansi, 4, expected, 8);
    EXPECT_EQ(form->Model().GetText(u"Caption"), FromW(expected));
    EXPECT_EQ(WindowText(form->Handle()), FromW(expected));
    EXPECT_EQ(WindowText(WindowOf(*form, u"Edit1")), u"from file");
    EXPECT_EQ(created, 1);
    EXPECT_THROW(LoadDialogFile(path + u".missing"), EInOutError);
}

// Asks a tooltip for the text of one tool, which is identified by owner and id together. An
// unknown tool leaves the zeroed buffer alone and gives an empty text.
Text ToolText(HWND tooltip, HWND owner, UINT_PTR id, bool isWindow) {
    wchar_t buffer[128] = {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = owner;
    tool.uId = id;
    // With TTF_IDISHWND the id is a window handle. Without it the id is just a number chosen by
    // the owner, which suits controls that have no window.
    tool.uFlags = isWindow ? TTF_IDISHWND : 0;
    tool.lpszText = buffer;
    ::SendMessageW(tooltip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
    return FromW(buffer);
}

TEST(RuntimeForm, HintsOfControlsThatShowThemAreToolsOfTheFormsTooltip) {
    auto form = FormFromText(R"(object F: TForm
  ShowHint = True
  object Edit1: TEdit
    Hint = 'Type here|The long hint is for a status line'
  end
  object Label1: TLabel
    Top = 40
    Caption = 'L'
    Hint = 'About the label'
  end
  object Quiet: TButton
    Top = 70
    Hint = 'never shown'
    ParentShowHint = False
  end
  object NoHint: TEdit
    Top = 100
  end
end)");
    form->HandleNeeded();
    const HWND tips = form->HintWindow();
    ASSERT_NE(tips, nullptr);
    // Edit1 and Label1 count. Quiet does not follow the form's ShowHint, and NoHint has no text to
    // show.
    EXPECT_EQ(::SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 2);
    const HWND edit = WindowOf(*form, u"Edit1");
    // The part before the bar is the short hint; the rest must not reach the tooltip.
    EXPECT_EQ(ToolText(tips, form->Handle(), reinterpret_cast<UINT_PTR>(edit), true), u"Type here");
    Component* label = form->FindComponent(u"Label1");
    // A label has no window, so its tool is registered under the address of its component.
    EXPECT_EQ(ToolText(tips, form->Handle(), reinterpret_cast<UINT_PTR>(label), false), u"About the label");
    form->FindComponent(u"Edit1")->SetText(u"Hint", u"Changed");
    // Fetches the hint window again instead of reusing tips, so the check also holds if the change
    // replaced the tooltip.
    EXPECT_EQ(ToolText(form->HintWindow(), form->Handle(), reinterpret_cast<UINT_PTR>(edit), true), u"Changed");
    form->FindComponent(u"Quiet")->SetBool(u"ShowHint", true);
    EXPECT_EQ(::SendMessageW(form->HintWindow(), TTM_GETTOOLCOUNT, 0, 0), 3);
    // Edit1 and Label1 follow the form and drop out, which takes the count from 3 to 1.
    form->Model().SetBool(u"ShowHint", false);
    EXPECT_EQ(::SendMessageW(form->HintWindow(), TTM_GETTOOLCOUNT, 0, 0), 1) << "only the one with its own ShowHint";
}

// A peer of the test over an owner-drawn button: records what its parent
// reflects to it.
class ReflectedPeer : public OwnerDrawnButtonPeer {
public:
    using OwnerDrawnButtonPeer::OwnerDrawnButtonPeer;
    bool OnNotify(NMHDR* header, LRESULT& result) override {
        notified.push_back(header->code);
        // An arbitrary number that the test expects back from SendMessage, proving that the peer's
        // result travels through the form to the sender.
        result = 77;
        return true;
    }
    // Paints the item black so that the test can see a reflected draw request as a pixel as well
    // as in the counter.
    bool OnDrawItem(DRAWITEMSTRUCT* item, LRESULT& result) override {
        ++drawn;
        ::FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        result = TRUE;
        return true;
    }
    // Only notes the code. It returns false and leaves the result alone, unlike the two methods
    // above, which claim the message.
    bool OnCommand(WORD code, LRESULT& result) override {
        commands.push_back(code);
        return false;
    }
    std::vector<UINT> notified;
    std::vector<WORD> commands;
    int drawn = 0;
};

TEST(RuntimeForm, CommandNotifyAndDrawItemReachThePeerOfTheChildThatSentThem) {
    auto form = FormFromText(R"(object F: TForm
  ClientWidth = 120
  ClientHeight = 60
  object Custom: TTrackBar
    Left = 10
    Top = 10
    Width = 50
    Height = 30
  end
end)");
    Component& custom = *form->FindComponent(u"Custom");
    // The peer is exchanged before the form is shown, so the first window made for this component
    // is already the button. SetPeer receives the ownership.
    custom.SetPeer(std::make_unique<ReflectedPeer>(*form, custom));
    // The cast relies on the line above having installed this very type. The reference ends with
    // the next SetPeer or with the form.
    auto& peer = static_cast<ReflectedPeer&>(*custom.Peer());
    form->Show();
    ::UpdateWindow(form->Handle());
    // At least one, since the system may ask for more than one repaint.
    EXPECT_GE(peer.drawn, 1);
    // The button covers 10 to 60 across and 10 to 40 down, so 30,20 lies inside it.
    EXPECT_EQ(ClientPixel(form->Handle(), 30, 20), RGB(0, 0, 0));
    ::SendMessageW(peer.Handle(), BM_CLICK, 0, 0);
    // A clicked button sends BN_CLICKED to its parent, so the code can get here only if the form
    // passes it back down.
    EXPECT_EQ(peer.commands, std::vector<WORD>{BN_CLICKED});
    // Both the id and the wParam of the message are 0, so the window handle in the header is what
    // identifies the child.
    NMHDR header{peer.Handle(), 0, 1234u};
    EXPECT_EQ(::SendMessageW(form->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)), 77);
    EXPECT_EQ(peer.notified, std::vector<UINT>{1234u});
}

// Form colours are written as $00BBGGRR: $00FF0000 is blue and $0000FFFF yellow. The same three
// pixels are expected with and without double buffering.
TEST(RuntimeForm, TransparentLabelsShowTheParentAndDoubleBufferingPaintsTheSame) {
    for (const char* buffered : {"False", "True"}) {
        char text[512];
        std::snprintf(text, sizeof(text), R"(object F: TForm
  ClientWidth = 200
  ClientHeight = 80
  Color = $00FF0000
  DoubleBuffered = %s
  Position = poScreenCenter
  object Opaque: TLabel
    Left = 10
    Top = 10
    Width = 60
    Height = 20
    AutoSize = False
    Color = $0000FFFF
    Caption = ''
  end
  object Clear: TLabel
    Left = 100
    Top = 10
    Width = 60
    Height = 20
    AutoSize = False
    Color = $0000FFFF
    Transparent = True
    Caption = ''
  end
end)",
                      buffered);
        auto form = FormFromText(text);
        form->Show();
        ::UpdateWindow(form->Handle());
        // Inside the opaque label, which paints its own yellow.
        EXPECT_EQ(ClientPixel(form->Handle(), 20, 15), RGB(255, 255, 0)) << buffered;
        // Inside the transparent label. It has the same yellow Color, but the form's blue must
        // show.
        EXPECT_EQ(ClientPixel(form->Handle(), 120, 15), RGB(0, 0, 255)) << buffered;
        EXPECT_EQ(ClientPixel(form->Handle(), 190, 70), RGB(0, 0, 255)) << buffered;
    }
}

// A worker that asks the main thread, through a marshalled call, to end
// the modal form.
class EndingWorker : public TThread {
public:
    explicit EndingWorker(TForm& form) : form_(&form) {}
    // Waits here, in the derived destructor, because Execute uses form_ and must have finished
    // before this object is taken apart.
    ~EndingWorker() override { WaitFor(); }

protected:
    void Execute() override {
        // The result is set on the main thread, not on this one, so the call is served only when
        // the main thread gets round to marshalled calls.
        Synchronize([this] { form_->SetModalResult(42); });
    }

private:
    // Not owned; the form has to outlive the worker.
    TForm* form_;
};

TEST(RuntimeForm, TheModalLoopServesTheCallsThatWorkersMarshal) {
    Application();  // the main thread's application object
    auto form = FormFromText(kPlainForm);
    form->HandleNeeded();
    ModalGuard guard(*form, 99);
    // Declared after the form and therefore destroyed, and waited for, before it.
    EndingWorker worker(*form);
    worker.Start();
    // 42 comes from nowhere but the worker's marshalled call, and it differs from the 99 given to
    // the guard.
    EXPECT_EQ(form->ShowModal(), 42);
}

TEST(RuntimeForm, OnPaintDrawsOnTheFormBelowItsControlsAndOnDestroyFiresOnce) {
    // Lives outside the inner block, because the handler still counts into it while the form is
    // being destroyed.
    int destroyed = 0;
    {
        auto form = FormFromText(R"(object F: TForm
  ClientWidth = 160
  ClientHeight = 60
  Color = clWhite
  Position = poScreenCenter
  object Label1: TLabel
    Left = 0
    Top = 0
    Width = 20
    Height = 20
    AutoSize = False
    Color = clRed
    Caption = ''
  end
end)");
        // A plain pointer is enough, since the handler is stored in the form's own model and is
        // called with the form alive.
        TForm* self = form.get();
        form->Model().Event(u"OnPaint").handler = [self](Component&, const EventArgs&) {
            RECT r{0, 0, 100, 40};
            ::FillRect(self->PaintDc(), &r, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        };
        Count(form->Model(), u"OnDestroy", destroyed);
        form->Show();
        ::UpdateWindow(form->Handle());
        // The handler blackens 0,0 to 100,40 and the label covers the first 20 by 20 of it. This
        // point is in the black part beside the label.
        EXPECT_EQ(ClientPixel(form->Handle(), 50, 20), RGB(0, 0, 0));
        EXPECT_EQ(ClientPixel(form->Handle(), 10, 10), RGB(255, 0, 0)) << "graphic controls over OnPaint";
        // Outside the black rectangle, so the form's own background is left.
        EXPECT_EQ(ClientPixel(form->Handle(), 150, 50), RGB(255, 255, 255));
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

// A container over a window class of the runtime's own, with the base's
// painting.
class PlainContainer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;
    // Adds clipping of child windows to the base's style. The label inside is a graphic control
    // without a window, so it is not clipped and the container still has to paint it.
    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        params.style |= WS_CLIPCHILDREN;
    }
};

// The form is red with a white square painted on it, the box green and the inner label blue, so
// each pixel tells which layer was drawn there.
TEST(RuntimeForm, AContainerWithParentBackgroundShowsItsParentsBackground) {
    for (const bool parentBackground : {true, false}) {
        auto form = FormFromText(R"(object F: TForm
  ClientWidth = 200
  ClientHeight = 100
  Color = $000000FF
  Position = poScreenCenter
  object Box: TPanel
    Left = 20
    Top = 20
    Width = 150
    Height = 60
    Color = $0000FF00
    ParentBackground = False
    object Inner: TLabel
      Left = 10
      Top = 10
      Width = 20
      Height = 20
      AutoSize = False
      Color = $00FF0000
      Caption = ''
    end
  end
end)");
        TForm* self = form.get();
        form->Model().Event(u"OnPaint").handler = [self](Component&, const EventArgs&) {
            RECT r{0, 0, 100, 100};
            ::FillRect(self->PaintDc(), &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        };
        Component& box = *form->FindComponent(u"Box");
        box.SetPeer(std::make_unique<PlainContainer>(*form, box));
        // Set after the peer is exchanged and before the window exists; the form text starts with
        // False in both passes.
        box.SetBool(u"ParentBackground", parentBackground);
        form->Show();
        ::UpdateWindow(form->Handle());
        const HWND h = WindowOf(*form, u"Box");
        // The box sits at 20,20, so its point 140,50 is 160,70 on the form. That is beyond the
        // white square, leaving the form's red or the box's green.
        EXPECT_EQ(ClientPixel(h, 140, 50), parentBackground ? RGB(255, 0, 0) : RGB(0, 255, 0)) << parentBackground;
        // This point is 80,70 on the form, inside the square that OnPaint fills, so the background
        // must include the parent's handler and its origin must be shifted correctly.
        EXPECT_EQ(ClientPixel(h, 60, 50), parentBackground ? RGB(255, 255, 255) : RGB(0, 255, 0))
            << "the parent's own painting too";
        EXPECT_EQ(ClientPixel(h, 15, 15), RGB(0, 0, 255)) << "the container's graphic child";
    }
}

TEST(RuntimeForm, ControlsReadIntoAFormWhoseWindowExistsGetTheirWindows) {
    auto form = FormFromText("object F: TForm\n ClientWidth = 200\n ClientHeight = 80\nend");
    int shown = 0;
    Count(form->Model(), u"OnShow", shown);
    form->Show();
    form->Show();
    EXPECT_EQ(shown, 1) << "showing a shown form is no new show";
    FormNode more = ParseFormText(R"(inherited F: TForm
  object Late: TEdit
    Text = 'late'
  end
end)");
    // Adds the new edit to the model of a form that is already on screen. AttachPeers has to
    // follow, as it works on the components that are there when it is called.
    LoadForm(form->Model(), more);
    form->AttachPeers();
    const HWND late = WindowOf(*form, u"Late");
    // Checked before use, because the calls below would otherwise run on a null window.
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(::GetParent(late), form->Handle());
    EXPECT_EQ(WindowText(late), u"late");
}

}  // namespace
}  // namespace qiv::ui::test
