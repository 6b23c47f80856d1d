// What the wizard page's handlers read from the windows of controls whose
// item state the model does not keep: the check marks of a check list, the
// selected node of a tree view and the selected item of a shell list; and
// what the page's preparation hands a rich edit's window: the file it
// shows. The peer of such a control implements the interface of its kind;
// a control whose peer does not has no check marks, no selected node, no
// selected item and shows no file.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/text.h"
#include "ui/form_payload.h"

namespace qiv::ui {

class CheckListView {
public:
    enum class CheckState { Unchecked, Checked, Grayed };
    virtual ~CheckListView() = default;
    // Checked: any mark but unchecked (a grayed item counts as checked).
    virtual bool Checked(int index) const = 0;
    virtual void SetChecked(int index, bool checked) = 0;
    // The mark itself; a view without a grayed mark has only the two.
    virtual CheckState State(int index) const { return Checked(index) ? CheckState::Checked : CheckState::Unchecked; }
    virtual void SetState(int index, CheckState state) { SetChecked(index, state != CheckState::Unchecked); }
};

class TreeNodeView {
public:
    struct Node {
        intptr_t handle = 0;        // the window's own item handle
        int32_t data = 0;           // component position + 1; 0 on a grouping node
        std::vector<Text> path;     // the captions of the node and its ancestors, root first
    };
    virtual ~TreeNodeView() = default;
    virtual std::optional<Node> SelectedNode() const = 0;
    // The point (the tree's client coordinates) lies on the node's icon.
    virtual bool OnNodeIcon(intptr_t node, POINT point) const = 0;
    // The rectangle of the node's text in the tree's client coordinates.
    virtual std::optional<RECT> NodeTextRect(intptr_t node) const = 0;

};

// What the preparation and the component menu do to a tree view's nodes
// (the peer of a tree view implements it besides TreeNodeView).
class TreeNodeWriter {
public:
    virtual ~TreeNodeWriter() = default;
    // The nodes replaced (their texts, image, selected and state indexes
    // and data; none selected), every node's text mapped, every node
    // expanded, the first top-level node selected (nothing without nodes;
    // the selection fires OnChange like the user's), the lists of the
    // images and state images (null: none).
    virtual void SetNodes(std::vector<TreeNodeData> nodes) = 0;
    virtual void MapNodeTexts(const std::function<Text(const Text&)>& map) = 0;
    virtual void ExpandAll() = 0;
    virtual void SelectFirst() = 0;
    virtual void SetImageLists(HIMAGELIST images, HIMAGELIST stateImages) = 0;

    // A node of the window (TreeNodeView::Node::handle), as the component
    // menu walks and marks it; 0 stands for no node, whose data is 0.
    virtual int32_t NodeData(intptr_t node) const = 0;
    virtual intptr_t NodeParent(intptr_t node) const = 0;
    virtual std::vector<intptr_t> NodeChildren(intptr_t node) const = 0;
    // The node's image and selected image both become `image`.
    virtual void SetNodeImages(intptr_t node, int32_t image) = 0;
};

// A rich edit shows the file `file`: RTF when `rtf` (unless the control is
// plain text), else plain text; its lines take the text it shows.
class RichTextView {
public:
    virtual ~RichTextView() = default;
    virtual void LoadFile(const Text& file, bool rtf) = 0;
};

class ShellListView {
public:
    virtual ~ShellListView() = default;
    // The path of the selected item; none without a selection.
    virtual std::optional<Text> SelectedItemPath() const = 0;
};

// The page the HTML viewer shows. Loading raises when the file cannot be
// read; a page with a meta refresh fires OnMetaRefresh once it is loaded.
class HtmlViewerView {
public:
    virtual ~HtmlViewerView() = default;
    virtual void LoadFromFile(const Text& path) = 0;
    virtual void LoadFromString(const Text& text) = 0;
    // The file loaded last; empty for a page loaded from text.
    virtual Text CurrentFile() const = 0;
    virtual Text DocumentTitle() const = 0;
    // A name of the page as a path relative to the current file.
    virtual Text ExpandFileName(const Text& name) const = 0;
};

}  // namespace qiv::ui
