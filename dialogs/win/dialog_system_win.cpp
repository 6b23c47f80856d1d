// Win32 back-end of the dialog system calls: TPoolTemplate pages, the
// application's message pump, the process's current folder and the facts
// of the running system. Initialize makes the pool form and gives the page
// form the registry's collaborators (glass, accent blur, the wizard window,
// the page on screen, folder auto-completion).
#include <windows.h>

#include <deque>

#include "core/win/application_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "dialogs/component_tree_menu.h"
#include "dialogs/win/dialog_page_win.h"
#include "dialogs/win/dialog_window_win.h"
#include "dialogs/win/image_list_pool_win.h"
#include "dialogs/win/pool_components_win.h"
#include "dialogs/worker_progress.h"
#include "ui/win/item_views.h"
#include "ui/win/pool_template.h"
#include "ui/win/system_calls.h"

namespace qiv {

namespace {

constexpr DWORD kDwmTransitionsForceDisabled = 3;  // DWMWA_TRANSITIONS_FORCEDISABLED

class ComponentTreePopup;

// A node of a page's component tree as the pool form's menu walks and
// marks it, through the tree's window.
class WindowTreeNode : public PopupTreeNode {
public:
    // A node holds only the handle and asks the popup's current view for everything else, so it
    // never keeps a stale copy of the tree. The popup owns its nodes, so the back pointer outlives
    // them.
    WindowTreeNode(ComponentTreePopup& popup, intptr_t handle) : popup_(&popup), handle_(handle) {}
    intptr_t Handle() const { return handle_; }
    int32_t Data() const override;
    void SetImages(int image) override;
    PopupTreeNode* Parent() const override;
    std::vector<PopupTreeNode*> Children() const override;

private:
    ComponentTreePopup* popup_;
    intptr_t handle_;
};

// The tree the menu was last opened on, and the nodes it has walked.
class ComponentTreePopup {
public:
    // Clearing the nodes ends every pointer handed out for the previous tree, so PopupNode() is
    // set anew at once, to a node of the tree just opened.
    void Open(ui::Component& tree, ui::TreeNodeWriter& view, intptr_t node) {
        tree_ = &tree;
        view_ = &view;
        nodes_.clear();
        PopupNode() = &NodeFor(node);
    }
    ui::TreeNodeWriter* View() const { return view_; }
    // Gives one object per handle, made on first request. A node reached both as a parent and as a
    // child therefore has the same address, and pointers to it can be compared. Adding to the end
    // of a deque does not move the existing elements, which a vector could do.
    PopupTreeNode& NodeFor(intptr_t handle) {
        for (WindowTreeNode& n : nodes_)
            if (n.Handle() == handle) return n;
        return nodes_.emplace_back(*this, handle);
    }
    // The menu changed the tree: it shows the new images, and its page the
    // texts computed from the components.
    void TreeChanged() const {
        // tree_ is null until the menu has been opened once, and a change reported before that
        // does nothing.
        auto* peer = tree_ ? dynamic_cast<ui::ControlPeer*>(tree_->Peer()) : nullptr;
        if (!peer) return;
        peer->Invalidate();
        if (auto* page = dynamic_cast<ui::TPoolTemplate*>(&peer->OwnerForm())) page->RefreshComputedTexts();
    }

private:
    ui::Component* tree_ = nullptr;
    ui::TreeNodeWriter* view_ = nullptr;
    std::deque<WindowTreeNode> nodes_;  // stable addresses for PopupNode()
};

// One instance for the whole process: the popupComponentMenu hook opens it and the treeChanged
// callback later reads the tree from it.
ComponentTreePopup& TreePopup() {
    static ComponentTreePopup popup;
    return popup;
}

int32_t WindowTreeNode::Data() const { return popup_->View()->NodeData(handle_); }
void WindowTreeNode::SetImages(int image) { popup_->View()->SetNodeImages(handle_, image); }

PopupTreeNode* WindowTreeNode::Parent() const {
    const intptr_t parent = popup_->View()->NodeParent(handle_);
    // A parent handle of 0 marks a top-level node and ends the walk upwards.
    return parent ? &popup_->NodeFor(parent) : nullptr;
}

std::vector<PopupTreeNode*> WindowTreeNode::Children() const {
    std::vector<PopupTreeNode*> children;
    for (intptr_t child : popup_->View()->NodeChildren(handle_)) children.push_back(&popup_->NodeFor(child));
    return children;
}

// Connects the page form, the worker progress and the pool form to the dialog registry. The
// functions capture nothing and read DialogRuntime() or ImageListPool() when they are called, so
// they follow later changes of the window, the page on screen and the pool.
void GivePageHooks() {
    ui::PoolTemplateHooks& hooks = ui::PageHooks();
    hooks.glassAvailable = [](const ui::TForm& form) { return GlassAvailable(form.Model(), false); };
    hooks.applyAccentBlur = ApplyAccentBlur;
    hooks.wizardWindow = [] { return reinterpret_cast<HWND>(DialogRuntime().WizardWindowHandle); };
    hooks.dialogOnScreen = [] { return DialogRuntime().ShownDialogHandle != 0; };
    hooks.enableFolderAutoComplete = EnableFolderAutoComplete;
    ProgressHookFunctions& progress = ProgressHooks();
    progress.dialogForm = [](const Text& name) -> ui::Form* {
        DialogPage* page = DlgGetForm(name, true);
        return page ? &page->Model() : nullptr;
    };
    progress.wizardWindow = [] { return DialogRuntime().WizardWindowHandle; };
    progress.cachedText = [](const Text& formHint, const Text& name, Text& text) {
        // The cache key joins both parts with a dot: the hint "main" and the name "Label1" look up
        // "main.Label1". The result tells whether text was filled.
        return DialogRuntime().DialogTextCache.TryGetValue(formHint + u"." + name, text);
    };
    progress.evaluateRules = [](ui::Form& page) {
        // The page is the current dialog's (dialogForm above).
        const Text& current = DialogRuntime().CurrentDialogName;
        // With no current dialog name, the dialog on screen is taken instead. The rules run only
        // if the page found owns the very form passed in, so a progress update for another form
        // does not evaluate this page's rules.
        DialogPage* owner = current.empty() ? DialogRuntime().ShownDialog : DlgGetForm(current, false);
        if (owner && &owner->Model() == &page) owner->Rules().EvaluateRules();
    };
    PoolFormHookFunctions& pool = PoolFormHooks();
    pool.wizardInTray = [] { return DialogRuntime().WizardInTray; };
    pool.clearWizardInTray = [] { DialogRuntime().WizardInTray = false; };
    // PageForm turns the page into its form and gives null when no dialog is deferred, so the
    // caller must test the result.
    pool.deferredDialog = []() -> ui::TForm* { return PageForm(DialogRuntime().DeferredDialog); };
    pool.clearDeferredDialog = [] { DialogRuntime().DeferredDialog = nullptr; };
    pool.wizardWindow = [] { return reinterpret_cast<HWND>(DialogRuntime().WizardWindowHandle); };
    // DialogRuntime() keeps the window as an intptr_t, so it is cast here on writing and back to
    // HWND in the wizardWindow hooks.
    pool.setWizardWindow = [](HWND window) { DialogRuntime().WizardWindowHandle = reinterpret_cast<intptr_t>(window); };
    hooks.componentImageList = []() -> HIMAGELIST {
        const TImageListPool* pool = ImageListPool();
        return pool ? pool->ImageList() : nullptr;
    };
    hooks.popupComponentMenu = [](ui::Component& tree, intptr_t node, POINT screen) {
        auto* view = dynamic_cast<ui::TreeNodeWriter*>(tree.Peer());
        TImageListPool* pool = ImageListPool();
        // Both are tested before Open, so a menu that cannot be shown leaves the previously opened
        // tree and its nodes untouched.
        if (!view || !pool) return;
        // Open has to come before ShowPopup: it sets PopupNode() and the view through which the
        // nodes read and mark the tree.
        TreePopup().Open(tree, *view, node);
        pool->ShowPopup(screen);
    };
    PoolComponentModel().treeChanged = [] { TreePopup().TreeChanged(); };
    hooks.trayIconVisible = [] {
        // Without a tray icon the pointer is null and the answer is false.
        const ui::TTrayIcon* tray = PoolTrayIconIfMade();
        return tray && tray->Visible();
    };
}

}  // namespace

// Fills the table of calls only. The hooks and the image list pool do not exist until the caller
// runs Initialize, and Finalize releases the pool components and the image list pool again.
DialogSystemCalls MakeDialogSystem() {
    DialogSystemCalls calls;
    calls.CreatePage = [](const Text& file) -> std::unique_ptr<DialogPage> {
        return std::make_unique<PoolTemplatePage>(file);
    };
    calls.Initialize = [] {
        GivePageHooks();
        CreateImageListPool();
    };
    calls.Finalize = [] {
        FreePoolComponents();
        FreeImageListPool();
    };
    calls.MapTreeNodeTexts = [](ui::Component& tree, const std::function<Text(const Text&)>& map) {
        // A component whose peer is not a tree view is passed over, and map is then not called at
        // all.
        if (auto* view = dynamic_cast<ui::TreeNodeWriter*>(tree.Peer())) view->MapNodeTexts(map);
    };
    calls.CurrentFolder = ui::CurrentFolder;
    // A folder that cannot be entered leaves the current folder as it was, and the caller is not
    // told.
    calls.SetCurrentFolder = [](const Text& folder) { ::SetCurrentDirectoryW(W(folder)); };
    calls.FolderExists = IsExistingFolder;
    calls.FileExists = IsExistingFile;
    calls.ProcessMessages = [] { TApplication::ProcessMessages(); };
    calls.HandleMessage = [] { Application().HandleMessage(); };
    calls.HideWindow = [](intptr_t window) {
        if (window != 0) ::ShowWindow(reinterpret_cast<HWND>(window), SW_HIDE);
    };
    calls.EnableWindowTransitions = [](intptr_t window) {
        // The attribute says "force disabled", so writing FALSE is what turns the transitions on.
        const BOOL disabled = FALSE;
        // The function pointer is null where it could not be bound, and the window then keeps its
        // transitions as they are.
        if (auto set = ui::DwmApi().DwmSetWindowAttribute)
            set(reinterpret_cast<HWND>(window), kDwmTransitionsForceDisabled, &disabled, sizeof(disabled));
    };
    calls.LoadTextLines = LoadTextFileLines;
    calls.CheckListItem = [](ui::Component& list, int index) {
        // Only ever checks an item; this call offers no way to clear one.
        if (auto* view = dynamic_cast<ui::CheckListView*>(list.Peer())) view->SetChecked(index, true);
    };
    calls.Version = [] {
        const WindowsVersion v = Facts().version();
        return DialogOsVersion{static_cast<int>(v.major), static_cast<int>(v.minor), static_cast<int>(v.build)};
    };
    calls.CompositionEnabled = ui::CompositionEnabled;
    calls.ThemesEnabled = ui::ThemesEnabled;
    calls.ScreenDpi = ScreenDpi;
    return calls;
}

}  // namespace qiv
