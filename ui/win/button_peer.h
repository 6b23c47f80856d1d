// The controls over the native BUTTON class (push buttons, bit buttons,
// check boxes, radio buttons): the class with the style of the kind of
// button, the Caption as the window text and its accelerator as a click.
// The push buttons among them hand their ModalResult to the form on a
// click before OnClick fires.
#pragma once

#include <windows.h>

#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {

class ButtonClassPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        params.className = u"BUTTON";
        params.style |= ButtonStyle();
    }

    bool DialogChar(char16_t c) override { return ClickOnAccelerator(c); }

protected:
    // The BS_ styles of the kind of button.
    virtual DWORD ButtonStyle() const = 0;
    // A caption that WordWrap breaks into lines.
    DWORD WordWrapStyle() const { return Control().Bool(u"WordWrap") ? BS_MULTILINE : 0; }

    const char16_t* TextProperty() const override { return u"Caption"; }
};

// A push button: Enter clicks it when it is focused or the default button,
// Esc when it is the cancel button; BM_CLICK and the mouse click it too.
class PushButtonPeer : public ButtonClassPeer {
public:
    using ButtonClassPeer::ButtonClassPeer;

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
};

}  // namespace qiv::ui
