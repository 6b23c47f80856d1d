// TTreeView over the native tree-view class. The nodes come from the
// streamed Items (Items.NodeData, or the older Items.Data): text, image,
// selected and state index and data of every node. While the window exists
// it holds the nodes; the peer keeps a copy of them (with what is expanded
// and which node is selected) for a window made again and for a tree that
// has no window yet, so the preparation may replace, map, expand and
// select the nodes before the page is shown.
//
// ShowLines, ShowRoot, ShowButtons, HideSelection, ReadOnly, RowSelect,
// AutoExpand, HotTrack and ToolTips are window styles (a change makes the
// window again); Indent, Color and the font colour are set on the live
// window. A selection by the user or by a write fires OnChange, a refill
// fires nothing. OnMouseUp fires with the button and the point of the
// release (the native control takes the release in its own loop that
// tells a click from a drag: the release is reported once that loop has
// ended), OnKeyUp with the key.
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/form_payload.h"
#include "ui/win/form_win.h"
#include "ui/win/item_views.h"
#include "ui/win/runtime.h"
#include "ui/win/system_calls.h"

namespace qiv::ui {
namespace {

// Holds one tree in two places, the native window and the copy in nodes_ and selection_, and
// carries it between them. Sync reads the window into the copy and Refill rebuilds the window from
// it, so an edit of the existing tree runs Sync, changes the copy, then calls Refill to keep
// expansion, selection and edited labels. Without a window both do nothing and the copy alone
// counts. The node handles given out are the window's item handles, so a Refill or a new window
// makes earlier ones invalid.
bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

HTREEITEM Item(intptr_t node) { return reinterpret_cast<HTREEITEM>(node); }
intptr_t ItemHandle(HTREEITEM item) { return reinterpret_cast<intptr_t>(item); }

// One node as the peer keeps it.
struct StoredNode {
    Text text;
    // A state of -1 means no state image. The native control uses 0 for that, so ReadSiblings and
    // Insert convert between the two.
    int32_t image = -1, selectedImage = -1, state = -1;
    int32_t data = 0;
    bool expanded = false;
    std::vector<StoredNode> children;
};

std::vector<StoredNode> FromData(const std::vector<TreeNodeData>& nodes) {
    std::vector<StoredNode> out;
    // The payload's nodes start collapsed: the false below is the expanded flag, which only
    // ExpandNodes or a read of the window sets.
    for (const TreeNodeData& n : nodes)
        out.push_back(StoredNode{n.text, n.imageIndex, n.selectedIndex, n.stateIndex, static_cast<int32_t>(n.data), false,
                           FromData(n.children)});
    return out;
}

// The style properties: a change makes the window again.
constexpr TextView kStyleProperties[] = {u"ShowLines",  u"ShowRoot",  u"ShowButtons", u"HideSelection", u"ReadOnly",
                                         u"RowSelect",  u"AutoExpand", u"HotTrack",   u"ToolTips",      u"BorderStyle"};

class TreeViewPeer : public WinControlPeer, public TreeNodeView, public TreeNodeWriter {
public:
    // The copy is filled here, before a window exists, so the nodes can be changed or queried at
    // once.
    TreeViewPeer(TForm& form, Component& control) : WinControlPeer(form, control) { ReadItems(); }

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        // The window class belongs to the common controls and must be registered before a window
        // of it can be created.
        EnsureCommonControls();
        const Component& c = Control();
        params.className = u"SysTreeView32";
        if (c.Bool(u"ShowLines")) params.style |= TVS_HASLINES;
        if (c.Bool(u"ShowRoot")) params.style |= TVS_LINESATROOT;
        if (c.Bool(u"ShowButtons")) params.style |= TVS_HASBUTTONS;
        // The native flags for HideSelection, ReadOnly and ToolTips mean the opposite of the
        // property, so those three are set when the property is false.
        if (!c.Bool(u"HideSelection")) params.style |= TVS_SHOWSELALWAYS;
        if (!c.Bool(u"ReadOnly")) params.style |= TVS_EDITLABELS;
        if (c.Bool(u"RowSelect")) params.style |= TVS_FULLROWSELECT;
        if (c.Bool(u"AutoExpand")) params.style |= TVS_SINGLEEXPAND;
        if (c.Bool(u"HotTrack")) params.style |= TVS_TRACKSELECT;
        if (!c.Bool(u"ToolTips")) params.style |= TVS_NOTOOLTIPS;
        if (c.Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

    bool WantsChars() const override { return true; }

    bool OnNotify(NMHDR* header, LRESULT& result) override {
        switch (header->code) {
            case TVN_SELCHANGEDW:
                result = 0;
                // Deleting and selecting items in Refill also sends this notification; the flags
                // keep those from reaching OnChange.
                if (!creating_ && !filling_) Fire(u"OnChange");
                return true;
            case TVN_ENDLABELEDITW: {
                const auto* edit = reinterpret_cast<const NMTVDISPINFOW*>(header);
                // pszText is null when the user cancelled the edit. A nonzero result makes the
                // control keep the new label; the copy learns of it at the next Sync.
                result = !Control().Bool(u"ReadOnly") && edit->item.pszText != nullptr;
                return true;
            }
            default:
                return false;
        }
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN: {
                const int button = message == WM_LBUTTONDOWN ? 0 : 1;
                // Set before the base call, because the control may wait for the release inside
                // that call.
                pressed_[button] = true;
                // pressed_ is tested again after this call, since a button-up message handled
                // within it may already have reported the release. The window may also be gone by
                // then. A GetKeyState result of 0 or more has the high bit clear, which means the
                // button is up.
                const LRESULT result = WinControlPeer::WndProc(message, wParam, lParam);
                // The control's own loop took the release: the button is up
                // again once it returns.
                if (pressed_[button] && HandleAllocated() && ::GetKeyState(button == 0 ? VK_LBUTTON : VK_RBUTTON) >= 0) {
                    // The position is in screen coordinates and may be negative on a monitor left
                    // of or above the primary one; the macros keep the sign, so a low word of
                    // 0xFFF6 gives x = -10.
                    const DWORD at = ::GetMessagePos();
                    POINT point{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
                    ::ScreenToClient(Handle(), &point);
                    Released(button, point);
                }
                return result;
            }
            case WM_LBUTTONUP:
            case WM_RBUTTONUP: {
                const int button = message == WM_LBUTTONUP ? 0 : 1;
                const LRESULT result = WinControlPeer::WndProc(message, wParam, lParam);
                // Reports only a press that is still open, so the same release is not reported
                // twice. The point is already in client coordinates.
                if (pressed_[button]) Released(button, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                return result;
            }
            case WM_KEYUP: {
                EventArgs args;
                args.key = static_cast<int32_t>(wParam);
                args.shift = ShiftState();
                // Fires before the base class handles the key; the break then leads to the common
                // base call at the end.
                Fire(u"OnKeyUp", args);
                break;
            }
            default:
                break;
        }
        return WinControlPeer::WndProc(message, wParam, lParam);
    }

    // ---- TreeNodeView

    std::optional<Node> SelectedNode() const override {
        // Without a window the answer comes from the copy, and the node's handle is left unset.
        if (!HandleAllocated()) return KeptSelection();
        const HTREEITEM item = Next(nullptr, TVGN_CARET);
        if (!item) return std::nullopt;
        Node node;
        node.handle = ItemHandle(item);
        node.data = NodeData(node.handle);
        // Walks from the selected item up to its top node, inserting in front: for A > B > C the
        // path grows from {C} to {B, C} to {A, B, C}.
        for (HTREEITEM at = item; at; at = Next(at, TVGN_PARENT)) node.path.insert(node.path.begin(), ItemText(at));
        return node;
    }

    bool OnNodeIcon(intptr_t node, POINT point) const override {
        if (!HandleAllocated() || node == 0) return false;
        TVHITTESTINFO hit{};
        hit.pt = point;
        const auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(Handle(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        // The point must be in client coordinates. A hit on the node's text or button does not
        // count, only one on its image or state image.
        return item == Item(node) && (hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMSTATEICON)) != 0;
    }

    std::optional<RECT> NodeTextRect(intptr_t node) const override {
        if (!HandleAllocated() || node == 0) return std::nullopt;
        RECT rect{};
        const HTREEITEM item = Item(node);  // the message takes the item in the rectangle's first bytes
        // Copied as bytes because a RECT is not a handle; on 64-bit Windows the handle fills the
        // first 8 of its 16 bytes, left and top.
        std::memcpy(&rect, &item, sizeof(item));
        // TRUE asks for the text alone instead of the whole row. The message fails for an item
        // that is not visible, such as one under a collapsed parent, and then there is no
        // rectangle.
        if (!::SendMessageW(Handle(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect))) return std::nullopt;
        return rect;
    }

    // ---- TreeNodeWriter

    void SetNodes(std::vector<TreeNodeData> nodes) override {
        nodes_ = FromData(nodes);
        // The old index path would point at an unrelated node of the new tree. No Sync is needed,
        // since the window's nodes are being replaced.
        selection_.clear();
        Refill();
    }

    void MapNodeTexts(const std::function<Text(const Text&)>& map) override {
        // Brings the window's current labels, expansion and selection into the copy first;
        // otherwise Refill would put back an older state.
        Sync();
        MapTexts(nodes_, map);
        Refill();
    }

    void ExpandAll() override {
        Sync();
        ExpandNodes(nodes_);
        Refill();
    }

    void SelectFirst() override {
        Sync();
        if (nodes_.empty()) return;
        // Index path of the first top node. Without a window it waits here until Refill selects
        // that node.
        selection_ = {0};
        // filling_ is not set here, so a real change of selection fires OnChange.
        if (HandleAllocated()) ::SendMessageW(Handle(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Next(nullptr, TVGN_ROOT)));
    }

    void SetImageLists(HIMAGELIST images, HIMAGELIST stateImages) override {
        // Kept so that InitWindow can hand them to a window made later. The peer only holds the
        // handles and destroys neither list.
        images_ = images;
        stateImages_ = stateImages;
        ApplyImageLists();
    }

    int32_t NodeData(intptr_t node) const override {
        if (!HandleAllocated() || node == 0) return 0;
        TVITEMW item{};
        item.mask = TVIF_PARAM | TVIF_HANDLE;
        item.hItem = Item(node);
        // A result of 0 can mean no window, no node, a failed read or a stored value of 0; callers
        // cannot tell these apart.
        if (!::SendMessageW(Handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
        return static_cast<int32_t>(item.lParam);
    }

    intptr_t NodeParent(intptr_t node) const override {
        // A top node has no parent and gives 0, the same as a missing window.
        return HandleAllocated() && node != 0 ? ItemHandle(Next(Item(node), TVGN_PARENT)) : 0;
    }

    std::vector<intptr_t> NodeChildren(intptr_t node) const override {
        std::vector<intptr_t> children;
        if (!HandleAllocated() || node == 0) return children;
        // Direct children only, in display order; deeper levels need a call for each child.
        for (HTREEITEM child = Next(Item(node), TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
            children.push_back(ItemHandle(child));
        return children;
    }

    void SetNodeImages(intptr_t node, int32_t image) override {
        // Writes to the window alone: without one the call has no effect, and the copy takes the
        // new image at the next Sync.
        if (!HandleAllocated() || node == 0) return;
        TVITEMW item{};
        item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
        item.hItem = Item(node);
        // The same image for both states, so the icon does not change when the node is selected.
        item.iImage = item.iSelectedImage = image;
        ::SendMessageW(Handle(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }

protected:
    void InitWindow() override {
        const HWND h = Handle();
        const Component& c = Control();
        ::SendMessageW(h, TVM_SETINDENT, static_cast<WPARAM>(c.Number(u"Indent")), 0);
        ApplyColours();
        ApplyImageLists();
        // Gives a new window the nodes, expansion and selection that the copy holds.
        Refill();
    }

    // Has to run while the old window still exists, because Sync reads from it; the next
    // InitWindow fills the new window from the result.
    void SaveState() override { Sync(); }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        // Handled before the window test, because the copy must follow the payload even when there
        // is no window.
        if (Same(path, u"Items.Data") || Same(path, u"Items.NodeData")) {
            ReadItems();
            Refill();
            return;
        }
        if (!HandleAllocated()) {
            WinControlPeer::Changed(property);
            return;
        }
        for (TextView style : kStyleProperties) {
            if (Same(path, style)) {
                RecreateWnd();
                return;
            }
        }
        if (Same(path, u"Indent")) {
            ::SendMessageW(Handle(), TVM_SETINDENT, static_cast<WPARAM>(Control().Number(u"Indent")), 0);
            return;
        }
        WinControlPeer::Changed(property);
        if (Same(path, u"Color") || Same(path, u"Font.Color")) ApplyColours();
    }

private:
    void Released(int button, POINT point) {
        // Cleared before the event, so a message handled during OnMouseUp cannot report this
        // release again.
        pressed_[button] = false;
        EventArgs args;
        args.button = button;
        args.shift = ShiftState();
        args.x = point.x;
        args.y = point.y;
        Fire(u"OnMouseUp", args);
    }

    // The selected node of the copy (a tree without a window has no item
    // handles).
    std::optional<Node> KeptSelection() const {
        if (selection_.empty()) return std::nullopt;
        Node node;
        const std::vector<StoredNode>* level = &nodes_;
        // Each index picks a node one level deeper: {1, 0} is the second top node, then its first
        // child. The path gathers both texts, while data is overwritten on the way and ends as
        // that of the last node.
        for (size_t index : selection_) {
            // A path that does not fit the copy counts as no selection.
            if (index >= level->size()) return std::nullopt;
            const StoredNode& at = (*level)[index];
            node.path.push_back(at.text);
            node.data = at.data;
            level = &at.children;
        }
        return node;
    }

    // The nodes of the streamed Items (the newer payload when both are set).
    void ReadItems() {
        Component& c = Control();
        const std::vector<uint8_t>& wide = c.Bytes(u"Items.NodeData");
        const bool useWide = !wide.empty();
        const TextView path = useWide ? u"Items.NodeData" : u"Items.Data";
        const std::vector<uint8_t>& payload = useWide ? wide : c.Bytes(u"Items.Data");
        std::vector<TreeNodeData> nodes;
        // With both payloads empty, nodes stays empty and the tree is cleared.
        if (!payload.empty())
            ReadingProperty(c, path, [&] {
                nodes = ParseTreeNodes(payload, useWide ? TreeNodeFormat::NodeData : TreeNodeFormat::Data);
            });
        nodes_ = FromData(nodes);
        selection_.clear();
    }

    HTREEITEM Next(HTREEITEM item, WPARAM relation) const {
        // For TVGN_ROOT and TVGN_CARET the item is not used, so callers pass null; a null result
        // ends the loops over siblings and parents.
        return reinterpret_cast<HTREEITEM>(
            ::SendMessageW(Handle(), TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }

    Text ItemText(HTREEITEM at) const {
        // Zeroed, so a failed read yields an empty text.
        wchar_t buffer[1024] = {};
        TVITEMW item{};
        item.mask = TVIF_TEXT | TVIF_HANDLE;
        item.hItem = at;
        item.pszText = buffer;
        item.cchTextMax = static_cast<int>(std::size(buffer));
        ::SendMessageW(Handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return FromW(buffer);
    }

    static void MapTexts(std::vector<StoredNode>& nodes, const std::function<Text(const Text&)>& map) {
        for (StoredNode& n : nodes) {
            n.text = map(n.text);
            MapTexts(n.children, map);
        }
    }

    static void ExpandNodes(std::vector<StoredNode>& nodes) {
        for (StoredNode& n : nodes) {
            // Overwrites the earlier flag; a node without children is left unexpanded.
            n.expanded = !n.children.empty();
            ExpandNodes(n.children);
        }
    }

    // The window's nodes, expansion and selection into the copy.
    void Sync() {
        if (!HandleAllocated()) return;
        const HTREEITEM caret = Next(nullptr, TVGN_CARET);
        // Cleared first, because ReadSiblings sets it only when it meets the selected item; with
        // none selected it stays empty.
        selection_.clear();
        std::vector<size_t> at;
        nodes_ = ReadSiblings(Next(nullptr, TVGN_ROOT), caret, at);
    }

    std::vector<StoredNode> ReadSiblings(HTREEITEM first, HTREEITEM caret, std::vector<size_t>& at) {
        std::vector<StoredNode> out;
        for (HTREEITEM item = first; item; item = Next(item, TVGN_NEXT)) {
            TVITEMW info{};
            info.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE | TVIF_HANDLE;
            info.stateMask = TVIS_STATEIMAGEMASK | TVIS_EXPANDED;
            info.hItem = item;
            ::SendMessageW(Handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
            StoredNode n;
            n.text = ItemText(item);
            n.image = info.iImage;
            n.selectedImage = info.iSelectedImage;
            // The state image index sits in bits 12 to 15: 0x2000 gives 2, and 0 becomes -1 for
            // none.
            const int32_t state = static_cast<int32_t>((info.state & TVIS_STATEIMAGEMASK) >> 12);
            n.state = state == 0 ? -1 : state;
            n.data = static_cast<int32_t>(info.lParam);
            n.expanded = (info.state & TVIS_EXPANDED) != 0;
            // out.size() is the index this node will get, as it is appended only at the end of the
            // pass. The third child of the first top node is therefore reached with at = {0, 2}.
            at.push_back(out.size());
            if (item == caret) selection_ = at;
            // Must stand between the push and the pop, so that the children's paths begin with
            // this node's index.
            n.children = ReadSiblings(Next(item, TVGN_CHILD), caret, at);
            at.pop_back();
            out.push_back(std::move(n));
        }
        return out;
    }

    // The window filled from the copy, without an event.
    void Refill() {
        if (!HandleAllocated()) return;
        const HWND h = Handle();
        // Set before the deletion, which can itself change the selection and send a notification.
        // Redrawing is off during the rebuild, so the many insertions are not painted one by one.
        filling_ = true;
        ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(h, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        HTREEITEM selected = nullptr;
        std::vector<size_t> at;
        // Leaves in selected the new handle of the node at selection_, or null when no node has
        // that path.
        Insert(nodes_, TVI_ROOT, at, selected);
        if (selected) ::SendMessageW(h, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(selected));
        ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(h, nullptr, TRUE);
        filling_ = false;
    }

    void Insert(const std::vector<StoredNode>& nodes, HTREEITEM parent, std::vector<size_t>& at, HTREEITEM& selected) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            const StoredNode& n = nodes[i];
            TVINSERTSTRUCTW insert{};
            insert.hParent = parent;
            // Appending keeps the siblings in the order of the copy, on which the index paths
            // depend.
            insert.hInsertAfter = TVI_LAST;
            TVITEMW& item = insert.item;
            item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE;
            // The structure wants a writable pointer, but an insertion only reads the text, and
            // the control keeps its own copy.
            item.pszText = const_cast<wchar_t*>(W(n.text));
            item.iImage = n.image;
            item.iSelectedImage = n.selectedImage;
            item.lParam = n.data;
            item.stateMask = TVIS_STATEIMAGEMASK;
            // The reverse of ReadSiblings: 2 becomes 0x2000, while -1 and 0 both become no state
            // image.
            item.state = INDEXTOSTATEIMAGEMASK(n.state > 0 ? n.state : 0);
            const auto made = reinterpret_cast<HTREEITEM>(
                ::SendMessageW(Handle(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
            // A failed insertion also skips the node's children. The paths use i, the index in the
            // copy, so later siblings still match selection_.
            if (!made) continue;
            at.push_back(i);
            if (at == selection_) selected = made;
            Insert(n.children, made, at, selected);
            at.pop_back();
            // Comes after the children are inserted, because an item without children cannot be
            // expanded.
            if (n.expanded) ::SendMessageW(Handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(made));
        }
    }

    void ApplyImageLists() {
        // Without a window the lists only wait in the fields; InitWindow calls this again.
        if (!HandleAllocated()) return;
        ::SendMessageW(Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
        ::SendMessageW(Handle(), TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(stateImages_));
    }

    // Needs a window: InitWindow has one, and Changed calls this only after its own test.
    void ApplyColours() {
        const Component& c = Control();
        ::SendMessageW(Handle(), TVM_SETBKCOLOR, 0, static_cast<LPARAM>(ColorToRgb(c.Number(u"Color"))));
        ::SendMessageW(Handle(), TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(ColorToRgb(c.Number(u"Font.Color"))));
    }

    // While a window exists this may lag behind it, for example after a label edit or an expansion
    // by the user; call Sync before relying on it.
    std::vector<StoredNode> nodes_;
    std::vector<size_t> selection_;  // the selected node's indexes from the top; empty for none
    HIMAGELIST images_ = nullptr;
    HIMAGELIST stateImages_ = nullptr;
    // True only while Refill runs.
    bool filling_ = false;
    // Index 0 is the left button and 1 the right, as in the event's button; true from the press
    // until Released reports it.
    bool pressed_[2] = {false, false};
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTTreeViewPeer(TForm& form, Component& control) {
    return std::make_unique<TreeViewPeer>(form, control);
}

}  // namespace qiv::ui
