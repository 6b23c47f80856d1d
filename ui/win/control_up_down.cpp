// TUpDown over the native up-down of the common controls: Min, Max,
// Position and Increment, and Orientation, AlignButton, ArrowKeys,
// Thousands and Wrap (window styles). Associate names the control the
// arrows count in: the window becomes its buddy and shows the position as
// its text (the up-down takes its place beside it, on the side AlignButton
// names; the associate keeps the bounds it has). A click on an arrow first asks OnChanging (AllowChange
// in the event's canClose), then the position moves within the range
// (round from one end to the other with Wrap), the associate's text
// follows and OnClick fires with the arrow in `button` (0 up or right,
// 1 down or left).
#include <windows.h>
#include <commctrl.h>

#include <utility>

#include "core/case_map.h"
#include "core/text.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

enum UDBtnType { btNext, btPrev };

class UpDownPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"msctls_updown32";
        params.style |= UDS_SETBUDDYINT;
        params.style |= c.Number(u"AlignButton") == 0 ? UDS_ALIGNLEFT : UDS_ALIGNRIGHT;
        if (c.Number(u"Orientation") == 0) params.style |= UDS_HORZ;
        if (c.Bool(u"ArrowKeys")) params.style |= UDS_ARROWKEYS;
        if (!c.Bool(u"Thousands")) params.style |= UDS_NOTHOUSANDS;
        if (c.Bool(u"Wrap")) params.style |= UDS_WRAP;
    }

    // An arrow is about to move the position.
    bool OnNotify(NMHDR* header, LRESULT& result) override {
        if (header->code != UDN_DELTAPOS) return false;
        const auto* change = reinterpret_cast<NMUPDOWN*>(header);
        bool allow = true;
        EventArgs args;
        args.canClose = &allow;
        if (!creating_) Fire(u"OnChanging", args);
        delta_ = change->iDelta;
        result = allow ? 0 : 1;
        return true;
    }

    // The position moved by an arrow (or a key of the associate).
    bool OnScroll(WORD code, LRESULT& result) override {
        result = 0;
        if (code != SB_THUMBPOSITION || creating_) return true;
        TakePosition();
        EventArgs args;
        args.button = delta_ < 0 ? btPrev : btNext;
        Fire(u"OnClick", args);
        return true;
    }

protected:
    void InitWindow() override {
        const HWND h = Handle();
        ::SendMessageW(h, UDM_SETRANGE32, static_cast<WPARAM>(Control().Number(u"Min")),
                       static_cast<LPARAM>(Control().Number(u"Max")));
        ApplyIncrement();
        ApplyPosition();
        Associate();
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (!HandleAllocated() || syncing_) return;
        const HWND h = Handle();
        if (Same(path, u"Min") || Same(path, u"Max")) {
            ::SendMessageW(h, UDM_SETRANGE32, static_cast<WPARAM>(Control().Number(u"Min")),
                           static_cast<LPARAM>(Control().Number(u"Max")));
            ApplyPosition();
        } else if (Same(path, u"Position")) {
            ApplyPosition();
        } else if (Same(path, u"Increment")) {
            ApplyIncrement();
        } else if (Same(path, u"Associate")) {
            Associate();
        } else if (Same(path, u"Orientation") || Same(path, u"AlignButton") || Same(path, u"ArrowKeys") ||
                   Same(path, u"Thousands") || Same(path, u"Wrap")) {
            RecreateWnd();
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    // The window keeps the position within the range: the model reads what
    // it holds.
    void ApplyPosition() {
        ::SendMessageW(Handle(), UDM_SETPOS32, 0, static_cast<LPARAM>(Control().Number(u"Position")));
        TakePosition();
    }

    void TakePosition() {
        BOOL failed = FALSE;
        const int64_t shown = static_cast<int>(::SendMessageW(Handle(), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed)));
        const bool wasSyncing = std::exchange(syncing_, true);
        Control().SetNumber(u"Position", shown);
        syncing_ = wasSyncing;
    }

    void ApplyIncrement() {
        UDACCEL accel{0, static_cast<UINT>(Control().Number(u"Increment"))};
        ::SendMessageW(Handle(), UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
    }

    // The associate becomes the buddy. The system then narrows it by the
    // up-down's width and puts the up-down into the room it gave up; the
    // associate is widened by as much and made the buddy again, so that it
    // keeps its own bounds and the up-down stands beside it. The model
    // takes both places, and the associate's text shows the position.
    void Associate() {
        const HWND h = Handle();
        Component* target = Control().Reference(u"Associate");
        auto* buddy = target ? dynamic_cast<WinControlPeer*>(target->Peer()) : nullptr;
        if (buddy) buddy->HandleNeeded();
        if (!buddy || !buddy->HandleAllocated() || target->Parent() != Control().Parent()) {
            ::SendMessageW(h, UDM_SETBUDDY, 0, 0);
            return;
        }
        const HWND b = buddy->Handle();
        const RECT own = PlaceOf(b);
        ::SendMessageW(h, UDM_SETBUDDY, reinterpret_cast<WPARAM>(b), 0);
        const RECT narrowed = PlaceOf(b);
        const int widthLost = (own.right - own.left) - (narrowed.right - narrowed.left);
        const int leftMoved = narrowed.left - own.left;
        ::SetWindowPos(b, nullptr, own.left - leftMoved, own.top, own.right - own.left + widthLost,
                       own.bottom - own.top, SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(h, UDM_SETBUDDY, reinterpret_cast<WPARAM>(b), 0);
        TakePlace(*target, PlaceOf(b));
        const bool wasSyncing = std::exchange(syncing_, true);
        TakePlace(Control(), PlaceOf(h));
        syncing_ = wasSyncing;
        if (target->FindProperty(u"Text")) target->SetString(u"Text", IntToText(Control().Number(u"Position")));
    }

    // A window's bounds in its parent's client coordinates.
    static RECT PlaceOf(HWND window) {
        RECT r;
        ::GetWindowRect(window, &r);
        ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    static void TakePlace(Component& c, const RECT& r) {
        c.SetNumber(u"Left", r.left);
        c.SetNumber(u"Top", r.top);
        c.SetNumber(u"Width", r.right - r.left);
        c.SetNumber(u"Height", r.bottom - r.top);
    }

    int delta_ = 0;  // the step of the arrow last pressed
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTUpDownPeer(TForm& form, Component& control) {
    return std::make_unique<UpDownPeer>(form, control);
}

}  // namespace qiv::ui
