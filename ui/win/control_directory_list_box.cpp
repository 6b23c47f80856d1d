// TDirectoryListBox over an owner-drawn LISTBOX: the path of Directory from
// the root down with open folder pictures, indented by level, then its
// subfolders with closed ones (ui/file_controls.h). A double click or
// Enter opens the selected item's folder. A new Directory shows in
// DirLabel, moves FileList to it and fires OnChange; a new Drive moves
// Directory to that drive's current folder.
#include <windows.h>

#include "core/case_map.h"
#include "ui/win/file_items_peer.h"
#include "ui/win/file_system_win.h"
#include "ui/win/form_win.h"
#include "ui/win/system_calls.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

constexpr int kIndentPerLevel = 8;

// Gives the capital drive letter of a folder, so "c:\Work" yields 'C'. A path without a colon in
// second place, such as a network share or an empty text, yields 0, which callers take as no
// drive.
char16_t DriveOf(const Text& folder) {
    return folder.size() >= 2 && folder[1] == u':' ? UpperCase(folder.substr(0, 1))[0] : 0;
}

class DirectoryListBoxPeer : public FileItemsPeer {
public:
    DirectoryListBoxPeer(TForm& form, Component& control) : FileItemsPeer(form, control, false) {
        Component& c = Control();
        // An empty Directory starts at the current folder.
        const Text folder = NormalFolder(c.String(u"Directory").empty() ? CurrentFolder() : c.String(u"Directory"));
        // Written under Syncing so that Changed passes over it; Build and Follow below do that
        // work once, in this order.
        Syncing([&] { c.SetString(u"Directory", folder); });
        Build();
        Follow();
        // Set last: until then a write of Directory rebuilds the list without firing OnChange.
        ready_ = true;
    }

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        ListParams(params, true);
    }

    // Asks for Enter, which WndProc turns into OpenSelected.
    bool WantsKey(UINT virtualKey) const override { return virtualKey == VK_RETURN; }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code == LBN_SELCHANGE) {
            result = 0;
            // Notices that arrive while the window is being created are not the user's choice;
            // they are taken without touching ItemIndex.
            if (creating_) return true;
            Syncing([&] { Control().SetNumber(u"ItemIndex", WindowIndex()); });
            Click();
            return true;
        }
        if (code == LBN_DBLCLK) {
            result = 0;
            // The event comes before the folder opens, so its handler still finds the old
            // Directory and the old items.
            Fire(u"OnDblClick");
            OpenSelected();
            return true;
        }
        return false;
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The list handles the key first, because OpenSelected may replace all the items; the
        // list's own result is kept and returned.
        const LRESULT result = FileItemsPeer::WndProc(message, wParam, lParam);
        if (message == WM_KEYDOWN && wParam == VK_RETURN) OpenSelected();
        return result;
    }

protected:
    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        Component& c = Control();
        if (Same(path, u"Items.Strings") || Same(path, u"ItemIndex")) {
            // Only an ItemIndex written from outside moves the selection. One copied from the
            // window by OnCommand is already shown there.
            if (!syncing_ && Same(path, u"ItemIndex")) SelectIndex(static_cast<int>(c.Number(u"ItemIndex")));
            return;
        }
        if (syncing_) return;
        if (Same(path, u"Directory")) {
            const Text normal = NormalFolder(c.String(u"Directory"));
            // The normal form is stored silently, so one write of Directory gives one rebuild and
            // one OnChange, and Build and Follow both read the normal form.
            if (normal != c.String(u"Directory")) Syncing([&] { c.SetString(u"Directory", normal); });
            Build();
            Follow();
            if (ready_) Fire(u"OnChange");
        } else if (Same(path, u"Drive")) {
            const char16_t drive = static_cast<char16_t>(c.Number(u"Drive"));
            const FileSystemCalls& fs = FileControlsSystem();
            // Moves only when the drive differs, regardless of case: with Directory "C:\Work",
            // Drive 'c' keeps the folder, while 'D' writes that drive's folder. That write is not
            // under Syncing, so it comes back through the Directory branch above, which rebuilds
            // and fires OnChange.
            if (drive != 0 && DriveOf(c.String(u"Directory")) != UpperCase(Text(1, drive))[0] && fs.driveFolder)
                c.SetString(u"Directory", fs.driveFolder(drive));
        } else if (Same(path, u"FileList") || Same(path, u"DirLabel")) {
            Follow();
        } else if (Same(path, u"BorderStyle")) {
            if (HandleAllocated()) RecreateWnd();
        } else {
            WinControlPeer::Changed(property);
        }
    }

    ItemPicture PictureOf(int index) const override {
        // Windows can ask an empty owner-drawn list box to draw item -1, so the index is checked
        // before items_ is read.
        if (index < 0 || index >= static_cast<int>(items_.size())) return ItemPicture::None;
        return items_[static_cast<size_t>(index)].open ? ItemPicture::OpenFolder : ItemPicture::ClosedFolder;
    }

    // The indent grows by 8 with each level, so an item at level 3 gets 24; an index outside the
    // list gets 0.
    int IndentOf(int index) const override {
        return index < 0 || index >= static_cast<int>(items_.size()) ? 0
                                                                     : items_[static_cast<size_t>(index)].level * kIndentPerLevel;
    }

private:
    void Build() {
        Component& c = Control();
        const Text& folder = c.String(u"Directory");
        const FileSystemCalls& fs = FileControlsSystem();
        const std::vector<FolderEntry> entries = fs.listFolder ? fs.listFolder(folder) : std::vector<FolderEntry>{};
        // items_ is replaced before the window's rows, because PictureOf and IndentOf look rows up
        // in it by index.
        items_ = DirectoryItems(folder, ShownSubfolders(entries));
        std::vector<Text> texts;
        for (const DirectoryItem& i : items_) texts.push_back(i.text);
        SetItems(texts, CurrentDirectoryIndex(items_));
        // Drive follows the folder, so "d:\Docs" stores 'D'. Syncing keeps Changed from taking
        // this as a request to change drives. A folder without a letter leaves Drive as it was.
        if (const char16_t drive = DriveOf(folder)) Syncing([&] { c.SetNumber(u"Drive", drive); });
    }

    // The label and the file list show the folder.
    void Follow() {
        const Text& folder = Control().String(u"Directory");
        SetLinkedString(u"DirLabel", u"Caption", folder);
        // In a linked TFileListBox a changed Directory is handled by FileListBoxPeer::Changed,
        // which reads the folder anew.
        SetLinkedString(u"FileList", u"Directory", folder);
    }

    void OpenSelected() {
        // The path is held in a local of its own, since the write of Directory rebuilds items_. An
        // empty path leaves the folder alone.
        const Text folder = DirectoryItemPath(items_, WindowIndex());
        if (!folder.empty()) Control().SetString(u"Directory", folder);
    }

    // One entry for each row, in the same order; painting and OpenSelected both depend on that
    // match.
    std::vector<DirectoryItem> items_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTDirectoryListBoxPeer(TForm& form, Component& control) {
    return std::make_unique<DirectoryListBoxPeer>(form, control);
}

}  // namespace qiv::ui
