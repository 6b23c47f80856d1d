// The check list under real windows: items and properties from the stream,
// presses on an item's box and on its text, Space on the focused item, the
// grayed mark, marks kept over a new window and reset by new items, and
// the boxes as the screen shows them.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/win/controls_test_support.h"
#include "tests/ui/win/page_test_support.h"
#include "ui/win/item_views.h"

namespace qiv::ui::test {
namespace {

using State = CheckListView::CheckState;

constexpr std::string_view kCheckListForm = R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 200
  object Checks: TCheckListBox
    Left = 8
    Top = 8
    Width = 200
    Height = 120
    Color = clWhite
    Items.Strings = (
      'pear'
      'Apple'
      'fig')
    TabOrder = 0
  end
end)";

CheckListView& ViewOf(TForm& form) { return *dynamic_cast<CheckListView*>(Find(form, u"Checks").Peer()); }

std::vector<State> States(CheckListView& view, int count) {
    std::vector<State> states;
    for (int i = 0; i < count; ++i) states.push_back(view.State(i));
    return states;
}

RECT ItemRect(HWND list, int index) {
    RECT r{};
    ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
}

// Points of an item: on its check box and on its text.
POINT OnBox(HWND list, int index) {
    const RECT r = ItemRect(list, index);
    return {r.left + 8, (r.top + r.bottom) / 2};
}
POINT OnText(HWND list, int index) {
    const RECT r = ItemRect(list, index);
    return {r.left + 40, (r.top + r.bottom) / 2};
}

TEST(ControlsCheckList, StreamedPropertiesReadBackAndShapeTheWindow) {
    auto form = CompiledForm(R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 200
  object Checks: TCheckListBox
    Left = 8
    Top = 8
    Width = 200
    Height = 120
    AllowGrayed = True
    Flat = False
    Columns = 2
    Sorted = True
    Font.Height = -24
    Items.Strings = (
      'b'
      'a')
  end
end)");
    Component& list = Find(*form, u"Checks");
    EXPECT_TRUE(list.Bool(u"AllowGrayed"));
    EXPECT_FALSE(list.Bool(u"Flat"));
    EXPECT_EQ(list.Number(u"Columns"), 2);
    form->Show();
    Pump();
    const HWND h = WindowOf(*form, u"Checks");
    ASSERT_NE(h, nullptr);
    const LONG_PTR style = Style(h);
    EXPECT_TRUE(style & LBS_OWNERDRAWFIXED);
    EXPECT_TRUE(style & LBS_HASSTRINGS);
    EXPECT_TRUE(style & LBS_SORT);
    EXPECT_TRUE(style & LBS_MULTICOLUMN);
    EXPECT_EQ(list.Strings(u"Items.Strings").Lines(), (std::vector<Text>{u"a", u"b"}));
    // The items are as high as the font's text.
    EXPECT_GE(::SendMessageW(h, LB_GETITEMHEIGHT, 0, 0), 24);
    list.SetNumber(u"Font.Height", -11);
    EXPECT_LT(::SendMessageW(h, LB_GETITEMHEIGHT, 0, 0), 20);
}

// A press on the box selects the item (OnClick) and moves its mark on
// (OnClickCheck); a press on the text only selects; Space on the focused
// item moves its mark on.
TEST(ControlsCheckList, TheBoxTogglesTheTextSelectsAndSpaceToggles) {
    auto form = CompiledForm(kCheckListForm);
    Component& list = Find(*form, u"Checks");
    int clicks = 0, checks = 0;
    Count(list, u"OnClick", clicks);
    Count(list, u"OnClickCheck", checks);
    form->Show();
    Pump();
    const HWND h = WindowOf(*form, u"Checks");
    CheckListView& view = ViewOf(*form);
    BringToFront(form->Handle());

    POINT p = OnBox(h, 1);
    ClickAt(h, p.x, p.y);
    EXPECT_EQ(States(view, 3), (std::vector<State>{State::Unchecked, State::Checked, State::Unchecked}));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(list.Number(u"ItemIndex"), 1);

    ::Sleep(600);  // not a double click
    p = OnText(h, 2);
    ClickAt(h, p.x, p.y);
    EXPECT_EQ(States(view, 3), (std::vector<State>{State::Unchecked, State::Checked, State::Unchecked}));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(list.Number(u"ItemIndex"), 2);

    PressKey(VK_SPACE);
    EXPECT_TRUE(view.Checked(2));
    EXPECT_EQ(checks, 2);
    ::Sleep(600);
    p = OnBox(h, 1);
    ClickAt(h, p.x, p.y);
    EXPECT_FALSE(view.Checked(1));
    EXPECT_EQ(checks, 3);

    // A disabled list keeps its marks.
    list.SetBool(u"Enabled", false);
    ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(OnBox(h, 0).x, OnBox(h, 0).y));
    ::SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(OnBox(h, 0).x, OnBox(h, 0).y));
    EXPECT_FALSE(view.Checked(0));
    EXPECT_EQ(checks, 3);
}

TEST(ControlsCheckList, PressesCycleThroughGrayedOnlyWhenAllowed) {
    struct Case {
        bool allowGrayed;
        std::vector<State> after;  // the mark after each press
    };
    const Case cases[] = {
        {false, {State::Checked, State::Unchecked, State::Checked}},
        {true, {State::Grayed, State::Checked, State::Unchecked}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowGrayed ? "AllowGrayed" : "two marks");
        auto form = CompiledForm(kCheckListForm);
        Find(*form, u"Checks").SetBool(u"AllowGrayed", c.allowGrayed);
        form->Show();
        Pump();
        const HWND h = WindowOf(*form, u"Checks");
        std::vector<State> seen;
        for (size_t i = 0; i < c.after.size(); ++i) {
            const POINT p = OnBox(h, 0);
            Click(h, p.x, p.y);
            seen.push_back(ViewOf(*form).State(0));
        }
        EXPECT_EQ(seen, c.after);
        EXPECT_EQ(ViewOf(*form).Checked(0), c.after.back() != State::Unchecked);
    }
}

// The marks belong to the items: a new window (Sorted switched on sorts
// the items) shows each mark at its item again; new items start unchecked.
TEST(ControlsCheckList, MarksFollowTheirItemsOverANewWindowAndNewItemsStartUnchecked) {
    auto form = CompiledForm(kCheckListForm);
    Component& list = Find(*form, u"Checks");
    CheckListView& view = ViewOf(*form);
    view.SetChecked(0, true);  // before the window exists
    form->Show();
    Pump();
    view.SetState(2, State::Grayed);
    const HWND before = WindowOf(*form, u"Checks");
    list.SetBool(u"Sorted", true);
    Pump();
    EXPECT_NE(WindowOf(*form, u"Checks"), before) << "Sorted makes a new window";
    EXPECT_EQ(list.Strings(u"Items.Strings").Lines(), (std::vector<Text>{u"Apple", u"fig", u"pear"}));
    EXPECT_EQ(States(view, 3), (std::vector<State>{State::Unchecked, State::Grayed, State::Checked}));

    TStringList items;
    items.Add(u"one");
    items.Add(u"two");
    list.SetStrings(u"Items.Strings", items);
    EXPECT_EQ(States(view, 2), (std::vector<State>{State::Unchecked, State::Unchecked}));
    view.SetChecked(5, true);  // past the items: nothing
    EXPECT_FALSE(view.Checked(5));
}

// The drawn boxes: a checked box holds the dark pixels of its mark, an
// unchecked one none; the list's colour fills the rest of an item.
TEST(ControlsCheckList, TheBoxesShowTheMarksOverTheListsColour) {
    auto form = CompiledForm(kCheckListForm);
    Find(*form, u"Checks").SetNumber(u"Color", RGB(200, 230, 255));
    ViewOf(*form).SetChecked(1, true);
    form->Show();
    BringToFront(form->Handle());
    Pump();
    ::Sleep(300);
    const HWND h = WindowOf(*form, u"Checks");
    const WindowPixels pixels(h);
    // Inside the box's frame: the box is 13 pixels square, 2 from the
    // item's left edge, centred in its height.
    auto dark = [&](int index) {
        const RECT item = ItemRect(h, index);
        const int top = item.top + (item.bottom - item.top - 13) / 2;
        int n = 0;
        for (int y = top + 3; y < top + 10; ++y)
            for (int x = item.left + 5; x < item.left + 12; ++x) {
                const COLORREF c = pixels.At(x, y);
                n += GetRValue(c) < 64 && GetGValue(c) < 64 && GetBValue(c) < 64;
            }
        return n;
    };
    EXPECT_GT(dark(1), 4) << "the checked box shows its mark";
    EXPECT_EQ(dark(0), 0);
    EXPECT_EQ(dark(2), 0);
    const RECT item = ItemRect(h, 0);
    EXPECT_TRUE(Near(pixels.At(item.right - 3, (item.top + item.bottom) / 2), RGB(200, 230, 255), 8));
}

}  // namespace
}  // namespace qiv::ui::test
