// TButton over the native BUTTON class: a click (mouse, BM_CLICK, Enter as
// the default or focused button, Esc as the cancel button, its
// accelerator) hands its ModalResult to the form and fires OnClick.
#include <windows.h>

#include "core/case_map.h"
#include "ui/control_logic.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class ButtonPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        params.className = u"BUTTON";
        params.style |= Control().Bool(u"Default") ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if (Control().Bool(u"WordWrap")) params.style |= BS_MULTILINE;
    }

    bool IsButton() const override { return true; }

    void Click() override {
        if (const int result = static_cast<int>(Control().Number(u"ModalResult"))) OwnerForm().SetModalResult(result);
        Fire(u"OnClick");
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != BN_CLICKED) return false;
        result = 0;
        Click();
        return true;
    }

    bool DialogChar(char16_t c) override { return ClickOnAccelerator(c); }

protected:
    const char16_t* TextProperty() const override { return u"Caption"; }

    void Changed(const PropertyInfo& property) override {
        if (HandleAllocated() && Same(property.path, u"Default")) {
            ::SendMessageW(Handle(), BM_SETSTYLE, Control().Bool(u"Default") ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        } else if (HandleAllocated() && Same(property.path, u"WordWrap")) {
            RecreateWnd();
        } else {
            WinControlPeer::Changed(property);
        }
    }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTButtonPeer(TForm& form, Component& control) {
    return std::make_unique<ButtonPeer>(form, control);
}

}  // namespace qiv::ui
