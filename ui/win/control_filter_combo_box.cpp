// TFilterComboBox over a drop-down list: the descriptions of Filter's
// "Description|mask" pairs (ui/file_controls.h), the first selected at the
// start. Mask is the selected pair's mask; a new one moves FileList's Mask
// to it, and the user's choice fires OnChange.
#include <windows.h>

#include "core/case_map.h"
#include "ui/win/file_items_peer.h"
#include "ui/win/form_win.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class FilterComboBoxPeer : public FileItemsPeer {
public:
    FilterComboBoxPeer(TForm& form, Component& control) : FileItemsPeer(form, control, true) {
        Fill();
        ready_ = true;
    }

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        ListParams(params, false);
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != CBN_SELCHANGE) return false;
        result = 0;
        if (creating_) return true;
        Syncing([&] { Control().SetNumber(u"ItemIndex", WindowIndex()); });
        // The mask is taken before Click and OnChange, so their handlers find Mask and the linked
        // file list already changed.
        TakeMask();
        Click();
        Fire(u"OnChange");
        return true;
    }

protected:
    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (Same(path, u"Items.Strings") || Same(path, u"ItemIndex")) {
            if (!syncing_ && Same(path, u"ItemIndex")) {
                SelectIndex(static_cast<int>(Control().Number(u"ItemIndex")));
                // A written ItemIndex moves Mask and FileList like the user's choice, but fires no
                // OnChange.
                TakeMask();
            }
            return;
        }
        if (syncing_) return;
        if (Same(path, u"Filter")) {
            Fill();
        } else if (Same(path, u"FileList")) {
            // A file list linked later gets the current mask at once.
            TakeMask();
        } else if (!Same(path, u"Mask")) {
            // Mask does not come here: one written from outside is stored, but neither the
            // selection nor FileList follows it, and the next TakeMask replaces it.
            WinControlPeer::Changed(property);
        }
    }

private:
    void Fill() {
        filters_ = ParseFilter(Control().String(u"Filter"));
        std::vector<Text> texts;
        for (const FilterItem& f : filters_) texts.push_back(f.description);
        // A new Filter returns to its first pair: "Text|*.txt|All|*.*" gives two rows, selects row
        // 0 and makes Mask "*.txt". An empty list selects nothing.
        SetItems(texts, filters_.empty() ? -1 : 0);
        TakeMask();
    }

    // Mask from the selection, and the file list's mask from it.
    void TakeMask() {
        Component& c = Control();
        // Reads the model's ItemIndex and not the window's, so callers must bring it up to date
        // first, as OnCommand does.
        const int64_t index = c.Number(u"ItemIndex");
        const Text mask = index >= 0 && index < static_cast<int64_t>(filters_.size())
                              ? filters_[static_cast<size_t>(index)].mask
                              : Text();
        // Mask and Text are set under Syncing, so Changed ignores both. An index outside filters_
        // empties them.
        Syncing([&] {
            c.SetString(u"Mask", mask);
            c.SetString(u"Text", index >= 0 && index < static_cast<int64_t>(filters_.size())
                                     ? filters_[static_cast<size_t>(index)].description
                                     : Text());
        });
        // An empty mask is not passed on; the file list then keeps the one it had.
        if (!mask.empty()) SetLinkedString(u"FileList", u"Mask", mask);
    }

    // One pair for each row, in the same order, so ItemIndex finds both the description and the
    // mask.
    std::vector<FilterItem> filters_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTFilterComboBoxPeer(TForm& form, Component& control) {
    return std::make_unique<FilterComboBoxPeer>(form, control);
}

}  // namespace qiv::ui
