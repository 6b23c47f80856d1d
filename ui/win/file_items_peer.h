// What the file controls' peers share over their native list or combo
// windows: the shown items (ui/file_controls.h) kept in the model's
// Items.Strings and ItemIndex and pushed into the window, an owner-drawn
// row with a small picture (folders open or closed, a file, a drive of its
// kind) indented by level, and the peers of linked controls reached
// through the model (a write of the linked control's property moves it).
#pragma once

#include <windows.h>

#include <vector>

#include "ui/file_controls.h"
#include "ui/win/runtime.h"

namespace qiv::ui {

enum class ItemPicture { None, OpenFolder, ClosedFolder, File, Drive };

// Paints `picture` (16 by 16) with its top left corner at x, y.
void DrawItemPicture(HDC dc, int x, int y, ItemPicture picture, DriveKind drive = DriveKind::Fixed);

class FileItemsPeer : public WinControlPeer {
public:
    // `combo`: a COMBOBOX window (else a LISTBOX).
    FileItemsPeer(TForm& form, Component& control, bool combo) : WinControlPeer(form, control), combo_(combo) {}

    bool WantsChars() const override { return true; }
    bool OnDrawItem(DRAWITEMSTRUCT* item, LRESULT& result) override;

protected:
    static constexpr int kPictureSize = 16;

    // The shown texts and the selected one (-1: none) into the model and
    // the window; no event.
    void SetItems(const std::vector<Text>& texts, int index);
    // Selects `index` in the model and the window; no event.
    void SelectIndex(int index);
    // The window's selected item (the caret item of a multiple selection
    // list), -1 for none or without a window.
    int WindowIndex() const;
    // The model's item count.
    int ItemCount() const;
    // The window's style bits of an owner-drawn row when `ownerDrawn`.
    void ListParams(Params& params, bool ownerDrawn) const;
    void InitWindow() override;

    // Writes a property of the model from the window's side (the window
    // needs no update).
    template <class F>
    void Syncing(F&& write) {
        const bool was = syncing_;
        syncing_ = true;
        write();
        syncing_ = was;
    }
    // Writes `path` of the linked control named by the reference property
    // `link`, when there is one.
    void SetLinkedString(TextView link, TextView path, const Text& value);

    virtual ItemPicture PictureOf(int index) const { return ItemPicture::None; }
    virtual DriveKind DriveKindOf(int index) const { return DriveKind::Fixed; }
    virtual int IndentOf(int index) const { return 0; }

    // Events only once the peer stands (not while its constructor runs).
    bool ready_ = false;

private:
    void FillWindow();
    bool combo_;
};

}  // namespace qiv::ui
