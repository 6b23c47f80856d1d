// What list boxes and combo boxes share over their native windows: the
// items are the model's Items.Strings and the selection its ItemIndex. The
// window is filled from the model (a sorting window's order then read
// back), follows every write of either without an event, and keeps typed
// characters from the accelerators.
#pragma once

#include <windows.h>

#include "core/case_map.h"
#include "core/text.h"
#include "ui/win/runtime.h"
#include "ui/win/window_text.h"

namespace qiv::ui {

class ItemListPeer : public WinControlPeer {
public:
    ItemListPeer(TForm& form, Component& control, const ItemListMessages& messages)
        : WinControlPeer(form, control), messages_(messages) {}

    bool WantsChars() const override { return true; }

protected:
    static constexpr TextView kItems = u"Items.Strings";

    // The window's items from the model; its selection from ItemIndex.
    virtual void FillItems() = 0;
    virtual void ApplyIndex() = 0;

    // A write of Items.Strings or ItemIndex reaches the window unless it
    // came from there (a write of ItemIndex fires nothing). False for the
    // other properties.
    bool ItemsChanged(TextView path) {
        if (TextEqual(path, kItems, true)) {
            if (!syncing_) {
                FillItems();
                ApplyIndex();
            }
            return true;
        }
        if (TextEqual(path, u"ItemIndex", true)) {
            if (!syncing_) ApplyIndex();
            return true;
        }
        return false;
    }

    // After the window was filled: the model takes a sorting window's
    // order, and an ItemIndex past the items reads -1, as the window's own.
    void TakeItems() {
        const bool wasSyncing = syncing_;
        syncing_ = true;
        TakeWindowItems(Control(), Handle(), messages_);
        syncing_ = wasSyncing;
    }

    // A list box's notifications: a double click fires OnDblClick; a new
    // selection (`windowIndex()`, the window's item) is written to
    // ItemIndex and clicks the control, except while the window is made.
    // False for the other codes.
    template <class WindowIndex>
    bool ListBoxCommand(WORD code, LRESULT& result, WindowIndex windowIndex) {
        if (code == LBN_DBLCLK) {
            result = 0;
            Fire(u"OnDblClick");
            return true;
        }
        if (code != LBN_SELCHANGE) return false;
        result = 0;
        if (creating_) return true;
        syncing_ = true;
        Control().SetNumber(u"ItemIndex", windowIndex());
        syncing_ = false;
        Click();
        return true;
    }

private:
    ItemListMessages messages_;
};

}  // namespace qiv::ui
