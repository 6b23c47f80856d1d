// Tree view under real windows: the streamed nodes of every payload layout,
// the style properties read back through the model and kept by a new
// window, the user's selection by click and keys with OnChange, OnMouseUp
// and OnKeyUp, the page's handler of a bound tree, and what the
// preparation and the component menu do to the nodes.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/variable_access.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"
#include "tests/ui/win/controls_test_support.h"
#include "tests/ui/win/page_test_support.h"
#include "ui/win/item_views.h"
#include "ui/win/pool_template.h"
#include "ui/win/system_calls.h"

namespace qiv::ui::test {
namespace {

// ---- Items.NodeData of the nodes, depth first, as the text form writes it

struct NodeSpec {
    std::u16string text;
    // -1 stands for no image; the window reports a missing state image as 0.
    int32_t image = -1, selected = -1, state = -1;
    // Comes back as the lParam of the window's item, which lets a test tell nodes apart without
    // their text.
    uint32_t data = 0;
    std::vector<NodeSpec> children;
};

// Writes the low byte first whatever the machine's order: 27 becomes 1B 00 00 00.
void Put32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Appends one node and then its subtree. The record is built aside because its size goes in front
// of it, and that size counts neither itself nor the children. For "Old" it is 16 + 4 + 4 + 1 + 6
// = 31 bytes, so 1F 00 00 00 comes first.
void PutNode(Bytes& out, const NodeSpec& n) {
    Bytes record;
    // NodeSpec has no member for the fourth field, so it is -1 in each record; -1 is written as FF
    // FF FF FF.
    for (int32_t field : {n.image, n.selected, n.state, -1}) Put32(record, static_cast<uint32_t>(field));
    Put32(record, n.data);
    // Only direct children are counted; a reader needs this number to know how many of the
    // following records belong below this node.
    Put32(record, static_cast<uint32_t>(n.children.size()));
    // The length is a single byte counting UTF-16 units, not bytes, so a text given here must have
    // at most 255 of them.
    record.push_back(static_cast<uint8_t>(n.text.size()));
    // Each unit goes out low byte first; the comma keeps both pushes inside the loop that has no
    // braces.
    for (char16_t ch : n.text) record.push_back(static_cast<uint8_t>(ch)), record.push_back(static_cast<uint8_t>(ch >> 8));
    Put32(out, static_cast<uint32_t>(record.size()));
    out.insert(out.end(), record.begin(), record.end());
    for (const NodeSpec& child : n.children) PutNode(out, child);
}

// The leading count covers the top level only: kChoices has four nodes but starts with 2.
Bytes NodeDataBytes(const std::vector<NodeSpec>& nodes) {
    Bytes out;
    Put32(out, static_cast<uint32_t>(nodes.size()));
    for (const NodeSpec& n : nodes) PutNode(out, n);
    return out;
}

std::string NodeDataHex(const std::vector<NodeSpec>& nodes) { return Hex(NodeDataBytes(nodes)); }

// ---- the window's nodes

HTREEITEM Next(HWND tree, HTREEITEM item, WPARAM relation) {
    // The relation is a TVGN_ value. Root and caret queries start from no item and pass null; a
    // null answer means there is no such node, which ends the walks below.
    return reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

struct SeenNode {
    Text text;
    // The state is the index of the state image, where 0 means none.
    int image = 0, selected = 0, state = 0;
    LPARAM data = 0;
    bool expanded = false;
};

SeenNode Read(HWND tree, HTREEITEM item) {
    // Buffer and item start zeroed, so a query that fills in nothing reads as an empty text and
    // zeros. Texts beyond 255 characters would be cut.
    wchar_t buffer[256] = {};
    TVITEMW info{};
    info.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE | TVIF_HANDLE;
    // Only the state bits named here are asked for.
    info.stateMask = TVIS_STATEIMAGEMASK | TVIS_EXPANDED;
    info.hItem = item;
    info.pszText = buffer;
    info.cchTextMax = 256;
    ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
    // The state image index is kept in bits 12 to 15 of the state, so 0x2000 is shifted down to 2.
    return SeenNode{FromW(buffer), info.iImage, info.iSelectedImage, static_cast<int>((info.state & TVIS_STATEIMAGEMASK) >> 12),
                    info.lParam, (info.state & TVIS_EXPANDED) != 0};
}

// Every node depth first, its text indented by two blanks a level.
void Walk(HWND tree, HTREEITEM first, int depth, std::vector<Text>& out) {
    // Siblings are followed by the loop and children by recursion, so each node comes before its
    // own subtree and that subtree before the next sibling.
    for (HTREEITEM item = first; item; item = Next(tree, item, TVGN_NEXT)) {
        // A node at depth 1 such as "Inner" is listed as "  Inner", which lets one flat comparison
        // check both order and nesting.
        out.push_back(Text(static_cast<size_t>(depth) * 2, u' ') + Read(tree, item).text);
        Walk(tree, Next(tree, item, TVGN_CHILD), depth + 1, out);
    }
}

std::vector<Text> Outline(HWND tree) {
    std::vector<Text> out;
    Walk(tree, Next(tree, nullptr, TVGN_ROOT), 0, out);
    return out;
}

// The node of that text (depth first), or null.
HTREEITEM FindNode(HWND tree, HTREEITEM first, const Text& text) {
    // The search order is that of Walk, so with equal texts the first one in the outline is found.
    for (HTREEITEM item = first; item; item = Next(tree, item, TVGN_NEXT)) {
        if (Read(tree, item).text == text) return item;
        if (HTREEITEM below = FindNode(tree, Next(tree, item, TVGN_CHILD), text)) return below;
    }
    return nullptr;
}
HTREEITEM FindNode(HWND tree, const Text& text) { return FindNode(tree, Next(tree, nullptr, TVGN_ROOT), text); }

RECT TextRect(HWND tree, HTREEITEM item) {
    RECT rect{};
    // The message expects the item's handle in the first bytes of the very rectangle it then
    // fills, so the handle is copied in before the call. TRUE asks for the text alone. A node
    // under a collapsed parent has no rectangle, which is why the tests expand "App" before they
    // aim at its children.
    std::memcpy(&rect, &item, sizeof(item));
    ::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
    return rect;
}

// The peer is reached through two interfaces, one to read the nodes and one to write them. Both
// casts are dereferenced unchecked, so the component must be a tree view that already has its
// peer.
TreeNodeView& View(Component& tree) { return *dynamic_cast<TreeNodeView*>(tree.Peer()); }
TreeNodeWriter& Writer(Component& tree) { return *dynamic_cast<TreeNodeWriter*>(tree.Peer()); }

// ---- the tests

TEST(ControlsTreeView, TheStreamedNodesOfEveryLayoutBecomeTheWindowsNodes) {
    const std::string fixture = qiv::test::ReadAll(qiv::test::SourcePath("tests/ui/fixtures/tree_nodes.txt"));
    // Without the fixture text there is no form to build, so the test stops here.
    ASSERT_FALSE(fixture.empty());
    auto form = ShownForm(fixture);
    struct Row {
        Text text;
        int image, selected;
    };
    // In each row the selected image is one above the normal image, so a reader that swapped the
    // two fields would fail. The accented letter checks a character outside ASCII.
    const Row rows[] = {{u"Root", 0, 1}, {u"Child \u00E9", 1, 2}, {u"Child 2", 2, 3}, {u"Leaf", 3, 4}, {u"Second", 4, 5}};
    // One expected outline and one table serve all three trees, since the layouts may differ only
    // in how the nodes are stored.
    for (const char16_t* name : {u"TreeOld", u"TreeNew", u"TreeNewer"}) {
        SCOPED_TRACE(ToUtf8(name));
        const HWND tree = WindowOf(*form, name);
        ASSERT_NE(tree, nullptr);
        wchar_t cls[32] = {};
        ::GetClassNameW(tree, cls, 32);
        EXPECT_EQ(FromW(cls), u"SysTreeView32");
        EXPECT_EQ(Outline(tree),
                  (std::vector<Text>{u"Root", u"  Child \u00E9", u"  Child 2", u"    Leaf", u"Second"}));
        for (const Row& row : rows) {
            const SeenNode seen = Read(tree, FindNode(tree, row.text));
            EXPECT_EQ(seen.image, row.image) << ToUtf8(row.text);
            EXPECT_EQ(seen.selected, row.selected) << ToUtf8(row.text);
        }
    }
}

TEST(ControlsTreeView, StylePropertiesReadBackAndANewWindowKeepsTheNodes) {
    const std::string nodes = NodeDataHex({
        {u"Top", 0, 1, 2, 7, {{u"Inner", 1, 1, -1, 8, {}}}},
        {u"Other", -1, -1, -1, 0, {}},
    });
    // Custom moves each tested property away from its default, while Plain sets only its position
    // and size and so shows the defaults. The literal is split to put the hex between the braces
    // of NodeData.
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 460
  ClientHeight = 200
  object Custom: TTreeView
    Left = 8
    Top = 8
    Width = 200
    Height = 180
    ShowLines = False
    ShowRoot = False
    ShowButtons = False
    HideSelection = False
    ReadOnly = True
    RowSelect = True
    AutoExpand = True
    Indent = 27
    Items.NodeData = {)" + nodes + R"(}
  end
  object Plain: TTreeView
    Left = 240
    Top = 8
    Width = 200
    Height = 180
  end
end)");
    Component& custom = Find(*form, u"Custom");
    Component& plain = Find(*form, u"Plain");
    const HWND tree = WindowOf(*form, u"Custom");
    struct Row {
        const char16_t* property;
        LONG_PTR style;
        // Style and property are listed apart because two of them run in opposite directions:
        // HideSelection = False sets TVS_SHOWSELALWAYS, and ReadOnly = True clears TVS_EDITLABELS.
        bool inCustom, inPlain;  // the style bit in each window
        bool customValue, plainValue;  // the property as the model reads it
    };
    const Row rows[] = {
        {u"ShowLines", TVS_HASLINES, false, true, false, true},
        {u"ShowRoot", TVS_LINESATROOT, false, true, false, true},
        {u"ShowButtons", TVS_HASBUTTONS, false, true, false, true},
        {u"HideSelection", TVS_SHOWSELALWAYS, true, false, false, true},
        {u"ReadOnly", TVS_EDITLABELS, false, true, true, false},
        {u"RowSelect", TVS_FULLROWSELECT, true, false, true, false},
        {u"AutoExpand", TVS_SINGLEEXPAND, true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ToUtf8(row.property));
        EXPECT_EQ(custom.Bool(row.property), row.customValue);
        EXPECT_EQ(plain.Bool(row.property), row.plainValue);
        EXPECT_EQ((Style(tree) & row.style) != 0, row.inCustom);
        EXPECT_EQ((Style(WindowOf(*form, u"Plain")) & row.style) != 0, row.inPlain);
    }
    EXPECT_EQ(custom.Number(u"Indent"), 27);
    // The model's number could be right without reaching the window, so the window is asked as
    // well.
    EXPECT_EQ(::SendMessageW(tree, TVM_GETINDENT, 0, 0), 27);
    EXPECT_EQ(Outline(tree), (std::vector<Text>{u"Top", u"  Inner", u"Other"}));
    const SeenNode top = Read(tree, FindNode(tree, u"Top"));
    EXPECT_EQ(top.state, 2);
    EXPECT_EQ(top.data, 7);
    EXPECT_EQ(Read(tree, FindNode(tree, u"Inner")).data, 8);
    EXPECT_EQ(Read(tree, FindNode(tree, u"Inner")).state, 0) << "no state image";

    // What the user did stays when a property makes the window again.
    ::SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(FindNode(tree, u"Top")));
    ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(FindNode(tree, u"Inner")));
    // Counting starts after the selection above, so only a change fired by making the new window
    // could raise it.
    int changes = 0;
    Count(custom, u"OnChange", changes);
    // This makes a new window. Both the old handle and the item handles taken from it are useless
    // afterwards, so the nodes are found again by text.
    custom.SetBool(u"ShowLines", true);
    const HWND again = WindowOf(*form, u"Custom");
    EXPECT_NE(Style(again) & TVS_HASLINES, 0);
    EXPECT_EQ(Outline(again), (std::vector<Text>{u"Top", u"  Inner", u"Other"}));
    // The expansion came from a message to the old window and not from the form text, so it had to
    // be read back before that window went.
    EXPECT_TRUE(Read(again, FindNode(again, u"Top")).expanded);
    EXPECT_EQ(Read(again, Next(again, nullptr, TVGN_CARET)).text, u"Inner");
    EXPECT_EQ(Read(again, FindNode(again, u"Top")).data, 7);
    EXPECT_EQ(changes, 0) << "a new window fires nothing";
    // Indent is taken by the living window: the handle fetched before this line still answers, now
    // with 40.
    custom.SetNumber(u"Indent", 40);
    EXPECT_EQ(::SendMessageW(again, TVM_GETINDENT, 0, 0), 40);
}

// The %NODES% marker is a gap that WithNodes fills, so each test can bring its own nodes to the
// same form.
constexpr std::string_view kChoiceForm = R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 220
  object Tree1: TTreeView
    Left = 8
    Top = 8
    Width = 250
    Height = 200
    HideSelection = False
    Items.NodeData = {%NODES%}
  end
end)";

std::string WithNodes(std::string_view text, const std::vector<NodeSpec>& nodes) {
    std::string out(text);
    // The marker is 7 characters long and must be in the text: if it is not found, replace throws
    // for a position past the end. Only the first marker is filled.
    out.replace(out.find("%NODES%"), 7, NodeDataHex(nodes));
    return out;
}

// Expanded by the test: App with Tools and Docs, then Extras.
const std::vector<NodeSpec> kChoices = {
    {u"App", -1, -1, -1, 1, {{u"Tools", -1, -1, -1, 2, {}}, {u"Docs", -1, -1, -1, 3, {}}}},
    {u"Extras", -1, -1, -1, 4, {}},
};

TEST(ControlsTreeView, TheUsersClickAndKeysSelectNodesAndFireTheirEvents) {
    auto form = ShownForm(WithNodes(kChoiceForm, kChoices));
    Component& tree = Find(*form, u"Tree1");
    const HWND h = WindowOf(*form, u"Tree1");
    ::SendMessageW(h, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(FindNode(h, u"App")));
    std::vector<std::vector<Text>> changed;
    std::vector<int32_t> data;
    // The handler asks the tree for its selection instead of taking it from the arguments, so the
    // new node must already be the selected one when OnChange fires.
    tree.Event(u"OnChange").handler = [&](Component& sender, const EventArgs&) {
        const std::optional<TreeNodeView::Node> node = View(sender).SelectedNode();
        // This leaves only the handler. A missing node then shows again below as an entry lacking
        // from the lists.
        ASSERT_TRUE(node);
        changed.push_back(node->path);
        data.push_back(node->data);
    };
    std::vector<EventArgs> ups, keys;
    tree.Event(u"OnMouseUp").handler = [&](Component&, const EventArgs& a) { ups.push_back(a); };
    tree.Event(u"OnKeyUp").handler = [&](Component&, const EventArgs& a) { keys.push_back(a); };
    // The keys below are pressed without naming a window, so the form has to be in front to
    // receive them.
    BringToFront(form->Handle());

    const RECT docs = TextRect(h, FindNode(h, u"Docs"));
    // Four pixels into the text at half its height is a point on the label itself, not on a button
    // or line beside it.
    const int x = docs.left + 4, y = (docs.top + docs.bottom) / 2;
    ClickAt(h, x, y);
    // The path runs from the top node down to the selected one.
    EXPECT_EQ(changed, (std::vector<std::vector<Text>>{{u"App", u"Docs"}}));
    EXPECT_EQ(data, std::vector<int32_t>{3});
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].button, 0);
    EXPECT_NEAR(ups[0].x, x, 1);
    EXPECT_NEAR(ups[0].y, y, 1);

    // The right button reports its release too, and selects nothing new.
    ClickAt(h, x, y, true);
    ASSERT_EQ(ups.size(), 2u);
    // The buttons are numbered 0 for left and 1 for right.
    EXPECT_EQ(ups[1].button, 1);
    EXPECT_EQ(changed.size(), 1u);

    // With "App" expanded the visible order is App, Tools, Docs, Extras. From Docs, Down goes to
    // Extras, and two Ups go back to Docs and on to Tools, which gives the data 4, 3, 2 after the
    // first 3.
    PressKey(VK_DOWN);
    PressKey(VK_UP);
    PressKey(VK_UP);
    EXPECT_EQ(changed, (std::vector<std::vector<Text>>{
                           {u"App", u"Docs"}, {u"Extras"}, {u"App", u"Docs"}, {u"App", u"Tools"}}));
    EXPECT_EQ(data, (std::vector<int32_t>{3, 4, 3, 2}));
    // One release for each of the three keys pressed; the clicks add none.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key, VK_DOWN);
    EXPECT_EQ(keys[2].key, VK_UP);
    // A click on the node already selected changes nothing.
    const RECT tools = TextRect(h, FindNode(h, u"Tools"));
    // Tools is selected since the last Up, so the release is reported as the third but OnChange
    // stays at four.
    ClickAt(h, tools.left + 4, (tools.top + tools.bottom) / 2);
    EXPECT_EQ(changed.size(), 4u);
    EXPECT_EQ(ups.size(), 3u);
}

TEST(ControlsTreeView, TheBoundTreeOfAPageWritesTheNodeItsHandlerReads) {
    // Variables are reached without naming a page and so are shared with other tests; they are
    // cleared here and again at the end.
    ClearVariables();
    // The Hint gives the name of the variable in which the test later finds the choice, and
    // OnChange names the page's handler by text.
    const std::string text = WithNodes(R"(object Choice: TPoolTemplate
  ClientWidth = 300
  ClientHeight = 220
  object Tree1: TTreeView
    Tag = 1
    Left = 8
    Top = 8
    Width = 250
    Height = 200
    Hint = 'NODE'
    HideSelection = False
    OnChange = TreeView1Change
    Items.NodeData = {%NODES%}
  end
end)",
                                       kChoices);
    TPoolTemplate page(WriteDialog(u"TreeChoice.dfm", text));
    // The switch is shared state too. This test depends on the page's handler running, so it is
    // turned off before the page is shown.
    HandlersMuted() = false;
    page.Show();
    ::UpdateWindow(page.Handle());
    BringToFront(page.Handle());
    const HWND h = WindowOf(page, u"Tree1");
    ::SendMessageW(h, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(FindNode(h, u"App")));
    const RECT tools = TextRect(h, FindNode(h, u"Tools"));
    ClickAt(h, tools.left + 4, (tools.top + tools.bottom) / 2);
    // The variable holds just the node's own text, while the path below joins the texts from the
    // top node down with backslashes.
    EXPECT_EQ(GetVariable(u"NODE"), u"Tools");
    EXPECT_EQ(page.SelectedComponentPath(), u"App\\Tools");
    // End goes to the last visible node, here the top-level Extras, whose path has no parent part.
    PressKey(VK_END);
    EXPECT_EQ(GetVariable(u"NODE"), u"Extras");
    EXPECT_EQ(page.SelectedComponentPath(), u"Extras");
    page.Hide();
    ClearVariables();
}

struct ImageListOwner {
    // The list stays empty: the test compares handles and image numbers, not drawn pictures.
    ImageListOwner() : list(CommonControlsApi().ImageList_Create(16, 16, ILC_COLOR24, 2, 0)) {}
    // A tree view does not destroy the image lists it is given, so whoever created the list has
    // to. The check covers a creation that failed.
    ~ImageListOwner() {
        if (list) CommonControlsApi().ImageList_Destroy(list);
    }
    HIMAGELIST list;
};

TEST(ControlsTreeView, ThePreparationsWritesBeforeAndAfterTheWindowAndTheMenusWalk) {
    // The image list below is made before any tree window exists, so the common controls have to
    // be ready by then.
    EnsureCommonControls();
    // The streamed node "Old" is there to be replaced; it must not turn up in the window later.
    auto form = CompiledForm(WithNodes(kChoiceForm, {{u"Old", -1, -1, -1, 0, {}}}));
    Component& tree = Find(*form, u"Tree1");
    int changes = 0;
    Count(tree, u"OnChange", changes);
    ImageListOwner images;
    ASSERT_NE(images.list, nullptr);
    // The same writer is used before and after the window appears, and the test relies on its
    // calls having the same effect in both states.
    TreeNodeWriter& writer = Writer(tree);
    // No window yet: the peer's copy takes the writes.
    writer.SetImageLists(images.list, images.list);
    TreeNodeData tools, app, extras;
    tools.text = u"$X$ Tools";
    tools.imageIndex = tools.selectedIndex = 0;
    tools.data = 2;
    app.text = u"App";
    app.imageIndex = app.selectedIndex = 1;
    app.data = 1;
    app.children = {tools};
    extras.text = u"Extras";
    writer.SetNodes({app, extras});
    // The function sees each node's text and returns the others unchanged, so only the nested node
    // is renamed.
    writer.MapNodeTexts([](const Text& t) { return t == u"$X$ Tools" ? Text(u"My Tools") : t; });
    writer.ExpandAll();
    writer.SelectFirst();
    // The selection can be read back while there is no window, so it must come from the peer's own
    // copy.
    std::optional<TreeNodeView::Node> kept = View(tree).SelectedNode();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->path, std::vector<Text>{u"App"});
    EXPECT_EQ(kept->data, 1);

    form->Show();
    // Messages still waiting are handled first, so that a late OnChange would be counted by the
    // check below.
    Pump();
    const HWND h = WindowOf(*form, u"Tree1");
    EXPECT_EQ(Outline(h), (std::vector<Text>{u"App", u"  My Tools", u"Extras"}));
    EXPECT_TRUE(Read(h, FindNode(h, u"App")).expanded);
    EXPECT_EQ(Read(h, Next(h, nullptr, TVGN_CARET)).text, u"App");
    EXPECT_EQ(changes, 0) << "the window's fill fires nothing";
    // The same list was given for both uses, so both slots must return the one handle.
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(::SendMessageW(h, TVM_GETIMAGELIST, TVSIL_NORMAL, 0)), images.list);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(::SendMessageW(h, TVM_GETIMAGELIST, TVSIL_STATE, 0)), images.list);

    // With the window: the writes reach it, a selection fires OnChange.
    writer.MapNodeTexts([](const Text& t) { return t + u"!"; });
    // The mapping works on the texts as they are now: "My Tools" from the earlier renaming becomes
    // "My Tools!", so the former name is not brought back.
    EXPECT_EQ(Outline(h), (std::vector<Text>{u"App!", u"  My Tools!", u"Extras!"}));
    EXPECT_EQ(Read(h, Next(h, nullptr, TVGN_CARET)).text, u"App!") << "the selection stays";
    ::SendMessageW(h, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(FindNode(h, u"Extras!")));
    EXPECT_EQ(changes, 1);
    // The selection was moved to "Extras!" just before; had "App!" still been selected, this call
    // would have had nothing to change.
    writer.SelectFirst();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(View(tree).SelectedNode()->path, std::vector<Text>{u"App!"});

    // The node's icon, its text and the menu's walk.
    const HTREEITEM appItem = FindNode(h, u"App!"), toolsItem = FindNode(h, u"My Tools!");
    // The peer's node numbers are the window's item handles as integers, so they are good only for
    // this window and as long as the nodes exist.
    const intptr_t appNode = reinterpret_cast<intptr_t>(appItem), toolsNode = reinterpret_cast<intptr_t>(toolsItem);
    const std::optional<RECT> text = View(tree).NodeTextRect(toolsNode);
    ASSERT_TRUE(text);
    const RECT want = TextRect(h, toolsItem);
    EXPECT_TRUE(::EqualRect(&*text, &want));
    const int mid = (text->top + text->bottom) / 2;
    // The icon stands left of the text, so 8 pixels before the text is on it and 3 pixels into the
    // text is not. The third check uses the icon's point but asks about "App!", so the position
    // alone must not be enough.
    EXPECT_TRUE(View(tree).OnNodeIcon(toolsNode, POINT{text->left - 8, mid}));
    EXPECT_FALSE(View(tree).OnNodeIcon(toolsNode, POINT{text->left + 3, mid})) << "on the text";
    EXPECT_FALSE(View(tree).OnNodeIcon(appNode, POINT{text->left - 8, mid})) << "another node's icon";
    EXPECT_EQ(writer.NodeData(toolsNode), 2);
    EXPECT_EQ(writer.NodeParent(toolsNode), appNode);
    // 0 means no parent, as for a top-level node.
    EXPECT_EQ(writer.NodeParent(appNode), 0);
    EXPECT_EQ(writer.NodeChildren(appNode), std::vector<intptr_t>{toolsNode});
    // One number sets both the normal and the selected image.
    writer.SetNodeImages(toolsNode, 1);
    EXPECT_EQ(Read(h, toolsItem).image, 1);
    EXPECT_EQ(Read(h, toolsItem).selected, 1);

    // Items streamed anew replace the nodes.
    tree.SetBytes(u"Items.NodeData", NodeDataBytes({{u"New", -1, -1, -1, 0, {}}}));
    // The new payload replaces the whole tree and is not added to it; appItem and toolsItem no
    // longer name any node after this.
    EXPECT_EQ(Outline(h), std::vector<Text>{u"New"});
    form->Hide();
}

}  // namespace
}  // namespace qiv::ui::test
