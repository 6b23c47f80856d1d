// TPTShellList over the native list view: the items of one folder of the
// shell namespace, folders first, then files, each group by name, with
// the system's icons. Path is the file-system path of the folder shown; a
// write of Path shows that folder without an event. A double click or
// Enter on a folder enters it: Path follows, OnFolderChanged fires and the
// linked controls move. Every change of an item fires OnChange with the
// kind of the change (0 text, 1 image, 2 state: a selection is a state
// change); filling the list fires nothing.
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <vector>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/item_views.h"
#include "ui/win/list_view_style.h"
#include "ui/win/shell_peer.h"

namespace qiv::ui {
namespace {

// Shows one shell folder in a native list view and lets the user walk into its subfolders. Show
// does the filling: it keeps the items in items_ and gives each row the index of its item, which
// ItemAt later reads back. A write of Path goes through Changed to Show, while a double click or
// Enter goes through AskToEnter, which passes the row to PostChoice; FolderOfChoice turns a row
// into a folder and MoveTo shows it. The filling_ flag keeps the list's own notifications from
// firing events meanwhile.
bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class ShellListPeer : public ShellPeer, public ShellListView {
public:
    using ShellPeer::ShellPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"SysListView32";
        // The image lists belong to the system, so LVS_SHAREIMAGELISTS keeps the list view from
        // destroying them with its window.
        params.style |= ListViewViewStyle(c) | LVS_SHAREIMAGELISTS | LVS_AUTOARRANGE;
        if (!c.Bool(u"MultiSelect")) params.style |= LVS_SINGLESEL;
        if (!c.Bool(u"HideSelection")) params.style |= LVS_SHOWSELALWAYS;
        if (c.Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

    // Enter is claimed for the list, which reports it as NM_RETURN.
    bool WantsKey(UINT virtualKey) const override { return virtualKey == VK_RETURN; }

    std::optional<Text> SelectedItemPath() const override {
        if (!HandleAllocated()) return std::nullopt;
        // The search starts before the first row, so with several rows selected the topmost
        // counts. No selection gives -1, which ItemAt turns into null.
        const LRESULT index = ::SendMessageW(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
        const ShellItem* item = ItemAt(static_cast<int>(index));
        if (!item) return std::nullopt;
        return item->path;
    }

    bool OnNotify(NMHDR* header, LRESULT& result) override {
        switch (header->code) {
            case LVN_ITEMCHANGED: {
                result = 0;
                if (creating_ || filling_) return true;
                const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
                // A change that maps to no kind is consumed without an event.
                if (const std::optional<int32_t> kind = ListChangeKind(change->uChanged)) {
                    EventArgs args;
                    args.change = *kind;
                    Fire(u"OnChange", args);
                }
                return true;
            }
            case NM_DBLCLK:
                result = 0;
                // A double click on empty space carries row -1, which AskToEnter ignores.
                AskToEnter(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
                return true;
            case NM_RETURN:
                result = 0;
                // With several rows selected, the one that also has the focus is entered.
                AskToEnter(static_cast<int>(::SendMessageW(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                           LVNI_FOCUSED | LVNI_SELECTED)));
                return true;
            default:
                return false;
        }
    }

protected:
    void InitWindow() override {
        const HWND h = Handle();
        ::SendMessageW(h, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(SystemImages(true)));
        ::SendMessageW(h, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(SystemImages(false)));
        // The report view needs a column to show its rows. Its width is set here only: a Width of
        // 250 gives 226.
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = static_cast<int>(Control().Number(u"Width")) - 24;
        column.pszText = const_cast<wchar_t*>(L"Name");
        ::SendMessageW(h, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        // A new window has no rows, so what the previous one showed is dropped and read again from
        // Path. An empty or unresolved Path leaves the list empty.
        folder_.Reset();
        items_.clear();
        const Text path = Control().String(u"Path");
        if (!path.empty())
            if (UniqueItemIdList folder = IdListOfPath(path)) Show(std::move(folder));
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (!HandleAllocated()) return;
        if (Same(path, u"Path")) {
            if (syncing_) return;
            // A path that resolves to no folder leaves the present rows in place.
            if (UniqueItemIdList folder = IdListOfPath(Control().String(u"Path"))) Show(std::move(folder));
        } else if (Same(path, u"ViewStyle") || Same(path, u"MultiSelect") || Same(path, u"HideSelection") ||
                   Same(path, u"BorderStyle")) {
            // CreateParams turns these properties into window styles, so a change needs a new
            // window; InitWindow then refills it from Path.
            RecreateWnd();
        } else {
            WinControlPeer::Changed(property);
        }
    }

    void MoveTo(const ITEMIDLIST* folder, bool byUser) override {
        // Show takes ownership of its argument, hence the copy. TakePath then reads folder_, the
        // folder the list really shows, and the event comes last so that its handler finds the new
        // rows.
        Show(CopyIdList(folder));
        TakePath(folder_.Get());
        if (byUser) Fire(u"OnFolderChanged");
    }

    UniqueItemIdList FolderOfChoice(WPARAM index) const override {
        // The row is looked up anew; one that is gone or holds a file gives an empty result.
        const ShellItem* item = ItemAt(static_cast<int>(index));
        return item && item->folder ? CopyIdList(item->id.Get()) : UniqueItemIdList();
    }

private:
    // Finds the item behind a row, or null for a row that does not exist. Rows and items_ differ
    // in order: if items_ holds b.txt, then the folder Docs, Docs is row 0 with lParam 1, so
    // ItemAt(0) returns items_[1]. The pointer is good only until the next Show.
    const ShellItem* ItemAt(int index) const {
        if (index < 0) return nullptr;
        LVITEMW info{};
        info.mask = LVIF_PARAM;
        info.iItem = index;
        if (!::SendMessageW(Handle(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info))) return nullptr;
        const size_t at = static_cast<size_t>(info.lParam);
        return at < items_.size() ? &items_[at] : nullptr;
    }

    // Only the row is handed on. Calling Show here would delete the rows while the list view is
    // still inside its own notification.
    void AskToEnter(int index) {
        if (const ShellItem* item = ItemAt(index); item && item->folder) PostChoice(static_cast<WPARAM>(index));
    }

    // The folder's items, folders first, each group by name.
    void Show(UniqueItemIdList folder) {
        if (!folder) return;
        const HWND h = Handle();
        // Must stay set until the last row is in, or filling would fire OnChange.
        filling_ = true;
        ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(h, LVM_DELETEALLITEMS, 0, 0);
        // Reads through folder, so it has to come before the move into folder_.
        items_ = FolderItems(folder.Get(), false);
        folder_ = std::move(folder);
        std::vector<ShellEntry> entries;
        entries.reserve(items_.size());
        for (const ShellItem& item : items_) entries.push_back({item.name, item.folder});
        int row = 0;
        // Each i is an index into items_, while row counts the places in the list.
        for (size_t i : FoldersFirstOrder(entries)) {
            LVITEMW insert{};
            insert.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
            insert.iItem = row++;
            insert.pszText = const_cast<wchar_t*>(W(items_[i].name));
            insert.iImage = items_[i].icon;
            insert.lParam = static_cast<LPARAM>(i);
            ::SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
        }
        ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(h, nullptr, TRUE);
        filling_ = false;
    }

    UniqueItemIdList folder_;
    // Left in the order FolderItems gave: sorting it after the fill would break the indices stored
    // in the rows.
    std::vector<ShellItem> items_;
    bool filling_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTPTShellListPeer(TForm& form, Component& control) {
    return std::make_unique<ShellListPeer>(form, control);
}

}  // namespace qiv::ui
