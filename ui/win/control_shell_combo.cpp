// TPTShellCombo over the native extended combo box (a drop-down list):
// the folders from the desktop down to the one it stands on, each
// indented one step below the one above it, with the system's icons. Path
// is the file-system path of that folder; a write of Path moves the combo
// there without an event. Choosing a folder of the list moves the combo
// to it (the list then holds that folder's chain), fires OnChange and
// moves the linked controls.
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <vector>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/shell_peer.h"
#include "ui/win/system_calls.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

bool IsGeometry(TextView path) {
    return Same(path, u"Left") || Same(path, u"Top") || Same(path, u"Width") || Same(path, u"Height");
}

class ShellComboPeer : public ShellPeer {
public:
    using ShellPeer::ShellPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        params.className = u"ComboBoxEx32";
        params.style |= CBS_DROPDOWNLIST | WS_VSCROLL;
        params.height = WindowHeight();
    }

    bool WantsChars() const override { return true; }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != CBN_SELCHANGE) return false;
        result = 0;
        if (creating_ || filling_) return true;
        const LRESULT index = ::SendMessageW(Handle(), CB_GETCURSEL, 0, 0);
        if (index >= 0) PostChoice(static_cast<WPARAM>(index));
        return true;
    }

protected:
    void InitWindow() override {
        ::SendMessageW(Handle(), CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(SystemImages()));
        chain_.clear();
        const Text path = Control().String(u"Path");
        UniqueItemIdList folder = path.empty() ? UniqueItemIdList() : IdListOfPath(path);
        if (!folder) folder = DesktopItem().id;  // with no folder the combo stands on the desktop
        Show(folder.Get());
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (!HandleAllocated()) return;
        if (Same(path, u"Path")) {
            if (syncing_) return;
            if (const UniqueItemIdList folder = IdListOfPath(Control().String(u"Path"))) Show(folder.Get());
        } else if (IsGeometry(path) || Same(path, u"DropDownCount")) {
            if (syncing_) return;
            const RECT r = BoundsRect();
            ::SetWindowPos(Handle(), nullptr, r.left, r.top, r.right - r.left, WindowHeight(),
                           SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            WinControlPeer::Changed(property);
        }
    }

    void MoveTo(const ITEMIDLIST* folder, bool byUser) override {
        Show(folder);
        TakePath(folder);
        if (byUser) Fire(u"OnChange");
    }

    UniqueItemIdList FolderOfChoice(WPARAM index) const override {
        return index < chain_.size() ? CopyIdList(chain_[index].id.Get()) : UniqueItemIdList();
    }

private:
    int WindowHeight() const {
        const Component& c = Control();
        return static_cast<int>(c.Number(u"Height") + c.Number(u"ItemHeight") * c.Number(u"DropDownCount") + 2);
    }

    // The chain of `folder` from the desktop down, the folder selected.
    void Show(const ITEMIDLIST* folder) {
        std::vector<ShellItem> chain;
        for (UniqueItemIdList id = CopyIdList(folder); id;) {
            std::optional<ShellItem> item = ItemOfIdList(id.Get());
            if (!item) break;
            chain.push_back(std::move(*item));
            if (id.Get()->mkid.cb == 0) break;  // the desktop
            ::ILRemoveLastID(id.Get());
        }
        if (chain.empty()) return;
        chain_.assign(std::make_move_iterator(chain.rbegin()), std::make_move_iterator(chain.rend()));
        const HWND h = Handle();
        filling_ = true;
        ::SendMessageW(h, CB_RESETCONTENT, 0, 0);
        for (size_t i = 0; i < chain_.size(); ++i) {
            COMBOBOXEXITEMW item{};
            item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT;
            item.iItem = static_cast<INT_PTR>(i);
            item.pszText = const_cast<wchar_t*>(W(chain_[i].name));
            item.iImage = item.iSelectedImage = chain_[i].icon;
            item.iIndent = static_cast<int>(i);
            ::SendMessageW(h, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        ::SendMessageW(h, CB_SETCURSEL, chain_.size() - 1, 0);
        filling_ = false;
    }

    std::vector<ShellItem> chain_;
    bool filling_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTPTShellComboPeer(TForm& form, Component& control) {
    EnsureCommonControls();
    return std::make_unique<ShellComboPeer>(form, control);
}

}  // namespace qiv::ui
