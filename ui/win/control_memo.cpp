// TMemo over a multi-line native EDIT. Its lines live in the model
// (Lines.Strings) and follow every change of the window; OnChange fires
// once per change, for typing and for a write of the lines alike.
#include <windows.h>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"
#include "ui/win/edit_selection.h"
#include "ui/win/window_text.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

constexpr char16_t kLines[] = u"Lines.Strings";

// The window shows the lines joined by CR LF, without a line break after
// the last one.
Text JoinLines(const TStringList& lines) {
    Text text;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i) text += u"\r\n";
        text += lines[i];
    }
    return text;
}

TStringList SplitLines(TextView text) {
    TStringList lines;
    lines.SetText(text);
    return lines;
}

class MemoPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"EDIT";
        params.caption = JoinLines(c.Strings(kLines));
        params.style |= ES_MULTILINE | ES_AUTOVSCROLL;
        const bool wrap = c.Bool(u"WordWrap");
        if (!wrap) params.style |= ES_AUTOHSCROLL;
        if (c.Bool(u"WantReturns")) params.style |= ES_WANTRETURN;
        // A wrapped memo has no horizontal scroll bar.
        const int64_t bars = c.Number(u"ScrollBars");
        if ((bars == 1 || bars == 3) && !wrap) params.style |= WS_HSCROLL;
        if (bars == 2 || bars == 3) params.style |= WS_VSCROLL;
        static constexpr DWORD kAlign[] = {ES_LEFT, ES_RIGHT, ES_CENTER};
        const int64_t align = c.Number(u"Alignment");
        params.style |= align >= 0 && align < 3 ? kAlign[align] : ES_LEFT;
        const int64_t charCase = c.Number(u"CharCase");
        if (charCase == 1) params.style |= ES_UPPERCASE;
        if (charCase == 2) params.style |= ES_LOWERCASE;
        if (c.Bool(u"ReadOnly")) params.style |= ES_READONLY;
        if (!c.Bool(u"HideSelection")) params.style |= ES_NOHIDESEL;
        if (c.Number(u"BorderStyle") == 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

    bool WantsChars() const override { return true; }
    bool WantsKey(UINT virtualKey) const override {
        return (virtualKey == VK_RETURN && Control().Bool(u"WantReturns")) ||
               (virtualKey == VK_TAB && Control().Bool(u"WantTabs"));
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != EN_CHANGE) return false;
        result = 0;
        if (creating_) return true;
        const TStringList lines = SplitLines(WindowText(Handle()));
        if (lines.Lines() != Control().Strings(kLines).Lines()) {
            syncing_ = true;
            Control().SetStrings(kLines, lines);
            syncing_ = false;
        }
        changeFired_ = true;
        Fire(u"OnChange");
        return true;
    }

protected:
    void InitWindow() override {
        ApplyLimit();
        selection_.Restore(Handle());
    }

    void SaveState() override { selection_.Save(Handle()); }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        const Component& c = Control();
        if (Same(path, kLines)) {
            if (syncing_) return;
            if (!HandleAllocated()) {
                Fire(u"OnChange");
                return;
            }
            // The window reports the change (EN_CHANGE), which fires
            // OnChange; where it does not, it is fired here: once either way.
            changeFired_ = false;
            ::SetWindowTextW(Handle(), W(JoinLines(c.Strings(kLines))));
            if (!changeFired_) Fire(u"OnChange");
            return;
        }
        if (!HandleAllocated()) return;
        if (Same(path, u"MaxLength")) {
            ApplyLimit();
        } else if (Same(path, u"ReadOnly")) {
            ::SendMessageW(Handle(), EM_SETREADONLY, c.Bool(u"ReadOnly") ? TRUE : FALSE, 0);
        } else if (Same(path, u"ScrollBars") || Same(path, u"WordWrap") || Same(path, u"Alignment") ||
                   Same(path, u"WantReturns") || Same(path, u"CharCase") || Same(path, u"BorderStyle") ||
                   Same(path, u"HideSelection")) {
            RecreateWnd();  // styles a live edit does not take
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    void ApplyLimit() {
        // 0 is the window's own limit; the model keeps the value it was given
        // (the read-to-end marker of dialog pages is a MaxLength).
        ::SendMessageW(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(Control().Number(u"MaxLength")), 0);
    }

    bool changeFired_ = false;
    EditSelection selection_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTMemoPeer(TForm& form, Component& control) {
    return std::make_unique<MemoPeer>(form, control);
}

}  // namespace qiv::ui
