// TMaskEdit over the native EDIT class, driven by its edit mask
// (ui/mask_edit.h): the window shows the mask's text (literals and blanks),
// every typed character, deletion, backspace, cut and paste goes through
// the mask, and the caret skips the literals. The model's Text is the text
// the control returns (with or without the literals, as the mask says).
// Without a mask it is a plain single-line edit. OnChange fires once per
// change of the text; OnKeyUp on every key release.
#include <windows.h>

#include <algorithm>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/mask_edit.h"
#include "ui/win/edit_peer.h"
#include "ui/win/form_win.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

// The first character of a locale separator, or `fallback`.
char16_t LocaleSeparator(LCTYPE type, char16_t fallback) {
    wchar_t buffer[8] = {};
    return ::GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 8) > 1 ? static_cast<char16_t>(buffer[0]) : fallback;
}

EditMask MakeMask(const Component& c) {
    return EditMask(c.String(u"EditMask"), LocaleSeparator(LOCALE_STIME, u':'), LocaleSeparator(LOCALE_SDATE, u'/'));
}

Text ClipboardText(HWND owner) {
    Text text;
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(owner)) return text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = FromW(chars);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

class MaskEditPeer : public EditControlPeer {
public:
    MaskEditPeer(TForm& form, Component& control) : EditControlPeer(form, control), mask_(MakeMask(control)) {
        mask_.SetText(control.String(u"Text"));
    }

    void CreateParams(Params& params) override {
        EditControlPeer::CreateParams(params);
        params.style |= ES_AUTOHSCROLL;
        if (Control().Number(u"PasswordChar") != 0) params.style |= ES_PASSWORD;
        params.caption = Shown();
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KEYUP) {
            const LRESULT result = EditControlPeer::WndProc(message, wParam, lParam);
            EventArgs args;
            args.key = static_cast<int32_t>(wParam);
            Fire(u"OnKeyUp", args);
            return result;
        }
        if (mask_.Empty()) return EditControlPeer::WndProc(message, wParam, lParam);
        const bool readOnly = Control().Bool(u"ReadOnly");
        switch (message) {
            case WM_CHAR: {
                const auto c = static_cast<char16_t>(wParam);
                if (c == u'\b') {
                    if (!readOnly)
                        Edit([this](size_t s, size_t e) {
                            return AtCaret(s, e, [this](size_t a, size_t b) { return mask_.Backspace(a, b); });
                        });
                    return 0;
                }
                // Ctrl+V and Ctrl+X through the mask; Ctrl+C, Tab, Enter: the
                // edit's own handling.
                if (c == 0x16) return WndProc(WM_PASTE, 0, 0);
                if (c == 0x18) return WndProc(WM_CUT, 0, 0);
                if (c < u' ') break;
                if (readOnly) return 0;
                Edit([this, c](size_t s, size_t e) {
                    const EditMask::TypeResult r = mask_.Type(s, e, Cased(c));
                    if (r.what == EditMask::Typed::Refused) ::MessageBeep(0);
                    return r.caret;
                });
                return 0;
            }
            case WM_KEYDOWN:
                if (wParam == VK_DELETE) {
                    if (!readOnly)
                        Edit([this](size_t s, size_t e) {
                            return AtCaret(s, e, [this](size_t a, size_t b) { return mask_.Delete(a, b); });
                        });
                    return 0;
                }
                break;
            case WM_PASTE:
                if (!readOnly) {
                    const Text pasted = ClipboardText(Handle());
                    Edit([this, &pasted](size_t s, size_t e) { return mask_.Paste(s, e, pasted); });
                }
                return 0;
            case WM_CUT:
                DefaultHandler(WM_COPY, 0, 0);
                [[fallthrough]];
            case WM_CLEAR:
                if (!readOnly) Edit([this](size_t s, size_t e) { return s == e ? s : mask_.Delete(s, e); });
                return 0;
            case WM_SETFOCUS: {
                const LRESULT result = EditControlPeer::WndProc(message, wParam, lParam);
                // The caret on the first input position the text leaves empty
                // (or the end of a complete text).
                if (::GetKeyState(VK_LBUTTON) >= 0) {
                    const size_t missing = mask_.FirstMissing();
                    ShowCaretAt(missing == EditMask::npos ? mask_.Length() : missing);
                }
                return result;
            }
            default:
                break;
        }
        return EditControlPeer::WndProc(message, wParam, lParam);
    }

protected:
    const char16_t* TextProperty() const override { return nullptr; }

    void TakeWindowText(const Text& text) override {
        Text value = text;
        if (!mask_.Empty()) {
            mask_.SetEditText(text);
            value = mask_.ReturnedText();
        }
        if (value == Control().String(u"Text")) return;
        syncing_ = true;
        Control().SetString(u"Text", value);
        syncing_ = false;
    }

    void InitWindow() override {
        const Component& c = Control();
        ApplyMaskLimit();
        if (const int64_t password = c.Number(u"PasswordChar"))
            ::SendMessageW(Handle(), EM_SETPASSWORDCHAR, static_cast<WPARAM>(password), 0);
        RestoreSelection();
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (Same(path, u"Text") || Same(path, u"EditMask")) {
            if (Same(path, u"EditMask")) {
                mask_ = MakeMask(Control());
                if (HandleAllocated()) ApplyMaskLimit();
            }
            if (syncing_) return;
            mask_.SetText(Control().String(u"Text"));
            TextWritten([this] {
                syncing_ = true;
                ::SetWindowTextW(Handle(), W(Shown()));
                syncing_ = false;
            });
            return;
        }
        if (!HandleAllocated()) return;
        if (Same(path, u"MaxLength")) {
            ApplyMaskLimit();
        } else if (Same(path, u"PasswordChar") || Same(path, u"CharCase") || Same(path, u"BorderStyle") ||
                   Same(path, u"HideSelection")) {
            RecreateWnd();  // styles a live edit does not take
        } else {
            EditControlPeer::Changed(property);
        }
    }

private:
    // The window's text: the mask's, or the plain text.
    Text Shown() const { return mask_.Empty() ? Control().String(u"Text") : mask_.EditText(); }

    // CharCase acts on typed characters before the mask's own case.
    char16_t Cased(char16_t c) const {
        const int64_t charCase = Control().Number(u"CharCase");
        if (charCase == 0) return c;
        const Text cased = charCase == 1 ? UpperCase(Text(1, c)) : LowerCase(Text(1, c));
        return cased.size() == 1 ? cased[0] : c;
    }

    // A masked text has the mask's length; without a mask, MaxLength.
    void ApplyMaskLimit() {
        if (mask_.Empty())
            ApplyLimit();
        else
            ::SendMessageW(Handle(), EM_LIMITTEXT, mask_.Length(), 0);
    }

    // One change through the mask: `change` takes the selection and gives
    // the caret; the window shows the new text (its EN_CHANGE carries it
    // into the model and fires OnChange) and the caret.
    template <class Change>
    void Edit(Change change) {
        DWORD start = 0, end = 0;
        ::SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        const Text before = mask_.EditText();
        size_t caret = change(start, end);
        caret = std::min(caret, mask_.Length());
        if (mask_.EditText() != before) ::SetWindowTextW(Handle(), W(mask_.EditText()));
        ShowCaretAt(caret);
    }

    // The caret of a masked text selects the character it is on; only at
    // the end of the text is nothing selected.
    void ShowCaretAt(size_t caret) {
        ::SendMessageW(Handle(), EM_SETSEL, caret, caret < mask_.Length() ? caret + 1 : caret);
    }

    // A selection of one character is the caret on it.
    template <class Key>
    size_t AtCaret(size_t start, size_t end, Key key) {
        return end == start + 1 ? key(start, start) : key(start, end);
    }

    EditMask mask_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTMaskEditPeer(TForm& form, Component& control) {
    return std::make_unique<MaskEditPeer>(form, control);
}

}  // namespace qiv::ui
