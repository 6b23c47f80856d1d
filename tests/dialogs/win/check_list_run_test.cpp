// The component check list page of tests/dialogs/fixtures/checklist, built
// by its ctest fixture (scripts/make-wizard-setup.sh) and run as a user
// would run it under Xvfb: real clicks on the boxes of the component list
// change the marks the screen shows and the required space the page
// computes, a click on the locked component's box changes nothing, the
// list bound to a variable shows and writes its checked items, and the
// exit code tells the components chosen at the end (see wizard.setup).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/dialogs/win/setup_run_support.h"

namespace qiv {
namespace {

using namespace setup_run;

BOOL CALLBACK CollectListBox(HWND window, LPARAM parameter) {
    wchar_t cls[32] = {};
    ::GetClassNameW(window, cls, 32);
    if (lstrcmpiW(cls, L"ListBox") == 0) reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
    return TRUE;
}

// The list boxes of `page`, from the top of the page down.
std::vector<HWND> ListBoxes(HWND page) {
    std::vector<HWND> lists;
    ::EnumChildWindows(page, CollectListBox, reinterpret_cast<LPARAM>(&lists));
    std::sort(lists.begin(), lists.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        ::GetWindowRect(a, &ra);
        ::GetWindowRect(b, &rb);
        return ra.top < rb.top;
    });
    return lists;
}

Text ItemText(HWND list, int index) {
    wchar_t text[256] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, 2000, &copied);
    return FromW(text);
}

int ItemHeight(HWND list) {
    DWORD_PTR height = 0;
    ::SendMessageTimeoutW(list, LB_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, 2000, &height);
    return static_cast<int>(height);
}

// The middle of item `index`'s check box in the list's client area.
POINT BoxPoint(HWND list, int index) {
    const int height = ItemHeight(list);
    return {8, index * height + height / 2};
}

// The marks the screen shows: a box with the dark pixels of a check mark
// inside its frame is checked.
std::vector<bool> ShownMarks(HWND list, int count) {
    const ui::test::WindowPixels pixels(list);
    std::vector<bool> marks;
    for (int i = 0; i < count; ++i) {
        const POINT centre = BoxPoint(list, i);
        int dark = 0;
        for (int y = centre.y - 3; y <= centre.y + 3; ++y)
            for (int x = centre.x - 3; x <= centre.x + 3; ++x) {
                const COLORREF c = pixels.At(x, y);
                dark += GetRValue(c) < 64 && GetGValue(c) < 64 && GetBValue(c) < 64;
            }
        marks.push_back(dark > 4);
    }
    return marks;
}

class CheckListRun : public SetupRun {
protected:
    CheckListRun() : SetupRun("checklist-setup", "tests/dialogs/fixtures/checklist") {}

    void ClickBox(HWND list, int index) {
        const POINT p = BoxPoint(list, index);
        ui::test::ClickAt(list, p.x, p.y);
        ::Sleep(300);  // the list paints
    }

    // Waits until the page holds a static text `text`.
    bool Shows(HWND page, const wchar_t* text) {
        return WaitUntil([&] { return FindControl(page, L"Static", text) != nullptr; }, 5000);
    }
};

TEST_F(CheckListRun, ClicksOnTheBoxesChooseTheComponentsAndTheLockedOneStays) {
    Start();
    HWND page = WaitForPage(u"Choose Components");
    ASSERT_NE(page, nullptr);
    const std::vector<HWND> lists = ListBoxes(page);
    ASSERT_EQ(lists.size(), 2u);
    HWND components = lists[0], fruits = lists[1];

    // The top-level components with their states; the bound list checks
    // the item its variable names; the required space is Core and Extras.
    std::vector<Text> names;
    for (int i = 0; i < 3; ++i) names.push_back(ItemText(components, i));
    EXPECT_EQ(names, (std::vector<Text>{u"Core", u"Docs", u"Extras"}));
    EXPECT_EQ(ShownMarks(components, 3), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ShownMarks(fruits, 3), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(Shows(page, L"3,072 KB"));
    ExpectPicture(page, "Components");

    // Docs chosen: its 3 MB count, and the click selected it, so its
    // description shows.
    ClickBox(components, 1);
    EXPECT_TRUE(Shows(page, L"6,144 KB"));
    EXPECT_TRUE(Shows(page, L"Manuals for every tool"));
    EXPECT_EQ(ShownMarks(components, 3), (std::vector<bool>{true, true, true}));

    ClickBox(components, 0);
    EXPECT_TRUE(Shows(page, L"4,096 KB"));
    EXPECT_TRUE(Shows(page, L"The program files"));
    EXPECT_EQ(ShownMarks(components, 3), (std::vector<bool>{false, true, true}));

    // The locked component keeps its state, and its box shows it.
    ClickBox(components, 2);
    EXPECT_TRUE(Shows(page, L"Sample projects"));
    EXPECT_EQ(ShownMarks(components, 3), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(Shows(page, L"4,096 KB"));

    ClickBox(fruits, 2);
    EXPECT_EQ(ShownMarks(fruits, 3), (std::vector<bool>{false, true, true}));

    Click(FindControl(page, L"Button", L"&Next >"));
    // Core not chosen, Docs and Extras chosen, FRUITS holds Banana and Cherry.
    EXPECT_EQ(WaitForEnd(), 10111);
}

}  // namespace
}  // namespace qiv
