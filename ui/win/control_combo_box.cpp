// TComboBox over the native COMBOBOX class, in the styles csDropDown,
// csSimple and csDropDownList (the owner-drawn styles show as a drop-down
// list). Items, ItemIndex and Text live in the model, so a new window (a
// change of Style or Sorted) gets them back. A write of ItemIndex selects
// without an event; the user's selection fires OnClick and then OnSelect
// (OnChange when OnSelect is unbound); typing into the edit fires OnChange.
#include <windows.h>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/item_list_peer.h"
#include "ui/win/window_table.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

enum Style { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// The edit inside a csDropDown or csSimple combo box is a window of the
// native class, not ours: its dialog keys (Tab, Enter, Esc while the list is
// closed) and Alt+letter go to the combo box, whose window hands them to
// the form like any control's. The edit's own procedure is kept here until
// the edit is destroyed.
WindowTable<WNDPROC>& InnerEdits() {
    static WindowTable<WNDPROC> edits;
    return edits;
}

LRESULT CALLBACK InnerEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC old = InnerEdits().Find(edit);
    const HWND combo = ::GetParent(edit);
    const bool dialogKey = wParam == VK_TAB || wParam == VK_RETURN || wParam == VK_ESCAPE;
    const bool dropped = ::SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
    switch (message) {
        case WM_KEYDOWN:
            if (dialogKey && (wParam == VK_TAB || !dropped)) return ::SendMessageW(combo, message, wParam, lParam);
            break;
        case WM_CHAR:
            if ((wParam == u'\t' || wParam == u'\r' || wParam == 0x1B) && (wParam == u'\t' || !dropped)) return 0;
            break;
        case WM_SYSCHAR:
            return ::SendMessageW(combo, message, wParam, lParam);
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
            InnerEdits().Remove(edit);
            break;
        default:
            break;
    }
    return old ? ::CallWindowProcW(old, edit, message, wParam, lParam) : ::DefWindowProcW(edit, message, wParam, lParam);
}

void SubclassInnerEdit(HWND combo) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetComboBoxInfo(combo, &info) || !info.hwndItem || info.hwndItem == combo) return;
    if (InnerEdits().Find(info.hwndItem)) return;
    InnerEdits().Add(info.hwndItem, reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(info.hwndItem, GWLP_WNDPROC)));
    ::SetWindowLongPtrW(info.hwndItem, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InnerEditProc));
}

bool IsGeometry(TextView path) {
    return Same(path, u"Left") || Same(path, u"Top") || Same(path, u"Width") || Same(path, u"Height");
}

class ComboBoxPeer : public ItemListPeer {
public:
    ComboBoxPeer(TForm& form, Component& control) : ItemListPeer(form, control, kComboBoxItems) {}

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"COMBOBOX";
        params.style |= CBS_HASSTRINGS | WS_VSCROLL;
        switch (c.Number(u"Style")) {
            case csDropDown:
                params.style |= CBS_DROPDOWN | CBS_AUTOHSCROLL;
                break;
            case csSimple:
                params.style |= CBS_SIMPLE | CBS_AUTOHSCROLL;
                break;
            default:
                params.style |= CBS_DROPDOWNLIST;
                break;
        }
        if (c.Bool(u"Sorted")) params.style |= CBS_SORT;
        const int64_t charCase = c.Number(u"CharCase");
        if (charCase == 1) params.style |= CBS_UPPERCASE;
        if (charCase == 2) params.style |= CBS_LOWERCASE;
        params.height = WindowHeight();
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        Component& c = Control();
        switch (code) {
            case CBN_SELCHANGE: {
                result = 0;
                if (creating_) return true;
                const LRESULT index = ::SendMessageW(Handle(), CB_GETCURSEL, 0, 0);
                syncing_ = true;
                c.SetNumber(u"ItemIndex", index == CB_ERR ? -1 : index);
                if (index != CB_ERR) c.SetString(u"Text", ItemText(Handle(), kComboBoxItems, static_cast<int>(index)));
                syncing_ = false;
                Click();
                if (!Fire(u"OnSelect")) Fire(u"OnChange");
                return true;
            }
            case CBN_EDITCHANGE: {
                result = 0;
                if (creating_) return true;
                const LRESULT index = ::SendMessageW(Handle(), CB_GETCURSEL, 0, 0);
                syncing_ = true;
                c.SetString(u"Text", WindowText(Handle()));
                c.SetNumber(u"ItemIndex", index == CB_ERR ? -1 : index);
                syncing_ = false;
                Fire(u"OnChange");
                return true;
            }
            case CBN_DROPDOWN:
                result = 0;
                Fire(u"OnDropDown");
                return true;
            case CBN_CLOSEUP:
                result = 0;
                Fire(u"OnCloseUp");
                return true;
            default:
                return false;
        }
    }

protected:
    void InitWindow() override {
        if (HasEdit()) SubclassInnerEdit(Handle());
        FillItems();
        if (HasEdit())
            ::SendMessageW(Handle(), CB_LIMITTEXT, static_cast<WPARAM>(Control().Number(u"MaxLength")), 0);
        ::SendMessageW(Handle(), CB_SETITEMHEIGHT, 0, static_cast<LPARAM>(Control().Number(u"ItemHeight")));
        // An edit's own text stands when no item is selected.
        const Text text = Control().String(u"Text");
        ApplyIndex();
        if (HasEdit() && Control().Number(u"ItemIndex") < 0) {
            ::SetWindowTextW(Handle(), W(text));
            Control().SetString(u"Text", text);  // within creation: the window needs no update
        }
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        Component& c = Control();
        if (!HandleAllocated() || ItemsChanged(path)) return;
        if (Same(path, u"Text")) {
            if (syncing_) return;
            if (HasEdit()) {
                ::SetWindowTextW(Handle(), W(c.String(u"Text")));
            } else {
                // A drop-down list shows an item: the first equal text
                // (ignoring case) is selected, another text changes nothing.
                const LRESULT found = ::SendMessageW(Handle(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                     reinterpret_cast<LPARAM>(W(c.String(u"Text"))));
                syncing_ = true;
                if (found != CB_ERR) c.SetNumber(u"ItemIndex", found);
                syncing_ = false;
                ApplyIndex();
            }
        } else if (Same(path, u"MaxLength")) {
            if (HasEdit()) ::SendMessageW(Handle(), CB_LIMITTEXT, static_cast<WPARAM>(c.Number(u"MaxLength")), 0);
        } else if (Same(path, u"Style") || Same(path, u"Sorted") || Same(path, u"CharCase")) {
            RecreateWnd();  // styles a live combo box does not take
        } else if (IsGeometry(path) || Same(path, u"DropDownCount") || Same(path, u"ItemHeight")) {
            if (syncing_) return;
            const RECT r = BoundsRect();
            ::SetWindowPos(Handle(), nullptr, r.left, r.top, r.right - r.left, WindowHeight(),
                           SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            ItemListPeer::Changed(property);
        }
    }

private:
    bool HasEdit() const {
        const int64_t style = Control().Number(u"Style");
        return style == csDropDown || style == csSimple;
    }

    // A drop-down style's window height includes its list.
    int WindowHeight() const {
        const Component& c = Control();
        const int height = static_cast<int>(c.Number(u"Height"));
        if (c.Number(u"Style") == csSimple) return height;
        return height + static_cast<int>(c.Number(u"ItemHeight") * c.Number(u"DropDownCount")) + 2;
    }

    void FillItems() override {
        const HWND h = Handle();
        ::SendMessageW(h, CB_RESETCONTENT, 0, 0);
        for (const Text& item : Control().Strings(kItems).Lines())
            ::SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(item)));
        TakeItems();
    }

    // Selects the model's ItemIndex; the model's Text becomes the item's (empty
    // for no item, as the window clears its edit).
    void ApplyIndex() override {
        Component& c = Control();
        const int64_t index = c.Number(u"ItemIndex");
        ::SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        const bool wasSyncing = syncing_;
        syncing_ = true;
        c.SetString(u"Text", index >= 0 ? ItemText(Handle(), kComboBoxItems, static_cast<int>(index)) : Text());
        syncing_ = wasSyncing;
    }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTComboBoxPeer(TForm& form, Component& control) {
    return std::make_unique<ComboBoxPeer>(form, control);
}

}  // namespace qiv::ui
