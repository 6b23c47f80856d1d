// The shell tree, list and combo under real windows over a real folder
// tree made in the prefix: the folders they show, real clicks, double
// clicks, keys and choices, and the script variables that the page's
// handlers write for them.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/variable_access.h"
#include "core/win/wide.h"
#include "tests/ui/win/controls_test_support.h"
#include "tests/ui/win/page_test_support.h"
#include "ui/pool_template.h"
#include "ui/win/item_views.h"
#include "ui/win/pool_template.h"

namespace qiv::ui::test {
namespace {

// C:\qivshell<pid>\ with three folders and two files, Alpha holding one
// folder and one file; removed again at the end.
class FolderTree {
public:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders. The tests compare full paths and captions against this same text.
    FolderTree() : root_(u"C:\\qivshell" + FromUtf8(std::to_string(::GetCurrentProcessId()))) {
        // CreateDirectoryW makes just the last part of a path, so parents come before children:
        // the empty suffix makes the root itself first, and Alpha comes before Alpha\Inner.
        for (const char16_t* folder : {u"", u"\\Alpha", u"\\beta", u"\\Gamma", u"\\Alpha\\Inner"})
            ::CreateDirectoryW(W(root_ + folder), nullptr);
        // The owner of the handle is a temporary that ends with its own statement, so no file is
        // still held open when the destructor comes to delete it.
        for (const char16_t* file : {u"\\zeta.txt", u"\\Apple.txt", u"\\Alpha\\inside.txt"})
            UniqueKernelHandle(::CreateFileW(W(root_ + file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    ~FolderTree() {
        // RemoveDirectoryW refuses a folder that is not empty, so the files go first, then Inner
        // before Alpha, and the root last.
        for (const char16_t* file : {u"\\zeta.txt", u"\\Apple.txt", u"\\Alpha\\inside.txt"})
            ::DeleteFileW(W(root_ + file));
        for (const char16_t* folder : {u"\\Alpha\\Inner", u"\\Alpha", u"\\beta", u"\\Gamma", u""})
            ::RemoveDirectoryW(W(root_ + folder));
    }
    const Text& Root() const { return root_; }
    // Cuts the three characters of "C:\", so C:\qivshell42 gives qivshell42, the caption that the
    // tree and the combo show for the folder.
    Text Name() const { return root_.substr(3); }
    // The separator is added here, so `child` comes without a leading backslash; it may span
    // levels, as in Alpha\Inner.
    Text operator/(const char16_t* child) const { return root_ + u"\\" + child; }

private:
    Text root_;
};

// A page shown in front with its bound controls filled from their
// variables, as the page does after every change.
struct ShellPage : ShownPage {
    // The controls are loaded while the object is constructed, so a test has to set the bound
    // variables before it creates the page.
    ShellPage(const char16_t* file, std::string_view text) : ShownPage(file, text) { page.LoadBoundControls(); }
};

void DoubleClickAt(HWND window, int x, int y) {
    MouseTo(window, x, y);
    // Both clicks go in as one batch, so no other input comes between them and the two presses are
    // close enough in time and place for the system to make a double click of them.
    INPUT clicks[4] = {MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP),
                       MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP)};
    ::SendInput(4, clicks, sizeof(INPUT));
    HandleInput();
}

// ---------------------------------------------------------------- tree

Text NodeText(HWND tree, HTREEITEM node) {
    // The buffer starts zeroed, so a node that cannot be read gives an empty text instead of stray
    // characters.
    wchar_t buffer[260] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = node;
    item.pszText = buffer;
    item.cchTextMax = 260;
    ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return FromW(buffer);
}

// `which` is one of the TVGN_ relations. TVGN_CARET asks for the selected node and takes no
// starting node, which is why the tests pass null with it.
HTREEITEM NextNode(HWND tree, HTREEITEM node, UINT which) {
    return reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(node)));
}

// The captions from the root down to `node`.
std::vector<Text> NodeChain(HWND tree, HTREEITEM node) {
    std::vector<Text> chain;
    // The walk goes upwards, so each caption is put in front of those already found. A null node
    // gives an empty chain.
    for (; node; node = NextNode(tree, node, TVGN_PARENT)) chain.insert(chain.begin(), NodeText(tree, node));
    return chain;
}

std::vector<Text> ChildTexts(HWND tree, HTREEITEM node) {
    std::vector<Text> texts;
    // Goes through the direct children that the tree control holds at this moment; it opens
    // nothing itself, so what it finds depends on what has been loaded before.
    for (HTREEITEM c = NextNode(tree, node, TVGN_CHILD); c; c = NextNode(tree, c, TVGN_NEXT))
        texts.push_back(NodeText(tree, c));
    return texts;
}

// What the node tells about its children (1: it shows a button).
int ChildCount(HWND tree, HTREEITEM node) {
    TVITEMW item{};
    item.mask = TVIF_CHILDREN;
    item.hItem = node;
    ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // cChildren is a flag for the button rather than a number of children, so a folder with three
    // subfolders also gives 1.
    return item.cChildren;
}

// Compares the whole caption with case and returns the first match, or null. The callers assert on
// the result before they use the node.
HTREEITEM ChildNamed(HWND tree, HTREEITEM node, TextView name) {
    for (HTREEITEM c = NextNode(tree, node, TVGN_CHILD); c; c = NextNode(tree, c, TVGN_NEXT))
        if (NodeText(tree, c) == name) return c;
    return nullptr;
}

// The node must be visible, with its parents expanded, as the control gives no rectangle for a
// hidden one. TRUE asks for the caption's rectangle instead of the whole row, so its centre is a
// point on the text.
RECT NodeTextRect(HWND tree, HTREEITEM node) {
    RECT r{};
    std::memcpy(&r, &node, sizeof(node));  // the node goes in where the rectangle comes back
    ::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    return r;
}

// The point of the node's expand button, found by the tree's own hit test.
std::optional<POINT> ButtonOf(HWND tree, HTREEITEM node) {
    const RECT text = NodeTextRect(tree, node);
    // Tries the pixels left of the caption one by one at half its height: a caption from 32 to 48
    // is probed at y = 40. The node alone is not enough as an answer, because the indent and the
    // icon belong to it too; the flag tells the button apart.
    for (int x = 0; x < text.left; ++x) {
        TVHITTESTINFO hit{};
        hit.pt = {x, (text.top + text.bottom) / 2};
        if (reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))) ==
                node &&
            (hit.flags & TVHT_ONITEMBUTTON))
            return hit.pt;
    }
    return std::nullopt;
}

// Hint names the variable that the control is filled from and that its change handler writes, here
// SHELLDIR.
constexpr std::string_view kTreePage = R"(object TreePage: TPoolTemplate
  ClientWidth = 420
  ClientHeight = 320
  object Tree1: TPTShellTree
    Left = 8
    Top = 8
    Width = 400
    Height = 300
    Hint = 'SHELLDIR'
    Tag = 100
    HideSelection = False
    OnChange = PTShellTree1Change
  end
end)";

TEST(ShellTree, ShowsTheBoundFolderBelowTheDriveAndAClickExpandsAndSelects) {
    // Declared before the page and so destroyed after it: the folders are removed when the page is
    // already gone.
    FolderTree folders;
    ClearVariables();
    SetVariable(u"SHELLDIR", folders / u"Alpha", u"test");
    ShellPage shown(u"ShellTree.dfm", kTreePage);
    const HWND tree = shown.Window(u"Tree1");
    ASSERT_NE(tree, nullptr);
    // Nothing has been clicked yet, so this selection can come from the bound variable alone.
    const HTREEITEM selected = NextNode(tree, nullptr, TVGN_CARET);
    ASSERT_NE(selected, nullptr) << "the value binding selects the folder";
    const std::vector<Text> chain = NodeChain(tree, selected);
    // This has to be an assertion that stops the test, since the lines below index the chain up to
    // 4.
    ASSERT_EQ(chain.size(), 5u) << "desktop, computer, drive, the tree's root folder, Alpha";
    EXPECT_EQ(chain[4], u"Alpha");
    EXPECT_EQ(chain[3], folders.Name());
    // A drive's caption can hold a label besides its letter, so the test looks for C: inside it
    // instead of comparing the whole text.
    EXPECT_NE(chain[2].find(u"C:"), Text::npos) << ToUtf8(chain[2]);
    EXPECT_EQ(shown.Control(u"Tree1").String(u"Path"), folders / u"Alpha");
    EXPECT_EQ(GetVariable(u"SHELLDIR"), folders / u"Alpha") << "the binding writes nothing back";

    // The folder's siblings are there, folders only, by name.
    const HTREEITEM top = NextNode(tree, selected, TVGN_PARENT);
    // The order ignores case: by character codes beta would come after Gamma. The root's two text
    // files must not appear.
    EXPECT_EQ(ChildTexts(tree, top), (std::vector<Text>{u"Alpha", u"beta", u"Gamma"}));

    // Alpha is not expanded yet; a real click on its button shows its one
    // subfolder (not its file).
    EXPECT_EQ(::SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(selected), TVIS_EXPANDED) &
                  TVIS_EXPANDED,
              0);
    const std::optional<POINT> button = ButtonOf(tree, selected);
    ASSERT_TRUE(button) << "a folder with subfolders shows a button";
    ClickAt(tree, button->x, button->y);
    EXPECT_NE(::SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(selected), TVIS_EXPANDED) &
                  TVIS_EXPANDED,
              0);
    EXPECT_EQ(ChildTexts(tree, selected), (std::vector<Text>{u"Inner"}));
    EXPECT_EQ(GetVariable(u"SHELLDIR"), folders / u"Alpha") << "expanding selects nothing";

    // A click on a node selects it: the handler writes its path.
    const HTREEITEM inner = ChildNamed(tree, selected, u"Inner");
    ASSERT_NE(inner, nullptr);
    // Measured after the expansion, since Inner had no place on the screen before it.
    const RECT r = NodeTextRect(tree, inner);
    ClickAt(tree, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(NextNode(tree, nullptr, TVGN_CARET), inner);
    EXPECT_EQ(shown.Control(u"Tree1").String(u"Path"), folders / u"Alpha\\Inner");
    EXPECT_EQ(GetVariable(u"SHELLDIR"), folders / u"Alpha\\Inner");

    // A folder without subfolders loses its button once it is opened.
    EXPECT_EQ(ChildCount(tree, inner), 1) << "unknown until opened";
    ::SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(inner));
    // Opening Inner finds no folder in it, so the flag falls from 1 to 0, while Alpha above keeps
    // its button.
    EXPECT_EQ(ChildCount(tree, inner), 0);
    EXPECT_EQ(ChildCount(tree, selected), 1);
    // The variables outlive the page, so they are emptied here to keep this folder out of the
    // tests that follow.
    ClearVariables();
}

// This tree has no Hint, so no variable places it; the edit below is the control tied to
// TARGETDIR.
constexpr std::string_view kTargetTreePage = R"(object TargetPage: TPoolTemplate
  ClientWidth = 420
  ClientHeight = 340
  object Tree1: TPTShellTree
    Left = 8
    Top = 8
    Width = 400
    Height = 290
    Tag = 1
    OnChange = PTShellTree1Change
  end
  object Target: TEdit
    Left = 8
    Top = 305
    Width = 400
    Tag = 2
    Hint = 'TARGETDIR'
    OnChange = Edit1Change
  end
end)";

// A Tag-1 tree stands where the preparation put it (a write of Path, as
// for the resolved target folder) and a folder picked in it moves the
// target folder, the product's subfolder appended.
TEST(ShellTree, ATagOneTreeMovesTheTargetFolder) {
    FolderTree folders;
    ClearVariables();
    ShellPage shown(u"ShellTarget.dfm", kTargetTreePage);
    // Both calls give access to state that outlives this test, which is why the two values are
    // cleared again at the end.
    ShownTargetFolder() = u"C:\\Program Files\\Maker\\Product";  // the target as the page shows it
    TargetSubfolder() = u"Maker\\Product";
    const HWND tree = shown.Window(u"Tree1");
    shown.Control(u"Tree1").SetString(u"Path", folders.Root());
    const HTREEITEM root = NextNode(tree, nullptr, TVGN_CARET);
    // Checks that the write of Path has moved the selection before the node is expanded and
    // searched.
    ASSERT_EQ(NodeText(tree, root), folders.Name());
    EXPECT_EQ(shown.Control(u"Target").String(u"Text"), u"")
        << "neither showing the page (the tree takes the focus) nor a write of Path fires anything";

    ::SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    const HTREEITEM gamma = ChildNamed(tree, root, u"Gamma");
    ASSERT_NE(gamma, nullptr);
    const RECT r = NodeTextRect(tree, gamma);
    ClickAt(tree, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // The picked folder, then the subfolder set above: C:\qivshell42\Gamma and Maker\Product give
    // C:\qivshell42\Gamma\Maker\Product. The product's folder from the earlier target is not kept.
    EXPECT_EQ(shown.Control(u"Target").String(u"Text"), folders / u"Gamma\\Maker\\Product");
    EXPECT_EQ(GetVariable(u"TARGETDIR"), folders / u"Gamma\\Maker\\Product");
    ShownTargetFolder().clear();
    TargetSubfolder().clear();
    ClearVariables();
}

// ---------------------------------------------------------------- list

std::vector<Text> ListTexts(HWND list) {
    std::vector<Text> texts;
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t buffer[260] = {};
        LVITEMW item{};
        // Subitem 0 is the first column, the name. The row goes in as the message's WPARAM, so
        // iItem is not filled in.
        item.iSubItem = 0;
        item.pszText = buffer;
        item.cchTextMax = 260;
        ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        texts.push_back(FromW(buffer));
    }
    return texts;
}

int ListImage(HWND list, int index) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    // LVM_GETITEMW takes the row from the structure, unlike the text message above.
    item.iItem = index;
    ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

// Gives -1 when no row has exactly this text. An index holds just for the folder now shown, so the
// tests look it up again after a change.
int ListIndex(HWND list, TextView name) {
    const std::vector<Text> texts = ListTexts(list);
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == name) return static_cast<int>(i);
    return -1;
}

POINT ListItemCentre(HWND list, int index) {
    RECT r{};
    // The message reads the wanted part from `left` and then overwrites the rectangle. The label
    // is asked for because a click beside it in a report row need not select the item.
    r.left = LVIR_LABEL;
    ::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// OnChange and OnFolderChanged are separate events here: one answers a change of an item, the
// other a move to a new folder, and both handlers write PICKED.
constexpr std::string_view kListPage = R"(object ListPage: TPoolTemplate
  ClientWidth = 420
  ClientHeight = 320
  object List1: TPTShellList
    Left = 8
    Top = 8
    Width = 400
    Height = 300
    Hint = 'PICKED'
    Tag = 100
    ViewStyle = vsReport
    HideSelection = False
    OnChange = PTShellList1Change
    OnFolderChanged = PTShellList1FolderChanged
  end
end)";

TEST(ShellList, ShowsFoldersFirstAClickPicksAFileAndADoubleClickOrEnterEntersAFolder) {
    FolderTree folders;
    ClearVariables();
    SetVariable(u"PICKED", folders.Root(), u"test");
    ShellPage shown(u"ShellList.dfm", kListPage);
    Component& list = shown.Control(u"List1");
    const HWND h = shown.Window(u"List1");
    ASSERT_NE(h, nullptr);
    // Folders and files are sorted as two groups, each by name without case, so Apple.txt comes
    // after Gamma.
    EXPECT_EQ(ListTexts(h), (std::vector<Text>{u"Alpha", u"beta", u"Gamma", u"Apple.txt", u"zeta.txt"}));
    EXPECT_EQ(list.String(u"Path"), folders.Root());
    EXPECT_GE(ListImage(h, 0), 0) << "the system's icons";
    EXPECT_EQ(ListImage(h, 1), ListImage(h, 0)) << "folders share their icon";
    EXPECT_NE(ListImage(h, 3), ListImage(h, 0)) << "a file has another";
    int folderChanges = 0;
    // The page's handler is copied before the next statement replaces it; the counting wrapper
    // passes the event on to it, so PICKED is still written.
    const EventHandler handler = list.Event(u"OnFolderChanged").handler;
    list.Event(u"OnFolderChanged").handler = [&](Component& c, const EventArgs& a) {
        ++folderChanges;
        handler(c, a);
    };

    // A click on a file: a state change of a selected file, whose path the
    // handler writes; the list's view says the same.
    POINT p = ListItemCentre(h, ListIndex(h, u"zeta.txt"));
    ClickAt(h, p.x, p.y);
    EXPECT_EQ(GetVariable(u"PICKED"), folders / u"zeta.txt");
    const auto* view = dynamic_cast<const ShellListView*>(list.Peer());
    // The view is read again after later folder changes, so a peer of another type must stop the
    // test here.
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->SelectedItemPath(), folders / u"zeta.txt");

    // A double click on a folder: its first click selects a folder, which
    // writes nothing; then the list enters it and reports the new folder.
    p = ListItemCentre(h, ListIndex(h, u"Alpha"));
    DoubleClickAt(h, p.x, p.y);
    EXPECT_EQ(ListTexts(h), (std::vector<Text>{u"Inner", u"inside.txt"}));
    EXPECT_EQ(list.String(u"Path"), folders / u"Alpha");
    EXPECT_EQ(folderChanges, 1);
    // This value comes from the folder change and not from the first click, as the step with Inner
    // below shows.
    EXPECT_EQ(GetVariable(u"PICKED"), folders / u"Alpha");
    EXPECT_EQ(view->SelectedItemPath(), std::nullopt) << "a new folder has no selection";

    // Enter on a selected folder enters it as well.
    p = ListItemCentre(h, ListIndex(h, u"Inner"));
    // The click both selects Inner and gives the list the keyboard focus, which the Enter key
    // below needs.
    ClickAt(h, p.x, p.y);
    EXPECT_EQ(GetVariable(u"PICKED"), folders / u"Alpha") << "a selected folder writes nothing";
    PressKey(VK_RETURN);
    EXPECT_TRUE(ListTexts(h).empty());
    EXPECT_EQ(list.String(u"Path"), folders / u"Alpha\\Inner");
    EXPECT_EQ(folderChanges, 2);
    EXPECT_EQ(GetVariable(u"PICKED"), folders / u"Alpha\\Inner");

    // A double click on a file enters nothing.
    list.SetString(u"Path", folders.Root());
    // The list is back at the root, yet the count stays at the 2 from the double click and Enter.
    EXPECT_EQ(folderChanges, 2) << "a write of Path fires nothing";
    p = ListItemCentre(h, ListIndex(h, u"Apple.txt"));
    DoubleClickAt(h, p.x, p.y);
    EXPECT_EQ(list.String(u"Path"), folders.Root());
    EXPECT_EQ(folderChanges, 2);
    // The file's path is written by the selection that the clicks make, although the folder stays
    // the same.
    EXPECT_EQ(GetVariable(u"PICKED"), folders / u"Apple.txt");
    ClearVariables();
}

// ---------------------------------------------------------------- combo

struct ComboEntry {
    Text text;
    int indent = 0;
    // Image indexes start at 0, so -1 stands for a row without an icon.
    int image = -1;
};

std::vector<ComboEntry> ComboEntries(HWND combo) {
    std::vector<ComboEntry> entries;
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t buffer[260] = {};
        COMBOBOXEXITEMW item{};
        // The control fills in just the fields named in the mask; without the last two flags the
        // indent and the icon would not be read.
        item.mask = CBEIF_TEXT | CBEIF_INDENT | CBEIF_IMAGE;
        item.iItem = i;
        item.pszText = buffer;
        item.cchTextMax = 260;
        ::SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        entries.push_back({FromW(buffer), item.iIndent, item.iImage});
    }
    return entries;
}

// Combo1 names List1 before List1 appears in the text. The list has its own variable, LISTDIR, so
// the test can tell which control's handler wrote.
constexpr std::string_view kComboPage = R"(object ComboPage: TPoolTemplate
  ClientWidth = 420
  ClientHeight = 320
  object Combo1: TPTShellCombo
    Left = 8
    Top = 8
    Width = 400
    Hint = 'COMBODIR'
    Tag = 100
    ShellList = List1
    OnChange = PTShellCombo1Change
  end
  object List1: TPTShellList
    Left = 8
    Top = 40
    Width = 400
    Height = 270
    Hint = 'LISTDIR'
    ViewStyle = vsReport
    OnChange = PTShellList1Change
    OnFolderChanged = PTShellList1FolderChanged
  end
end)";

TEST(ShellCombo, ShowsTheAncestorsWithIconsAndAChoiceMovesTheLinkedList) {
    FolderTree folders;
    ClearVariables();
    SetVariable(u"COMBODIR", folders / u"Alpha", u"test");
    ShellPage shown(u"ShellCombo.dfm", kComboPage);
    const HWND combo = shown.Window(u"Combo1");
    const HWND list = shown.Window(u"List1");
    ASSERT_NE(combo, nullptr);
    std::vector<ComboEntry> entries = ComboEntries(combo);
    ASSERT_EQ(entries.size(), 5u) << "desktop, computer, drive, the tree's root folder, Alpha";
    EXPECT_EQ(entries[3].text, folders.Name());
    EXPECT_EQ(entries[4].text, u"Alpha");
    for (size_t i = 0; i < entries.size(); ++i) {
        // The indent equals the row number because the rows form a single path: the desktop has 0,
        // the drive 2 and Alpha 4.
        EXPECT_EQ(entries[i].indent, static_cast<int>(i));
        EXPECT_GE(entries[i].image, 0) << "an icon of the system's list";
    }
    // The current folder is the last of the five rows, so the selected index is 4.
    EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 4);
    EXPECT_NE(::SendMessageW(combo, CBEM_GETIMAGELIST, 0, 0), 0) << "the system's icons";
    EXPECT_TRUE(ListTexts(list).empty()) << "the list is not bound and shows nothing yet";

    // A real choice: the combo drops down at a click, a click on the
    // folder above Alpha chooses it.
    ClickCenter(combo);
    // The extended combo wraps an ordinary combo box in a window of its own. GetComboBoxInfo needs
    // that inner window, and its answer leads to the drop-down list, a separate window that takes
    // the click.
    const HWND inner = reinterpret_cast<HWND>(::SendMessageW(combo, CBEM_GETCOMBOCONTROL, 0, 0));
    COMBOBOXINFO info{};
    // The size must be filled in before the call, or GetComboBoxInfo fails.
    info.cbSize = sizeof(info);
    ASSERT_TRUE(::GetComboBoxInfo(inner, &info));
    ASSERT_TRUE(::IsWindowVisible(info.hwndList)) << "the list is down";
    // Row 3 is the tree's root folder, one above Alpha in row 4. Its rectangle is relative to the
    // drop-down list, so the click is aimed at that window and not at the combo.
    RECT item{};
    ::SendMessageW(info.hwndList, LB_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&item));
    ClickAt(info.hwndList, (item.left + item.right) / 2, (item.top + item.bottom) / 2);

    // The rows are read again because the combo rebuilds them for the chosen folder: Alpha lies
    // below it and drops out, which leaves four.
    entries = ComboEntries(combo);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.back().text, folders.Name());
    EXPECT_EQ(shown.Control(u"Combo1").String(u"Path"), folders.Root());
    EXPECT_EQ(GetVariable(u"COMBODIR"), folders.Root());
    // The linked list follows and reports its new folder.
    EXPECT_EQ(ListTexts(list), (std::vector<Text>{u"Alpha", u"beta", u"Gamma", u"Apple.txt", u"zeta.txt"}));
    EXPECT_EQ(shown.Control(u"List1").String(u"Path"), folders.Root());
    // LISTDIR was never set by the test, so its value shows that the list's own handler ran when
    // the combo moved it.
    EXPECT_EQ(GetVariable(u"LISTDIR"), folders.Root());

    // A write of Path moves the combo without an event.
    shown.Control(u"Combo1").SetString(u"Path", folders / u"Gamma");
    EXPECT_EQ(ComboEntries(combo).back().text, u"Gamma");
    // The variable still holds the folder of the real choice, while the combo already shows Gamma.
    EXPECT_EQ(GetVariable(u"COMBODIR"), folders.Root());
    ClearVariables();
}

// The link properties stream and resolve; a streamed Path shows at once.
TEST(ShellControls, StreamedPathsAndLinksReadBack) {
    // The links run in a circle and Tree1 names two controls that come later in the text. No
    // handlers or variables take part, so what is shown comes from the streamed paths alone.
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 420
  ClientHeight = 320
  object Tree1: TPTShellTree
    Left = 8
    Top = 8
    Width = 200
    Height = 300
    Path = 'C:\windows'
    ShellList = List1
    ShellCombo = Combo1
  end
  object Combo1: TPTShellCombo
    Left = 210
    Top = 8
    Width = 200
    Path = 'C:\windows'
    ShellTree = Tree1
  end
  object List1: TPTShellList
    Left = 210
    Top = 40
    Width = 200
    Height = 270
    Path = 'C:\windows\'
    ShellTree = Tree1
    ShellCombo = Combo1
  end
end)");
    Component& tree = Find(*form, u"Tree1");
    Component& combo = Find(*form, u"Combo1");
    Component& list = Find(*form, u"List1");
    // Compares addresses: a link has to lead to the very component in this form, not just carry
    // its name.
    EXPECT_EQ(tree.Reference(u"ShellList"), &list);
    EXPECT_EQ(tree.Reference(u"ShellCombo"), &combo);
    EXPECT_EQ(combo.Reference(u"ShellTree"), &tree);
    EXPECT_EQ(list.Reference(u"ShellCombo"), &combo);
    // List1's path is the one with a trailing backslash, and it is kept in the property; the last
    // check shows that the list still opens the folder.
    EXPECT_EQ(list.String(u"Path"), u"C:\\windows\\") << "the model keeps what was streamed";
    const HWND treeWindow = WindowOf(*form, u"Tree1");
    EXPECT_EQ(NodeText(treeWindow, NextNode(treeWindow, nullptr, TVGN_CARET)), u"windows");
    EXPECT_EQ(ComboEntries(WindowOf(*form, u"Combo1")).back().text, u"windows");
    // What else the folder holds differs between systems, so one known subfolder is looked for; -1
    // would mean that it is not listed.
    EXPECT_NE(ListIndex(WindowOf(*form, u"List1"), u"system32"), -1);
}

}  // namespace
}  // namespace qiv::ui::test
