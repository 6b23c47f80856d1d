// TEdit over the native EDIT class. Its text lives in the model and follows
// every change of the window (EN_CHANGE); OnChange fires once per change,
// for typing and for a write of Text alike.
#include <windows.h>
#include <commctrl.h>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"
#include "ui/win/edit_selection.h"
#include "ui/win/window_text.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class EditPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"EDIT";
        params.style |= ES_AUTOHSCROLL;
        static constexpr DWORD kAlign[] = {ES_LEFT, ES_RIGHT, ES_CENTER};
        const int64_t align = c.Number(u"Alignment");
        params.style |= align >= 0 && align < 3 ? kAlign[align] : ES_LEFT;
        const int64_t charCase = c.Number(u"CharCase");
        if (charCase == 1) params.style |= ES_UPPERCASE;
        if (charCase == 2) params.style |= ES_LOWERCASE;
        if (c.Bool(u"ReadOnly")) params.style |= ES_READONLY;
        if (!c.Bool(u"HideSelection")) params.style |= ES_NOHIDESEL;
        if (c.Bool(u"NumbersOnly")) params.style |= ES_NUMBER;
        if (c.Number(u"PasswordChar") != 0) params.style |= ES_PASSWORD;
        if (c.Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

    bool WantsChars() const override { return true; }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != EN_CHANGE) return false;
        result = 0;
        if (creating_) return true;
        const Text text = WindowText(Handle());
        if (text != Control().String(u"Text")) {
            syncing_ = true;
            Control().SetString(u"Text", text);
            syncing_ = false;
        }
        changeFired_ = true;
        Fire(u"OnChange");
        return true;
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SETFOCUS) {
            const LRESULT result = WinControlPeer::WndProc(message, wParam, lParam);
            // Entered by the keyboard: the whole text is selected.
            if (Control().Bool(u"AutoSelect") && ::GetKeyState(VK_LBUTTON) >= 0)
                ::SendMessageW(Handle(), EM_SETSEL, 0, -1);
            return result;
        }
        return WinControlPeer::WndProc(message, wParam, lParam);
    }

protected:
    const char16_t* TextProperty() const override { return u"Text"; }

    void InitWindow() override {
        const Component& c = Control();
        const HWND h = Handle();
        ::SendMessageW(h, EM_LIMITTEXT, static_cast<WPARAM>(c.Number(u"MaxLength")), 0);
        if (const int64_t password = c.Number(u"PasswordChar"))
            ::SendMessageW(h, EM_SETPASSWORDCHAR, static_cast<WPARAM>(password), 0);
        if (!c.String(u"TextHint").empty())
            ::SendMessageW(h, EM_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(W(c.String(u"TextHint"))));
        selection_.Restore(h);
    }

    void SaveState() override { selection_.Save(Handle()); }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (Same(path, u"Text")) {
            if (syncing_) return;
            if (!HandleAllocated()) {
                Fire(u"OnChange");
                return;
            }
            // The window reports the change (EN_CHANGE), which fires OnChange;
            // where it does not, it is fired here: once either way.
            changeFired_ = false;
            syncing_ = true;
            ::SetWindowTextW(Handle(), W(Control().String(u"Text")));
            syncing_ = false;
            if (!changeFired_) Fire(u"OnChange");
            return;
        }
        if (!HandleAllocated()) return;
        const Component& c = Control();
        if (Same(path, u"MaxLength")) {
            ::SendMessageW(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(c.Number(u"MaxLength")), 0);
        } else if (Same(path, u"ReadOnly")) {
            ::SendMessageW(Handle(), EM_SETREADONLY, c.Bool(u"ReadOnly") ? TRUE : FALSE, 0);
        } else if (Same(path, u"PasswordChar") && (c.Number(u"PasswordChar") != 0) ==
                                                      ((::GetWindowLongPtrW(Handle(), GWL_STYLE) & ES_PASSWORD) != 0)) {
            ::SendMessageW(Handle(), EM_SETPASSWORDCHAR, static_cast<WPARAM>(c.Number(u"PasswordChar")), 0);
            ::InvalidateRect(Handle(), nullptr, TRUE);
        } else if (Same(path, u"PasswordChar") || Same(path, u"CharCase") || Same(path, u"Alignment") ||
                   Same(path, u"BorderStyle") || Same(path, u"NumbersOnly") || Same(path, u"HideSelection")) {
            RecreateWnd();  // styles a live edit does not take
        } else if (Same(path, u"TextHint")) {
            ::SendMessageW(Handle(), EM_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(W(c.String(u"TextHint"))));
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    bool changeFired_ = false;
    EditSelection selection_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTEditPeer(TForm& form, Component& control) {
    return std::make_unique<EditPeer>(form, control);
}

}  // namespace qiv::ui
