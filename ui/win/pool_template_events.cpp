// The control handlers of the wizard page: what a page's controls write to
// their script variables and the actions of its clickable controls. Every
// handler but the check-list check, the tree's mouse and key release, the
// masked edit's key release and the read-to-end tracking returns at once
// while the handlers are muted (the preparation, the detachment and the
// binding pass change control values then).
#include <windows.h>

#include <algorithm>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/setter_tags.h"
#include "core/variable_access.h"
#include "core/win/file_utils_win.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "ui/pool_template_events.h"
#include "ui/win/html_viewer.h"
#include "ui/win/item_views.h"
#include "ui/win/pool_template.h"
#include "ui/win/window_text.h"

namespace qiv::ui {

namespace {

constexpr TextView kItems = u"Items.Strings";
constexpr int32_t kComponentChooser = 1;  // Tag of a component tree or check list
constexpr int32_t kMovesTargetFolder = 1;  // Tag of a folder control
constexpr int32_t kTargetFolderEdit = 2;   // Tag of an edit

// Null stands both for a control that is not windowed and for one whose window is not made yet, so
// a caller that gets a peer can send messages to its Handle() at once.
WinControlPeer* WindowOf(const Component& control) {
    auto* peer = dynamic_cast<WinControlPeer*>(control.Peer());
    return peer && peer->HandleAllocated() ? peer : nullptr;
}

// Null when the control has no peer or one of another class. Unlike WindowOf it does not ask for a
// window, so a view found here may still have none.
template <class View>
View* ViewOf(const Component& control) {
    return dynamic_cast<View*>(control.Peer());
}

// A memo's text as its window holds it (the last line break typed
// included), or its lines joined by line breaks when it has none.
Text MemoText(const Component& memo) {
    if (WinControlPeer* window = WindowOf(memo)) return WindowText(window->Handle());
    const std::vector<Text>& lines = memo.Strings(u"Lines.Strings").Lines();
    Text text;
    // The break goes before every line but the first: "a" and "b" give "a\r\nb", with none at the
    // end.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? u"\r\n" : u"") + lines[i];
    return text;
}

// Which items of a list box are selected: every selected one of a
// multi-selection window, else the item at ItemIndex.
std::vector<bool> SelectedItems(const Component& list) {
    const int count = list.Strings(kItems).Count();
    std::vector<bool> selected(static_cast<size_t>(count));
    WinControlPeer* window = WindowOf(list);
    // Without a window a multi-selection list also falls to the ItemIndex branch and reports at
    // most one item.
    if (window && list.Bool(u"MultiSelect")) {
        // LB_GETSEL answers above zero for a selected item, 0 for an unselected one and LB_ERR
        // (-1) for a bad index, so the test counts an error as not selected.
        for (int i = 0; i < count; ++i)
            selected[static_cast<size_t>(i)] = ::SendMessageW(window->Handle(), LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
    } else if (const int64_t index = list.Number(u"ItemIndex"); index >= 0 && index < count) {
        // An ItemIndex of -1 (no selection) or one past the items fails the range test and leaves
        // every flag false.
        selected[static_cast<size_t>(index)] = true;
    }
    return selected;
}

// One flag per item, in the order of Items.Strings, so that callers can index the flags and the
// items together. Without a check list view every flag stays false.
std::vector<bool> CheckedItems(const Component& list) {
    const int count = list.Strings(kItems).Count();
    std::vector<bool> checked(static_cast<size_t>(count));
    if (const auto* view = ViewOf<CheckListView>(list))
        for (int i = 0; i < count; ++i) checked[static_cast<size_t>(i)] = view->Checked(i);
    return checked;
}

// The tree's selected node when it carries a component that the menu may
// act on (neither it nor an ancestor locked).
std::optional<TreeNodeView::Node> MenuNode(const Component& tree) {
    // A node in the result also proves that the tree has a TreeNodeView; the mouse and key
    // handlers rely on this when they dereference ViewOf without a test of their own.
    const auto* view = ViewOf<TreeNodeView>(tree);
    if (!view) return std::nullopt;
    std::optional<TreeNodeView::Node> node = view->SelectedNode();
    if (!node || !OpensComponentMenu(node->data, PageHooks().componentOrParentLocked)) return std::nullopt;
    return node;
}

// Member handlers by name, for the events whose arguments they do not read.
using SenderMethod = void (TPoolTemplate::*)(Component&);
struct NamedHandler {
    const char16_t* name;
    SenderMethod method;
};
// Searched from the top by ResolveControlHandler. The clickable controls share ControlClick, which
// tells them apart by the sender. A handler that needs event arguments cannot stand here, as its
// signature does not fit SenderMethod; it gets its own branch in the resolver.
const NamedHandler kHandlers[] = {
    {u"Label1Click", &TPoolTemplate::ControlClick},
    {u"GlowLabel1Click", &TPoolTemplate::ControlClick},
    {u"Button1Click", &TPoolTemplate::ControlClick},
    {u"BitBtn1Click", &TPoolTemplate::ControlClick},
    {u"SpeedButton1Click", &TPoolTemplate::ControlClick},
    {u"Image1Click", &TPoolTemplate::ControlClick},
    {u"Shape1MouseUp", &TPoolTemplate::ControlClick},
    {u"RzBmpButton1Click", &TPoolTemplate::ControlClick},
    {u"AeroButton1Click", &TPoolTemplate::ControlClick},
    {u"AeroPngButton1Click", &TPoolTemplate::ControlClick},
    {u"AeroBackButton1Click", &TPoolTemplate::ControlClick},
    {u"Edit1Change", &TPoolTemplate::Edit1Change},
    {u"MaskEdit1Change", &TPoolTemplate::MaskEdit1Change},
    {u"MaskEdit1KeyUp", &TPoolTemplate::MaskEdit1KeyUp},
    {u"Memo1Change", &TPoolTemplate::Memo1Change},
    {u"RichEdit1Change", &TPoolTemplate::RichEdit1Change},
    {u"CheckBox1Click", &TPoolTemplate::CheckBox1Click},
    {u"RadioButton1Click", &TPoolTemplate::RadioButton1Click},
    {u"ListBox1Click", &TPoolTemplate::ListBox1Click},
    {u"ComboBox1Click", &TPoolTemplate::ComboBox1Click},
    {u"ComboBox1Change", &TPoolTemplate::ComboBox1Change},
    {u"TrackBar1Change", &TPoolTemplate::TrackBar1Change},
    {u"CheckListBox1Click", &TPoolTemplate::CheckListBox1Click},
    {u"CheckListBox1ClickCheck", &TPoolTemplate::CheckListBox1ClickCheck},
    {u"TreeView1Change", &TPoolTemplate::TreeView1Change},
    {u"FileListBox1Change", &TPoolTemplate::FileListBox1Change},
    {u"DirectoryListBox1Change", &TPoolTemplate::DirectoryListBox1Change},
    {u"DriveComboBox1Change", &TPoolTemplate::DriveComboBox1Change},
    {u"PTShellTree1Change", &TPoolTemplate::PTShellTree1Change},
    {u"PTShellList1FolderChanged", &TPoolTemplate::PTShellList1FolderChanged},
    {u"PTShellCombo1Change", &TPoolTemplate::PTShellCombo1Change},
};

}  // namespace

// Turns a handler name into a callable, trying first the handlers that read event arguments, then
// the table. The callables hold a bare `this`, so the page must outlive the slots they are stored
// in.
EventHandler TPoolTemplate::ResolveControlHandler(const Text& name) {
    auto is = [&](const char16_t* n) { return TextEqual(name, n, true); };
    if (is(u"TreeView1MouseUp"))
        return [this](Component& sender, const EventArgs& a) { TreeView1MouseUp(sender, a.x, a.y); };
    if (is(u"TreeView1KeyUp")) return [this](Component& sender, const EventArgs& a) { TreeView1KeyUp(sender, a.key); };
    if (is(u"htmlLite1HotSpotClick"))
        return [this](Component& sender, const EventArgs& a) {
            // The event may come without a place for the answer; the local then takes it, since
            // htmlLite1HotSpotClick writes through its reference in any case.
            bool ignored = false;
            htmlLite1HotSpotClick(sender, a.url, a.handled ? *a.handled : ignored);
        };
    if (is(u"htmlLite1MetaRefresh"))
        return [this](Component& sender, const EventArgs& a) { htmlLite1MetaRefresh(sender, a.delay, a.url); };
    if (is(u"PTShellList1Change"))
        return [this](Component& sender, const EventArgs& a) { PTShellList1Change(sender, a.change); };
    for (const NamedHandler& h : kHandlers)
        if (is(h.name)) return [this, method = h.method](Component& sender, const EventArgs&) { (this->*method)(sender); };
    // An unknown name gives an empty handler, which the caller must test before calling.
    return {};
}

// ---------------------------------------------------------------- value binding

// The passes are the display's: they fill the bound controls from their
// variables and compute the texts of the component and space labels.

// ---------------------------------------------------------------- clicks

void TPoolTemplate::ControlClick(Component& sender) {
    // RunControlClick decides what the click does; this method lends it the page's operations and
    // the two members that take the outcome. The muted state is passed on, not tested here. The
    // callbacks hold `sender` by reference, so they must not be kept beyond this call.
    PoolTemplateHooks& hooks = PageHooks();
    ClickCalls calls;
    calls.pauseTaskbar = hooks.pauseTaskbar;
    calls.restoreTaskbar = hooks.restoreTaskbar;
    // A missing hook answers false, here and in browseForFolder, so neither a cancel nor a folder
    // is reported when nothing is installed to ask the user.
    calls.askCancel = [this, &hooks] { return hooks.confirmCancel && hooks.confirmCancel(Handle()); };
    calls.disableControl = [&sender] { sender.SetBool(u"Enabled", false); };
    calls.browseForFolder = [this, &hooks](Text& folder) {
        return hooks.browseForFolder && hooks.browseForFolder(Handle(), folder);
    };
    calls.setTargetFolder = [this](const Text& folder) { SetTargetFolderFromBrowse(folder); };
    // The name of the clicked control serves as the name of the variable that takes the folder.
    calls.setCustomFolder = [this, &sender](const Text& folder) { SetCustomFolderFromBrowse(folder, sender.Name()); };
    calls.evaluateRules = [this] { EvaluateRules(); };
    RunControlClick(sender, HandlersMuted(), calls, dialogResult_, customButtonName_);
}

void TPoolTemplate::SetTargetFolderFromBrowse(const Text& folder) {
    // Worked out once, before any edit changes, so every edit gets the same folder although the
    // handlers called below refill controls and run rules in between.
    const Text target = TargetFolderAfterPick(folder, ShownTargetFolder(), TargetSubfolder());
    // A copy of the list: the edits' handlers may change the page.
    std::vector<Component*> edits;
    for (const auto& c : Model().Components())
        if (c->IsA(u"TEdit") && c->Tag() == kTargetFolderEdit) edits.push_back(c.get());
    for (Component* edit : edits) {
        edit->SetString(u"Text", target);
        // Called directly, so that writing the edit's variable does not depend on the assignment
        // above raising a change event. While the handlers are muted it returns at once and only
        // the text changes.
        Edit1Change(*edit);
    }
    // Needed although Edit1Change does the same: on a page without a matching edit the loop does
    // nothing, and these two calls are the only update.
    RefreshComputedTexts();
    EvaluateRules();
}

void TPoolTemplate::SetCustomFolderFromBrowse(const Text& folder, const Text& variableName) {
    // The order matters: the variable is written first, the computed texts and bound controls are
    // then filled from it, and the rules run last on the finished state.
    SetVariable(UpperCase(variableName), IncludeBackslash(folder), kTagSetCustomDirectoryEditText);
    RefreshComputedTexts();
    LoadBoundControls();
    EvaluateRules();
}

// ---------------------------------------------------------------- text fields

void TPoolTemplate::MoveFocusOnFrom(const Component& control) {
    // The loop does not stop at the first success: with targets A, B and C, where B cannot take
    // the focus, it goes to A and then to C and stays there.
    for (Component* target : AdvanceTargets(Model(), control)) {
        // A control that cannot take the focus is passed over.
        auto* peer = dynamic_cast<WinControlPeer*>(target->Peer());
        if (peer && peer->CanFocus()) peer->SetFocus();
    }
}

// Writes the variable, then brings the page into line with it. The refill may set this very edit
// again, but handlers are muted during the binding pass, so it does not call back into this
// method.
void TPoolTemplate::Edit1Change(Component& sender) {
    if (HandlersMuted()) return;
    WriteBoundValue(sender, sender.String(u"Text"), kTagEdit1Change);
    RefreshComputedTexts();
    LoadBoundControls();
    EvaluateRules();
    // Tested last and on the text read anew, because the refill and the rules may have changed the
    // field, or which controls can take the focus.
    if (FieldIsFull(sender.Number(u"MaxLength"), sender.String(u"Text").size())) MoveFocusOnFrom(sender);
}

// Does not move the focus when the field is full, as Edit1Change does; for a masked edit that is
// decided at key release.
void TPoolTemplate::MaskEdit1Change(Component& sender) {
    if (HandlersMuted()) return;
    WriteBoundValue(sender, sender.String(u"Text"), kTagMaskEdit1Change);
    RefreshComputedTexts();
    LoadBoundControls();
    EvaluateRules();
}

void TPoolTemplate::MaskEdit1KeyUp(Component& sender) {
    WinControlPeer* window = WindowOf(sender);
    if (!window) return;
    // The positions are taken through the pointers, as full 32-bit values; the message's return
    // value packs them into 16 bits each and fails beyond 65535.
    DWORD start = 0, end = 0;
    ::SendMessageW(window->Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Equal positions, such as 3 and 3, are a bare caret and move the focus on; 3 and 4 mean a
    // selected character, and the focus stays.
    if (start == end) MoveFocusOnFrom(sender);
}

// Takes the text from the window where there is one, not from the Lines property. Unlike
// Edit1Change it does not refill the bound controls itself.
void TPoolTemplate::Memo1Change(Component& sender) {
    if (HandlersMuted()) return;
    WriteBoundValue(sender, CollapseNewlineToken(MemoText(sender)), kTagMemo1Change);
    RefreshComputedTexts();
    EvaluateRules();
}

void TPoolTemplate::RichEdit1Change(Component& sender) {
    if (HandlersMuted()) return;
    WriteBoundValue(sender, LinesValue(sender.Strings(u"Lines.Strings")), kTagRichEdit1Change);
    RefreshComputedTexts();
    EvaluateRules();
}

// ---------------------------------------------------------------- choices

void TPoolTemplate::CheckBox1Click(Component& sender) {
    // This and the other simple choices below (radio button, list, combo box, track bar) go from
    // the write straight to the rules, without refreshing the computed texts.
    if (HandlersMuted()) return;
    WriteBoundValue(sender, BoolToTrueFalse(sender.Bool(u"Checked")), kTagCheckBox1Click);
    EvaluateRules();
}

void TPoolTemplate::RadioButton1Click(Component&) {
    if (HandlersMuted()) return;
    // The whole page: the clicked button's group has unchecked the others.
    for (const auto& c : Model().Components())
        if (c->IsA(u"TRzRadioButton")) WriteBoundValue(*c, BoolToTrueFalse(c->Bool(u"Checked")), kTagRadioButton1Click);
    // Run once, after the loop, so that no rule sees the new button and the one it replaced both
    // set.
    EvaluateRules();
}

void TPoolTemplate::ListBox1Click(Component& sender) {
    if (HandlersMuted()) return;
    WriteBoundValue(sender, ChosenItemsValue(sender.Strings(kItems).Lines(), SelectedItems(sender)), kTagListBox1Click);
    EvaluateRules();
}

void TPoolTemplate::ComboBox1Click(Component& sender) {
    if (HandlersMuted()) return;
    WriteBoundValue(sender, sender.String(u"Text"), kTagComboBox1Click);
    EvaluateRules();
}

// Writes the same text as ComboBox1Click under another tag; when a pick raises both events the
// variable is written twice with the same value.
void TPoolTemplate::ComboBox1Change(Component& sender) {
    if (HandlersMuted()) return;
    WriteBoundValue(sender, sender.String(u"Text"), kTagComboBox1Change);
    EvaluateRules();
}

void TPoolTemplate::TrackBar1Change(Component& sender) {
    if (HandlersMuted()) return;
    // The variable holds the position as text: 40 is stored as "40".
    WriteBoundValue(sender, IntToText(sender.Number(u"Position")), kTagTrackBar1Change);
    EvaluateRules();
}

// ---------------------------------------------------------------- component chooser

void TPoolTemplate::CheckListBox1Click(Component& sender) {
    // A click that moves the selection, as opposed to one on a check mark: it writes no variable,
    // and only a component list records the row as the selected component.
    if (HandlersMuted()) return;
    const TStringList& items = sender.Strings(kItems);
    const int64_t index = sender.Number(u"ItemIndex");
    if (index >= 0 && index < items.Count() && sender.Tag() == kComponentChooser) {
        selectedComponentPath_ = items[static_cast<int>(index)];
        RefreshComputedTexts();
    }
    EvaluateRules();
}

// Two modes by Tag. An ordinary list writes its checked items to its variable. A component list
// writes no variable here: its marks go to the hook, and the component state lives behind that.
void TPoolTemplate::CheckListBox1ClickCheck(Component& sender) {
    const std::vector<Text>& items = sender.Strings(kItems).Lines();
    const std::vector<bool> checked = CheckedItems(sender);
    if (sender.Tag() != kComponentChooser) {
        WriteBoundValue(sender, ChosenItemsValue(items, checked), kTagCheckListBox1ClickCheck);
        EvaluateRules();
        return;
    }
    std::vector<ComponentCheckMark> marks;
    for (size_t i = 0; i < items.size(); ++i) marks.push_back({items[i], checked[i]});
    if (PageHooks().updateComponentsFromCheckList) PageHooks().updateComponentsFromCheckList(marks);
    // The marks are put back into the view after the hook has had them, so that any mark it
    // altered, for instance on a dependent item, shows on the page.
    if (auto* view = ViewOf<CheckListView>(sender))
        for (size_t i = 0; i < marks.size(); ++i) view->SetChecked(static_cast<int>(i), marks[i].checked);
    RefreshComputedTexts();
    EvaluateRules();
}

void TPoolTemplate::TreeView1Change(Component& sender) {
    if (HandlersMuted()) return;
    const auto* view = ViewOf<TreeNodeView>(sender);
    const std::optional<TreeNodeView::Node> node = view ? view->SelectedNode() : std::nullopt;
    // With no selected node the variable keeps its value and the rules are not run.
    if (!node || node->path.empty()) return;
    // The variable gets the last part of the node's path, while the component path below is built
    // from the whole of it: for "Server" > "Tools" the variable holds "Tools".
    WriteBoundValue(sender, node->path.back(), kTagTreeView1Change);
    if (sender.Tag() == kComponentChooser) {
        selectedComponentPath_ = ComponentPathOfNode(node->path);
        RefreshComputedTexts();
    }
    EvaluateRules();
}

void TPoolTemplate::TreeView1MouseUp(Component& sender, int x, int y) {
    const std::optional<TreeNodeView::Node> node = MenuNode(sender);
    // The point is tested against the icon of the selected node, in the tree's own coordinates. A
    // release over another node's icon opens nothing. The menu itself is placed at the cursor, in
    // screen coordinates.
    if (!node || !ViewOf<TreeNodeView>(sender)->OnNodeIcon(node->handle, POINT{x, y})) return;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    if (PageHooks().popupComponentMenu) PageHooks().popupComponentMenu(sender, node->handle, cursor);
    RefreshComputedTexts();
    EvaluateRules();
}

void TPoolTemplate::TreeView1KeyUp(Component& sender, int key) {
    // VK_APPS is the context menu key of the keyboard.
    if (key != VK_APPS) return;
    const std::optional<TreeNodeView::Node> node = MenuNode(sender);
    if (!node) return;
    const std::optional<RECT> text = ViewOf<TreeNodeView>(sender)->NodeTextRect(node->handle);
    WinControlPeer* window = WindowOf(sender);
    if (!text || !window) return;
    // The menu opens at the lower right corner of the node's text. With that corner at 120, 40 and
    // the tree's client area starting at screen point 300, 200, it appears at 420, 240.
    POINT corner{text->right, text->bottom};
    ::ClientToScreen(window->Handle(), &corner);
    if (PageHooks().popupComponentMenu) PageHooks().popupComponentMenu(sender, node->handle, corner);
    RefreshComputedTexts();
    EvaluateRules();
}

// ---------------------------------------------------------------- folder controls

void TPoolTemplate::AfterFolderControl(Component& sender, const Text& value, TextView handlerName,
                                       const Text& targetFolder) {
    // The common end of the folder handlers. `value` is what the bound variable gets,
    // `targetFolder` what the install folder follows when the control's Tag asks for it; they
    // differ only for the file list.
    WriteBoundValue(sender, value, handlerName);
    LoadBoundControls();
    // Comes after the variable is written and the controls are refilled, so the edits it sets are
    // not overwritten by that earlier refill.
    if (sender.Tag() == kMovesTargetFolder) SetTargetFolderFromBrowse(targetFolder);
    EvaluateRules();
}

void TPoolTemplate::FileListBox1Change(Component& sender) {
    if (HandlersMuted()) return;
    const Text file = sender.String(u"FileName");
    // The variable gets the full file name, but the target folder can only follow the folder that
    // holds the file.
    AfterFolderControl(sender, file, kTagFileListBox1Change, ExtractFilePath(file));
}

void TPoolTemplate::DirectoryListBox1Change(Component& sender) {
    if (HandlersMuted()) return;
    const Text folder = sender.String(u"Directory");
    AfterFolderControl(sender, folder, kTagDirectoryListBox1Change, folder);
}

void TPoolTemplate::DriveComboBox1Change(Component& sender) {
    if (HandlersMuted()) return;
    // The Drive property is a character code: 67 becomes the letter C, from which the root is
    // built.
    const Text root = DriveRootValue(static_cast<char16_t>(sender.Number(u"Drive")));
    AfterFolderControl(sender, root, kTagDriveComboBox1Change, root);
}

void TPoolTemplate::PTShellTree1Change(Component& sender) {
    if (HandlersMuted()) return;
    const Text path = sender.String(u"Path");
    AfterFolderControl(sender, path, kTagPTShellTree1Change, path);
}

void TPoolTemplate::PTShellList1Change(Component& sender, int changeKind) {
    if (HandlersMuted()) return;
    const auto* view = ViewOf<ShellListView>(sender);
    const std::optional<Text> path = view ? view->SelectedItemPath() : std::nullopt;
    // Must answer false when there is no path, because the next line dereferences it.
    if (!ShellListChangeWrites(changeKind, path, IsExistingFolder)) return;
    AfterFolderControl(sender, *path, kTagPTShellList1Change, *path);
}

void TPoolTemplate::PTShellList1FolderChanged(Component& sender) {
    if (HandlersMuted()) return;
    const Text folder = sender.String(u"Path");
    // A folder without a path leaves the variable and the target folder as they were.
    if (folder.empty()) return;
    AfterFolderControl(sender, folder, kTagPTShellList1FolderChanged, folder);
}

void TPoolTemplate::PTShellCombo1Change(Component& sender) {
    if (HandlersMuted()) return;
    const Text path = sender.String(u"Path");
    AfterFolderControl(sender, path, kTagPTShellCombo1Change, path);
}

// ---------------------------------------------------------------- read to end

Component* TPoolTemplate::Watch(Component* control, WinControlPeer::WindowProcedure& saved,
                                LRESULT (TPoolTemplate::*proc)(UINT, WPARAM, LPARAM)) {
    // A control without a windowed peer is still returned, and `saved` is left alone; the caller
    // records it, but no messages arrive for it.
    auto* peer = control ? dynamic_cast<WinControlPeer*>(control->Peer()) : nullptr;
    if (!peer) return control;
    // Read before the replacement goes in. Afterwards WindowProc() would give the page's own
    // procedure, and ScrollProc would pass messages to itself without end.
    saved = peer->WindowProc();
    peer->SetWindowProc([this, proc](UINT message, WPARAM wParam, LPARAM lParam) {
        return (this->*proc)(message, wParam, lParam);
    });
    return control;
}

namespace {

// Gives the watched control back the window procedure it had.
void Unwatch(Component* control, WinControlPeer::WindowProcedure& saved) {
    if (auto* peer = control ? dynamic_cast<WinControlPeer*>(control->Peer()) : nullptr) peer->SetWindowProc(saved);
    // The peer took its own copy, so clearing this one is harmless to it. An empty procedure put
    // back later means the peer's plain WndProc.
    saved = nullptr;
}

}  // namespace

void TPoolTemplate::WatchScrollMemo(Component* memo) {
    // The old watch must end first, since both share one saved procedure. If the same memo were
    // watched again without this, the page's hook would be saved as its own predecessor. A null
    // memo simply ends the watch.
    Unwatch(scrollMemo_, savedMemoProc_);
    scrollMemo_ = Watch(memo, savedMemoProc_, &TPoolTemplate::MemoScrollProc);
}

void TPoolTemplate::WatchScrollRichEdit(Component* richEdit) {
    Unwatch(scrollRichEdit_, savedRichEditProc_);
    scrollRichEdit_ = Watch(richEdit, savedRichEditProc_, &TPoolTemplate::RichEditScrollProc);
}

// The installed procedures hold a bare `this`, so this must run before the page goes while its
// controls live on. Nulling the pointers makes a second call do nothing.
void TPoolTemplate::UnwatchScrollTexts() {
    Unwatch(scrollMemo_, savedMemoProc_);
    Unwatch(scrollRichEdit_, savedRichEditProc_);
    scrollMemo_ = scrollRichEdit_ = nullptr;
}

LRESULT TPoolTemplate::MemoScrollProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ScrollProc(scrollMemo_, savedMemoProc_, message, wParam, lParam);
}

LRESULT TPoolTemplate::RichEditScrollProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ScrollProc(scrollRichEdit_, savedRichEditProc_, message, wParam, lParam);
}

LRESULT TPoolTemplate::ScrollProc(Component* watched, const WinControlPeer::WindowProcedure& saved, UINT message,
                                  WPARAM wParam, LPARAM lParam) {
    const WinControlPeer::WindowProcedure next = saved;  // a copy: the watch may change while it runs
    // The control handles the message first, so that the scroll position read below is the one
    // after the movement.
    const LRESULT result = next ? next(message, wParam, lParam) : 0;
    // MaxLength serves as the mark that the text was read: once it equals kReadToEnd, scrolling
    // back up does not take it away and the rules are not run again.
    if (!watched || watched->Number(u"MaxLength") == kReadToEnd) return result;
    if (message != WM_KEYDOWN && message != WM_VSCROLL && message != WM_MOUSEWHEEL) return result;
    WinControlPeer* window = WindowOf(*watched);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    // A window that gives no vertical scroll data leaves the text unmarked.
    if (!window || !::GetScrollInfo(window->Handle(), SB_VERT, &info)) return result;
    // The page size is needed too: with nMax 99 and nPage 20 a standard scroll bar stops at
    // position 80, not 99.
    if (EndIsVisible(info.nMax, info.nPage, info.nPos)) {
        // Set before the rules run, so that they already see the text as read.
        watched->SetNumber(u"MaxLength", kReadToEnd);
        EvaluateRules();
    }
    return result;
}

}  // namespace qiv::ui

namespace qiv::ui {

// ---------------------------------------------------------------- HTML viewer

namespace {

// The link as the system ANSI code page holds it, cut to 255 bytes.
Text AnsiCut255(const Text& url) {
    const std::wstring wide = W(url);
    // The first call only measures. As the length is passed explicitly, no terminating zero is
    // counted. Empty text gives 0, which skips the second call and yields an empty result.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string bytes(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), bytes.data(), n, nullptr,
                              nullptr);
    // The limit counts bytes, so in a double-byte code page fewer than 255 characters may fit.
    if (bytes.size() > 255) bytes.resize(255);
    return AnsiToText(bytes);
}

}  // namespace

void TPoolTemplate::htmlLite1HotSpotClick(Component& viewer, const Text& url, bool& handled) {
    // Set first so that each early return leaves a definite answer. The branches set it to true
    // before they act, so it stays true even if the action then throws and the exception is
    // swallowed.
    handled = false;
    try {
        const Text upper = UpperCase(url);
        const size_t colon = url.find(u':');
        // Position 1 is a drive letter, as in "C:\a.wav"; "notes.wav" has no colon at all. In
        // "mailto:x" the colon is at 6, so it is treated as a scheme unless FILE: occurs in the
        // link.
        const bool local = colon == Text::npos || colon == 0 || colon == 1 || upper.find(u"FILE:") != Text::npos;
        if (!local) {
            if (upper.find(u"MAILTO:") != Text::npos || upper.find(u"HTTP:") != Text::npos) {
                handled = true;
                HtmlShellApi().execute(Text(), url, SW_SHOWNORMAL);
            }
            return;
        }
        const Text cut = AnsiCut255(url);
        // A question mark splits only when there is no space: "tool.exe?x=1" gives "tool.exe" and
        // "x=1", while "tool.exe /a?b" gives "tool.exe" and "/a?b".
        size_t split = cut.find(u' ');
        if (split == Text::npos) split = cut.find(u'?');
        Text name = cut.substr(0, split);
        const Text params = split == Text::npos ? Text() : cut.substr(split + 1);
        if (const auto* view = dynamic_cast<HtmlViewerView*>(viewer.Peer())) name = view->ExpandFileName(name);
        // Taken after the expansion, so the type is judged by the name that will be used. Any
        // extension other than the two below leaves `handled` false.
        const Text ext = UpperCase(ExtensionOf(name));
        if (ext == u".WAV") {
            handled = true;
            HtmlShellApi().playSound(name);
        } else if (ext == u".EXE") {
            handled = true;
            HtmlShellApi().execute(u"open", name + u" " + params, SW_SHOW);
        }
    } catch (const std::exception&) {
    }
}

}  // namespace qiv::ui
