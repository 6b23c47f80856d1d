// What the single-line and the multi-line edit (TEdit, TMemo) share over
// the native EDIT class: the styles of Alignment, CharCase, ReadOnly,
// HideSelection and BorderStyle, the MaxLength limit, typed characters
// kept from the accelerators, the caret and selection kept across a new
// window, and OnChange fired once per change of the text, by typing and by
// a write alike.
#pragma once

#include <windows.h>

#include "core/case_map.h"
#include "core/text.h"
#include "ui/win/edit_selection.h"
#include "ui/win/runtime.h"
#include "ui/win/window_text.h"

namespace qiv::ui {

class EditControlPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"EDIT";
        static constexpr DWORD kAlign[] = {ES_LEFT, ES_RIGHT, ES_CENTER};
        const int64_t align = c.FindProperty(u"Alignment") ? c.Number(u"Alignment") : 0;  // masked edits have none
        params.style |= align >= 0 && align < 3 ? kAlign[align] : ES_LEFT;
        const int64_t charCase = c.Number(u"CharCase");
        if (charCase == 1) params.style |= ES_UPPERCASE;
        if (charCase == 2) params.style |= ES_LOWERCASE;
        if (c.Bool(u"ReadOnly")) params.style |= ES_READONLY;
        if (!c.Bool(u"HideSelection")) params.style |= ES_NOHIDESEL;
        if (c.Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

    bool WantsChars() const override { return true; }

    // EN_CHANGE, for typing and for a text shown by a write: the model takes
    // the window's text, then OnChange fires.
    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != EN_CHANGE) return false;
        result = 0;
        if (creating_) return true;
        TakeWindowText(WindowText(Handle()));
        changeFired_ = true;
        Fire(u"OnChange");
        return true;
    }

protected:
    // The window's text into the model, written only where it differs.
    virtual void TakeWindowText(const Text& text) = 0;

    // A write of the model's text: `show` puts it into the window, whose
    // EN_CHANGE fires OnChange; where it does not (or there is no window),
    // OnChange is fired here: once either way. A write that came from the
    // window itself does nothing.
    template <class Show>
    void TextWritten(Show show) {
        if (syncing_) return;
        if (!HandleAllocated()) {
            Fire(u"OnChange");
            return;
        }
        changeFired_ = false;
        show();
        if (!changeFired_) Fire(u"OnChange");
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (HandleAllocated() && TextEqual(path, u"MaxLength", true)) {
            ApplyLimit();
        } else if (HandleAllocated() && TextEqual(path, u"ReadOnly", true)) {
            ::SendMessageW(Handle(), EM_SETREADONLY, Control().Bool(u"ReadOnly") ? TRUE : FALSE, 0);
        } else {
            WinControlPeer::Changed(property);
        }
    }

    void ApplyLimit() {
        // 0 is the window's own limit; the model keeps the value it was given
        // (the read-to-end marker of dialog pages is a MaxLength).
        ::SendMessageW(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(Control().Number(u"MaxLength")), 0);
    }

    void SaveState() override { selection_.Save(Handle()); }
    void RestoreSelection() { selection_.Restore(Handle()); }

private:
    bool changeFired_ = false;
    EditSelection selection_;
};

}  // namespace qiv::ui
