// The file controls under real windows over real folders made in the temp
// folder: a folder list that a double click or Enter moves, the file list,
// label and edit it drives, the filter box's mask, the drive box's drives,
// and a wizard page whose handlers write their variables and whose bound
// controls are filled from them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/case_map.h"
#include "core/executor_globals.h"
#include "core/variable_access.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/ui/win/controls_test_support.h"
#include "tests/ui/win/page_test_support.h"
#include "ui/pool_template_events.h"
#include "ui/win/pool_template.h"
#include "ui/win/window_text.h"

namespace qiv::ui::test {
namespace {

// A folder tree of the test: root.txt, hidden.txt (hidden), alpha\ with
// a.txt, b.log, c.ini and alpha\deep\, and beta\.
class FileTree {
public:
    // The root's last letter is picked from the tick count, so a remainder of 3 gives files_d. Two
    // runs can still draw the same letter, and so the constructor removes before it creates.
    FileTree() {
        root_ = NormalFolderOf(TempFolder() + u"files_" + Text(1, static_cast<char16_t>(u'a' + ::GetTickCount() % 26)));
        // The tests compare whole lists, so a file left over from an earlier run under the same
        // letter would break them.
        Remove();
        // CreateDirectoryW makes only the last part of a path, so every parent stands before its
        // children. The empty entry is the root itself.
        for (const char16_t* folder : {u"", u"\\alpha", u"\\alpha\\deep", u"\\beta"})
            ::CreateDirectoryW(W(root_ + folder), nullptr);
        // The handle is a temporary that ends with its own statement. What stays is an empty file
        // that nothing holds open, which Remove() can delete later.
        for (const char16_t* file : {u"\\root.txt", u"\\hidden.txt", u"\\alpha\\a.txt", u"\\alpha\\b.log", u"\\alpha\\c.ini"})
            UniqueKernelHandle(::CreateFileW(W(root_ + file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ::SetFileAttributesW(W(root_ + u"\\hidden.txt"), FILE_ATTRIBUTE_HIDDEN);
    }
    // Each test declares its tree before the form or page. Locals are destroyed in reverse order,
    // so the controls are gone before their folders are deleted.
    ~FileTree() { Remove(); }
    // The root has no trailing backslash; callers add their own, as Path() does.
    const Text& Root() const { return root_; }
    Text Path(const char16_t* relative) const { return root_ + u"\\" + relative; }

private:
    // The tests compare paths as exact text, so the root must be in full form, without relative
    // parts or doubled separators. GetFullPathNameW works on the text alone, so the folder need
    // not exist yet.
    static Text NormalFolderOf(Text folder) {
        wchar_t full[MAX_PATH] = {};
        ::GetFullPathNameW(W(folder), MAX_PATH, full, nullptr);
        return FromW(full);
    }
    // This runs both before the tree is made and after the test. The results of the calls are
    // ignored, because a missing file or folder is a normal case here. A file added to the
    // constructor must be added here too, or its folder will not go away.
    void Remove() {
        ::SetFileAttributesW(W(root_ + u"\\hidden.txt"), FILE_ATTRIBUTE_NORMAL);
        for (const char16_t* file : {u"\\root.txt", u"\\hidden.txt", u"\\alpha\\a.txt", u"\\alpha\\b.log", u"\\alpha\\c.ini"})
            ::DeleteFileW(W(root_ + file));
        // RemoveDirectoryW takes only empty folders, so this order is the reverse of creation:
        // deep before alpha, and the root last.
        for (const char16_t* folder : {u"\\alpha\\deep", u"\\alpha", u"\\beta", u""}) ::RemoveDirectoryW(W(root_ + folder));
    }
    Text root_;
};

// These are the items as the component reports them. The tests set them against WindowItems(),
// which asks the window.
std::vector<Text> Items(const Component& c) { return c.Strings(u"Items.Strings").Lines(); }

// Reads the texts with window messages, so a difference between component and window shows up. The
// flag must match the window's class, since list boxes and combo boxes use different message
// numbers. An error count of -1 gives an empty list.
std::vector<Text> WindowItems(HWND h, bool combo) {
    const ItemListMessages& m = combo ? kComboBoxItems : kListBoxItems;
    std::vector<Text> items;
    const int n = static_cast<int>(::SendMessageW(h, m.count, 0, 0));
    for (int i = 0; i < n; ++i) items.push_back(ItemText(h, m, i));
    return items;
}

// The comparison is exact, including case, which the drive test uses to tell "c:" from "C:". A
// missing text gives -1.
int IndexOf(const std::vector<Text>& items, TextView text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return -1;
}

// A real double click of the left button at the centre of a list item.
void DoubleClickItem(HWND list, int index) {
    // LB_GETITEMRECT answers in client coordinates of the list. An item from y 16 to 32 is hit at
    // y 24, 30 pixels in from its left edge.
    RECT r{};
    ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    MouseTo(list, r.left + 30, (r.top + r.bottom) / 2);
    // All four button events go in with one SendInput call, so no other input can come between
    // them and the two presses fall within the double-click time.
    INPUT clicks[4] = {MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP),
                       MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP)};
    ::SendInput(4, clicks, sizeof(INPUT));
    HandleInput();
}

// Sends one click at the same spot that DoubleClickItem() uses, to select an item without opening
// it.
void ClickItem(HWND list, int index) {
    RECT r{};
    ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    ClickAt(list, r.left + 30, (r.top + r.bottom) / 2);
}

// The links form a chain: Drives moves Folders, Folders moves Files and writes Label1, Filter1
// sets the mask of Files, and Files writes Edit1. Several links name an object that comes later in
// the text, such as DirLabel's neighbour FileList = Files, so they can only be resolved once that
// object has been read.
constexpr std::string_view kLinkedForm = R"(object F: TForm
  ClientWidth = 520
  ClientHeight = 320
  object Label1: TLabel
    Left = 8
    Top = 4
    Caption = 'folder'
  end
  object Folders: TDirectoryListBox
    Left = 8
    Top = 24
    Width = 240
    Height = 200
    DirLabel = Label1
    FileList = Files
  end
  object Files: TFileListBox
    Left = 260
    Top = 24
    Width = 240
    Height = 200
    FileEdit = Edit1
    ShowGlyphs = True
  end
  object Edit1: TEdit
    Left = 260
    Top = 230
  end
  object Filter1: TFilterComboBox
    Left = 8
    Top = 230
    Width = 240
    FileList = Files
    Filter = 'Texts (*.txt)|*.txt|Logs and settings|*.log;*.ini|Everything|*.*'
  end
  object Drives: TDriveComboBox
    Left = 8
    Top = 270
    Width = 240
    DirList = Folders
  end
end)";

// The steps build on each other: folderChanges runs through 1, 2 and 3, and each step starts from
// the folder the last one left. A step put in between shifts the counts after it.
TEST(FileControls, AFolderOpenedByDoubleClickOrEnterMovesTheFileListLabelAndEdit) {
    const FileTree tree;
    auto form = CompiledForm(kLinkedForm);
    Component& folders = Find(*form, u"Folders");
    Component& files = Find(*form, u"Files");
    int folderChanges = 0, fileChanges = 0;
    Count(folders, u"OnChange", folderChanges);
    Count(files, u"OnChange", fileChanges);
    EXPECT_EQ(files.String(u"Mask"), u"*.txt") << "the filter box's first mask";

    // This happens before Show(), so the links must work without windows. The trailing backslash
    // goes in but is not read back.
    folders.SetString(u"Directory", tree.Root() + u"\\");
    EXPECT_EQ(folders.String(u"Directory"), tree.Root());
    EXPECT_EQ(folderChanges, 1);
    EXPECT_EQ(files.String(u"Directory"), tree.Root());
    // hidden.txt matches *.txt as well, so it is the attribute and not the mask that keeps it out.
    EXPECT_EQ(Items(files), std::vector<Text>{u"root.txt"}) << "the hidden file stays out";
    EXPECT_EQ(Find(*form, u"Label1").String(u"Caption"), tree.Root());
    EXPECT_EQ(Find(*form, u"Edit1").String(u"Text"), u"*.txt") << "no selection: the edit shows the mask";

    form->Show();
    BringToFront(form->Handle());
    const HWND list = WindowOf(*form, u"Folders");
    const std::vector<Text> shown = WindowItems(list, false);
    // The current folder and its two subfolders make at least three rows. The indexes below count
    // back from the end and need them.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.end()[-2], u"alpha");
    EXPECT_EQ(shown.back(), u"beta");
    // The rows are the path down to the current folder, then its subfolders. With 7 rows the
    // current folder is row 4, alpha row 5 and beta row 6.
    EXPECT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), static_cast<LRESULT>(shown.size() - 3))
        << "the current folder is selected";

    // Open folders down the path, closed ones below, each level further in.
    ::UpdateWindow(list);
    // The UpdateWindow call before this has any pending painting done first, so the pixels show
    // the list's present rows.
    const WindowPixels pixels(list);
    auto row = [&](int index) {
        RECT r{};
        ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        return r;
    };
    // The outer loop goes over columns, so the first hit is the leftmost x at which the colour
    // appears anywhere in the row's height. It gives -1 when the colour is absent.
    auto firstColumnOf = [&](const RECT& r, COLORREF colour) {
        for (int x = r.left; x < r.right; ++x)
            for (int y = r.top; y < r.bottom; ++y)
                if (pixels.At(x, y) == colour) return x;
        return -1;
    };
    // The two colours tell the pictures apart: the back colour is expected only on an open folder,
    // the front colour on open and closed ones. The match is exact, so a change to the drawn
    // colours must be made here too.
    const COLORREF back = RGB(216, 168, 40), front = RGB(248, 212, 96);
    const int current = static_cast<int>(shown.size()) - 3, sub = static_cast<int>(shown.size()) - 1;
    EXPECT_GT(pixels.Count(row(current), back), 0) << "an open folder";
    EXPECT_EQ(pixels.Count(row(sub), back), 0) << "a closed folder";
    EXPECT_GT(pixels.Count(row(sub), front), 0);
    EXPECT_LT(firstColumnOf(row(0), front), firstColumnOf(row(current), front));
    EXPECT_LT(firstColumnOf(row(current), front), firstColumnOf(row(sub), front));

    DoubleClickItem(list, IndexOf(shown, u"alpha"));
    EXPECT_EQ(folders.String(u"Directory"), tree.Path(u"alpha"));
    EXPECT_EQ(folderChanges, 2);
    EXPECT_EQ(files.String(u"Directory"), tree.Path(u"alpha"));
    // The filter's mask is still *.txt, so b.log and c.ini stay out.
    EXPECT_EQ(Items(files), std::vector<Text>{u"a.txt"});
    EXPECT_EQ(WindowItems(WindowOf(*form, u"Files"), false), std::vector<Text>{u"a.txt"});
    EXPECT_EQ(Find(*form, u"Label1").String(u"Caption"), tree.Path(u"alpha"));
    // deep is alpha's only subfolder, and subfolders come last.
    EXPECT_EQ(WindowItems(list, false).back(), u"deep");

    // Up to the parent folder's item, then Enter opens it.
    ::SetFocus(list);
    // The selection sits on alpha after the double click, so one step up reaches the tree's root.
    // Both keys together add one to folderChanges: moving the selection does not open a folder.
    PressKey(VK_UP);
    PressKey(VK_RETURN);
    EXPECT_EQ(folders.String(u"Directory"), tree.Root());
    EXPECT_EQ(Items(files), std::vector<Text>{u"root.txt"});
    EXPECT_EQ(folderChanges, 3);

    // The user picks the second filter: the file list takes its masks.
    folders.SetString(u"Directory", tree.Path(u"alpha"));
    Component& filter = Find(*form, u"Filter1");
    int filterChanges = 0;
    Count(filter, u"OnChange", filterChanges);
    ::SetFocus(WindowOf(*form, u"Filter1"));
    // Down moves from the first filter to the second. Its mask holds two patterns parted by a
    // semicolon, and a file is listed if it matches either.
    PressKey(VK_DOWN);
    EXPECT_EQ(filterChanges, 1);
    EXPECT_EQ(filter.String(u"Mask"), u"*.log;*.ini");
    EXPECT_EQ(files.String(u"Mask"), u"*.log;*.ini");
    EXPECT_EQ(Items(files), (std::vector<Text>{u"b.log", u"c.ini"}));

    // A click on a file selects it: FileName, the edit and OnChange follow.
    fileChanges = 0;
    // Index 1 is c.ini, after b.log. FileName gives the whole path, while the edit gets the bare
    // name.
    ClickItem(WindowOf(*form, u"Files"), 1);
    EXPECT_EQ(files.String(u"FileName"), tree.Path(u"alpha\\c.ini"));
    EXPECT_EQ(Find(*form, u"Edit1").String(u"Text"), u"c.ini");
    EXPECT_EQ(fileChanges, 1);
    form->Hide();
}

// The window is shown first, so each write to the properties can be checked in the window as well.
// The mask and folder carry over from step to step.
TEST(FileControls, FileNameWritesFileTypesAndTheFoldersAsBracketedEntries) {
    const FileTree tree;
    auto form = CompiledForm(kLinkedForm);
    Component& files = Find(*form, u"Files");
    form->Show();
    Pump();
    const HWND h = WindowOf(*form, u"Files");

    // A file the mask hides: its folder, the name as the mask, selected.
    files.SetString(u"FileName", tree.Path(u"alpha\\b.log"));
    EXPECT_EQ(files.String(u"Directory"), tree.Path(u"alpha"));
    EXPECT_EQ(files.String(u"Mask"), u"b.log");
    EXPECT_EQ(files.String(u"FileName"), tree.Path(u"alpha\\b.log"));
    // With the name as its mask the list holds b.log alone, hence index 0.
    EXPECT_EQ(::SendMessageW(h, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Find(*form, u"Edit1").String(u"Text"), u"b.log");

    // A name with wildcards becomes the mask; a folder only moves the list.
    files.SetString(u"FileName", tree.Path(u"alpha\\*.*"));
    EXPECT_EQ(files.String(u"Mask"), u"*.*");
    EXPECT_EQ(Items(files), (std::vector<Text>{u"a.txt", u"b.log", u"c.ini"}));
    files.SetString(u"FileName", tree.Root());
    EXPECT_EQ(files.String(u"Directory"), tree.Root());
    EXPECT_EQ(files.String(u"FileName"), u"");
    // Nothing is selected after a move to a folder, so FileName is empty and the window reports
    // LB_ERR.
    EXPECT_EQ(::SendMessageW(h, LB_GETCURSEL, 0, 0), LB_ERR);

    struct Case {
        const char16_t* fileType;
        std::vector<Text> shown;
    };
    // The folder is the tree's root and the mask is still *.* from the step above, so only the
    // file type decides what is listed. Without ftNormal the plain files drop out, and bracketed
    // folders stand before files.
    const Case cases[] = {
        {u"[ftNormal]", {u"root.txt"}},
        {u"[ftNormal,ftHidden]", {u"hidden.txt", u"root.txt"}},
        {u"[ftNormal,ftDirectory]", {u"[..]", u"[alpha]", u"[beta]", u"root.txt"}},
        {u"[ftDirectory]", {u"[..]", u"[alpha]", u"[beta]"}},
        {u"[ftHidden]", {u"hidden.txt"}},
    };
    // All cases write to the same list, so each new set must replace the one before it.
    for (const Case& c : cases) {
        files.SetText(u"FileType", c.fileType);
        EXPECT_EQ(Items(files), c.shown) << ToUtf8(c.fileType);
        EXPECT_EQ(WindowItems(h, false), c.shown) << ToUtf8(c.fileType);
    }
    form->Hide();
}

// The root path needs its trailing backslash, as in C:\. If the call fails the zeroed buffer gives
// an empty label, and the expected item is then "z: []".
Text VolumeLabel(char16_t letter) {
    wchar_t label[MAX_PATH + 1] = {};
    ::GetVolumeInformationW(W(Text(1, letter) + u":\\"), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0);
    return FromW(label);
}

// This test needs a machine that has drives C: and Z:, with C: the one first selected.
TEST(FileControls, TheDriveBoxListsTheDrivesAndAPickMovesTheFolderList) {
    auto form = CompiledForm(kLinkedForm);
    Component& drives = Find(*form, u"Drives");
    Component& folders = Find(*form, u"Folders");
    form->Show();
    BringToFront(form->Handle());
    const HWND h = WindowOf(*form, u"Drives");
    const std::vector<Text> items = WindowItems(h, true);
    EXPECT_EQ(Items(drives), items);
    const Text c = u"c: [" + LowerCase(VolumeLabel(u'C')) + u"]";
    const Text z = u"z: [" + LowerCase(VolumeLabel(u'Z')) + u"]";
    EXPECT_GE(IndexOf(items, c), 0) << ToUtf8(c);
    EXPECT_EQ(IndexOf(items, z), static_cast<int>(items.size()) - 1) << ToUtf8(z);
    EXPECT_EQ(drives.Number(u"Drive"), u'C');
    EXPECT_EQ(::SendMessageW(h, CB_GETCURSEL, 0, 0), IndexOf(items, c));

    drives.SetText(u"TextCase", u"tcUpperCase");
    EXPECT_GE(IndexOf(Items(drives), u"C: [" + UpperCase(VolumeLabel(u'C')) + u"]"), 0);

    // Puts the folder list on C: before the counters are attached, so the later move to Z: is a
    // real change and the only one counted.
    folders.SetString(u"Directory", u"C:\\windows");
    int driveChanges = 0, folderChanges = 0;
    Count(drives, u"OnChange", driveChanges);
    Count(folders, u"OnChange", folderChanges);
    ::SetFocus(h);
    // End selects the last item, which the check above has shown to be z:.
    PressKey(VK_END);
    EXPECT_EQ(driveChanges, 1);
    EXPECT_EQ(drives.Number(u"Drive"), u'Z') << "the letter as the item shows it";
    EXPECT_EQ(folderChanges, 1);
    // Only the start of the path is compared, so the test does not depend on which folder of Z: is
    // opened.
    const Text folder = folders.String(u"Directory");
    ASSERT_GE(folder.size(), 3u);
    EXPECT_EQ(folder.substr(0, 3), u"Z:\\");
    EXPECT_EQ(Find(*form, u"Files").String(u"Directory"), folder);
    EXPECT_EQ(folders.Number(u"Drive"), u'Z');
    form->Hide();
}

// A page whose folder controls are bound to variables (Tag 100 for the
// bound filling, Tag 1 on the folder list to move the target folder). The
// drive box comes first: the bound filling walks the controls in order, and
// a new drive moves the folder list and with it the file list.
constexpr std::string_view kBoundPage = R"(object Browse: TPoolTemplate
  ClientWidth = 520
  ClientHeight = 300
  object Drives: TDriveComboBox
    Left = 8
    Top = 220
    Width = 240
    Hint = 'PICKEDDRIVE'
    DirList = Folders
    OnChange = DriveComboBox1Change
  end
  object Folders: TDirectoryListBox
    Left = 8
    Top = 8
    Width = 240
    Height = 200
    Hint = 'PICKEDDIR'
    Tag = 1
    FileList = Files
    OnChange = DirectoryListBox1Change
  end
  object Files: TFileListBox
    Left = 260
    Top = 8
    Width = 240
    Height = 200
    Hint = 'PICKEDFILE'
    OnChange = FileListBox1Change
  end
  object Target: TEdit
    Left = 260
    Top = 220
    Hint = 'TARGETDIR'
    Tag = 2
    OnChange = Edit1Change
  end
end)";

// The variables and the two target folder values outlive the page, so the test clears them at the
// end as well.
TEST(FileControlsPage, TheHandlersWriteTheirVariablesAndTheTargetFolderFollowsTheFolderList) {
    const FileTree tree;
    ClearVariables();
    TPoolTemplate page(WriteDialog(u"Browse.dfm", kBoundPage));
    // Set before the page is shown, since the test looks for what the handlers write.
    HandlersMuted() = false;
    page.Show();
    BringToFront(page.Handle());
    // What the page's showing found for a TARGETDIR of C:\Elsewhere\Maker.
    ShownTargetFolder() = u"C:\\Elsewhere\\Maker";
    TargetSubfolder() = u"Maker";
    Component& folders = *page.FindComponent(u"Folders");
    folders.SetString(u"Directory", tree.Root());
    EXPECT_EQ(GetVariable(u"PICKEDDIR"), tree.Root());
    // The target is the picked folder with the subfolder name added: the root gives root\Maker,
    // and alpha below gives alpha\Maker.
    EXPECT_EQ(GetVariable(u"TARGETDIR"), tree.Root() + u"\\Maker");

    const HWND list = WindowOf(page, u"Folders");
    // The index comes from the window's own rows, because the click lands on a row of the window.
    DoubleClickItem(list, IndexOf(WindowItems(list, false), u"alpha"));
    EXPECT_EQ(GetVariable(u"PICKEDDIR"), tree.Path(u"alpha"));
    EXPECT_EQ(page.FindComponent(u"Target")->String(u"Text"), tree.Path(u"alpha\\Maker"));
    EXPECT_EQ(GetVariable(u"TARGETDIR"), tree.Path(u"alpha\\Maker"));

    const HWND files = WindowOf(page, u"Files");
    // This page has no filter box, so b.log is listed without a change of mask.
    ClickItem(files, IndexOf(WindowItems(files, false), u"b.log"));
    EXPECT_EQ(GetVariable(u"PICKEDFILE"), tree.Path(u"alpha\\b.log"));

    ::SetFocus(WindowOf(page, u"Drives"));
    PressKey(VK_END);
    // The drive variable takes the letter in lower case, as the item shows it, while the folder's
    // path has it in upper case.
    EXPECT_EQ(GetVariable(u"PICKEDDRIVE"), u"z:\\");
    EXPECT_EQ(GetVariable(u"PICKEDDIR").substr(0, 3), u"Z:\\");
    page.Hide();
    ShownTargetFolder().clear();
    TargetSubfolder().clear();
    ClearVariables();
}

// The page text is altered so that all three file controls carry Tag 100. The variables are set
// only after the page is shown, so the values checked must come from LoadBoundControls().
TEST(FileControlsPage, BoundControlsAreFilledFromTheirVariables) {
    const FileTree tree;
    ClearVariables();
    std::string text(kBoundPage);
    // The search text is 8 characters long and ends in the line break, so it matches neither Tag =
    // 2 nor the Tag = 100 just written, and the loop cannot find its own result again.
    for (size_t at = text.find("Tag = 1\n"); at != std::string::npos; at = text.find("Tag = 1\n", at + 1))
        text.replace(at, 8, "Tag = 100\n");
    // These two controls have no Tag line to replace, so one is put in after the Hint line, inside
    // the same object.
    for (const char* name : {"    Hint = 'PICKEDFILE'\n", "    Hint = 'PICKEDDRIVE'\n"}) {
        const size_t at = text.find(name);
        text.insert(at + std::string_view(name).size(), "    Tag = 100\n");
    }
    TPoolTemplate page(WriteDialog(u"Bound.dfm", text));
    Component& folders = *page.FindComponent(u"Folders");
    Component& files = *page.FindComponent(u"Files");
    Component& drives = *page.FindComponent(u"Drives");
    // Shows that the text changes took effect before anything is concluded from the filling.
    ASSERT_EQ(folders.Tag(), 100);
    ASSERT_EQ(files.Tag(), 100);
    ASSERT_EQ(drives.Tag(), 100);
    page.Show();
    Pump();

    SetVariable(u"PICKEDDRIVE", u"Z:\\", u"test");
    SetVariable(u"PICKEDDIR", tree.Path(u"alpha"), u"test");
    SetVariable(u"PICKEDFILE", tree.Path(u"root.txt"), u"test");
    page.LoadBoundControls();
    // The filling goes Drives, Folders, Files. Z: first moves both lists, PICKEDDIR then brings
    // them to alpha, and PICKEDFILE moves the file list alone to the root. In another order a
    // later step would overwrite an earlier one.
    EXPECT_EQ(drives.Number(u"Drive"), u'Z');
    EXPECT_EQ(::SendMessageW(WindowOf(page, u"Drives"), CB_GETCURSEL, 0, 0),
              static_cast<LRESULT>(Items(drives).size() - 1));
    EXPECT_EQ(folders.String(u"Directory"), tree.Path(u"alpha"));
    EXPECT_EQ(WindowItems(WindowOf(page, u"Folders"), false).back(), u"deep");
    EXPECT_EQ(files.String(u"Directory"), tree.Root());
    EXPECT_EQ(files.String(u"FileName"), tree.Path(u"root.txt"));
    EXPECT_EQ(::SendMessageW(WindowOf(page, u"Files"), LB_GETCURSEL, 0, 0), IndexOf(Items(files), u"root.txt"));
    page.Hide();
    ClearVariables();
}

}  // namespace
}  // namespace qiv::ui::test
