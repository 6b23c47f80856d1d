/*
 * Carries a menu choice into the component model and the node images, working on the node and the
 * calls that other code has put in the two shared slots.
 */
#include "dialogs/component_tree_menu.h"

namespace qiv {

ComponentModelCalls& PoolComponentModel() {
    static ComponentModelCalls calls;
    return calls;
}

PopupTreeNode*& PopupNode() {
    static PopupTreeNode* node = nullptr;
    return node;
}

void SetNodeState(PopupTreeNode& node, bool recurse, bool selected) {
    const ComponentModelCalls& model = PoolComponentModel();
    // Data 5 selects component index 4; a node with Data 0 keeps its image, yet the recursion
    // still goes through its children.
    if (const int32_t data = node.Data(); data > 0) {
        if (model.setSelected) model.setSelected(data - 1, selected);
        node.SetImages(selected ? 1 : 0);
    }
    if (!recurse) return;
    for (PopupTreeNode* child : node.Children()) {
        const int32_t data = child->Data();
        // A locked child is left out with its whole subtree. The node the call starts from isn't
        // tested for a lock.
        if (data > 0 && model.lockedOrParentLocked && model.lockedOrParentLocked(data - 1)) continue;
        SetNodeState(*child, true, selected);
    }
}

void ApplyPopupChoice(PopupChoice choice) {
    PopupTreeNode* node = PopupNode();
    if (node == nullptr) return;
    const bool install = choice == PopupChoice::InstallWithSubComponents || choice == PopupChoice::InstallOnly;
    const bool recurse =
        choice == PopupChoice::InstallWithSubComponents || choice == PopupChoice::DoNotInstallWithSubComponents;
    SetNodeState(*node, recurse, install);
    // What is installed needs the features above it.
    if (install)
        for (PopupTreeNode* up = node->Parent(); up != nullptr; up = up->Parent()) SetNodeState(*up, false, true);
    if (PoolComponentModel().treeChanged) PoolComponentModel().treeChanged();
}

}  // namespace qiv
