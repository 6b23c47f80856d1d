// TMemo over a multi-line native EDIT. Its lines live in the model
// (Lines.Strings) and follow every change of the window; OnChange fires
// once per change, for typing and for a write of the lines alike.
#include <windows.h>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/edit_peer.h"
#include "ui/win/form_win.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

constexpr char16_t kLines[] = u"Lines.Strings";

TStringList SplitLines(TextView text) {
    TStringList lines;
    lines.SetText(text);
    return lines;
}

class MemoPeer : public EditControlPeer {
public:
    using EditControlPeer::EditControlPeer;

    void CreateParams(Params& params) override {
        EditControlPeer::CreateParams(params);
        const Component& c = Control();
        params.caption = JoinLines(c.Strings(kLines));
        params.style |= ES_MULTILINE | ES_AUTOVSCROLL;
        const bool wrap = c.Bool(u"WordWrap");
        if (!wrap) params.style |= ES_AUTOHSCROLL;
        if (c.Bool(u"WantReturns")) params.style |= ES_WANTRETURN;
        // A wrapped memo has no horizontal scroll bar.
        const int64_t bars = c.Number(u"ScrollBars");
        if ((bars == 1 || bars == 3) && !wrap) params.style |= WS_HSCROLL;
        if (bars == 2 || bars == 3) params.style |= WS_VSCROLL;
    }

    bool WantsKey(UINT virtualKey) const override {
        return (virtualKey == VK_RETURN && Control().Bool(u"WantReturns")) ||
               (virtualKey == VK_TAB && Control().Bool(u"WantTabs"));
    }

protected:
    void TakeWindowText(const Text& text) override {
        const TStringList lines = SplitLines(text);
        if (lines.Lines() == Control().Strings(kLines).Lines()) return;
        syncing_ = true;
        Control().SetStrings(kLines, lines);
        syncing_ = false;
    }

    void InitWindow() override {
        ApplyLimit();
        RestoreSelection();
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (Same(path, kLines)) {
            TextWritten([this] { ::SetWindowTextW(Handle(), W(JoinLines(Control().Strings(kLines)))); });
            return;
        }
        if (!HandleAllocated()) return;
        if (Same(path, u"ScrollBars") || Same(path, u"WordWrap") || Same(path, u"Alignment") ||
            Same(path, u"WantReturns") || Same(path, u"CharCase") || Same(path, u"BorderStyle") ||
            Same(path, u"HideSelection")) {
            RecreateWnd();  // styles a live edit does not take
        } else {
            EditControlPeer::Changed(property);
        }
    }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTMemoPeer(TForm& form, Component& control) {
    return std::make_unique<MemoPeer>(form, control);
}

}  // namespace qiv::ui
