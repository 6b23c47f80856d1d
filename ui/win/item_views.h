// What the wizard page's handlers read from the windows of controls whose
// item state the model does not keep: the check marks of a check list, the
// selected node of a tree view and the selected item of a shell list. The
// peer of such a control implements the interface of its kind; a control
// whose peer does not has no check marks, no selected node and no selected
// item.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/text.h"

namespace qiv::ui {

class CheckListView {
public:
    virtual ~CheckListView() = default;
    virtual bool Checked(int index) const = 0;
    virtual void SetChecked(int index, bool checked) = 0;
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
