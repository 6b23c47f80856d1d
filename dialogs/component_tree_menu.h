// The component tree's pop-up menu on the pool form: marking a tree node,
// and with it the setup component it stands for, as installed or not, with
// or without the nodes below it.
//
// The tree control itself belongs to the page; the menu sees its nodes
// through PopupTreeNode, and the component model (which the dialogs
// layer cannot reach) through PoolComponentModel(), which the executor
// connects. An empty call leaves its step out.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qiv {

class PopupTreeNode {
public:
    virtual ~PopupTreeNode() = default;
    // The component's index plus one; 0 for a node without a component.
    virtual int32_t Data() const = 0;
    // The node's image and selected image (0 not installed, 1 installed).
    virtual void SetImages(int image) = 0;
    virtual PopupTreeNode* Parent() const = 0;
    virtual std::vector<PopupTreeNode*> Children() const = 0;
};

struct ComponentModelCalls {
    // The selection of the component at `index` (SetComponentSelectedAt).
    std::function<void(int32_t index, bool selected)> setSelected;
    // The component at `index`, or one above it, is locked.
    std::function<bool(int32_t index)> lockedOrParentLocked;
    // The tree changed: its page repaints the tree and refreshes its
    // computed texts.
    std::function<void()> treeChanged;
};
ComponentModelCalls& PoolComponentModel();

// The node the pop-up menu was opened on (set by the page's tree handlers).
PopupTreeNode*& PopupNode();

// Marks `node`: its component's selection becomes `selected` and its
// images 1 (selected) or 0. With `recurse` every child whose component is
// neither locked nor below a locked component is marked the same way,
// recursively.
void SetNodeState(PopupTreeNode& node, bool recurse, bool selected);

// The menu's four choices, as the menu items' handlers apply them to
// PopupNode(); then the tree's page is told. Nothing without a node.
enum class PopupChoice {
    InstallWithSubComponents,     // the node and all below, and its ancestors
    InstallOnly,                  // the node and its ancestors
    DoNotInstallWithSubComponents,
    DoNotInstallOnly,
};
void ApplyPopupChoice(PopupChoice choice);

}  // namespace qiv
