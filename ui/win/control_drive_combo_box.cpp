// TDriveComboBox over an owner-drawn drop-down list: the system's drives
// with a picture of their kind and their volume names (ui/file_controls.h),
// the letters in TextCase. Drive selects its item; a new Drive (the user's
// pick gives the letter as its item shows it) moves DirList to that drive
// and fires OnChange. Linking a folder list moves nothing by itself.
#include <windows.h>

#include "core/case_map.h"
#include "ui/win/file_items_peer.h"
#include "ui/win/file_system_win.h"
#include "ui/win/form_win.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

constexpr int64_t kTcUpperCase = 1;

char16_t Upper(char16_t c) { return UpperCase(Text(1, c))[0]; }

class DriveComboBoxPeer : public FileItemsPeer {
public:
    DriveComboBoxPeer(TForm& form, Component& control) : FileItemsPeer(form, control, true) {
        const FileSystemCalls& fs = FileControlsSystem();
        // The drives are read here once. Later calls of Fill only rebuild the texts from this
        // list, so it must be filled before the first one.
        if (fs.drives) drives_ = fs.drives();
        Fill();
        // The starting drive counts as already shown, so writing the same letter again later
        // neither moves DirList nor fires OnChange.
        shownDrive_ = Upper(static_cast<char16_t>(Control().Number(u"Drive")));
        ready_ = true;
    }

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        ListParams(params, true);
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != CBN_SELCHANGE) return false;
        result = 0;
        if (creating_) return true;
        const int index = WindowIndex();
        Syncing([&] { Control().SetNumber(u"ItemIndex", index); });
        // Click runs between the two writes: code it calls sees the new ItemIndex but still the
        // old Drive.
        Click();
        const Text item = index >= 0 ? Control().Strings(u"Items.Strings").Lines()[static_cast<size_t>(index)] : Text();
        // The first character of the item is the drive letter. The write goes through the Drive
        // branch of Changed, which moves DirList and fires OnChange; without a selection Drive
        // keeps its value.
        if (!item.empty()) Control().SetNumber(u"Drive", item[0]);
        return true;
    }

protected:
    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        Component& c = Control();
        if (Same(path, u"Items.Strings") || Same(path, u"ItemIndex")) {
            if (!syncing_ && Same(path, u"ItemIndex")) {
                const int64_t index = c.Number(u"ItemIndex");
                // A written ItemIndex becomes a write of Drive, so it takes the same path as the
                // user's pick. An index outside the drives clears the selection and leaves Drive
                // unchanged.
                if (index >= 0 && index < static_cast<int64_t>(drives_.size()))
                    c.SetNumber(u"Drive", c.Strings(u"Items.Strings").Lines()[static_cast<size_t>(index)][0]);
                else
                    SelectIndex(-1);
            }
            return;
        }
        if (syncing_) return;
        if (Same(path, u"Drive")) {
            // The row is selected before the comparison below, so the list matches Drive even when
            // the drive itself has not changed.
            SelectIndex(IndexOf(static_cast<char16_t>(c.Number(u"Drive"))));
            const char16_t drive = Upper(static_cast<char16_t>(c.Number(u"Drive")));
            // Letters are compared as capitals: 'c' after 'C' ends here, without a move of DirList
            // and without OnChange.
            if (drive == shownDrive_) return;
            shownDrive_ = drive;
            // DirList moves first, so an OnChange handler already finds it on the new drive.
            FollowDirList();
            if (ready_) Fire(u"OnChange");
        } else if (Same(path, u"TextCase")) {
            Fill();
        } else {
            WinControlPeer::Changed(property);
        }
    }

    ItemPicture PictureOf(int index) const override { return ItemPicture::Drive; }
    DriveKind DriveKindOf(int index) const override {
        return index >= 0 && index < static_cast<int>(drives_.size()) ? drives_[static_cast<size_t>(index)].kind
                                                                      : DriveKind::Unknown;
    }

private:
    // Only the argument is raised to a capital, so the search relies on drives_ holding capital
    // letters. A drive that is not listed gives -1, which means no selection.
    int IndexOf(char16_t letter) const {
        for (size_t i = 0; i < drives_.size(); ++i)
            if (drives_[i].letter == Upper(letter)) return static_cast<int>(i);
        return -1;
    }

    void Fill() {
        const bool upper = Control().Number(u"TextCase") == kTcUpperCase;
        std::vector<Text> texts;
        for (const DriveEntry& d : drives_) texts.push_back(DriveItemText(d, upper));
        // The rows keep the order of drives_, so one index serves both. The selection is found
        // again from Drive, and a change of TextCase therefore keeps it.
        SetItems(texts, IndexOf(static_cast<char16_t>(Control().Number(u"Drive"))));
        Syncing([&] {
            // ItemIndex is read back after SetItems and must then be negative or a valid row of
            // texts.
            const int64_t index = Control().Number(u"ItemIndex");
            Control().SetString(u"Text", index >= 0 ? texts[static_cast<size_t>(index)] : Text());
        });
    }

    void FollowDirList() {
        // A linked folder list compares this letter with its own Directory and stays where it is
        // when the drive is the same.
        if (Component* list = Control().Reference(u"DirList")) list->SetNumber(u"Drive", Control().Number(u"Drive"));
    }

    std::vector<DriveEntry> drives_;
    // The drive last passed on, as a capital letter; Changed compares with it to tell a new drive
    // from a repeated write.
    char16_t shownDrive_ = 0;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTDriveComboBoxPeer(TForm& form, Component& control) {
    return std::make_unique<DriveComboBoxPeer>(form, control);
}

}  // namespace qiv::ui
