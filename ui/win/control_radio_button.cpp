// TRzRadioButton over the native BUTTON class (a radio button whose group
// this peer keeps). Checked becoming true, by a click or by a write, fires
// OnClick once and unchecks the other radio buttons of the same parent.
#include <windows.h>

#include "core/case_map.h"
#include "ui/control_logic.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class RadioButtonPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        params.className = u"BUTTON";
        params.style |= BS_RADIOBUTTON;
        if (Control().Bool(u"WordWrap")) params.style |= BS_MULTILINE;
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != BN_CLICKED) return false;
        result = 0;
        if (!creating_) Click();
        return true;
    }

    // The user's choice: a click on a checked radio button changes nothing.
    void Click() override { Control().SetBool(u"Checked", true); }

    bool DialogChar(char16_t c) override { return ClickOnAccelerator(c); }

    bool OnCtlColor(HDC dc, LRESULT& result) override {
        if (!Control().Bool(u"Transparent")) return WinControlPeer::OnCtlColor(dc, result);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ColorToRgb(Control().Number(u"Font.Color")));
        WinControlPeer* parent = ParentPeer();
        result = reinterpret_cast<LRESULT>(parent ? parent->Brush() : ::GetSysColorBrush(COLOR_BTNFACE));
        return true;
    }

protected:
    const char16_t* TextProperty() const override { return u"Caption"; }

    void InitWindow() override { ApplyCheck(); }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (Same(path, u"Checked")) {
            ApplyCheck();
            if (!Control().Bool(u"Checked")) return;
            UncheckSiblings();
            Fire(u"OnClick");
        } else if (Same(path, u"WordWrap") && HandleAllocated()) {
            RecreateWnd();
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    void ApplyCheck() {
        if (!HandleAllocated()) return;
        ::SendMessageW(Handle(), BM_SETCHECK, Control().Bool(u"Checked") ? BST_CHECKED : BST_UNCHECKED, 0);
    }

    void UncheckSiblings() {
        Component* parent = Control().Parent();
        if (!parent) return;
        for (Component* sibling : parent->Children())
            if (sibling != &Control() && sibling->IsA(u"TRzRadioButton")) sibling->SetBool(u"Checked", false);
    }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTRzRadioButtonPeer(TForm& form, Component& control) {
    return std::make_unique<RadioButtonPeer>(form, control);
}

}  // namespace qiv::ui
