/*
 * Fills the hooks through which the dialogs and the native engine call back into the engine.
 * ConnectDialogCollaborators stores functions and lambdas that capture nothing, so they stay valid
 * after it returns, and component data is read when a hook is called, not at wiring time. The two
 * fill callbacks carry component data into a control's peer, while the check-list update carries
 * the user's marks back to the component model.
 */
#include "app/win/dialog_wiring_win.h"

#include "dialogs/dialog_runtime.h"
#include "dialogs/win/image_list_pool_win.h"
#include "dialogs/win/native_question_win.h"
#include "engines/components.h"
#include "engines/native_errors.h"
#include "system/shell_pinning.h"
#include "ui/win/item_views.h"
#include "ui/win/pool_template.h"

namespace qiv {

namespace {

// The feature tree as the tree view's nodes: a component's node shows its
// state as the image and the selected image; a grouping node has none.
std::vector<ui::TreeNodeData> TreeNodes(const ComponentTree& tree) {
    std::vector<ui::TreeNodeData> nodes;
    for (const ComponentTreeNode& n : tree) {
        ui::TreeNodeData node;
        node.text = n.caption;
        // Both indexes get the same value, so selecting a node does not change its picture;
        // without an image index both become -1.
        node.imageIndex = node.selectedIndex = n.imageIndex.value_or(-1);
        node.data = static_cast<uint32_t>(n.data);
        // Recursion converts the whole subtree before the node is moved into the list; an empty
        // child list ends it.
        node.children = TreeNodes(n.children);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

NativeAnswer AnswerOf(QuestionButton button) {
    switch (button) {
        case QuestionButton::Yes:
            return NativeAnswer::Yes;
        case QuestionButton::No:
            return NativeAnswer::No;
        case QuestionButton::NoToAll:
            return NativeAnswer::NoToAll;
        case QuestionButton::YesToAll:
            return NativeAnswer::YesToAll;
        // Leaves for the final return, which also turns a value outside the listed buttons into
        // Cancel.
        case QuestionButton::Cancel:
            break;
    }
    return NativeAnswer::Cancel;
}

}  // namespace

void ConnectDialogCollaborators() {
    NativeQuestionHook() = [](const NativeQuestion& q) {
        const QuestionIcon icon = q.Kind == NativeQuestionKind::Error ? QuestionIcon::Error : QuestionIcon::Confirmation;
        // The owner window is looked up for each question, not once at wiring time.
        return AnswerOf(ShowNativeQuestion(icon, q.Message, q.Caption, NativeQuestionOwner()));
    };
    ui::ComputedTextSources& texts = ui::PageHooks().computedTexts;
    texts.description = [](const Text& path) { return GetComponentDescription(path); };
    texts.componentSize = [](const Text& path) { return ComponentSizeText(path); };
    texts.requiredSpace = RequiredSpaceText;
    texts.availableSpace = FreeSpaceText;
    texts.remainingSpace = RemainingSpaceText;
    DialogSystem().FillComponentCheckList = [](ui::Component& list) {
        ComponentCheckList items;
        FillComponentCheckList(items);
        TStringList captions;
        // Captions keep the order of the items, so row i belongs to items[i] when the marks are
        // set below.
        for (const ComponentCheckItem& item : items) captions.Add(item.caption);
        list.SetStrings(u"Items.Strings", captions);
        // New items start unchecked: the marks follow the captions.
        if (auto* view = dynamic_cast<ui::CheckListView*>(list.Peer()))
            for (size_t i = 0; i < items.size(); ++i) view->SetChecked(static_cast<int>(i), items[i].checked);
    };
    DialogSystem().FillComponentTree = [](ui::Component& tree) {
        auto* view = dynamic_cast<ui::TreeNodeWriter*>(tree.Peer());
        // A missing peer also casts to null, so the component tree is not even gathered then.
        if (!view) return;
        const auto& images = ui::PageHooks().componentImageList;
        const HIMAGELIST list = images ? images() : nullptr;
        view->SetImageLists(list, list);
        ComponentTree components;
        FillComponentTree(components);
        view->SetNodes(TreeNodes(components));
        // Expanding and selecting need the nodes, so both follow SetNodes.
        view->ExpandAll();
        view->SelectFirst();
    };
    ui::PoolTemplateHooks& hooks = ui::PageHooks();
    hooks.updateComponentsFromCheckList = [](std::vector<ui::ComponentCheckMark>& marks) {
        ComponentCheckList items;
        for (const ui::ComponentCheckMark& mark : marks) items.push_back({mark.caption, mark.checked});
        UpdateComponentsFromCheckList(items);
        // Marks are matched by position: with three marks and two items left after the update, the
        // third mark keeps its value.
        for (size_t i = 0; i < marks.size() && i < items.size(); ++i) marks[i].checked = items[i].checked;
    };
    hooks.componentOrParentLocked = [](TextView component) { return IsComponentOrParentLocked(component); };
    PoolFormHooks().setNoPinOnInstall = SetNoPinOnInstall;
}

}  // namespace qiv
