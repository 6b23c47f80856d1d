// TRzFormShape: a windowless picture that shapes the form it lies on. The
// picture (Picture.Data: a bitmap file, PNG, JPEG or icon) is drawn at the
// control's place at its own size, as the form's background there; its
// pixels of the transparent colour (TransparentColor, or the bottom-left
// pixel's colour with UseBottomLeftColor) and its fully transparent pixels
// are cut out of the form's window region, and so is everything of the
// window outside the picture: the form is only what the picture shows.
// The region is made again whenever the form's window is made, moved in
// its frame or resized, and when the picture changes. With DragForm a press
// on the picture drags the form (the form's hit test answers HTCAPTION
// there, unless another graphic control lies over the point).
// Clicks fire OnClick as on an image.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/case_map.h"
#include "ui/win/control_paint.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

class FormShapePeer : public GraphicControlPeer {
public:
    FormShapePeer(TForm& form, Component& control) : GraphicControlPeer(form, control) {
        Decode();
        // In front of the form's window procedure for as long as the
        // control lives.
        previous_ = form.WindowProc();
        form.SetWindowProc([this](UINT message, WPARAM wParam, LPARAM lParam) {
            return FormMessage(message, wParam, lParam);
        });
        Shape();
    }
    ~FormShapePeer() override { OwnerForm().SetWindowProc(previous_); }

    void Paint(HDC dc, const RECT& bounds) override {
        if (!picture_) return;
        DrawPremultiplied(dc, *picture_, RECT{bounds.left, bounds.top, bounds.left + picture_->width,
                                              bounds.top + picture_->height});
    }

protected:
    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (Same(path, u"Picture.Data")) Decode();
        if (Same(path, u"Picture.Data") || Same(path, u"TransparentColor") || Same(path, u"UseBottomLeftColor") ||
            Same(path, u"Left") || Same(path, u"Top") || Same(path, u"Width") || Same(path, u"Height")) {
            applied_ = {};
            Shape();
        }
        Invalidate();
    }

private:
    // What a region was made for: made again when any of it changes.
    struct Applied {
        HWND window = nullptr;
        POINT offset{};  // the picture's top-left corner in window coordinates
        SIZE size{};     // of the window
        friend bool operator==(const Applied& a, const Applied& b) {
            return a.window == b.window && a.offset.x == b.offset.x && a.offset.y == b.offset.y &&
                   a.size.cx == b.size.cx && a.size.cy == b.size.cy;
        }
    };

    // Which of the picture's pixels the form keeps.
    struct Key {
        Pixel corner;
        bool useCorner;
        COLORREF colour;
        bool Kept(const Pixel& p) const {
            if (p.a == 0) return false;
            return useCorner ? !(p == corner) : !(p.a == 255 && RGB(p.r, p.g, p.b) == colour);
        }
    };
    Key KeyOf() const {
        return Key{picture_->At(0, picture_->height - 1), Control().Bool(u"UseBottomLeftColor"),
                   ColorToRgb(Control().Number(u"TransparentColor"))};
    }

    void Decode() { picture_ = DecodePictureProperty(Control(), u"Picture"); }

    LRESULT FormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        const LRESULT result = previous_(message, wParam, lParam);
        switch (message) {
            case WM_SHOWWINDOW:
            case WM_WINDOWPOSCHANGED:
                Shape();
                break;
            case WM_NCHITTEST:
                if (result == HTCLIENT && DragsAt(POINT{static_cast<short>(LOWORD(lParam)),
                                                        static_cast<short>(HIWORD(lParam))}))
                    return HTCAPTION;
                break;
            default:
                break;
        }
        return result;
    }

    // The part of the picture the control shows (it is clipped to the
    // control's bounds).
    SIZE Shown() const {
        const RECT b = BoundsRect();
        return SIZE{std::min<LONG>(picture_->width, b.right - b.left), std::min<LONG>(picture_->height, b.bottom - b.top)};
    }

    void Shape() {
        TForm& form = OwnerForm();
        WinControlPeer* parent = ParentPeer();
        if (!picture_ || !form.HandleAllocated() || !parent || !parent->HandleAllocated() || shaping_) return;
        const HWND window = form.Handle();
        Applied now;
        now.window = window;
        RECT windowRect;
        ::GetWindowRect(window, &windowRect);
        now.size = SIZE{windowRect.right - windowRect.left, windowRect.bottom - windowRect.top};
        const RECT b = BoundsRect();
        POINT at{b.left, b.top};
        ::MapWindowPoints(parent->Handle(), nullptr, &at, 1);
        now.offset = POINT{at.x - windowRect.left, at.y - windowRect.top};
        if (now == applied_) return;
        applied_ = now;

        const Bitmap& picture = *picture_;
        const SIZE shown = Shown();
        const Key key = KeyOf();
        std::vector<RECT> runs;
        for (int y = 0; y < shown.cy; ++y) {
            for (int x = 0; x < shown.cx;) {
                if (!key.Kept(picture.At(x, y))) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < shown.cx && key.Kept(picture.At(x, y))) ++x;
                runs.push_back(RECT{now.offset.x + start, now.offset.y + y, now.offset.x + x, now.offset.y + y + 1});
            }
        }
        std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
        auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
        header->dwSize = sizeof(RGNDATAHEADER);
        header->iType = RDH_RECTANGLES;
        header->nCount = static_cast<DWORD>(runs.size());
        header->nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
        header->rcBound = RECT{now.offset.x, now.offset.y, now.offset.x + shown.cx, now.offset.y + shown.cy};
        if (!runs.empty()) std::memcpy(data.data() + sizeof(RGNDATAHEADER), runs.data(), runs.size() * sizeof(RECT));
        UniqueHandle<GdiObjectTraits<HRGN>> region(::ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                                              reinterpret_cast<const RGNDATA*>(data.data())));
        if (!region) return;
        shaping_ = true;
        // The window owns the region once it has it.
        if (::SetWindowRgn(window, region.Get(), TRUE)) region.Release();
        shaping_ = false;
    }

    // A press at this point of the screen drags the form.
    bool DragsAt(POINT screen) const {
        const Component& c = Control();
        WinControlPeer* parent = ParentPeer();
        if (!picture_ || !c.Bool(u"DragForm") || parent != &OwnerForm() || !Showing() || !EnabledAll()) return false;
        POINT pt = screen;
        ::ScreenToClient(parent->Handle(), &pt);
        if (!HitTest(pt)) return false;
        const RECT b = BoundsRect();
        const SIZE shown = Shown();
        const int x = pt.x - b.left, y = pt.y - b.top;
        if (x >= shown.cx || y >= shown.cy) return false;
        if (!KeyOf().Kept(picture_->At(x, y))) return false;
        // Graphic controls after this one lie over it and keep their clicks.
        bool after = false;
        for (Component* sibling : parent->Control().Children()) {
            if (sibling == &c) {
                after = true;
            } else if (after) {
                auto* g = dynamic_cast<GraphicControlPeer*>(sibling->Peer());
                if (g && g->Showing() && g->HitTest(pt)) return false;
            }
        }
        return true;
    }

    std::optional<Bitmap> picture_;
    WinControlPeer::WindowProcedure previous_;
    Applied applied_;
    bool shaping_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTRzFormShapePeer(TForm& form, Component& control) {
    return std::make_unique<FormShapePeer>(form, control);
}

}  // namespace qiv::ui
