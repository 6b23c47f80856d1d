/*
 * Keeps a native list box or combo box in step with the control's Items.Strings and ItemIndex, and
 * paints its owner-drawn rows. SetItems and SelectIndex write the model first and the window
 * second, so they also work before there is a window; InitWindow later replays the model through
 * FillWindow. WindowIndex goes the other way and reads the user's choice. While painting, the text
 * of a row comes from the window, but its picture, drive kind and indent come from the virtual
 * methods, asked by row index.
 */
#include "ui/win/file_items_peer.h"

#include <algorithm>

#include "core/win/wide.h"
#include "ui/win/window_text.h"

namespace qiv::ui {
namespace {

constexpr TextView kItems = u"Items.Strings";

// The two selections are declared after the brush and pen, so they end first: GDI objects must not
// be deleted while a DC still has them selected.
void Shape(HDC dc, std::initializer_list<POINT> points, COLORREF fill, COLORREF edge) {
    UniqueBrush brush(::CreateSolidBrush(fill));
    UniquePen pen(::CreatePen(PS_SOLID, 1, edge));
    const UniqueSelectObject b(dc, brush.Get());
    const UniqueSelectObject p(dc, pen.Get());
    const std::vector<POINT> v(points);
    ::Polygon(dc, v.data(), static_cast<int>(v.size()));
}

// Polygon draws its outline through the corner points, so column r and row b are painted too,
// unlike with Rectangle. The folder body from x + 1 to x + 14 is thus 14 pixels wide.
void Box(HDC dc, int l, int t, int r, int b, COLORREF fill, COLORREF edge) {
    Shape(dc, {{l, t}, {r, t}, {r, b}, {l, b}}, fill, edge);
}

constexpr COLORREF kFolderEdge = RGB(128, 96, 0), kFolderBack = RGB(216, 168, 40), kFolderFront = RGB(248, 212, 96);
constexpr COLORREF kDriveEdge = RGB(64, 64, 64), kDriveBody = RGB(192, 192, 192);

}  // namespace

// `drive` matters for ItemPicture::Drive alone; the other pictures return from the first switch.
void DrawItemPicture(HDC dc, int x, int y, ItemPicture picture, DriveKind drive) {
    switch (picture) {
        case ItemPicture::None:
            return;
        case ItemPicture::ClosedFolder:
            Box(dc, x + 1, y + 2, x + 6, y + 4, kFolderFront, kFolderEdge);
            Box(dc, x + 1, y + 4, x + 14, y + 13, kFolderFront, kFolderEdge);
            return;
        case ItemPicture::OpenFolder:
            Box(dc, x + 1, y + 2, x + 6, y + 4, kFolderBack, kFolderEdge);
            Box(dc, x + 1, y + 4, x + 13, y + 13, kFolderBack, kFolderEdge);
            // The slanted front goes last because it has to cover the lower part of the back.
            Shape(dc, {{x + 4, y + 7}, {x + 15, y + 7}, {x + 12, y + 13}, {x + 1, y + 13}}, kFolderFront, kFolderEdge);
            return;
        case ItemPicture::File:
            Shape(dc, {{x + 3, y + 1}, {x + 9, y + 1}, {x + 12, y + 4}, {x + 12, y + 14}, {x + 3, y + 14}},
                  RGB(255, 255, 255), RGB(96, 96, 96));
            Shape(dc, {{x + 9, y + 1}, {x + 9, y + 4}, {x + 12, y + 4}}, RGB(224, 224, 224), RGB(96, 96, 96));
            return;
        case ItemPicture::Drive:
            break;
    }
    switch (drive) {
        case DriveKind::CdRom: {
            UniqueBrush disc(::CreateSolidBrush(RGB(208, 208, 232)));
            UniquePen edge(::CreatePen(PS_SOLID, 1, kDriveEdge));
            const UniqueSelectObject b(dc, disc.Get());
            const UniqueSelectObject p(dc, edge.Get());
            ::Ellipse(dc, x + 1, y + 1, x + 15, y + 15);
            ::Ellipse(dc, x + 6, y + 6, x + 10, y + 10);
            return;
        }
        case DriveKind::Removable:
            Box(dc, x + 2, y + 5, x + 14, y + 12, kDriveBody, kDriveEdge);
            Box(dc, x + 5, y + 7, x + 11, y + 8, RGB(0, 0, 0), RGB(0, 0, 0));
            return;
        case DriveKind::Network:
            Box(dc, x + 1, y + 3, x + 15, y + 10, kDriveBody, kDriveEdge);
            Box(dc, x + 7, y + 10, x + 8, y + 13, kDriveEdge, kDriveEdge);
            Box(dc, x + 2, y + 13, x + 14, y + 14, kDriveEdge, kDriveEdge);
            return;
        // Fixed, Ram and Unknown drives share this picture.
        default:
            Box(dc, x + 1, y + 5, x + 15, y + 12, kDriveBody, kDriveEdge);
            Box(dc, x + 11, y + 8, x + 13, y + 9, RGB(0, 192, 0), RGB(0, 128, 0));
            return;
    }
}

// Adds its bits to what the caller has already put into `params`, so it belongs after the base
// styles are set.
void FileItemsPeer::ListParams(Params& params, bool ownerDrawn) const {
    if (combo_) {
        params.className = u"COMBOBOX";
        params.style |= CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL;
        if (ownerDrawn) params.style |= CBS_OWNERDRAWFIXED;
        const Component& c = Control();
        // A drop-down combo is created with the height of its opened list included. With Height
        // 21, ItemHeight 12 and DropDownCount 8 the row counts as 16, the picture's size, which
        // gives 21 + 16 * 8 + 2 = 151.
        params.height = static_cast<int>(c.Number(u"Height") +
                                         std::max<int64_t>(c.Number(u"ItemHeight"), kPictureSize) *
                                             c.Number(u"DropDownCount") + 2);
        return;
    }
    params.className = u"LISTBOX";
    // LBS_HASSTRINGS makes an owner-drawn list keep its texts, which OnDrawItem reads back.
    // LBS_NOINTEGRALHEIGHT stops the window from shrinking itself to whole rows.
    params.style |= LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
    if (ownerDrawn) params.style |= LBS_OWNERDRAWFIXED;
    if (Control().Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
}

void FileItemsPeer::InitWindow() {
    const HWND h = Handle();
    const LONG_PTR style = ::GetWindowLongPtrW(h, GWL_STYLE);
    // The caller's `ownerDrawn` is not stored, so the choice is read back from the style of the
    // finished window.
    const bool ownerDrawn = combo_ ? (style & CBS_OWNERDRAWFIXED) != 0 : (style & LBS_OWNERDRAWFIXED) != 0;
    if (ownerDrawn) {
        const int height = static_cast<int>(std::max<int64_t>(Control().Number(u"ItemHeight"), kPictureSize));
        // Index -1 sets the closed field and 0 the rows of the list; with a fixed row height one
        // call serves them all.
        if (combo_) {
            ::SendMessageW(h, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
            ::SendMessageW(h, CB_SETITEMHEIGHT, 0, height);
        } else {
            ::SendMessageW(h, LB_SETITEMHEIGHT, 0, height);
        }
    }
    FillWindow();
}

void FileItemsPeer::FillWindow() {
    if (!HandleAllocated()) return;
    const HWND h = Handle();
    ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(h, combo_ ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
    // ListParams asks for no sorting, so each text is appended and window row n stays line n of
    // the model.
    for (const Text& item : Control().Strings(kItems).Lines())
        ::SendMessageW(h, combo_ ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(item)));
    ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
    const int64_t index = Control().Number(u"ItemIndex");
    if (combo_) {
        ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    } else if (Control().Bool(u"MultiSelect")) {
        ::SendMessageW(h, LB_SETCARETINDEX, static_cast<WPARAM>(index < 0 ? 0 : index), FALSE);
        // LB_SETSEL with index -1 would select all rows, so "none" must not get through here.
        if (index >= 0) ::SendMessageW(h, LB_SETSEL, TRUE, static_cast<LPARAM>(index));
    } else {
        ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    ::InvalidateRect(h, nullptr, TRUE);
}

void FileItemsPeer::SetItems(const std::vector<Text>& texts, int index) {
    TStringList lines;
    for (const Text& t : texts) lines.Add(t);
    // Both values are written before the single FillWindow below, so the index is applied to the
    // new rows and not to the old ones.
    Syncing([&] {
        Control().SetStrings(kItems, lines);
        Control().SetNumber(u"ItemIndex", index);
    });
    FillWindow();
}

void FileItemsPeer::SelectIndex(int index) {
    Syncing([&] { Control().SetNumber(u"ItemIndex", index); });
    if (!HandleAllocated()) return;
    if (combo_) {
        ::SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    } else if (Control().Bool(u"MultiSelect")) {
        ::SendMessageW(Handle(), LB_SETSEL, FALSE, -1);
        // The call above has cleared all rows, since -1 addresses the whole list; the same -1 with
        // TRUE would select them all.
        if (index >= 0) ::SendMessageW(Handle(), LB_SETSEL, TRUE, index);
        ::SendMessageW(Handle(), LB_SETCARETINDEX, static_cast<WPARAM>(index < 0 ? 0 : index), FALSE);
    } else {
        ::SendMessageW(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

int FileItemsPeer::WindowIndex() const {
    if (!HandleAllocated()) return -1;
    const HWND h = Handle();
    if (combo_) {
        const LRESULT i = ::SendMessageW(h, CB_GETCURSEL, 0, 0);
        return i == CB_ERR ? -1 : static_cast<int>(i);
    }
    if (Control().Bool(u"MultiSelect")) {
        const LRESULT caret = ::SendMessageW(h, LB_GETCARETINDEX, 0, 0);
        // The caret can rest on a row that is not selected. LB_GETSEL gives 0 for such a row and
        // LB_ERR, which is negative, on failure; both count as no selection.
        if (caret == LB_ERR || ::SendMessageW(h, LB_GETSEL, static_cast<WPARAM>(caret), 0) <= 0) return -1;
        return static_cast<int>(caret);
    }
    const LRESULT i = ::SendMessageW(h, LB_GETCURSEL, 0, 0);
    return i == LB_ERR ? -1 : static_cast<int>(i);
}

int FileItemsPeer::ItemCount() const { return Control().Strings(kItems).Count(); }

void FileItemsPeer::SetLinkedString(TextView link, TextView path, const Text& value) {
    if (Component* target = Control().Reference(link)) target->SetString(path, value);
}

bool FileItemsPeer::OnDrawItem(DRAWITEMSTRUCT* item, LRESULT& result) {
    result = TRUE;
    const HDC dc = item->hDC;
    const RECT r = item->rcItem;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    // The closed field of a combo is drawn without the indent, which has a meaning only among the
    // rows of the list.
    const bool inField = (item->itemState & ODS_COMBOBOXEDIT) != 0;
    UniqueBrush back(::CreateSolidBrush(selected ? ::GetSysColor(COLOR_HIGHLIGHT) : ColorToRgb(Control().Number(u"Color"))));
    ::FillRect(dc, &r, back.Get());
    // An empty list or field is drawn with item -1: the background is painted by now, and there is
    // no row to ask about.
    if (item->itemID == static_cast<UINT>(-1)) return true;
    const int index = static_cast<int>(item->itemID);
    const int left = r.left + 2 + (inField ? 0 : IndentOf(index));
    const ItemPicture picture = PictureOf(index);
    int textLeft = left;
    if (picture != ItemPicture::None) {
        // Centred in the row: in one 20 pixels high the picture starts (20 - 16) / 2 = 2 below the
        // top.
        DrawItemPicture(dc, left, r.top + (r.bottom - r.top - kPictureSize) / 2, picture, DriveKindOf(index));
        textLeft += kPictureSize + 4;
    }
    const Text text = ItemText(Handle(), combo_ ? kComboBoxItems : kListBoxItems, index);
    RECT tr{textLeft, r.top, r.right, r.bottom};
    const UniqueSelectObject font(dc, Font());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, selected ? ::GetSysColor(COLOR_HIGHLIGHTTEXT) : ColorToRgb(Control().Number(u"Font.Color")));
    ::DrawTextW(dc, W(text), static_cast<int>(text.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // DrawFocusRect inverts pixels, so a second call would remove the frame. Refilling the whole
    // row on each call keeps that from happening.
    if (item->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &r);
    return true;
}

}  // namespace qiv::ui
