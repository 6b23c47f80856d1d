// TRzCheckBox over the native BUTTON class (an automatic two- or
// three-state check box). Every change of State, by a click or by a write
// of Checked or State, fires OnClick once.
#include <windows.h>

#include "core/case_map.h"
#include "ui/win/button_peer.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

constexpr WPARAM kCheckOf[] = {BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE};

class CheckBoxPeer : public ButtonClassPeer {
public:
    using ButtonClassPeer::ButtonClassPeer;

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != BN_CLICKED) return false;
        result = 0;
        if (creating_) return true;
        const LRESULT check = ::SendMessageW(Handle(), BM_GETCHECK, 0, 0);
        const int64_t state = check == BST_CHECKED ? 1 : check == BST_INDETERMINATE ? 2 : 0;
        syncing_ = true;
        Control().SetNumber(u"State", state);  // fires OnClick
        syncing_ = false;
        return true;
    }

    // The user's toggle: unchecked, checked, grayed (when allowed).
    void Click() override {
        if (HandleAllocated()) {
            ::SendMessageW(Handle(), BM_CLICK, 0, 0);
            return;
        }
        const int64_t state = Control().Number(u"State");
        Control().SetNumber(u"State", state == 0 ? 1 : (state == 1 && Control().Bool(u"AllowGrayed")) ? 2 : 0);
    }

    bool OnCtlColor(HDC dc, LRESULT& result) override { return OnCtlColorOverParent(dc, result); }

protected:
    DWORD ButtonStyle() const override {
        return (Control().Bool(u"AllowGrayed") ? BS_AUTO3STATE : BS_AUTOCHECKBOX) | WordWrapStyle();
    }

    void InitWindow() override { ApplyCheck(); }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (Same(path, u"State")) {
            if (!syncing_) ApplyCheck();
            Fire(u"OnClick");
        } else if (Same(path, u"Checked")) {
            // State follows Checked and tells.
        } else if (Same(path, u"AllowGrayed") || Same(path, u"WordWrap")) {
            RecreateWnd();
        } else {
            ButtonClassPeer::Changed(property);
        }
    }

private:
    void ApplyCheck() {
        if (!HandleAllocated()) return;
        const int64_t state = Control().Number(u"State");
        ::SendMessageW(Handle(), BM_SETCHECK, kCheckOf[state >= 0 && state < 3 ? state : 0], 0);
    }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTRzCheckBoxPeer(TForm& form, Component& control) {
    return std::make_unique<CheckBoxPeer>(form, control);
}

}  // namespace qiv::ui
