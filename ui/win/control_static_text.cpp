// TStaticText over the native STATIC class: a caption in a window of its
// own, sized to its text when AutoSize is set; its accelerator focuses
// FocusControl.
#include <windows.h>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/control_logic.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

// Turns the component's properties into STATIC styles, passes the window's click notifications on
// as events and, with AutoSize, writes the measured caption size back into Width and Height. A
// property change either makes the window again, repaints it or goes to the base class, and is
// then followed by a new measurement where the size may depend on it. Measuring needs no window
// and already happens in the constructor.
bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class StaticTextPeer : public WinControlPeer {
public:
    StaticTextPeer(TForm& form, Component& control) : WinControlPeer(form, control) { AdjustBounds(); }

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"STATIC";
        // Without SS_NOTIFY a STATIC window sends no STN_CLICKED or STN_DBLCLK, and OnCommand
        // would have nothing to report.
        params.style |= SS_NOTIFY;
        static constexpr DWORD kAlign[] = {SS_LEFT, SS_RIGHT, SS_CENTER};
        const int64_t align = c.Number(u"Alignment");
        // The table order is left, right, center, so 1 gives SS_RIGHT and 2 gives SS_CENTER; a
        // value outside 0 to 2 falls back to left.
        params.style |= align >= 0 && align < 3 ? kAlign[align] : SS_LEFT;
        // Has to agree with DT_NOPREFIX in AdjustBounds, or the measured width would differ from
        // the drawn text by the ampersands.
        if (!c.Bool(u"ShowAccelChar")) params.style |= SS_NOPREFIX;
        const int64_t border = c.Number(u"BorderStyle");
        if (border == 1) params.style |= WS_BORDER;
        if (border == 2) params.style |= SS_SUNKEN;
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code == STN_CLICKED) {
            Click();
        } else if (code == STN_DBLCLK) {
            Fire(u"OnDblClick");
        } else {
            return false;
        }
        result = 0;
        return true;
    }

    bool OnCtlColor(HDC dc, LRESULT& result) override { return OnCtlColorOverParent(dc, result); }

    bool DialogChar(char16_t c) override { return FocusOnAccelerator(Control(), c); }

protected:
    const char16_t* TextProperty() const override { return u"Caption"; }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        const bool styled = Same(path, u"Alignment") || Same(path, u"BorderStyle") || Same(path, u"ShowAccelChar");
        if (styled && HandleAllocated()) {
            RecreateWnd();
        } else if (Same(path, u"Transparent") && HandleAllocated()) {
            ::InvalidateRect(Handle(), nullptr, TRUE);
        } else {
            WinControlPeer::Changed(property);
        }
        if (Same(path, u"Caption") || Same(path, u"AutoSize") || styled ||
            (path.size() > 5 && Same(path.substr(0, 5), u"Font.")))
            AdjustBounds();
    }

private:
    // AutoSize: the caption's extent in the control's font, plus the border.
    void AdjustBounds() {
        Component& c = Control();
        // adjusting_ stops a call that arrives while Width and Height are being written from
        // measuring again.
        if (adjusting_ || c.Loading() || !c.Bool(u"AutoSize")) return;
        adjusting_ = true;
        Text caption = c.String(u"Caption");
        // A space stands in for an empty caption, so the height stays that of one text line.
        if (caption.empty()) caption = u" ";
        const RECT calc = CaptionExtent(c, caption, RECT{0, 0, 0, 0},
                                         DT_EXPANDTABS | (c.Bool(u"ShowAccelChar") ? 0 : DT_NOPREFIX));
        // One pixel on each side: a caption of 50 by 13 gives a control of 52 by 15.
        const int border = c.Number(u"BorderStyle") != 0 ? 2 : 0;
        c.SetNumber(u"Width", calc.right + border);
        c.SetNumber(u"Height", calc.bottom + border);
        adjusting_ = false;
    }

    bool adjusting_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTStaticTextPeer(TForm& form, Component& control) {
    return std::make_unique<StaticTextPeer>(form, control);
}

}  // namespace qiv::ui
