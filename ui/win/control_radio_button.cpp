// TRzRadioButton over the native BUTTON class (a radio button whose group
// this peer keeps). Checked becoming true, by a click or by a write, fires
// OnClick once and unchecks the other radio buttons of the same parent.
#include <windows.h>

#include "core/case_map.h"
#include "ui/win/button_peer.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class RadioButtonPeer : public ButtonClassPeer {
public:
    using ButtonClassPeer::ButtonClassPeer;

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != BN_CLICKED) return false;
        result = 0;
        if (!creating_) Click();
        return true;
    }

    // The user's choice: a click on a checked radio button changes nothing.
    void Click() override { Control().SetBool(u"Checked", true); }

    bool OnCtlColor(HDC dc, LRESULT& result) override { return OnCtlColorOverParent(dc, result); }

protected:
    DWORD ButtonStyle() const override { return BS_RADIOBUTTON | WordWrapStyle(); }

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
            ButtonClassPeer::Changed(property);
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
