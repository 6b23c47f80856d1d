// TBitBtn: a push button (owner-drawn native BUTTON) with a glyph beside
// its caption. Kind gives the standard buttons their caption, modal result
// and default or cancel role; a click hands ModalResult to the form and
// fires OnClick, except for bkClose, which closes the form.
#include <windows.h>

#include <optional>

#include "core/case_map.h"
#include "ui/win/button_peer.h"
#include "ui/win/control_paint.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

enum Kind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

struct KindDefaults {
    const char16_t* caption;
    int modalResult;
};
// mrAll follows the numbered results up to mrContinue (11).
constexpr KindDefaults kKinds[] = {{u"", 0},       {u"OK", 1},      {u"Cancel", 2},  {u"&Help", 0},
                                   {u"&Yes", 6},   {u"&No", 7},     {u"&Close", 0},  {u"Abort", 3},
                                   {u"&Retry", 4}, {u"&Ignore", 5}, {u"&All", 12}};

class BitBtnPeer : public PushButtonPeer {
public:
    BitBtnPeer(TForm& form, Component& control) : PushButtonPeer(form, control) {
        // A streamed standard button keeps what its file says and takes the
        // kind's caption and result where the file left them empty.
        const int64_t kind = KindOf();
        if (kind != bkCustom) {
            if (control.String(u"Caption").empty()) control.SetString(u"Caption", kKinds[kind].caption);
            if (control.Number(u"ModalResult") == 0) control.SetNumber(u"ModalResult", kKinds[kind].modalResult);
            if (kind == bkOK || kind == bkYes) control.SetBool(u"Default", true);
            if (kind == bkCancel || kind == bkNo) control.SetBool(u"Cancel", true);
        }
        glyph_ = DecodeGlyphProperty(control, u"Glyph");
    }

    void Click() override {
        if (KindOf() == bkClose) {
            OwnerForm().Close();
            return;
        }
        PushButtonPeer::Click();
    }

    bool OnDrawItem(DRAWITEMSTRUCT* item, LRESULT& result) override {
        const Component& c = Control();
        const HDC dc = item->hDC;
        RECT r = item->rcItem;
        const bool pressed = (item->itemState & ODS_SELECTED) != 0;
        const bool focused = (item->itemState & ODS_FOCUS) != 0;
        const bool enabled = (item->itemState & ODS_DISABLED) == 0;
        if (c.Bool(u"Default") || focused) {
            // The default button's dark outline.
            UniqueBrush frame(::CreateSolidBrush(::GetSysColor(COLOR_WINDOWFRAME)));
            ::FrameRect(dc, &r, frame.Get());
            ::InflateRect(&r, -1, -1);
        }
        ::DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        const ButtonFace face = ButtonFaceOf(c, glyph_, !enabled ? 1 : pressed ? 2 : 0, enabled);
        RECT content = r;
        ::InflateRect(&content, -2, -2);
        {
            const UniqueSelectObject font(dc, Font());
            DrawButtonFace(dc, content, face, pressed ? 1 : 0);
        }
        if (focused) {
            RECT focus = r;
            ::InflateRect(&focus, -3, -3);
            ::DrawFocusRect(dc, &focus);
        }
        result = TRUE;
        return true;
    }

protected:
    // Owner-drawn: this peer paints the face and its one-line caption.
    DWORD ButtonStyle() const override { return BS_OWNERDRAW; }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        Component& c = Control();
        if (Same(path, u"Kind")) {
            const int64_t kind = KindOf();
            if (kind != bkCustom) {
                c.SetBool(u"Default", kind == bkOK || kind == bkYes);
                c.SetBool(u"Cancel", kind == bkCancel || kind == bkNo);
                c.SetString(u"Caption", kKinds[kind].caption);
                c.SetNumber(u"ModalResult", kKinds[kind].modalResult);
            }
        } else if (Same(path, u"Glyph.Data")) {
            glyph_ = DecodeGlyphProperty(c, u"Glyph");
        }
        PushButtonPeer::Changed(property);
        if (HandleAllocated()) ::InvalidateRect(Handle(), nullptr, TRUE);
    }

private:
    int64_t KindOf() const {
        const int64_t kind = Control().Number(u"Kind");
        return kind >= bkCustom && kind <= bkAll ? kind : int64_t{bkCustom};
    }

    std::optional<Bitmap> glyph_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTBitBtnPeer(TForm& form, Component& control) {
    return std::make_unique<BitBtnPeer>(form, control);
}

}  // namespace qiv::ui
