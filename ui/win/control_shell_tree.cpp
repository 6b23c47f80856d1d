// TPTShellTree over the native tree view: the shell namespace from the
// desktop down, folders only. A node's children are read from the shell
// when it first expands (a node whose folder holds none loses its
// button). Path is the file-system path of the selected folder; a write
// of Path selects that folder, expanding the nodes down to it, without an
// event; the user's selection fires OnChange and moves the linked
// controls.
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <vector>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/shell_peer.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class ShellTreePeer : public ShellPeer {
public:
    using ShellPeer::ShellPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"SysTreeView32";
        if (c.Bool(u"ShowButtons")) params.style |= TVS_HASBUTTONS;
        if (c.Bool(u"ShowLines")) params.style |= TVS_HASLINES;
        if (c.Bool(u"ShowRoot")) params.style |= TVS_LINESATROOT;
        if (!c.Bool(u"HideSelection")) params.style |= TVS_SHOWSELALWAYS;
        if (c.Bool(u"RowSelect")) params.style |= TVS_FULLROWSELECT;
        if (c.Bool(u"HotTrack")) params.style |= TVS_TRACKSELECT;
        if (!c.Bool(u"ToolTips")) params.style |= TVS_NOTOOLTIPS;
        if (c.Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

    bool OnNotify(NMHDR* header, LRESULT& result) override {
        switch (header->code) {
            case TVN_ITEMEXPANDINGW: {
                const auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
                if (info->action & TVE_EXPAND) Fill(info->itemNew.hItem);
                result = FALSE;
                return true;
            }
            case TVN_SELCHANGEDW: {
                result = 0;
                if (creating_ || selecting_) return true;
                const Node* node = NodeOf(reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem);
                if (!node) return true;
                TakePath(node->id.Get());
                Fire(u"OnChange");
                MovedByUser(node->id.Get());
                return true;
            }
            default:
                return false;
        }
    }

protected:
    void InitWindow() override {
        nodes_.clear();
        ::SendMessageW(Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(SystemImages()));
        ::SendMessageW(Handle(), TVM_SETINDENT, static_cast<WPARAM>(Control().Number(u"Indent")), 0);
        ShellItem desktop = DesktopItem();
        const HTREEITEM root = Insert(TVI_ROOT, std::move(desktop));
        ::SendMessageW(Handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
        // Without a folder the desktop is selected: the window would select
        // its first node when it takes the focus, and report that as a
        // change.
        Select(root);
        SelectPath(Control().String(u"Path"));
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (!HandleAllocated()) return;
        if (Same(path, u"Path")) {
            if (!syncing_) SelectPath(Control().String(u"Path"));
        } else if (Same(path, u"ShowButtons") || Same(path, u"ShowLines") || Same(path, u"ShowRoot") ||
                   Same(path, u"HideSelection") || Same(path, u"RowSelect") || Same(path, u"HotTrack") ||
                   Same(path, u"ToolTips") || Same(path, u"BorderStyle")) {
            RecreateWnd();
        } else if (Same(path, u"Indent")) {
            ::SendMessageW(Handle(), TVM_SETINDENT, static_cast<WPARAM>(Control().Number(u"Indent")), 0);
        } else {
            WinControlPeer::Changed(property);
        }
    }

    void MoveTo(const ITEMIDLIST* folder, bool byUser) override {
        const HTREEITEM node = Reveal(folder);
        if (!node) return;
        Select(node);
        const Node* shown = NodeOf(node);
        TakePath(shown->id.Get());
        if (byUser) Fire(u"OnChange");
    }

private:
    struct Node {
        UniqueItemIdList id;
        bool filled = false;
    };

    HTREEITEM Insert(HTREEITEM parent, ShellItem item) {
        auto node = std::make_unique<Node>();
        node->id = std::move(item.id);
        TVINSERTSTRUCTW insert{};
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
        insert.item.pszText = const_cast<wchar_t*>(W(item.name));
        insert.item.iImage = insert.item.iSelectedImage = item.icon;
        insert.item.cChildren = 1;  // known when the node first expands
        insert.item.lParam = reinterpret_cast<LPARAM>(node.get());
        const HTREEITEM made = reinterpret_cast<HTREEITEM>(
            ::SendMessageW(Handle(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
        if (made) nodes_.push_back(std::move(node));
        return made;
    }

    Node* NodeOf(HTREEITEM item) const {
        if (!item) return nullptr;
        TVITEMW info{};
        info.mask = TVIF_PARAM;
        info.hItem = item;
        if (!::SendMessageW(Handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info))) return nullptr;
        return reinterpret_cast<Node*>(info.lParam);
    }

    HTREEITEM Child(HTREEITEM item, UINT which) const {
        return reinterpret_cast<HTREEITEM>(
            ::SendMessageW(Handle(), TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(item)));
    }

    // The node's subfolders from the shell, once: file-system folders by
    // name, the items of a virtual folder (the desktop, the computer) in
    // the shell's order.
    void Fill(HTREEITEM item) {
        Node* node = NodeOf(item);
        if (!node || node->filled) return;
        node->filled = true;
        std::vector<ShellItem> children = FolderItems(node->id.Get(), true);
        std::vector<size_t> order(children.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        if (!PathOfIdList(node->id.Get()).empty() && node->id.Get()->mkid.cb != 0) {
            std::vector<ShellEntry> entries;
            for (const ShellItem& child : children) entries.push_back({child.name, true});
            order = FoldersFirstOrder(entries);
        }
        for (size_t i : order) Insert(item, std::move(children[i]));
        if (children.empty()) {
            TVITEMW info{};
            info.mask = TVIF_CHILDREN;
            info.hItem = item;
            info.cChildren = 0;
            ::SendMessageW(Handle(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&info));
        }
    }

    // Expands the nodes from the desktop down to `folder`; the deepest
    // node on the way (the folder's own when the tree reaches it).
    HTREEITEM Reveal(const ITEMIDLIST* folder) {
        HTREEITEM node = Child(nullptr, TVGN_ROOT);
        if (!node || !folder) return node;
        std::vector<UniqueItemIdList> chain;  // the folder, its parent, ..., a child of the desktop
        for (UniqueItemIdList id = CopyIdList(folder); id && id.Get()->mkid.cb != 0;) {
            UniqueItemIdList parent = CopyIdList(id.Get());
            ::ILRemoveLastID(parent.Get());
            chain.push_back(std::move(id));
            id = std::move(parent);
        }
        for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
            ::SendMessageW(Handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(node));
            HTREEITEM found = nullptr;
            for (HTREEITEM child = Child(node, TVGN_CHILD); child && !found; child = Child(child, TVGN_NEXT))
                if (SameItem(NodeOf(child)->id.Get(), step->Get())) found = child;
            if (!found) break;
            node = found;
        }
        return node;
    }

    void Select(HTREEITEM node) {
        selecting_ = true;
        ::SendMessageW(Handle(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
        ::SendMessageW(Handle(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(node));
        selecting_ = false;
    }

    void SelectPath(const Text& path) {
        if (path.empty()) return;
        const UniqueItemIdList folder = IdListOfPath(path);
        if (!folder) return;
        if (const HTREEITEM node = Reveal(folder.Get())) Select(node);
    }

    std::vector<std::unique_ptr<Node>> nodes_;
    bool selecting_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTPTShellTreePeer(TForm& form, Component& control) {
    return std::make_unique<ShellTreePeer>(form, control);
}

}  // namespace qiv::ui
