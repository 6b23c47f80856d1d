// List box and combo box under real windows: items from the stream,
// sorting, ItemIndex writes without events, the user's selection with
// events, and a combo box recreated for a new style.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/ui/win/controls_test_support.h"

namespace qiv::ui::test {
namespace {

// Checks that a model component and its native list or combo window agree in both directions:
// writes to the model are read back with window messages, and input to the window is read back
// from the model. Event counters are attached before the form is shown or any input is sent, so an
// event fired by creation or by a plain write would be counted too. A window handle holds only
// until a style change replaces the window, after which it must be looked up again.
Text ListItem(HWND h, int index) {
    wchar_t buffer[256] = {};
    ::SendMessageW(h, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return FromW(buffer);
}

Text ComboItem(HWND h, int index) {
    // CB_GETLBTEXT takes no buffer size, so an item must fit in 255 characters and its terminator.
    // The zeroed buffer makes a failed read come back as empty text.
    wchar_t buffer[256] = {};
    ::SendMessageW(h, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return FromW(buffer);
}

// Reads the items through the component, for comparison with what the window itself reports.
std::vector<Text> ModelItems(const Component& c) { return c.Strings(u"Items.Strings").Lines(); }

TEST(ControlsListBox, ItemsFromTheStreamSortedIndexWritesSilentAndTheUsersClickFiresOnClick) {
    auto form = CompiledForm(R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 200
  object List1: TListBox
    Left = 8
    Top = 8
    Width = 150
    Height = 120
    Items.Strings = (
      'pear'
      'Apple'
      'fig')
    Sorted = True
  end
end)");
    Component& list = Find(*form, u"List1");
    int clicks = 0;
    Count(list, u"OnClick", clicks);
    form->Show();
    Pump();
    const HWND h = WindowOf(*form, u"List1");
    ASSERT_EQ(::SendMessageW(h, LB_GETCOUNT, 0, 0), 3);
    // The order ignores case: "Apple", "fig", "pear". The stream's first item, "pear", therefore
    // ends at index 2.
    EXPECT_EQ(ListItem(h, 0), u"Apple");
    EXPECT_EQ(ListItem(h, 2), u"pear");
    EXPECT_EQ(ModelItems(list), (std::vector<Text>{u"Apple", u"fig", u"pear"})) << "the model reads the window's order";
    // Nothing is selected until someone selects it; sorting and showing the list leave no current
    // item.
    EXPECT_EQ(::SendMessageW(h, LB_GETCURSEL, 0, 0), LB_ERR);

    list.SetNumber(u"ItemIndex", 1);
    EXPECT_EQ(::SendMessageW(h, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(clicks, 0) << "a write of ItemIndex fires nothing";

    // The item's rectangle is in the list's client coordinates, so the click hits the middle of
    // row 2 whatever the font height.
    RECT item;
    ::SendMessageW(h, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    Click(h, item.left + 5, (item.top + item.bottom) / 2);
    Pump();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(list.Number(u"ItemIndex"), 2);
    EXPECT_EQ(::SendMessageW(h, LB_GETCURSEL, 0, 0), 2);

    // New items: the window shows them; an index past them reads as none.
    TStringList items;
    items.Add(u"one");
    list.SetStrings(u"Items.Strings", items);
    EXPECT_EQ(::SendMessageW(h, LB_GETCOUNT, 0, 0), 1);
    // The old index 2 lies past the single new item, so it reads as -1 instead of pointing at a
    // missing row.
    EXPECT_EQ(list.Number(u"ItemIndex"), -1);
    EXPECT_EQ(clicks, 1);
}

// Combo1 starts as a closed list on "green", index 1. Combo2 names no style and so shows the
// default, an editable drop-down whose text matches none of its items.
constexpr std::string_view kComboForm = R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 200
  object Combo1: TComboBox
    Left = 8
    Top = 8
    Style = csDropDownList
    Items.Strings = (
      'red'
      'green'
      'blue')
    ItemIndex = 1
  end
  object Combo2: TComboBox
    Left = 8
    Top = 60
    Text = 'typed'
    Items.Strings = (
      'x'
      'y')
  end
end)";

TEST(ControlsComboBox, IndexWritesFireNothingAndTheUsersSelectionFiresOnClickAndOnChange) {
    auto form = CompiledForm(kComboForm);
    Component& combo = Find(*form, u"Combo1");
    int clicks = 0, changes = 0;
    Count(combo, u"OnClick", clicks);
    Count(combo, u"OnChange", changes);
    form->Show();
    Pump();
    const HWND h = WindowOf(*form, u"Combo1");
    // The style is a two-bit value, not separate flags: CBS_DROPDOWNLIST is 3 and contains the
    // bits of CBS_SIMPLE (1) and CBS_DROPDOWN (2), so it has to be compared whole.
    EXPECT_TRUE((Style(h) & 3) == CBS_DROPDOWNLIST);
    EXPECT_EQ(::SendMessageW(h, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(::SendMessageW(h, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(combo.String(u"Text"), u"green");

    combo.SetNumber(u"ItemIndex", 2);
    EXPECT_EQ(::SendMessageW(h, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(combo.String(u"Text"), u"blue");
    combo.SetString(u"Text", u"RED");  // a drop-down list selects the item of that text
    EXPECT_EQ(::SendMessageW(h, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(combo.Number(u"ItemIndex"), 0);
    // The match ignores case, and the text reads back in the item's own spelling, "red", not as
    // the "RED" that was written.
    EXPECT_EQ(combo.String(u"Text"), u"red");
    EXPECT_EQ(clicks + changes, 0) << "writes fire nothing";

    // The user moves the selection down with the keyboard.
    ::SetFocus(h);
    ::SendMessageW(h, WM_KEYDOWN, VK_DOWN, 1);
    ::SendMessageW(h, WM_KEYUP, VK_DOWN, 1u << 31 | 1u << 30 | 1);
    Pump();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 1) << "OnChange stands in for the unbound OnSelect";
    // The writes above left index 0, so one press of Down lands on 1.
    EXPECT_EQ(combo.Number(u"ItemIndex"), 1);
    EXPECT_EQ(combo.String(u"Text"), u"green");
}

TEST(ControlsComboBox, TypingIntoTheEditFiresOnChangeAndANewStyleKeepsItemsAndSelection) {
    auto form = CompiledForm(kComboForm);
    Component& combo = Find(*form, u"Combo2");
    int clicks = 0, changes = 0;
    Count(combo, u"OnClick", clicks);
    Count(combo, u"OnChange", changes);
    form->Show();
    Pump();
    const HWND h = WindowOf(*form, u"Combo2");
    EXPECT_TRUE((Style(h) & 3) == CBS_DROPDOWN);
    EXPECT_EQ(WindowText(h), u"typed");
    COMBOBOXINFO info{};
    // GetComboBoxInfo needs the structure size filled in first. It then gives the inner edit
    // window, which is where typed characters go.
    info.cbSize = sizeof(info);
    ASSERT_TRUE(::GetComboBoxInfo(h, &info));
    ::SendMessageW(info.hwndItem, EM_SETSEL, 5, 5);
    ::SendMessageW(info.hwndItem, WM_CHAR, L'!', 1);
    ::SendMessageW(info.hwndItem, WM_CHAR, L'?', 1);
    Pump();
    // The caret was set to 5, the end of "typed", and the two characters sent there give one
    // change apiece.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(combo.String(u"Text"), u"typed!?");

    combo.SetNumber(u"ItemIndex", 1);
    EXPECT_EQ(combo.String(u"Text"), u"y");
    struct Case {
        const char16_t* style;
        DWORD native;
    };
    // The combo starts as csDropDown, so this order makes each step a real change of style, ending
    // where it began.
    for (const Case& c : {Case{u"csDropDownList", CBS_DROPDOWNLIST}, Case{u"csSimple", CBS_SIMPLE},
                          Case{u"csDropDown", CBS_DROPDOWN}}) {
        const HWND before = WindowOf(*form, u"Combo2");
        combo.SetText(u"Style", c.style);
        const HWND after = WindowOf(*form, u"Combo2");
        EXPECT_NE(after, before) << "a new window for " << ToUtf8(c.style);
        EXPECT_EQ(static_cast<DWORD>(Style(after) & 3), c.native);
        EXPECT_EQ(::SendMessageW(after, CB_GETCOUNT, 0, 0), 2);
        // The selection set before the loop has to survive three replacements of the window.
        EXPECT_EQ(::SendMessageW(after, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(ComboItem(after, 0), u"x");
        EXPECT_EQ(combo.String(u"Text"), u"y");
    }
    // Still the two changes from typing: neither the index write nor rebuilding the window counts
    // as a user's change.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(clicks, 0);
}

TEST(ControlsComboBox, TheDialogKeysTypedIntoItsEditReachTheForm) {
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 120
  object Combo1: TComboBox
    Left = 8
    Top = 8
    TabOrder = 0
  end
  object Edit1: TEdit
    Left = 8
    Top = 40
    TabOrder = 1
  end
  object Ok: TButton
    Left = 200
    Top = 40
    Default = True
    TabOrder = 2
  end
end)");
    int clicks = 0;
    Count(Find(*form, u"Ok"), u"OnClick", clicks);
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    // The keys are sent directly to the inner edit and so bypass the message loop; they have to be
    // picked up in that window's own procedure to reach the form.
    ASSERT_TRUE(::GetComboBoxInfo(WindowOf(*form, u"Combo1"), &info));
    ::SetFocus(info.hwndItem);
    ::SendMessageW(info.hwndItem, WM_KEYDOWN, VK_RETURN, 1);
    ::SendMessageW(info.hwndItem, WM_CHAR, L'\r', 1);
    EXPECT_EQ(clicks, 1) << "Enter presses the default button";
    // The carriage return that follows the key press must leave no character in the edit.
    EXPECT_EQ(WindowText(info.hwndItem), u"");
    ::SendMessageW(info.hwndItem, WM_KEYDOWN, VK_TAB, 1);
    ::SendMessageW(info.hwndItem, WM_CHAR, L'\t', 1);
    // Edit1 has the next TabOrder after the combo, 1 after 0.
    EXPECT_EQ(::GetFocus(), WindowOf(*form, u"Edit1")) << "Tab walks on";
}

}  // namespace
}  // namespace qiv::ui::test
