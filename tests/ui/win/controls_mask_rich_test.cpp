// Masked edit, rich edit and list view under real windows: typed keys
// through the system's input queue, files streamed into the rich edit, and
// the streamed properties as the model and the windows hold them.
#include <windows.h>
// RegisterClass below is the model's class registration (ui/component.h).
#undef RegisterClass
#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <string>

#include "core/case_map.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/ui/win/controls_test_support.h"
#include "tests/ui/win/page_test_support.h"
#include "ui/win/item_views.h"

namespace qiv::ui::test {
namespace {

// Builds small forms from text, drives their controls with real keys, messages and files, and
// compares the window's state with the component's. For a masked edit the two texts can differ,
// because the window shows blanks and literals that the returned text may replace or drop. For a
// rich edit the formatting is checked by streaming the content out as RTF, since the lines alone
// don't show it. The key tests first bring the form to the front and click the control, because
// input from the system queue goes to the focused window.
std::string MaskForm(const std::string& mask, const std::string& extra = "") {
    return "object F: TForm\n  ClientWidth = 300\n  ClientHeight = 120\n"
           "  object Mask1: TMaskEdit\n    Left = 8\n    Top = 8\n    Width = 200\n    EditMask = '" +
           mask + "'\n" + extra + "  end\nend\n";
}

TEST(ControlsMaskEdit, TypedKeysGiveTheTextTheControlReturns) {
    struct Case {
        const char* mask;
        const char* keys;
        const char16_t* shown;     // the window's text
        const char16_t* returned;  // Text
    };
    // The mask's second field tells whether the returned text keeps the literals, the third is the
    // blank shown for an unfilled place. With "(000) 000-0000;0;_" and the keys 555x12, five
    // digits are accepted, so the window shows five blanks, while the returned text is those five
    // digits and five spaces, without brackets or dash.
    const Case cases[] = {
        {"(000) 000-0000;1;_", "5551234567", u"(555) 123-4567", u"(555) 123-4567"},
        {"(000) 000-0000;0;_", "555x12", u"(555) 12_-____", u"55512     "},  // "x" refused
        {"00-00;1;*", "1-23", u"1*-23", u"1 -23"},  // "-" on the literal skips it
        {">LL<LL;0;_", "abCD", u"ABcd", u"ABcd"},
        {"", "free text", u"free text", u"free text"},  // no mask: a plain edit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // A fresh form for each mask keeps text and event counts of one case out of the next.
        auto form = ShownForm(MaskForm(c.mask));
        Component& edit = Find(*form, u"Mask1");
        int changes = 0, keyUps = 0;
        Count(edit, u"OnChange", changes);
        Count(edit, u"OnKeyUp", keyUps);
        const HWND h = WindowOf(*form, u"Mask1");
        BringToFront(form->Handle());
        // The click gives the edit the focus but also places the caret, so the selection is then
        // set to the start for typing to begin at the first place.
        ClickCenter(h);
        ::SendMessageW(h, EM_SETSEL, 0, 0);
        TypeKeys(c.keys);
        EXPECT_EQ(ToUtf8(WindowText(h)), ToUtf8(c.shown));
        EXPECT_EQ(ToUtf8(edit.String(u"Text")), ToUtf8(c.returned));
        EXPECT_GT(changes, 0);
        // A lower bound, because a character typed with Shift can bring a key-up of its own for
        // the Shift key.
        EXPECT_GE(keyUps, static_cast<int>(std::string(c.keys).size()));
    }
}

TEST(ControlsMaskEdit, DeleteBackspaceAndPasteKeepTheLiterals) {
    auto form = ShownForm(MaskForm("00-00;1;_", "    Text = '12-34'\n"));
    Component& edit = Find(*form, u"Mask1");
    const HWND h = WindowOf(*form, u"Mask1");
    EXPECT_EQ(WindowText(h), u"12-34");
    BringToFront(form->Handle());
    ClickCenter(h);
    ::SendMessageW(h, EM_SETSEL, 3, 3);
    PressKey(VK_BACK);  // over the literal to the "2"
    EXPECT_EQ(WindowText(h), u"1_-34");
    DWORD start = 0, end = 0;
    ::SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // The caret moved from 3 to 1, past the dash and onto the place just emptied, so further
    // typing refills it.
    EXPECT_EQ(start, 1u);
    ::SendMessageW(h, EM_SETSEL, 2, 2);
    PressKey(VK_DELETE);  // on the literal: the "3" after it
    EXPECT_EQ(WindowText(h), u"1_-_4");
    // This mask keeps its literals, so the dash stays and both emptied places come back as spaces.
    EXPECT_EQ(edit.String(u"Text"), u"1 - 4");

    // A paste goes through the mask: the dot is dropped.
    const Text pasted = u"9.8";
    // The window is passed as owner, since emptying the clipboard with no owner would make the
    // later SetClipboardData fail.
    ASSERT_TRUE(::OpenClipboard(h));
    ::EmptyClipboard();
    // The clipboard needs movable memory, with room for the terminator. Once SetClipboardData
    // succeeds the system owns the block, so it isn't freed here.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (pasted.size() + 1) * sizeof(wchar_t));
    std::copy_n(W(pasted), pasted.size() + 1, static_cast<wchar_t*>(::GlobalLock(memory)));
    ::GlobalUnlock(memory);
    ::SetClipboardData(CF_UNICODETEXT, memory);
    ::CloseClipboard();
    ::SendMessageW(h, EM_SETSEL, 0, 5);
    PressKey('V', true);
    // The paste replaces the whole selection: 9 and 8 fill the first two places, the dash stays
    // and the last two become blanks.
    EXPECT_EQ(WindowText(h), u"98-__");

    // Read-only: typing changes nothing.
    edit.SetBool(u"ReadOnly", true);
    ::SendMessageW(h, EM_SETSEL, 0, 0);
    TypeKeys("7");
    EXPECT_EQ(WindowText(h), u"98-__");
}

TEST(ControlsMaskEdit, StreamedPropertiesReadBackAndReachTheWindow) {
    // The text is given without its literal, four digits for a mask of five positions, as the
    // mask's second field is 0.
    auto form = ShownForm(MaskForm("!99:99;0;_", "    Text = '1230'\n    MaxLength = 9\n    CharCase = ecUpperCase\n"
                                                 "    PasswordChar = '*'\n    ReadOnly = True\n"));
    const Component& edit = Find(*form, u"Mask1");
    EXPECT_EQ(edit.String(u"EditMask"), u"!99:99;0;_");
    // The returned text leaves out the colon, so it equals what was streamed.
    EXPECT_EQ(edit.String(u"Text"), u"1230");
    EXPECT_EQ(edit.Number(u"MaxLength"), 9);
    EXPECT_EQ(edit.GetText(u"CharCase"), u"ecUpperCase");
    EXPECT_EQ(edit.Number(u"PasswordChar"), u'*');
    EXPECT_TRUE(edit.Bool(u"ReadOnly"));
    const HWND h = WindowOf(*form, u"Mask1");
    EXPECT_TRUE(Style(h) & ES_PASSWORD);
    EXPECT_TRUE(Style(h) & ES_READONLY);
    EXPECT_EQ(::SendMessageW(h, EM_GETPASSWORDCHAR, 0, 0), u'*');
    // The mask sets the window's limit: its length.
    EXPECT_EQ(::SendMessageW(h, EM_GETLIMITTEXT, 0, 0), 5);
    // A new mask keeps the text the control returns.
    Find(*form, u"Mask1").SetString(u"EditMask", u"0000;0;#");
    // The four digits kept from the old mask exactly fill the four places of the new one.
    EXPECT_EQ(WindowText(h), u"1230");
    Find(*form, u"Mask1").SetString(u"Text", u"45");
    // Two digits leave two places open, shown with the new mask's blank character.
    EXPECT_EQ(WindowText(h), u"45##");
}

// The two controls differ on purpose: Rich1 turns wrapping off and limits its length, while Rich2
// is read-only plain text that keeps the default wrapping and asks for both scroll bars.
constexpr std::string_view kRichForm = R"(object F: TForm
  ClientWidth = 320
  ClientHeight = 200
  object Rich1: TRichEdit
    Left = 8
    Top = 8
    Width = 300
    Height = 80
    Lines.Strings = (
      'one'
      'two')
    ScrollBars = ssVertical
    WordWrap = False
    MaxLength = 5000
  end
  object Rich2: TRichEdit
    Left = 8
    Top = 100
    Width = 300
    Height = 80
    ReadOnly = True
    PlainText = True
    HideScrollBars = False
    ScrollBars = ssBoth
  end
end)";

TEST(ControlsRichEdit, StreamedPropertiesReadBackAndReachTheWindow) {
    auto form = ShownForm(kRichForm);
    const Component& rich1 = Find(*form, u"Rich1");
    EXPECT_EQ(rich1.Strings(u"Lines.Strings").Lines(), (std::vector<Text>{u"one", u"two"}));
    EXPECT_EQ(rich1.GetText(u"ScrollBars"), u"ssVertical");
    EXPECT_FALSE(rich1.Bool(u"WordWrap"));
    EXPECT_TRUE(Find(*form, u"Rich2").Bool(u"PlainText"));
    EXPECT_FALSE(Find(*form, u"Rich2").Bool(u"HideScrollBars"));
    const HWND h1 = WindowOf(*form, u"Rich1"), h2 = WindowOf(*form, u"Rich2");
    wchar_t cls[32] = {};
    ::GetClassNameW(h1, cls, 32);
    EXPECT_TRUE(TextEqual(FromW(cls), u"RICHEDIT50W", true)) << ToUtf8(FromW(cls));
    // The window's text is split by a string list, so the comparison is of lines and doesn't
    // depend on which line break the control uses.
    TStringList shown;
    shown.SetText(WindowText(h1));
    EXPECT_EQ(shown.Lines(), (std::vector<Text>{u"one", u"two"}));
    EXPECT_EQ(::SendMessageW(h1, EM_GETLIMITTEXT, 0, 0), 5000);
    // With wrapping off, the control must scroll sideways to follow a long line.
    EXPECT_TRUE(Style(h1) & ES_AUTOHSCROLL);
    EXPECT_FALSE(Style(h1) & ES_READONLY);
    EXPECT_TRUE(Style(h2) & ES_READONLY);
    // Bars that HideScrollBars does not hide stay with a text that fits.
    EXPECT_TRUE(Style(h2) & ES_DISABLENOSCROLL);
    EXPECT_EQ(Style(h2) & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL) << "a wrapped text has no horizontal bar";
    // The reply combines several mode flags, such as the undo mode, so only the plain-text bit is
    // compared.
    EXPECT_EQ(::SendMessageW(h2, EM_GETTEXTMODE, 0, 0) & TM_PLAINTEXT, TM_PLAINTEXT);
}

TEST(ControlsRichEdit, OnlyTheUsersEditsFireOnChange) {
    auto form = ShownForm(kRichForm);
    Component& rich = Find(*form, u"Rich1");
    int changes = 0;
    // Counting starts before the lines are written, so a change event caused by that write would
    // show.
    Count(rich, u"OnChange", changes);
    TStringList lines;
    lines.Add(u"written");
    rich.SetStrings(u"Lines.Strings", lines);
    const HWND h = WindowOf(*form, u"Rich1");
    EXPECT_EQ(WindowText(h), u"written");
    EXPECT_EQ(changes, 0) << "a write of the lines is no user edit";

    BringToFront(form->Handle());
    ClickCenter(h);
    ::SendMessageW(h, EM_SETSEL, 7, 7);
    TypeKeys("ab");
    // The caret stood at 7, the end of "written", and each of the two keys is one change.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(rich.Strings(u"Lines.Strings").Lines(), std::vector<Text>{u"writtenab"});
}

// A file in the test's folder.
Text WriteFile(const char16_t* name, const std::string& bytes) {
    const Text path = TempFolder() + name;
    // The handle closes when the function returns. That matters because the file is opened with no
    // sharing, and the rich edit couldn't read it while this handle was open.
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return path;
}

// The control calls this as often as it needs, one chunk at a time. The cookie is the address of
// the string being filled; reporting the full size as taken and returning 0 lets the stream go on.
DWORD CALLBACK CollectRtf(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
    reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer), size);
    *done = size;
    return 0;
}

// Bold text in RTF: "\b" not followed by the "0" that switches it off.
bool HasBold(const std::string& rtf) {
    // A match counts only when the control word ends after the "b". So "\b Bold" and "\b\i" are
    // bold, while "\b0" and longer words such as "\bullet" or "\blue0" are passed over.
    for (size_t at = rtf.find("\\b"); at != std::string::npos; at = rtf.find("\\b", at + 1)) {
        // At the very end of the text a missing next character is taken as a space, which ends the
        // word.
        const char next = at + 2 < rtf.size() ? rtf[at + 2] : ' ';
        if (next == ' ' || next == '\\' || next == '{') return true;
    }
    return false;
}

// SendMessage returns only after the last callback, so the local string can serve as the target.
std::string StreamedOutRtf(HWND window) {
    std::string out;
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&out), 0, &CollectRtf};
    ::SendMessageW(window, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    return out;
}

TEST(ControlsRichEdit, FilesAreStreamedInAsRtfOrPlainText) {
    struct Case {
        const char* what;
        const char16_t* file;
        std::string bytes;
        bool rtf;
        std::vector<Text> lines;
        bool bold;  // the window keeps the file's bold text
    };
    // The flag, not the content, decides how a file is read: "{not rtf}" begins with a brace and
    // must still arrive as text. In the last file the three mark bytes are dropped and C3 A4
    // becomes one character, U+00E4. A closing line break adds no empty line.
    const Case cases[] = {
        {"RTF", u"rich.rtf", "{\\rtf1\\ansi{\\b Bold} words\\par second\\par}", true, {u"Bold words", u"second"}, true},
        {"plain text", u"rich.txt", "{not rtf}\r\nline two\r\n", false, {u"{not rtf}", u"line two"}, false},
        {"UTF-8 text", u"utf8.txt", "\xEF\xBB\xBF\xC3\xA4rger\r\n", false, {u"\u00E4rger"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto form = ShownForm(kRichForm);
        Component& rich = Find(*form, u"Rich1");
        int changes = 0;
        Count(rich, u"OnChange", changes);
        auto* view = dynamic_cast<RichTextView*>(rich.Peer());
        ASSERT_NE(view, nullptr);
        view->LoadFile(WriteFile(c.file, c.bytes), c.rtf);
        EXPECT_EQ(rich.Strings(u"Lines.Strings").Lines(), c.lines);
        // Loading a file is not a user's edit, so no change event may come.
        EXPECT_EQ(changes, 0);
        const std::string rtf = StreamedOutRtf(WindowOf(*form, u"Rich1"));
        EXPECT_EQ(HasBold(rtf), c.bold) << rtf;
        // The formatting is kept across a new window.
        rich.SetBool(u"WordWrap", true);
        // The window is looked up again because changing WordWrap may have replaced it; the old
        // handle would then be dead.
        EXPECT_EQ(HasBold(StreamedOutRtf(WindowOf(*form, u"Rich1"))), c.bold);
    }
}

TEST(ControlsListView, ColumnsViewStyleAndDoubleBufferReachTheWindow) {
    // Done before the form is built, as the stream below names this class.
    RegisterClass(FindClassInfo(u"TListView"));
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 320
  ClientHeight = 200
  object List1: TListView
    Left = 8
    Top = 8
    Width = 300
    Height = 150
    ViewStyle = vsReport
    Columns = <
      item
        Caption = 'Name'
        Width = 120
      end
      item
        Caption = 'Size'
        Alignment = taRightJustify
      end>
  end
end)");
    const Component& list = Find(*form, u"List1");
    EXPECT_EQ(list.GetText(u"ViewStyle"), u"vsReport");
    ASSERT_EQ(list.Collection(u"Columns").size(), 2u);
    const HWND h = WindowOf(*form, u"List1");
    EXPECT_EQ(Style(h) & LVS_TYPEMASK, LVS_REPORT);
    struct Expected {
        const char16_t* caption;
        int width;
        int format;
    };
    // The second column streams no width and gets 50; the first streams no alignment and is
    // left-aligned.
    const Expected columns[] = {{u"Name", 120, LVCFMT_LEFT}, {u"Size", 50, LVCFMT_RIGHT}};
    for (int i = 0; i < 2; ++i) {
        wchar_t text[32] = {};
        LVCOLUMNW column{};
        // The list fills in only the fields named in the mask, and the text needs a buffer and its
        // length supplied beforehand.
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = 32;
        ASSERT_TRUE(::SendMessageW(h, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
        EXPECT_EQ(FromW(text), columns[i].caption);
        EXPECT_EQ(column.cx, columns[i].width);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, columns[i].format);
    }
    // DoubleBuffered moves only the double-buffer bit of the extended style.
    ::SendMessageW(h, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES);
    Find(*form, u"List1").SetBool(u"DoubleBuffered", true);
    // The grid lines were set behind the model's back. They must survive both switching the buffer
    // on and switching it off, which a write of the whole extended style would not allow.
    EXPECT_EQ(::SendMessageW(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    Find(*form, u"List1").SetBool(u"DoubleBuffered", false);
    EXPECT_EQ(::SendMessageW(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_GRIDLINES);
    Find(*form, u"List1").SetNumber(u"ViewStyle", 2);
    // ViewStyle 2 is the list view. The handle is fetched again in case the new style brought a
    // new window.
    EXPECT_EQ(Style(WindowOf(*form, u"List1")) & LVS_TYPEMASK, LVS_LIST);
}

}  // namespace
}  // namespace qiv::ui::test
