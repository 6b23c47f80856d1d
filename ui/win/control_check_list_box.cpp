// TCheckListBox over an owner-drawn LISTBOX: each item is drawn with a
// check box before its text (the theme's check box while visual styles
// are on, the classic frame otherwise). The items are the model's
// Items.Strings; the marks (unchecked, checked, grayed) are kept by the
// peer, so a new window of the control shows them again. A press on an
// item's box, or Space on the focused item, moves its mark on (through
// grayed when AllowGrayed is set) and fires OnClickCheck; the selection of
// an item fires OnClick.
#include <windows.h>
#include <uxtheme.h>
#include <vsstyle.h>

#include <algorithm>
#include <vector>

#include "core/case_map.h"
#include "core/win/handle.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/item_list_peer.h"
#include "ui/win/item_views.h"
#include "ui/win/system_calls.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

// The theme entry points that draw the check box, bound on first use.
struct ThemeFunctions {
    // Callers test these pointers before use: DrawBox falls back to the classic frame when the
    // open or draw entry is null, and ThemeTraits::Close does nothing without the close entry.
    HTHEME(WINAPI* OpenThemeData)(HWND window, LPCWSTR classes) = nullptr;
    HRESULT(WINAPI* CloseThemeData)(HTHEME theme) = nullptr;
    HRESULT(WINAPI* DrawThemeBackground)(HTHEME theme, HDC dc, int part, int state, const RECT* rect,
                                         const RECT* clip) = nullptr;
};

// The function-local static binds the entries once, on the first call. The module handle is static
// as well, because the bound pointers are good only while the library stays loaded.
const ThemeFunctions& ThemeApi() {
    static const ThemeFunctions api = [] {
        static const UniqueModule module = LoadSystemLibrary(L"uxtheme.dll");
        ThemeFunctions f;
        f.OpenThemeData = BindProc<HTHEME WINAPI(HWND, LPCWSTR)>(module.Get(), "OpenThemeData");
        f.CloseThemeData = BindProc<HRESULT WINAPI(HTHEME)>(module.Get(), "CloseThemeData");
        f.DrawThemeBackground =
            BindProc<HRESULT WINAPI(HTHEME, HDC, int, int, const RECT*, const RECT*)>(module.Get(), "DrawThemeBackground");
        return f;
    }();
    return api;
}

// Lets UniqueTheme close a theme handle at the end of its scope. A null handle counts as invalid,
// which is how DrawBox notices that OpenThemeData found no theme.
struct ThemeTraits {
    using Type = HTHEME;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept {
        if (ThemeApi().CloseThemeData) ThemeApi().CloseThemeData(h);
    }
};
using UniqueTheme = UniqueHandle<ThemeTraits>;

// The side of the drawn check box and the room before an item's text.
constexpr int kBoxSize = 13;
// 17 pixels: DrawItem places the 13-pixel box 2 pixels in, which leaves 2 pixels before the text.
// BoxAt takes the same width as the clickable area, so drawing and hit testing have to change
// together.
constexpr int kBoxRoom = kBoxSize + 4;

// Marks are looked up by item index in states_, while texts and their count come from the model.
// FillItems is the step that brings the marks into the window's order, so indexes from the window
// can be used on states_ afterwards.
class CheckListBoxPeer : public ItemListPeer, public CheckListView {
public:
    CheckListBoxPeer(TForm& form, Component& control) : ItemListPeer(form, control, kListBoxItems) {}

    // ---- CheckListView
    bool Checked(int index) const override { return State(index) != CheckState::Unchecked; }
    // A grayed item counts as checked here, so SetChecked(i, true) leaves it grayed, while
    // SetChecked(i, false) clears it.
    void SetChecked(int index, bool checked) override {
        if (Checked(index) != checked) SetState(index, checked ? CheckState::Checked : CheckState::Unchecked);
    }
    // An index outside states_ reads as unchecked, so the vector may be shorter than the item list
    // until SetState grows it.
    CheckState State(int index) const override {
        return index >= 0 && static_cast<size_t>(index) < states_.size() ? states_[static_cast<size_t>(index)]
                                                                           : CheckState::Unchecked;
    }
    // Works without a window, since the bounds come from the model's item count. An index out of
    // range is ignored. No event is fired here; ToggleByUser adds OnClickCheck for the user's own
    // changes.
    void SetState(int index, CheckState state) override {
        const int count = Control().Strings(kItems).Count();
        if (index < 0 || index >= count) return;
        if (states_.size() < static_cast<size_t>(count)) states_.resize(static_cast<size_t>(count));
        states_[static_cast<size_t>(index)] = state;
        InvalidateItem(index);
    }

    // ---- the window
    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"LISTBOX";
        params.style |= LBS_NOTIFY | LBS_HASSTRINGS | LBS_OWNERDRAWFIXED | WS_VSCROLL;
        // Without this style the native list box shrinks its height to a whole number of items.
        if (!c.Bool(u"IntegralHeight")) params.style |= LBS_NOINTEGRALHEIGHT;
        if (c.Bool(u"Sorted")) params.style |= LBS_SORT;
        // A multi-column list box scrolls sideways, hence the horizontal bar.
        if (c.Number(u"Columns") > 0) params.style |= LBS_MULTICOLUMN | WS_HSCROLL;
        if (c.Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        return ListBoxCommand(code, result, [this] { return WindowIndex(); });
    }

    bool OnDrawItem(DRAWITEMSTRUCT* item, LRESULT& result) override {
        result = TRUE;
        DrawItem(*item);
        return true;
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                // The window selects the item first (OnClick), then a press
                // on its box moves the mark on.
                const LRESULT answer = ItemListPeer::WndProc(message, wParam, lParam);
                // The casts to short keep the sign of the coordinates: a low word of 0xFFFF means
                // -1, not 65535.
                const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                // The double-click message is handled like a press because it replaces the second
                // press of a fast pair; otherwise two quick clicks on a box would move the mark on
                // only once.
                if (const int index = BoxAt(point); index >= 0) ToggleByUser(index);
                return answer;
            }
            case WM_CHAR:
                if (wParam == u' ') {
                    if (const int index = WindowIndex(); index >= 0) ToggleByUser(index);
                    // Space is consumed here, so the list box does not also use it to search for
                    // an item by its first character.
                    return 0;
                }
                break;
            case WM_THEMECHANGED:
                ::InvalidateRect(Handle(), nullptr, TRUE);
                // A repaint is enough, as DrawBox opens the theme anew for each box.
                break;
            default:
                break;
        }
        return ItemListPeer::WndProc(message, wParam, lParam);
    }

protected:
    // The selection is applied last, because FillItems resets the content and the selection with
    // it. The test for positive Columns also guards the division: a Width of 300 with 3 columns
    // gives columns 100 pixels wide.
    void InitWindow() override {
        const Component& c = Control();
        ApplyItemHeight();
        FillItems();
        if (const int64_t columns = c.Number(u"Columns"); columns > 0)
            ::SendMessageW(Handle(), LB_SETCOLUMNWIDTH, static_cast<WPARAM>(c.Number(u"Width") / columns), 0);
        ApplyIndex();
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        // New items from outside start unchecked (the window's own order
        // of a sorting list, written back, keeps the marks).
        if (Same(path, kItems) && !syncing_) states_.assign(static_cast<size_t>(Control().Strings(kItems).Count()), {});
        // With no window there is nothing to update; CreateParams and InitWindow read the
        // properties when one is created. The marks above are reset first, so that this return
        // does not skip them.
        if (!HandleAllocated() || ItemsChanged(path)) return;
        if (Same(path, u"Sorted") || Same(path, u"IntegralHeight") || Same(path, u"Columns") ||
            Same(path, u"BorderStyle")) {
            // The list box takes these styles at creation. The marks survive because states_
            // belongs to the peer, and FillItems reads them back for the new window.
            RecreateWnd();
            return;
        }
        ItemListPeer::Changed(property);
        // Runs after the base class has handled the change, since the height is measured with
        // Font().
        if (path.starts_with(u"Font.")) ApplyItemHeight();
        if (Same(path, u"Flat") || Same(path, u"AllowGrayed")) ::InvalidateRect(Handle(), nullptr, TRUE);
    }

    void FillItems() override {
        const HWND h = Handle();
        Component& c = Control();
        ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(h, LB_RESETCONTENT, 0, 0);
        // Each item carries its place in the model, so that the marks follow
        // a sorting window's order.
        const std::vector<Text>& items = c.Strings(kItems).Lines();
        for (size_t i = 0; i < items.size(); ++i) {
            // The answer is the position the window chose, which in a sorting list can differ from
            // i; a negative answer means the item was not added.
            const LRESULT at = ::SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(items[i])));
            if (at >= 0) ::SendMessageW(h, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
        }
        // Example: the model holds "b" (checked) and "a" (unchecked), and the window sorts.
        // Position 0 shows "a" and carries 1, position 1 shows "b" and carries 0, so ordered
        // becomes State(1), State(0): unchecked, checked.
        std::vector<CheckState> ordered(items.size());
        for (size_t at = 0; at < items.size(); ++at) {
            const LRESULT from = ::SendMessageW(h, LB_GETITEMDATA, at, 0);
            if (from >= 0 && static_cast<size_t>(from) < items.size()) ordered[at] = State(static_cast<int>(from));
        }
        // Replaced only after the loop, because State() reads the old order from states_ while
        // ordered is being built.
        states_ = std::move(ordered);
        ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(h, nullptr, TRUE);
        TakeItems();
    }

    void ApplyIndex() override {
        ::SendMessageW(Handle(), LB_SETCURSEL, static_cast<WPARAM>(Control().Number(u"ItemIndex")), 0);
    }

private:
    // Returns -1 when nothing is selected; the Space key then does nothing.
    int WindowIndex() const {
        const LRESULT index = ::SendMessageW(Handle(), LB_GETCURSEL, 0, 0);
        return index == LB_ERR ? -1 : static_cast<int>(index);
    }

    // The item whose check box lies under `point` (client coordinates), or -1.
    int BoxAt(POINT point) const {
        // The answer packs the nearest item's index into the low word and an outside flag into the
        // high word.
        const LRESULT hit = ::SendMessageW(Handle(), LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
        if (HIWORD(hit) != 0) return -1;  // outside every item
        const int index = LOWORD(hit);
        RECT item{};
        if (::SendMessageW(Handle(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) ==
            LB_ERR)
            return -1;
        // Measured from the item's own left edge, so it holds in later columns too: an item
        // starting at x = 100 is hit from 100 to 116, and 117 already belongs to the text.
        return point.x >= item.left && point.x < item.left + kBoxRoom ? index : -1;
    }

    // Unchecked -> checked -> unchecked, or unchecked -> grayed -> checked
    // -> unchecked with AllowGrayed; then OnClickCheck.
    void ToggleByUser(int index) {
        // The index comes from the window, so it is checked against the model's count as well. A
        // disabled control neither changes the mark nor fires the event.
        if (!Control().Bool(u"Enabled") || index >= Control().Strings(kItems).Count()) return;
        CheckState next = CheckState::Unchecked;
        switch (State(index)) {
            case CheckState::Unchecked:
                next = Control().Bool(u"AllowGrayed") ? CheckState::Grayed : CheckState::Checked;
                break;
            // Does not look at AllowGrayed, so an item grayed by code still moves on to checked
            // when the option is off.
            case CheckState::Grayed:
                next = CheckState::Checked;
                break;
            case CheckState::Checked:
                next = CheckState::Unchecked;
                break;
        }
        SetState(index, next);
        // Fired after SetState, so a handler that asks for the mark gets the new one.
        Fire(u"OnClickCheck");
    }

    void InvalidateItem(int index) {
        // Without a window the new mark simply waits in states_ for the next one.
        if (!HandleAllocated()) return;
        RECT item{};
        if (::SendMessageW(Handle(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) !=
            LB_ERR)
            ::InvalidateRect(Handle(), &item, TRUE);
    }

    // The item height follows the font: its text height, at least the box.
    void ApplyItemHeight() {
        UniqueWindowDc dc(Handle());
        // Declared after dc and so destroyed before it: the old font is selected back while the
        // device context is still held.
        UniqueSelectObject font(dc.Get(), Font());
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(dc.Get(), &metrics);
        // At least 14 pixels: a text height of 12 gives 14, one of 16 stays 16. The message below
        // passes index 0 because a fixed owner-drawn list has one height for all its items.
        const int height = std::max<int>(metrics.tmHeight, kBoxSize + 1);
        ::SendMessageW(Handle(), LB_SETITEMHEIGHT, 0, MAKELPARAM(height, 0));
    }

    void DrawBox(HDC dc, const RECT& box, CheckState state, bool enabled) {
        if (ThemesEnabled() && ThemeApi().OpenThemeData && ThemeApi().DrawThemeBackground) {
            // When no theme opens, control falls through to the classic frame below.
            if (UniqueTheme theme(ThemeApi().OpenThemeData(Handle(), L"BUTTON")); theme) {
                int part = state == CheckState::Checked  ? CBS_CHECKEDNORMAL
                           : state == CheckState::Grayed ? CBS_MIXEDNORMAL
                                                         : CBS_UNCHECKEDNORMAL;
                // The states come in equal groups of four, so one offset of 3 serves all three
                // marks: checked goes from 5 to 8, mixed from 9 to 12.
                if (!enabled) part += CBS_UNCHECKEDDISABLED - CBS_UNCHECKEDNORMAL;
                ThemeApi().DrawThemeBackground(theme.Get(), dc, BP_CHECKBOX, part, &box, nullptr);
                return;
            }
        }
        UINT flags = DFCS_BUTTONCHECK;
        if (state == CheckState::Checked) flags |= DFCS_CHECKED;
        // Assigned rather than added, since the three-state button type replaces the plain check
        // box type.
        if (state == CheckState::Grayed) flags = DFCS_BUTTON3STATE | DFCS_CHECKED;
        if (!enabled) flags |= DFCS_INACTIVE;
        if (Control().Bool(u"Flat")) flags |= DFCS_FLAT;
        RECT r = box;
        ::DrawFrameControl(dc, &r, DFC_BUTTON, flags);
    }

    void DrawItem(const DRAWITEMSTRUCT& item) {
        const HDC dc = item.hDC;
        const RECT& rc = item.rcItem;
        const Component& c = Control();
        const bool enabled = c.Bool(u"Enabled");
        ::FillRect(dc, &rc, Brush());
        // An empty list is drawn with the item number -1 to show the focus; there is no mark or
        // text to look up.
        if (item.itemID == static_cast<UINT>(-1)) {
            if (item.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &rc);
            return;
        }
        const int index = static_cast<int>(item.itemID);
        // Centres the box in the row: with a row height of 16, (16 - 13) / 2 gives 1, so the box
        // covers pixels 1 to 13.
        const int top = rc.top + (rc.bottom - rc.top - kBoxSize) / 2;
        const RECT box{rc.left + 2, top, rc.left + 2 + kBoxSize, top + kBoxSize};
        DrawBox(dc, box, State(index), enabled);

        // The highlight and the focus rectangle use this area, so the box keeps the control's own
        // background even on a selected item.
        RECT text{rc.left + kBoxRoom, rc.top, rc.right, rc.bottom};
        const bool selected = (item.itemState & ODS_SELECTED) != 0;
        if (selected) ::FillRect(dc, &text, ::GetSysColorBrush(COLOR_HIGHLIGHT));
        UniqueSelectObject font(dc, Font());
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, !enabled  ? ::GetSysColor(COLOR_GRAYTEXT)
                           : selected ? ::GetSysColor(COLOR_HIGHLIGHTTEXT)
                                      : ColorToRgb(c.Number(u"Font.Color")));
        const Text caption = ItemText(Handle(), kListBoxItems, index);
        RECT inner{text.left + 2, text.top, text.right, text.bottom};
        ::DrawTextW(dc, W(caption), static_cast<int>(caption.size()), &inner,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (item.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &text);
    }

    std::vector<CheckState> states_;  // parallel to the model's items
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTCheckListBoxPeer(TForm& form, Component& control) {
    return std::make_unique<CheckListBoxPeer>(form, control);
}

}  // namespace qiv::ui
