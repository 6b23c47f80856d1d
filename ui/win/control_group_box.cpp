// TGroupBox: a container window of our own class that paints an etched
// frame with its caption set into the top edge; a click on it that no
// graphic child takes fires OnClick.
#include <windows.h>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/control_logic.h"
#include "ui/win/control_paint.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class GroupBoxPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        // Keeps the frame and the background from being painted over the child windows.
        params.style |= WS_CLIPCHILDREN;
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Sees each message before the base class and does not hold it back. The first function
        // tells it whether a graphic child lies at the point, in which case the click is not the
        // box's own.
        click_.Track(Handle(), message, lParam, [this](POINT pt) { return GraphicAt(pt) != nullptr; },
                     [this] { Click(); });
        return WinControlPeer::WndProc(message, wParam, lParam);
    }

    // Alt+letter of the caption moves the focus to the first control inside.
    bool DialogChar(char16_t c) override {
        if (!IsAccelerator(c, Control().String(u"Caption"))) return false;
        for (Component* child : TabOrderList(Control())) {
            // A child without a peer, or with one that has no window of its own, gives null here
            // and is passed over.
            auto* peer = dynamic_cast<WinControlPeer*>(child->Peer());
            if (peer && peer->CanFocus()) {
                peer->SetFocus();
                return true;
            }
        }
        // Without a child that can take the focus the letter counts as not handled, even though it
        // matches the caption.
        return false;
    }

protected:
    void PaintWindow(HDC dc) override {
        const Component& c = Control();
        RECT client;
        ::GetClientRect(Handle(), &client);
        // Selected before the metrics are read, since they describe the font in the device
        // context; it stays selected for measuring and drawing the caption.
        const UniqueSelectObject font(dc, Font());
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(dc, &metrics);
        RECT frame = client;
        // Lowers the top line to the middle of the caption: with a text height of 16 the line
        // starts at 8 while the caption fills 0 to 16. Without a caption the frame is lowered too,
        // but its line stays whole.
        frame.top += metrics.tmHeight / 2;
        ::DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        const Text& caption = c.String(u"Caption");
        if (!caption.empty()) {
            // Starts with no width; DT_CALCRECT moves the right edge to fit the caption and draws
            // nothing. The flags match those of the later drawing, so an "&" is measured as it is
            // drawn.
            RECT text{8, 0, 8, metrics.tmHeight};
            ::DrawTextW(dc, W(caption), -1, &text, DT_CALCRECT | DT_SINGLELINE);
            text.bottom = text.top + metrics.tmHeight;
            // The gap is 2 pixels wider on each side: a caption from 8 to 50 clears the line from
            // 6 to 52.
            RECT gap = text;
            ::InflateRect(&gap, 2, 0);
            // The frame's line is taken out behind the caption.
            if (c.Bool(u"ParentBackground") && ParentPeer()) {
                // The clip holds the parent's painting to the gap, so the rest of the frame
                // survives. Restoring also undoes whatever that painting changed in the device
                // context.
                const int saved = ::SaveDC(dc);
                ::IntersectClipRect(dc, gap.left, gap.top, gap.right, gap.bottom);
                PaintParentBackground(dc);
                ::RestoreDC(dc, saved);
            } else {
                ::FillRect(dc, &gap, Brush());
            }
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, EnabledAll() ? ColorToRgb(c.Number(u"Font.Color")) : ::GetSysColor(COLOR_GRAYTEXT));
            ::DrawTextW(dc, W(caption), -1, &text, DT_SINGLELINE);
        }
    }

    void Changed(const PropertyInfo& property) override {
        // Both only alter what PaintWindow draws, so a repaint is enough. While no window exists
        // they go to the base class like the others.
        if (HandleAllocated() && (Same(property.path, u"Caption") || Same(property.path, u"ParentBackground")))
            ::InvalidateRect(Handle(), nullptr, TRUE);
        else
            WinControlPeer::Changed(property);
    }

private:
    ContainerClick click_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTGroupBoxPeer(TForm& form, Component& control) {
    return std::make_unique<GroupBoxPeer>(form, control);
}

}  // namespace qiv::ui
