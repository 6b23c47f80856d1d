// TListView over the native SysListView32: ViewStyle as the window's view,
// the streamed Columns (caption, width, alignment) as its columns, and
// DoubleBuffered as LVS_EX_DOUBLEBUFFER. Its other extended styles are the
// window's own.
#include <windows.h>
#include <commctrl.h>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/list_view_style.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

// A column as the stream gave it; what it leaves out keeps the defaults.
struct Column {
    Text caption;
    int width = 50;
    // An index into kFormats in InitWindow: 0 left, 1 right, 2 centre. ColumnOf produces only
    // these three, which keeps the lookup in range.
    int alignment = 0;
};

Column ColumnOf(const CollectionItem& item) {
    Column column;
    for (const FormProperty& p : item.properties) {
        // The property's name decides which member of the value is read: the text for Caption and
        // Alignment, the integer for Width. An alignment name that is not recognised counts as
        // left.
        const FormValue& v = p.Value();
        if (Same(p.name, u"Caption")) column.caption = v.text;
        if (Same(p.name, u"Width")) column.width = static_cast<int>(v.integer);
        if (Same(p.name, u"Alignment"))
            column.alignment = Same(v.text, u"taRightJustify") ? 1 : Same(v.text, u"taCenter") ? 2 : 0;
    }
    return column;
}

// CreateParams sets the styles, and InitWindow then adds colours and columns to the new, empty
// window. Most later changes are carried out by building the window again, so both must take what
// they need from the model.
class ListViewPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"SysListView32";
        params.style |= ListViewViewStyle(c);
        // Keeps the control from destroying its image lists when its window goes, which also
        // happens at each rebuild.
        params.style |= LVS_SHAREIMAGELISTS;
        if (!c.Bool(u"HideSelection")) params.style |= LVS_SHOWSELALWAYS;
        if (!c.Bool(u"MultiSelect")) params.style |= LVS_SINGLESEL;
        if (!c.Bool(u"ReadOnly")) params.style |= LVS_EDITLABELS;
        if (c.Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

protected:
    void InitWindow() override {
        const HWND h = Handle();
        const COLORREF colour = ColorToRgb(Control().Number(u"Color"));
        ListView_SetBkColor(h, colour);
        // The text background is set along with the window's own; otherwise the text could stand
        // on a different colour.
        ListView_SetTextBkColor(h, colour);
        int index = 0;
        for (const CollectionItem& item : Control().Collection(u"Columns")) {
            Column column = ColumnOf(item);
            static constexpr int kFormats[] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER};
            LVCOLUMNW lv{};
            // The control reads only the members named in the mask, so a further field needs its
            // flag here.
            lv.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            lv.fmt = kFormats[column.alignment];
            lv.cx = column.width;
            // The structure wants a non-const pointer, but inserting only reads the text. The
            // string belongs to column, which lives until after the message is sent.
            lv.pszText = const_cast<wchar_t*>(W(column.caption));
            ::SendMessageW(h, LVM_INSERTCOLUMNW, index++, reinterpret_cast<LPARAM>(&lv));
        }
        // The extended style is set by a message to an existing window, so it is applied again for
        // each new one.
        ApplyDoubleBuffer();
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (!HandleAllocated()) {
            WinControlPeer::Changed(property);
            return;
        }
        if (Same(path, u"DoubleBuffered")) {
            ApplyDoubleBuffer();
        } else if (Same(path, u"ViewStyle") || Same(path, u"Columns") || Same(path, u"MultiSelect") ||
                   Same(path, u"ReadOnly") || Same(path, u"HideSelection") || Same(path, u"BorderStyle") ||
                   Same(path, u"Color")) {
            // Columns needs a new window as well, because InitWindow only inserts: run twice on
            // one window, it would add the columns a second time.
            RecreateWnd();
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    // Only the double-buffer bit of the extended style follows the model.
    void ApplyDoubleBuffer() {
        // The message takes a mask and a value. With only this bit in the mask, a value of 0
        // clears it and leaves the other extended styles as they are.
        const DWORD on = Control().Bool(u"DoubleBuffered") ? LVS_EX_DOUBLEBUFFER : 0;
        ::SendMessageW(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_DOUBLEBUFFER, on);
    }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTListViewPeer(TForm& form, Component& control) {
    return std::make_unique<ListViewPeer>(form, control);
}

}  // namespace qiv::ui
