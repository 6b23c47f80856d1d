// TButton over the native BUTTON class: a click (mouse, BM_CLICK, Enter as
// the default or focused button, Esc as the cancel button, its
// accelerator) hands its ModalResult to the form and fires OnClick.
#include <windows.h>

#include "core/case_map.h"
#include "ui/win/button_peer.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class ButtonPeer : public PushButtonPeer {
public:
    using PushButtonPeer::PushButtonPeer;

protected:
    DWORD ButtonStyle() const override {
        return (Control().Bool(u"Default") ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WordWrapStyle();
    }

    void Changed(const PropertyInfo& property) override {
        if (HandleAllocated() && Same(property.path, u"Default")) {
            ::SendMessageW(Handle(), BM_SETSTYLE, Control().Bool(u"Default") ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        } else if (HandleAllocated() && Same(property.path, u"WordWrap")) {
            RecreateWnd();
        } else {
            PushButtonPeer::Changed(property);
        }
    }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTButtonPeer(TForm& form, Component& control) {
    return std::make_unique<ButtonPeer>(form, control);
}

}  // namespace qiv::ui
