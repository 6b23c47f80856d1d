// TFileListBox over the native LISTBOX class: the entries of Directory that
// Mask and FileType let through (ui/file_controls.h), sorted, folders as
// "[name]", with a file or folder picture in front when ShowGlyphs is set.
// FileName is the selected entry's full path; writing it moves Directory
// to its folder and selects it (a name with wildcards becomes the Mask, a
// file the mask hides becomes the Mask). FileEdit shows the selected name,
// or the mask without a selection. OnChange fires after every new reading
// of the folder and every change of the selection.
#include <windows.h>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "ui/win/file_items_peer.h"
#include "ui/win/file_system_win.h"
#include "ui/win/form_win.h"
#include "ui/win/system_calls.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class FileListBoxPeer : public FileItemsPeer {
public:
    FileListBoxPeer(TForm& form, Component& control) : FileItemsPeer(form, control, false) {
        Component& c = Control();
        // Kept before Read, which ends in TakeSelection and so overwrites FileName with an empty
        // text.
        const Text streamedName = c.String(u"FileName");
        const Text folder = NormalFolder(c.String(u"Directory").empty() ? CurrentFolder() : c.String(u"Directory"));
        Syncing([&] { c.SetString(u"Directory", folder); });
        Read();
        // Needs the items that Read has loaded, since the name is looked up among them.
        if (!streamedName.empty()) WriteFileName(streamedName);
        // Set after the name is written, so the Change calls made on the way fire nothing.
        ready_ = true;
    }

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        ListParams(params, Control().Bool(u"ShowGlyphs"));
        // ExtendedSelect counts only together with MultiSelect; alone it changes no style.
        if (Control().Bool(u"MultiSelect"))
            params.style |= Control().Bool(u"ExtendedSelect") ? LBS_EXTENDEDSEL : LBS_MULTIPLESEL;
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code == LBN_DBLCLK) {
            result = 0;
            Fire(u"OnDblClick");
            return true;
        }
        if (code != LBN_SELCHANGE) return false;
        result = 0;
        if (creating_) return true;
        // Taken before the window's index replaces it. Click runs for every selection notice,
        // OnChange only when the index has moved.
        const int64_t before = Control().Number(u"ItemIndex");
        SelectIndexFromWindow();
        // FileName and FileEdit are brought up to date before Click and OnChange, so handlers read
        // the new file.
        TakeSelection();
        Click();
        if (Control().Number(u"ItemIndex") != before) Change();
        return true;
    }

protected:
    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        Component& c = Control();
        if (Same(path, u"Items.Strings") || Same(path, u"ItemIndex")) {
            if (!syncing_ && Same(path, u"ItemIndex")) {
                SelectIndex(static_cast<int>(c.Number(u"ItemIndex")));
                TakeSelection();
                Change();
            }
            return;
        }
        if (syncing_) return;
        if (Same(path, u"Directory")) {
            const Text normal = NormalFolder(c.String(u"Directory"));
            // Stored silently, so the folder is read once, under its normal name.
            if (normal != c.String(u"Directory")) Syncing([&] { c.SetString(u"Directory", normal); });
            Reread();
        } else if (Same(path, u"Mask") || Same(path, u"FileType")) {
            Reread();
        } else if (Same(path, u"FileName")) {
            // FileName works as a command here: the text written is taken apart, and the property
            // ends up with the path of the selected entry.
            WriteFileName(c.String(u"FileName"));
        } else if (Same(path, u"FileEdit")) {
            ShowInFileEdit();
        } else if (Same(path, u"ShowGlyphs") || Same(path, u"MultiSelect") || Same(path, u"ExtendedSelect") ||
                   Same(path, u"BorderStyle")) {
            if (HandleAllocated()) RecreateWnd();
        } else {
            WinControlPeer::Changed(property);
        }
    }

    ItemPicture PictureOf(int index) const override {
        if (index < 0 || index >= static_cast<int>(items_.size())) return ItemPicture::None;
        return items_[static_cast<size_t>(index)].directory ? ItemPicture::ClosedFolder : ItemPicture::File;
    }

private:
    void Read() {
        const Component& c = Control();
        const FileSystemCalls& fs = FileControlsSystem();
        const std::vector<FolderEntry> entries = fs.listFolder ? fs.listFolder(c.String(u"Directory")) : std::vector<FolderEntry>{};
        items_ = FileListItems(entries, c.String(u"Mask"), c.Number(u"FileType"));
        std::vector<Text> texts;
        for (const FileListItem& i : items_) texts.push_back(i.text);
        // The new list starts without a selection, so TakeSelection empties FileName and FileEdit
        // shows the mask. items_ is already replaced by then, because PictureOf looks rows up in
        // it.
        SetItems(texts, -1);
        TakeSelection();
    }

    void Reread() {
        Read();
        Change();
    }

    // Compares the entries' names and not the row texts, where a folder stands in brackets. Gives
    // the first match, or -1.
    int IndexOfName(const Text& name) const {
        for (size_t i = 0; i < items_.size(); ++i)
            if (TextEqual(items_[i].name, name, true)) return static_cast<int>(i);
        return -1;
    }

    // A write of FileName: a folder, a file of a folder, or a mask.
    void WriteFileName(const Text& value) {
        Component& c = Control();
        if (value.empty()) {
            // An empty name does not clear the selection: with a row selected, its path is put
            // back into FileName.
            TakeSelection();
            return;
        }
        const FileSystemCalls& fs = FileControlsSystem();
        // The whole value is tested as a folder first. The parts are split off before any write,
        // because value may refer to FileName's own text, which the writes below replace; do not
        // read it after this line.
        const FileNameWrite w = SplitFileNameWrite(value, fs.folderExists && fs.folderExists(value));
        // The folder comes before the mask and the search. These writes go through Changed, which
        // reads the list again, so an index found earlier would point into old items.
        if (!w.directory.empty()) c.SetString(u"Directory", w.directory);
        if (!w.mask.empty()) c.SetString(u"Mask", w.mask);
        if (!w.select.empty()) {
            int index = IndexOfName(w.select);
            // With Mask "*.txt", writing "C:\Docs\a.log" finds no row. If the file exists, Mask
            // becomes "a.log", the list is read again and the second search finds the file, unless
            // FileType still hides it.
            if (index < 0 && fs.fileExists && fs.fileExists(PathInFolder(c.String(u"Directory"), w.select))) {
                c.SetString(u"Mask", w.select);
                index = IndexOfName(w.select);
            }
            // The index can still be -1; the selection is then cleared and TakeSelection leaves
            // FileName empty.
            SelectIndex(index);
            TakeSelection();
            Change();
            return;
        }
        // For a bare folder or mask, FileName takes the selection's path, so the text written does
        // not stay in it.
        TakeSelection();
    }

    void SelectIndexFromWindow() { Syncing([&] { Control().SetNumber(u"ItemIndex", WindowIndex()); }); }

    // FileName from the selection.
    void TakeSelection() {
        Component& c = Control();
        // The window's own selection counts while there is one; before that the model's ItemIndex
        // stands in for it.
        const int64_t index = HandleAllocated() ? WindowIndex() : c.Number(u"ItemIndex");
        const Text name = index >= 0 && index < static_cast<int64_t>(items_.size())
                              ? PathInFolder(c.String(u"Directory"), items_[static_cast<size_t>(index)].name)
                              : Text();
        // Without Syncing this write would reach WriteFileName, which calls TakeSelection again.
        Syncing([&] { c.SetString(u"FileName", name); });
        ShowInFileEdit();
    }

    void ShowInFileEdit() {
        const Component& c = Control();
        const Text& file = c.String(u"FileName");
        SetLinkedString(u"FileEdit", u"Text", file.empty() ? c.String(u"Mask") : ExtractFileName(file));
    }

    void Change() {
        if (ready_) Fire(u"OnChange");
    }

    // One entry for each row, in the same order, so a row's index finds its name and picture.
    std::vector<FileListItem> items_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTFileListBoxPeer(TForm& form, Component& control) {
    return std::make_unique<FileListBoxPeer>(form, control);
}

}  // namespace qiv::ui
