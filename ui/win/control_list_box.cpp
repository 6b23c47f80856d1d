// TListBox over the native LISTBOX class. Its items are Items.Strings of
// the model (read back from the window when it sorts them); a write of
// ItemIndex selects without an event, a selection by the user updates
// ItemIndex and fires OnClick.
#include <windows.h>

#include <vector>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/item_list_peer.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

// The window can be rebuilt at any style change, so its state has to survive that: SaveState notes
// the selected rows of a multiple-selection list, and InitWindow refills the new window and
// selects them again.
class ListBoxPeer : public ItemListPeer {
public:
    ListBoxPeer(TForm& form, Component& control) : ItemListPeer(form, control, kListBoxItems) {}

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"LISTBOX";
        // LBS_NOTIFY makes the list box report selection changes to its parent; OnCommand depends
        // on those reports.
        params.style |= LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL;
        if (!c.Bool(u"IntegralHeight")) params.style |= LBS_NOINTEGRALHEIGHT;
        if (c.Bool(u"Sorted")) params.style |= LBS_SORT;
        // ExtendedSelect matters only when MultiSelect is on.
        if (c.Bool(u"MultiSelect")) params.style |= c.Bool(u"ExtendedSelect") ? LBS_EXTENDEDSEL : LBS_MULTIPLESEL;
        if (c.Number(u"Columns") > 0) params.style |= LBS_MULTICOLUMN | WS_HSCROLL;
        if (c.Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        return ListBoxCommand(code, result, [this] { return WindowIndex(); });
    }

protected:
    void InitWindow() override {
        const Component& c = Control();
        // The order counts: filling empties the list and with it any selection, so the saved rows
        // are selected afterwards, and ApplyIndex comes last so that ItemIndex decides the caret.
        FillItems();
        // The test also keeps the division from dividing by zero. Width 200 in 3 columns gives 66
        // pixels each.
        if (const int64_t columns = c.Number(u"Columns"); columns > 0)
            ::SendMessageW(Handle(), LB_SETCOLUMNWIDTH, static_cast<WPARAM>(c.Number(u"Width") / columns), 0);
        for (int index : savedSelection_) ::SendMessageW(Handle(), LB_SETSEL, TRUE, index);
        savedSelection_.clear();
        ApplyIndex();
    }

    void SaveState() override {
        savedSelection_.clear();
        // With nothing saved, InitWindow sends no LB_SETSEL, a message meant for
        // multiple-selection lists only.
        if (!Control().Bool(u"MultiSelect")) return;
        const int count = static_cast<int>(::SendMessageW(Handle(), LB_GETCOUNT, 0, 0));
        // LB_GETSEL gives a positive value for a selected row, 0 for others and a negative one on
        // error, so only real selections are kept.
        for (int i = 0; i < count; ++i)
            if (::SendMessageW(Handle(), LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) savedSelection_.push_back(i);
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (!HandleAllocated() || ItemsChanged(path)) return;
        if (Same(path, u"Sorted") || Same(path, u"MultiSelect") || Same(path, u"ExtendedSelect") ||
            Same(path, u"IntegralHeight") || Same(path, u"Columns") || Same(path, u"BorderStyle")) {
            RecreateWnd();
        } else {
            ItemListPeer::Changed(property);
        }
    }

    void FillItems() override {
        // Redrawing is switched off during the fill, so the list does not repaint for each item,
        // and one repaint is requested at the end.
        const HWND h = Handle();
        Component& c = Control();
        ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(h, LB_RESETCONTENT, 0, 0);
        // LB_ADDSTRING lets a sorted list choose the place of each item, so the window's order can
        // differ from the model's.
        for (const Text& item : c.Strings(kItems).Lines())
            ::SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(item)));
        ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(h, nullptr, TRUE);
        TakeItems();
    }

    void ApplyIndex() override {
        const int64_t index = Control().Number(u"ItemIndex");
        if (Control().Bool(u"MultiSelect")) {
            ::SendMessageW(Handle(), LB_SETCARETINDEX, static_cast<WPARAM>(index < 0 ? 0 : index), FALSE);
            // The guard matters: LB_SETSEL with index -1 would select every row. In the
            // single-selection branch below, -1 is passed on purpose, as it clears the selection.
            if (index >= 0) ::SendMessageW(Handle(), LB_SETSEL, TRUE, static_cast<LPARAM>(index));
        } else {
            ::SendMessageW(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        }
    }

private:
    int WindowIndex() const {
        // A multiple-selection list has no single current row, so the row with the caret stands in
        // for it.
        const UINT message = Control().Bool(u"MultiSelect") ? LB_GETCARETINDEX : LB_GETCURSEL;
        const LRESULT index = ::SendMessageW(Handle(), message, 0, 0);
        return index == LB_ERR ? -1 : static_cast<int>(index);
    }

    std::vector<int> savedSelection_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTListBoxPeer(TForm& form, Component& control) {
    return std::make_unique<ListBoxPeer>(form, control);
}

}  // namespace qiv::ui
