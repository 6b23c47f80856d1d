// The wizard page form under real windows: construction from a dialog
// file over the template, the creation styles and window-manager calls
// (recorded through the replaceable DWM table and the version seam), the
// arrow keys as Back / Next, the close button as Cancel with the real
// question box, dragging by the glass area and the page's messages.
#include "ui/win/pool_template.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "core/engine_messages.h"
#include "core/script_model.h"
#include "core/variable_access.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "tests/ui/win/page_test_support.h"
#include "tests/ui/win/runtime_test_support.h"
#include "ui/form_text.h"
#include "ui/win/system_calls.h"

namespace qiv::ui::test {
namespace {

Text CurrentFolder() {
    wchar_t buffer[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, buffer);
    return FromW(buffer);
}

// Feeds the script's SetupSettings for the life of the object. The list is flat, each name
// followed directly by its value, so the pair ROUNDING and small takes two entries. The destructor
// empties the whole list and not just the pairs added here, so only one Settings should live at a
// time.
class Settings {
public:
    explicit Settings(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
        for (const auto& [name, value] : pairs) {
            Script().SetupSettings.Add(name);
            Script().SetupSettings.Add(value);
        }
    }
    ~Settings() { Script().SetupSettings.Clear(); }
};

// Starts from the real system facts and replaces the version alone, so a page under test still
// sees the machine's other facts. The numbers are captured by copy because the lambda is called
// after this function has returned.
PlatformFacts Version(DWORD major, DWORD minor, DWORD build) {
    PlatformFacts facts = SystemFacts();
    facts.version = [=] {
        WindowsVersion v;
        v.major = major;
        v.minor = minor;
        v.build = build;
        return v;
    };
    return facts;
}

// Records the attribute calls of the window manager.
struct DwmRecorder {
    struct Call {
        DWORD attribute;
        DWORD value;
    };
    // The list is static because Set is entered through a plain function pointer and has no object
    // to reach. The constructor empties it, so each recorder starts without the calls of the one
    // before.
    static std::vector<Call>& Calls() {
        static std::vector<Call> calls;
        return calls;
    }
    static HRESULT WINAPI Set(HWND, DWORD attribute, LPCVOID value, DWORD size) {
        // The value is read only when the caller passes exactly four bytes. Any other size is
        // recorded as 0xFFFFFFFF, which keeps the read inside the caller's buffer and still leaves
        // a trace of the attribute.
        Calls().push_back({attribute, size == 4 ? *static_cast<const DWORD*>(value) : 0xFFFFFFFF});
        return S_OK;
    }
    // The whole table is copied before one entry is replaced, and the destructor puts the copy
    // back. Create the recorder before the page gets its window, or the attribute calls made at
    // creation go unrecorded.
    DwmRecorder() : saved_(DwmApi()) {
        Calls().clear();
        DwmApi().DwmSetWindowAttribute = &DwmRecorder::Set;
    }
    ~DwmRecorder() { DwmApi() = saved_; }
    bool Has(DWORD attribute, DWORD value) const {
        for (const Call& c : Calls())
            if (c.attribute == attribute && c.value == value) return true;
        return false;
    }
    // Ignores the value, so a negative check fails even when the attribute was set to 0.
    bool HasAttribute(DWORD attribute) const {
        for (const Call& c : Calls())
            if (c.attribute == attribute) return true;
        return false;
    }
    DwmFunctions saved_;
};

// Edit1 has TabOrder 0 and so receives the first focus, which the arrow key test relies on. The
// form sets no size, font or border, which lets the first test see the template's values through
// it.
constexpr std::string_view kWelcome = R"(object Welcome: TPoolTemplate
  Caption = 'Welcome'
  object Info: TLabel
    Left = 8
    Top = 8
    Caption = 'Hello'
  end
  object Edit1: TEdit
    Left = 8
    Top = 40
    Text = 'abc'
    TabOrder = 0
  end
  object Back: TButton
    Left = 200
    Top = 140
    Caption = '< Back'
    Tag = 2
    TabOrder = 1
  end
  object Next: TButton
    Left = 290
    Top = 140
    Caption = 'Next >'
    Tag = 1
    TabOrder = 2
  end
end)";

TEST(PoolTemplatePage, CreateReadsTheDialogFileOverTheTemplate) {
    const Text path = WriteDialog(u"Welcome.dfm", kWelcome);
    const Text before = CurrentFolder();
    TPoolTemplate page(path);
    const Form& f = page.Model();
    EXPECT_EQ(CurrentFolder(), before);
    // Only the file name is kept in Hint; the folder part of the path is dropped.
    EXPECT_EQ(f.String(u"Hint"), u"Welcome.dfm");
    EXPECT_TRUE(f.Bool(u"KeyPreview"));
    // The file's values override, the template's stay where it sets none.
    EXPECT_EQ(f.String(u"Caption"), u"Welcome");
    EXPECT_EQ(f.String(u"Name"), u"Welcome");
    EXPECT_EQ(f.Number(u"ClientWidth"), 462);
    EXPECT_EQ(f.Number(u"ClientHeight"), 181);
    EXPECT_EQ(f.GetText(u"BorderStyle"), u"bsDialog");
    EXPECT_EQ(f.GetText(u"Position"), u"poScreenCenter");
    EXPECT_EQ(f.String(u"Font.Name"), u"MS Sans Serif");
    EXPECT_EQ(f.Number(u"Font.Height"), -11);
    EXPECT_EQ(f.Event(u"OnCloseQuery").handlerName, u"FormCloseQuery");
    EXPECT_TRUE(f.Event(u"OnKeyDown").handler);
    EXPECT_EQ(page.DialogResult(), drUndecided);
    // SetErrorMode returns the previous mode, so setting 0 is the way to read it here. The mask 7
    // is 1 + 2 + 4: no critical error box, no fault box and no alignment fault exceptions, and all
    // three bits must be set.
    EXPECT_EQ(::SetErrorMode(0) & 7u, 7u);
}

TEST(PoolTemplatePage, AFileThatCannotBeReadRaisesAndTheFolderStays) {
    const Text before = CurrentFolder();
    EXPECT_THROW(TPoolTemplate(TempFolder() + u"Missing.dfm"), EInOutError);
    // This file exists and can be opened, but it names a class that cannot be created. The failure
    // therefore comes in the middle of reading, and the current folder must be unchanged after
    // that as well.
    const Text bad = WriteDialog(u"Bad.dfm", "object Bad: TPoolTemplate\n object X: TNoSuchClass\n end\nend\n");
    EXPECT_ANY_THROW(TPoolTemplate page(bad));
    EXPECT_EQ(CurrentFolder(), before);
}

TEST(PoolTemplatePage, CreationStylesAndLayeredOpacity) {
    {
        TPoolTemplate page(WriteDialog(u"Plain.dfm", kWelcome));
        page.Show();
        const LONG_PTR ex = ::GetWindowLongPtrW(page.Handle(), GWL_EXSTYLE);
        EXPECT_TRUE(ex & WS_EX_APPWINDOW);
        // Compared with the full mask, because a plain truth test would pass with just one of the
        // two styles set.
        EXPECT_EQ(ex & (WS_EX_COMPOSITED | WS_EX_LAYERED), WS_EX_COMPOSITED | WS_EX_LAYERED);
        BYTE alpha = 0;
        DWORD flags = 0;
        // Windows answers this call only after SetLayeredWindowAttributes was used on the window,
        // so success already shows that the page set its opacity. The alpha of 255 then means
        // fully opaque.
        ASSERT_TRUE(::GetLayeredWindowAttributes(page.Handle(), nullptr, &alpha, &flags));
        EXPECT_EQ(alpha, 255);
        page.Hide();
    }
    {
        // Declared before the page, so the setting is in place during construction and window
        // creation and outlives the page.
        Settings s({{u"ENABLE_COMPOSER", u"false"}});
        TPoolTemplate page(WriteDialog(u"NoComposer.dfm", kWelcome));
        page.HandleNeeded();
        const LONG_PTR ex = ::GetWindowLongPtrW(page.Handle(), GWL_EXSTYLE);
        EXPECT_TRUE(ex & WS_EX_APPWINDOW);
        EXPECT_FALSE(ex & (WS_EX_COMPOSITED | WS_EX_LAYERED));
    }
    {
        // No setting is involved here: a rich edit among the controls is enough to leave the
        // layered style off.
        TPoolTemplate page(WriteDialog(u"Rich.dfm", "object R: TPoolTemplate\n object RichEdit1: TRichEdit\n end\nend\n"));
        page.HandleNeeded();
        EXPECT_FALSE(::GetWindowLongPtrW(page.Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    }
}

TEST(PoolTemplatePage, WindowManagerAttributesByBuild_ViaSeam) {
    // The expected pairs must be recorded with exactly that value, while an absent attribute must
    // not be recorded with any value.
    struct Row {
        const char* what;
        DWORD build;
        const char16_t* dark;
        const char16_t* mica;
        std::vector<std::pair<DWORD, DWORD>> expected;
        std::vector<DWORD> absent;
    };
    // The build picks the attribute. With Mica on, 22000 gets kDwmMicaEffect = 1, 22621 gets
    // kDwmSystemBackdropType = 2 in its place, and 19045 gets neither. The differing spellings of
    // true show that letter case does not matter.
    const Row rows[] = {
        {"dark on 19041", 19041, u"TRUE", u"FALSE", {{kDwmUseImmersiveDarkMode, 1}}, {kDwmUseImmersiveDarkModeOld, kDwmMicaEffect}},
        {"dark before 19041", 18363, u"true", u"FALSE", {{kDwmUseImmersiveDarkModeOld, 1}}, {kDwmUseImmersiveDarkMode}},
        {"Mica on 22000", 22000, u"FALSE", u"TRUE", {{kDwmMicaEffect, 1}}, {kDwmUseImmersiveDarkMode, kDwmSystemBackdropType}},
        {"Mica from 22494", 22621, u"FALSE", u"True", {{kDwmSystemBackdropType, 2}}, {kDwmMicaEffect}},
        {"Mica asked before 11", 19045, u"FALSE", u"TRUE", {}, {kDwmMicaEffect, kDwmSystemBackdropType}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Version, variables and recorder all come before the page, since the window manager calls
        // are made while its window is created. Destruction runs in reverse, so the page is gone
        // before the real table returns.
        ScopedFacts facts(Version(10, 0, row.build));
        SetVariable(u"DARK", row.dark, u"test");
        SetVariable(u"MICA", row.mica, u"test");
        DwmRecorder dwm;
        TPoolTemplate page(WriteDialog(u"Dwm.dfm", kWelcome));
        page.HandleNeeded();
        for (const auto& [attribute, value] : row.expected) EXPECT_TRUE(dwm.Has(attribute, value)) << attribute;
        for (DWORD attribute : row.absent) EXPECT_FALSE(dwm.HasAttribute(attribute)) << attribute;
    }
    // Before Windows 10 the page asks for nothing.
    ScopedFacts facts(Version(6, 1, 7601));
    // MICA still holds TRUE from the last row, so both effects are requested here and an empty
    // list covers both.
    SetVariable(u"DARK", u"TRUE", u"test");
    DwmRecorder dwm;
    TPoolTemplate page(WriteDialog(u"Dwm7.dfm", kWelcome));
    page.HandleNeeded();
    EXPECT_TRUE(DwmRecorder::Calls().empty());
    DeleteVariable(u"DARK");
    DeleteVariable(u"MICA");
}

TEST(PoolTemplatePage, RoundingSettingGivesTheCornerPreference_ViaSeam) {
    struct Row {
        const char16_t* setting;
        DWORD expected;
    };
    // The numbers are the window manager's corner preferences: 3 small rounding, 2 rounding, 1
    // none, 0 the system's own choice. An unknown word such as sometimes falls back to 0, and that
    // 0 is still sent to the window manager.
    const Row rows[] = {{u"small", 3}, {u"TRUE", 2}, {u"false", 1}, {u"", 0}, {u"sometimes", 0}};
    for (const Row& row : rows) {
        ScopedFacts facts(Version(10, 0, 22000));
        Settings s({{u"ROUNDING", row.setting}});
        DwmRecorder dwm;
        TPoolTemplate page(WriteDialog(u"Round.dfm", kWelcome));
        // Checked before HandleNeeded: the preference follows from the setting and needs no
        // window.
        EXPECT_EQ(page.CornerPreference(), row.expected);
        page.HandleNeeded();
        EXPECT_TRUE(dwm.Has(kDwmWindowCornerPreference, row.expected));
    }
}

// The keys are sent as real WM_KEYDOWN messages. In 0x014D0001 the low word is a repeat count of
// 1, 4D is the scan code of Right and the leading 01 marks an extended key; Left differs only in
// its scan code, 4B.
TEST(PoolTemplatePage, ArrowKeysAreBackAndNextUnlessAnEditHasTheFocus) {
    TPoolTemplate page(WriteDialog(u"Keys.dfm", kWelcome));
    page.Show();
    Pump();
    const HWND edit = WindowOf(page, u"Edit1");
    const HWND next = WindowOf(page, u"Next");
    // An assertion that stops the test, because the next key press means something only while the
    // edit has the focus.
    ASSERT_EQ(::GetFocus(), edit);
    ::SendMessageW(edit, EM_SETSEL, 0, 0);
    ::SendMessageW(edit, WM_KEYDOWN, VK_RIGHT, 0x014D0001);
    Pump();
    EXPECT_EQ(page.DialogResult(), drUndecided);
    DWORD start = 0, end = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u) << "the caret moves inside the edit";

    ::SetFocus(next);
    ::SendMessageW(next, WM_KEYDOWN, VK_RIGHT, 0x014D0001);
    EXPECT_EQ(page.DialogResult(), drNext);
    ::SendMessageW(next, WM_KEYDOWN, VK_LEFT, 0x014B0001);
    // The result is not reset between the two keys, so Left must replace the earlier drNext.
    EXPECT_EQ(page.DialogResult(), drBack);

    // A disabled Next button: Right decides nothing.
    page.FindComponent(u"Next")->SetBool(u"Enabled", false);
    ::SetFocus(WindowOf(page, u"Back"));
    ::SendMessageW(::GetFocus(), WM_KEYDOWN, VK_RIGHT, 0x014D0001);
    // The page held drBack a moment ago, so this also demands that the earlier answer does not
    // survive the key press.
    EXPECT_EQ(page.DialogResult(), drUndecided);
    page.Hide();
}

TEST(PoolTemplatePage, CloseButtonAsksAndYesCancelsThePage) {
    // Removes variables left by other tests; a QUAV_IsCancelled set earlier would make the check
    // below pass without this page's doing.
    ClearVariables();
    TPoolTemplate page(WriteDialog(u"Close.dfm", kWelcome));
    page.Show();
    // Has to exist before WM_CLOSE is sent, because SendMessageW does not return while the
    // question box is open.
    BoxAnswer answer(IDYES);
    ::SendMessageW(page.Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.text, Messages().MsgConfirmCancel);
    EXPECT_EQ(answer.caption, WizardCaption());
    EXPECT_EQ(answer.owner, page.Handle());
    EXPECT_EQ(answer.defaultId, IDNO);
    EXPECT_EQ(page.DialogResult(), drCancel);
    EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"TRUE");
    // After Yes the window stays on screen but takes no more input, so the user cannot make a
    // second choice while the page is being ended.
    EXPECT_FALSE(::IsWindowEnabled(page.Handle()));
    EXPECT_TRUE(::IsWindowVisible(page.Handle())) << "the page's wait ends it, not the close";
    page.Hide();
    ClearVariables();
}

TEST(PoolTemplatePage, CloseButtonAnsweredNoKeepsThePageOpen) {
    ClearVariables();
    TPoolTemplate page(WriteDialog(u"CloseNo.dfm", kWelcome));
    page.Show();
    BoxAnswer answer(IDNO);
    ::SendMessageW(page.Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(page.DialogResult(), drUndecided);
    // Answering No leaves the variable undefined; it is not set to a false value.
    EXPECT_FALSE(IsVariableDefined(u"QUAV_IsCancelled"));
    EXPECT_TRUE(::IsWindowEnabled(page.Handle()));
    EXPECT_TRUE(::IsWindowVisible(page.Handle()));

    // A page that may close asks nothing.
    page.SetCanCloseWindow(true);
    BoxAnswer none(IDYES);
    ::SendMessageW(page.Handle(), WM_CLOSE, 0, 0);
    Pump();
    // #32770 is the window class of standard dialog boxes, message boxes included. The search
    // covers the top-level windows of the desktop, so no such dialog may be open at this point.
    EXPECT_FALSE(::FindWindowW(L"#32770", nullptr));
    EXPECT_EQ(page.DialogResult(), drUndecided);
}

TEST(PoolTemplatePage, RestartUnderWayAsksNothing_ViaSeam) {
    PageHooks().rebootStarted = [] { return true; };
    TPoolTemplate page(WriteDialog(u"Reboot.dfm", kWelcome));
    page.Show();
    BoxAnswer answer(IDYES);
    ::SendMessageW(page.Handle(), WM_CLOSE, 0, 0);
    // Five rounds of pumping with 20 ms pauses, about 100 ms in all, give a delayed question box
    // time to appear before its absence is checked.
    for (int i = 0; i < 5; ++i) {
        Pump();
        ::Sleep(20);
    }
    EXPECT_FALSE(::FindWindowW(L"#32770", nullptr));
    EXPECT_EQ(page.DialogResult(), drUndecided);
    EXPECT_TRUE(::IsWindowVisible(page.Handle()));
    // The hook is shared by all pages, so it is cleared for the tests that follow.
    PageHooks().rebootStarted = nullptr;
    page.Hide();
}

// The margins leave an inner rectangle. With the template's client size of 462 by 181 it runs from
// x 10 to 452 and from y 30 to 141. The list box lies inside it, and its clYellow is the colour
// checked in the list box test.
constexpr std::string_view kGlassPage = R"(object Glass: TPoolTemplate
  GlassFrame.Enabled = True
  GlassFrame.Left = 10
  GlassFrame.Top = 30
  GlassFrame.Right = 10
  GlassFrame.Bottom = 40
  object List: TListBox
    Left = 20
    Top = 40
    Width = 100
    Height = 60
    Color = clYellow
  end
end)";

TEST(PoolTemplatePage, GlassAreaIsACaptionForDragging) {
    TPoolTemplate page(WriteDialog(u"Glass.dfm", kGlassPage));
    page.Show();
    RECT client;
    ::GetClientRect(page.Handle(), &client);
    // WM_NCHITTEST carries screen coordinates, so the client point is converted before it is
    // packed into the message.
    auto hit = [&](int x, int y) {
        POINT p{x, y};
        ::ClientToScreen(page.Handle(), &p);
        return ::SendMessageW(page.Handle(), WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    };
    EXPECT_EQ(hit(client.right / 2, 10), HTCAPTION) << "top margin";
    EXPECT_EQ(hit(5, client.bottom / 2), HTCAPTION) << "left margin";
    EXPECT_EQ(hit(client.right / 2, client.bottom - 5), HTCAPTION) << "bottom margin";
    // The point (200, 100) is within the margins and also clear of the list box, which ends at x =
    // 120, so the form itself answers for it.
    EXPECT_EQ(hit(200, 100), HTCLIENT) << "inner rectangle";
    page.Model().SetBool(u"GlassFrame.SheetOfGlass", true);
    EXPECT_EQ(hit(200, 100), HTCAPTION) << "sheet of glass";
    // SheetOfGlass is still true here, so this shows that Enabled has the last word. The point at
    // y = 10 was a caption at the start and is now plain client area, with no new window needed
    // for the change.
    page.Model().SetBool(u"GlassFrame.Enabled", false);
    EXPECT_EQ(hit(client.right / 2, 10), HTCLIENT);
    page.Hide();
}

TEST(PoolTemplatePage, ListBoxColoursOnGlassAndEraseSetting) {
    TPoolTemplate page(WriteDialog(u"GlassList.dfm", kGlassPage));
    page.Show();
    const HWND list = WindowOf(page, u"List");
    if (list) {
        // A screen device context stands in for the list box's own. The page answers the message
        // with a brush and sets the background colour in whatever context it was handed, so the
        // colour can be read back from it.
        UniqueScreenDc dc(::GetDC(nullptr));
        const LRESULT brush =
            ::SendMessageW(page.Handle(), WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc.Get()), reinterpret_cast<LPARAM>(list));
        EXPECT_NE(brush, 0);
        EXPECT_EQ(::GetBkColor(dc.Get()), RGB(255, 255, 0));
    }
    {
        const UniqueWindowDc dc(page.Handle());
        // Set only after the page is shown, so the page must look the setting up when the erase
        // message arrives. The result 0 tells Windows that the background was not erased.
        Settings s({{u"NO_ERASE", u"true"}});
        EXPECT_EQ(::SendMessageW(page.Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.Get()), 0), 0);
    }
    page.Hide();
}

TEST(PoolTemplatePage, ActivationAndRefusedResize) {
    TPoolTemplate page(WriteDialog(u"Active.dfm", kWelcome));
    page.Show();
    ::SendMessageW(page.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(page.WindowIsActive());
    EXPECT_TRUE(page.Model().Bool(u"WindowIsActive"));
    ::SendMessageW(page.Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(page.WindowIsActive());

    RECT before;
    ::GetWindowRect(page.Handle(), &before);
    // WM_SIZING passes the proposed rectangle by pointer and the window may rewrite it. The
    // proposal is 50 wider and 40 taller, and the page refuses by putting the old right and bottom
    // edges back.
    RECT asked{before.left, before.top, before.right + 50, before.bottom + 40};
    ::SendMessageW(page.Handle(), WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&asked));
    EXPECT_EQ(asked.right, before.right);
    EXPECT_EQ(asked.bottom, before.bottom);
    page.Hide();
}

// Records the calls of user32's ChangeWindowMessageFilterEx while it
// lives: a jump to the recorder is written over the entry of the function,
// so a caller that looks it up by name reaches the recorder too. (Wine
// keeps no message filters and no integrity levels: the calls are what can
// be checked.)
class MessageFilterRecorder {
public:
    struct Call {
        HWND window;
        UINT message;
        DWORD action;
    };
    MessageFilterRecorder() {
        entry_ = reinterpret_cast<uint8_t*>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx")));
        if (!entry_) return;
        DWORD old = 0;
        // If the code page cannot be made writable, entry_ is cleared. Active() then reports false
        // and the destructor leaves the function alone.
        if (!::VirtualProtect(entry_, sizeof(saved_), PAGE_EXECUTE_READWRITE, &old)) {
            entry_ = nullptr;
            return;
        }
        // The original bytes must be saved before the jump is written, as the destructor restores
        // the function from them.
        std::memcpy(saved_, entry_, sizeof(saved_));
        // The displacement of the jump counts from the end of the five-byte instruction, not from
        // its start. With the entry at 0x1000 and Record at 0x3000 it is 0x3000 - 0x1005 = 0x1FFB.
        const int32_t jump = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&Record) -
                                                  (reinterpret_cast<uintptr_t>(entry_) + sizeof(saved_)));
        entry_[0] = 0xE9;  // jmp rel32
        std::memcpy(entry_ + 1, &jump, sizeof(jump));
        ::VirtualProtect(entry_, sizeof(saved_), old, &old);
        ::FlushInstructionCache(::GetCurrentProcess(), entry_, sizeof(saved_));
        Calls().clear();
    }
    ~MessageFilterRecorder() {
        if (!entry_) return;
        DWORD old = 0;
        ::VirtualProtect(entry_, sizeof(saved_), PAGE_EXECUTE_READWRITE, &old);
        std::memcpy(entry_, saved_, sizeof(saved_));
        ::VirtualProtect(entry_, sizeof(saved_), old, &old);
        ::FlushInstructionCache(::GetCurrentProcess(), entry_, sizeof(saved_));
    }
    // A copy would hold the same entry and saved bytes, and its destructor would undo the patch
    // while the first recorder still lives.
    MessageFilterRecorder(const MessageFilterRecorder&) = delete;
    MessageFilterRecorder& operator=(const MessageFilterRecorder&) = delete;

    bool Active() const { return entry_ != nullptr; }
    static std::vector<Call>& Calls() {
        static std::vector<Call> calls;
        return calls;
    }

private:
    // Entered by the jump in place of the real function, so its parameters and calling convention
    // must match that function exactly. It reports success without changing any filter.
    static BOOL WINAPI Record(HWND window, UINT message, DWORD action, void*) {
        Calls().push_back({window, message, action});
        return TRUE;
    }
    uint8_t* entry_ = nullptr;
    // Five bytes, the size of the jump: one opcode byte and a four-byte displacement.
    uint8_t saved_[5] = {};
};

TEST(PoolTemplatePage, ShownPageTakesNoMessagesFromLowerIntegrity_ViaPatchedEntry) {
    MessageFilterRecorder recorder;
    // Without a working patch nothing would be recorded, and the final check for an empty list
    // would pass without proving anything.
    ASSERT_TRUE(recorder.Active());
    // The recorder sees a call by name, as a page would make it.
    using Filter = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    const auto filter = reinterpret_cast<Filter>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx")));
    filter(nullptr, WM_NULL, 0, nullptr);
    ASSERT_EQ(MessageFilterRecorder::Calls().size(), 1u);
    // Drops the probe call, so that whatever is in the list afterwards comes from the pages.
    MessageFilterRecorder::Calls().clear();

    // Runs once as 6.1 build 7601 and once as 10.0 build 19045. Each page is shown twice, so a
    // call made only on a later show is caught as well.
    for (const DWORD major : {6u, 10u}) {
        ScopedFacts facts(Version(major, major == 6 ? 1 : 0, major == 6 ? 7601 : 19045));
        TPoolTemplate page(WriteDialog(u"Filter.dfm", kWelcome));
        page.Show();
        Pump();
        page.Hide();
        page.Show();
        Pump();
        page.Hide();
    }
    EXPECT_TRUE(MessageFilterRecorder::Calls().empty()) << "the page let window messages in";
}

TEST(PoolTemplatePage, ShowComputesTheTargetSubfolder) {
    const Text base = TempFolder();
    SetVariable(u"TARGETDIR", base + u"Maker\\Product", u"test");
    TPoolTemplate page(WriteDialog(u"Target.dfm", kWelcome));
    page.Show();
    EXPECT_EQ(ShownTargetFolder(), base + u"Maker\\Product");
    // The part below the base folder is what remains: base + Maker\Product gives Maker\Product,
    // and the base folder alone gives an empty text.
    EXPECT_EQ(TargetSubfolder(), u"Maker\\Product");
    page.Hide();
    SetVariable(u"TARGETDIR", base, u"test");
    // The same page is shown again after the variable changed, so both texts must be computed on
    // each show and not just at construction.
    page.Show();
    EXPECT_EQ(TargetSubfolder(), u"");
    page.Hide();
    DeleteVariable(u"TARGETDIR");
    page.Show();
    // With TARGETDIR undefined the folder becomes empty; the value from the previous show must not
    // linger.
    EXPECT_EQ(ShownTargetFolder(), u"");
    page.Hide();
}

}  // namespace
}  // namespace qiv::ui::test
