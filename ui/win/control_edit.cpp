// TEdit over the native EDIT class. Its text lives in the model and follows
// every change of the window (EN_CHANGE); OnChange fires once per change,
// for typing and for a write of Text alike.
#include <windows.h>
#include <commctrl.h>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/edit_peer.h"
#include "ui/win/form_win.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class EditPeer : public EditControlPeer {
public:
    using EditControlPeer::EditControlPeer;

    void CreateParams(Params& params) override {
        EditControlPeer::CreateParams(params);
        const Component& c = Control();
        // Without this style the edit accepts only as much text as fits its width.
        params.style |= ES_AUTOHSCROLL;
        if (c.Bool(u"NumbersOnly")) params.style |= ES_NUMBER;
        // The style only makes it a password field; InitWindow sends the character to show.
        if (c.Number(u"PasswordChar") != 0) params.style |= ES_PASSWORD;
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SETFOCUS) {
            // The base class handles the focus first, so that the selection made below is the last
            // word.
            const LRESULT result = EditControlPeer::WndProc(message, wParam, lParam);
            // Entered by the keyboard: the whole text is selected.
            if (Control().Bool(u"AutoSelect") && ::GetKeyState(VK_LBUTTON) >= 0)
                ::SendMessageW(Handle(), EM_SETSEL, 0, -1);
            return result;
        }
        return EditControlPeer::WndProc(message, wParam, lParam);
    }

protected:
    const char16_t* TextProperty() const override { return u"Text"; }

    void TakeWindowText(const Text& text) override {
        // A write of Text reaches the window and comes back here as its change notice. The texts
        // are then equal and the round ends; only a text that differs, such as a typed one, goes
        // into the model.
        if (text == Control().String(u"Text")) return;
        // The flag stands around the model write to mark it as coming from the window.
        syncing_ = true;
        Control().SetString(u"Text", text);
        syncing_ = false;
    }

    // These settings are sent as messages and belong to one window, so they must be sent again for
    // each window that RecreateWnd makes.
    void InitWindow() override {
        const Component& c = Control();
        const HWND h = Handle();
        ApplyLimit();
        // Zero means plain text, so no character is sent.
        if (const int64_t password = c.Number(u"PasswordChar"))
            ::SendMessageW(h, EM_SETPASSWORDCHAR, static_cast<WPARAM>(password), 0);
        // The 0 in the message hides the hint as soon as the edit has the focus, even while it is
        // still empty.
        if (!c.String(u"TextHint").empty())
            ::SendMessageW(h, EM_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(W(c.String(u"TextHint"))));
        // Comes last, once the window has its other settings.
        RestoreSelection();
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        // Stands ahead of the window test below, so a write of Text goes to TextWritten even while
        // there is no window.
        if (Same(path, u"Text")) {
            // While the window takes the text, model writes count as its own.
            TextWritten([this] {
                syncing_ = true;
                ::SetWindowTextW(Handle(), W(Control().String(u"Text")));
                syncing_ = false;
            });
            return;
        }
        // Without a window nothing needs passing on: CreateParams and InitWindow read these
        // properties when one is made.
        if (!HandleAllocated()) return;
        const Component& c = Control();
        // Asks whether the window is already of the kind PasswordChar calls for. From '*' to '#'
        // both sides are true and a message with a repaint is enough. From '*' to 0 the style is
        // still set but no longer wanted, so the next branch makes a new window.
        if (Same(path, u"PasswordChar") && (c.Number(u"PasswordChar") != 0) ==
                                               ((::GetWindowLongPtrW(Handle(), GWL_STYLE) & ES_PASSWORD) != 0)) {
            ::SendMessageW(Handle(), EM_SETPASSWORDCHAR, static_cast<WPARAM>(c.Number(u"PasswordChar")), 0);
            ::InvalidateRect(Handle(), nullptr, TRUE);
        } else if (Same(path, u"PasswordChar") || Same(path, u"CharCase") || Same(path, u"Alignment") ||
                   Same(path, u"BorderStyle") || Same(path, u"NumbersOnly") || Same(path, u"HideSelection")) {
            RecreateWnd();  // styles a live edit does not take
        } else if (Same(path, u"TextHint")) {
            ::SendMessageW(Handle(), EM_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(W(c.String(u"TextHint"))));
        } else {
            // The properties not handled here go to the base class, and only while a window
            // exists.
            EditControlPeer::Changed(property);
        }
    }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTEditPeer(TForm& form, Component& control) {
    return std::make_unique<EditPeer>(form, control);
}

}  // namespace qiv::ui
