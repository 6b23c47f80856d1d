// THtmlViewer: a window of our own class that shows an HTML page laid out
// by litehtml (ui/html_document.h) and painted through our GDI container,
// double-buffered, scrolled vertically by its scroll bar, the mouse wheel
// and the keys (arrows, Page Up / Down, Home, End). Over a link the cursor
// is the hand; a click on a link fires OnHotSpotClick (Sender, URL,
// Handled); a link no handler took is opened through the shell when it is
// an http:, https: or mailto: address, a local page (.htm, .html) is
// loaded into the viewer, and anything else is not opened. A page with a
// meta refresh fires OnMetaRefresh (Sender, Delay, URL) once loaded.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/win/system_library.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/html_gdi_container.h"
#include "ui/win/html_viewer.h"
#include "ui/win/item_views.h"
#include "ui/win/runtime.h"

namespace qiv::ui {

// The table is a function-local static, built on the first call and handed out by non-const
// reference. An entry assigned through that reference therefore stays in force for later callers,
// HotSpotClick among them.
HtmlShellCalls& HtmlShellApi() {
    static HtmlShellCalls calls{
        [](const Text& url) { ::ShellExecuteW(nullptr, nullptr, W(url), nullptr, nullptr, SW_SHOWNORMAL); },
        [](const Text& verb, const Text& file, int show) {
            ::ShellExecuteW(nullptr, verb.empty() ? nullptr : W(verb), W(file), nullptr, nullptr, show);
        },
        [](const Text& file) {
            using PlayCall = BOOL WINAPI(LPCWSTR sound, UINT flags);
            // Library and function are looked up once, at the first sound. If either is not found,
            // play stays null for the rest of the run and later sounds are skipped silently.
            // SND_ASYNC makes the call return while the sound is still playing.
            static UniqueModule winmm = LoadSystemLibrary(L"winmm.dll");
            static PlayCall* play = BindProc<PlayCall>(winmm.Get(), "sndPlaySoundW");
            if (play) play(W(file), 0x0001 /* SND_ASYNC */);
        }};
    return calls;
}

bool OpensThroughShell(TextView url) {
    const Text lower = LowerCase(url);
    return lower.starts_with(u"http:") || lower.starts_with(u"https:") || lower.starts_with(u"mailto:");
}

namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

constexpr int kLineStep = 16;  // pixels per arrow key or wheel line

Text SystemDecode(int codePage, std::string_view bytes) {
    return CodePageToText(codePage == 0 ? CP_ACP : static_cast<UINT>(codePage), bytes);
}

// The model's properties reach the page in two ways: CreateParams turns some into window styles,
// and ApplyOptions copies others into the document before each load. Layout gives the page's
// height, scroll_ says which part of it is visible, and both painting and link lookup shift by
// scroll_, so the two must change together.
class HtmlViewerPeer : public WinControlPeer, public HtmlViewerView {
public:
    HtmlViewerPeer(TForm& form, Component& control)
        : WinControlPeer(form, control), document_(std::make_unique<HtmlGdiContainer>(measurer_, SystemDecode)) {}

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        params.ownClass = u"QivHtmlViewer";
        params.style |= WS_TABSTOP;
        // Values 2 and 3 are the ones that give a vertical bar. Relayout makes the same test
        // before it touches the bar, so a change here has to be made there too.
        const int64_t bars = Control().Number(u"ScrollBars");
        if (bars == 2 || bars == 3) params.style |= WS_VSCROLL;
        if (Control().Number(u"BorderStyle") != 1) params.exStyle |= WS_EX_CLIENTEDGE;
    }

    bool WantsKey(UINT key) const override {
        return key == VK_PRIOR || key == VK_NEXT || key == VK_HOME || key == VK_END;
    }

    // ---- HtmlViewerView
    void LoadFromFile(const Text& path) override {
        // The options are copied from the model before the document loads, which is how a property
        // changed since the last page takes effect. Shown must follow the load because it lays out
        // the new content.
        ApplyOptions();
        document_->LoadFromFile(path);
        Shown();
    }
    void LoadFromString(const Text& text) override {
        ApplyOptions();
        document_->LoadFromString(text);
        Shown();
    }
    Text CurrentFile() const override { return document_->CurrentFile(); }
    Text DocumentTitle() const override { return document_->DocumentTitle(); }
    Text ExpandFileName(const Text& name) const override { return document_->ExpandFileName(name); }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_ERASEBKGND:
                // Claiming the background as erased avoids flicker: PaintPage covers the whole
                // client area from its bitmap anyway.
                return 1;
            case WM_PAINT:
                PaintPage();
                return 0;
            case WM_SIZE:
                Relayout();
                break;
            case WM_VSCROLL:
                OnScroll(LOWORD(wParam));
                return 0;
            case WM_MOUSEWHEEL: {
                // One notch is a delta of 120 and moves three lines, 48 pixels. A delta of -240
                // gives -2 notches, so scroll_ grows by 96 and the page moves up.
                const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
                ScrollTo(scroll_ - notches * 3 * kLineStep);
                return 0;
            }
            case WM_KEYDOWN:
                if (OnKey(static_cast<UINT>(wParam))) return 0;
                break;
            case WM_SETCURSOR:
                // Only the client area is decided here; over the border or the scroll bar the base
                // class picks the cursor. The message carries no position, so the pointer is asked
                // for and converted from screen coordinates.
                if (LOWORD(lParam) == HTCLIENT) {
                    POINT pt;
                    ::GetCursorPos(&pt);
                    ::ScreenToClient(Handle(), &pt);
                    ::SetCursor(::LoadCursorW(nullptr, LinkAt(pt).empty() ? IDC_ARROW : IDC_HAND));
                    return TRUE;
                }
                break;
            case WM_LBUTTONDOWN:
                if (CanFocus()) SetFocus();
                // The link under the press is remembered, empty if there is none, and the message
                // still goes on to the base class.
                pressedLink_ = LinkAt(PointOf(lParam));
                break;
            case WM_LBUTTONUP: {
                const Text link = LinkAt(PointOf(lParam));
                // A click counts only if the button is released over the same URL it was pressed
                // on, so dragging off a link cancels it. pressedLink_ is cleared before the event
                // fires, so code run by the handler finds no press pending.
                const bool clicked = !link.empty() && link == pressedLink_;
                pressedLink_.clear();
                if (clicked) HotSpotClick(link);
                return 0;
            }
            default:
                break;
        }
        return WinControlPeer::WndProc(message, wParam, lParam);
    }

protected:
    // A page can be loaded before the window exists; Relayout returned early then, and this call
    // makes up for it.
    void InitWindow() override { Relayout(); }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (!HandleAllocated()) return;
        if (Same(path, u"ScrollBars") || Same(path, u"BorderStyle")) {
            // Both properties are turned into window styles by CreateParams, so a new window is
            // needed to show them.
            RecreateWnd();
        } else if (Same(path, u"DefFontName") || Same(path, u"DefFontSize") || Same(path, u"DefFontColor") ||
                   Same(path, u"DefBackground") || Same(path, u"DefHotSpotColor") || Same(path, u"MarginWidth") ||
                   Same(path, u"MarginHeight")) {
            ::InvalidateRect(Handle(), nullptr, FALSE);  // taken at the next load
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    static POINT PointOf(LPARAM lParam) {
        // The halves are cast to signed short because client coordinates can be negative: 0xFFFF
        // must become -1, not 65535.
        return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    }

    void ApplyOptions() {
        const Component& c = Control();
        HtmlViewOptions& o = document_->Options();
        o.defaultFontName = c.String(u"DefFontName");
        o.preFontName = c.String(u"DefPreFontName");
        o.defaultFontSize = static_cast<int>(c.Number(u"DefFontSize"));
        o.fontColor = ColorToRgb(c.Number(u"DefFontColor"));
        o.background = ColorToRgb(c.Number(u"DefBackground"));
        o.hotSpotColor = ColorToRgb(c.Number(u"DefHotSpotColor"));
        o.marginWidth = static_cast<int>(c.Number(u"MarginWidth"));
        o.marginHeight = static_cast<int>(c.Number(u"MarginHeight"));
        o.charset = static_cast<int>(c.Number(u"CharSet"));
        o.viewImages = c.Bool(u"ViewImages");
        const UniqueScreenDc screen(::GetDC(nullptr));
        // Without a screen device context the usual 96 pixels per inch are assumed.
        o.pixelsPerInch = screen ? ::GetDeviceCaps(screen.Get(), LOGPIXELSY) : 96;
    }

    // A page was loaded: laid out from the top, then its meta refresh told.
    void Shown() {
        // The reset comes before Relayout, which copies scroll_ into the scroll bar; the other way
        // round the bar would keep the old page's position.
        scroll_ = 0;
        Relayout();
        if (HandleAllocated()) ::InvalidateRect(Handle(), nullptr, FALSE);
        // The event comes last, when layout and scroll position already belong to the new page. It
        // fires even without a window, and a handler may load another page because nothing is read
        // after Fire.
        if (const std::optional<HtmlMetaRefresh>& refresh = document_->MetaRefresh()) {
            EventArgs args;
            args.delay = refresh->delay;
            args.url = refresh->url;
            Fire(u"OnMetaRefresh", args);
        }
    }

    void Relayout() {
        if (!HandleAllocated()) return;
        RECT client;
        ::GetClientRect(Handle(), &client);
        // Sizes are held at 1 or more, so a window shrunk to nothing still gives a valid layout.
        const int width = std::max<LONG>(client.right, 1), height = std::max<LONG>(client.bottom, 1);
        int docHeight = document_->Layout(width, height);
        const int64_t bars = Control().Number(u"ScrollBars");
        if (bars == 2 || bars == 3) {
            // With a page of 1000 pixels in a window of 300, nMax is 999 and nPage 300, so the
            // bar's last position is 999 - 300 + 1 = 700, the same limit the clamp below uses.
            // SIF_DISABLENOSCROLL greys the bar when the page fits instead of hiding it, which
            // would change the client width.
            SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL};
            si.nMin = 0;
            si.nMax = std::max(docHeight - 1, 0);
            si.nPage = static_cast<UINT>(height);
            scroll_ = std::clamp(scroll_, 0, std::max(docHeight - height, 0));
            si.nPos = scroll_;
            ::SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
            // The bar may have taken width from the page: lay it out again.
            RECT now;
            ::GetClientRect(Handle(), &now);
            if (now.right != client.right) docHeight = document_->Layout(std::max<LONG>(now.right, 1), height);
        }
        // Stored after the possible second layout, so MaxScroll works with the height of the
        // layout that is painted.
        docHeight_ = docHeight;
    }

    int MaxScroll() const {
        RECT client;
        ::GetClientRect(Handle(), &client);
        return std::max<int>(docHeight_ - client.bottom, 0);
    }

    // Wheel, keys and scroll bar all come through here, so callers may ask for positions out of
    // range. With a limit of 700, asking for 738 gives 700; if that is already the position,
    // nothing is repainted.
    void ScrollTo(int position) {
        const int target = std::clamp(position, 0, MaxScroll());
        if (target == scroll_) return;
        scroll_ = target;
        ::SetScrollPos(Handle(), SB_VERT, scroll_, TRUE);
        ::InvalidateRect(Handle(), nullptr, FALSE);
    }

    void OnScroll(WORD code) {
        RECT client;
        ::GetClientRect(Handle(), &client);
        // A page step is one line less than the window, so the last line stays in view: 284 pixels
        // for a height of 300. A very low window still moves by 16.
        const int page = std::max<LONG>(client.bottom - kLineStep, kLineStep);
        switch (code) {
            case SB_LINEUP: ScrollTo(scroll_ - kLineStep); break;
            case SB_LINEDOWN: ScrollTo(scroll_ + kLineStep); break;
            case SB_PAGEUP: ScrollTo(scroll_ - page); break;
            case SB_PAGEDOWN: ScrollTo(scroll_ + page); break;
            case SB_TOP: ScrollTo(0); break;
            case SB_BOTTOM: ScrollTo(MaxScroll()); break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION: {
                // The position is asked for because the message itself carries only 16 bits of it,
                // too few for a page taller than 65535 pixels.
                SCROLLINFO si{sizeof(si), SIF_TRACKPOS};
                ::GetScrollInfo(Handle(), SB_VERT, &si);
                ScrollTo(si.nTrackPos);
                break;
            }
            default: break;
        }
    }

    // True tells WndProc that the key is used up, even if the page was already at its limit; other
    // keys go on to the base class.
    bool OnKey(UINT key) {
        RECT client;
        ::GetClientRect(Handle(), &client);
        const int page = std::max<LONG>(client.bottom - kLineStep, kLineStep);
        switch (key) {
            case VK_UP: ScrollTo(scroll_ - kLineStep); return true;
            case VK_DOWN: ScrollTo(scroll_ + kLineStep); return true;
            case VK_PRIOR: ScrollTo(scroll_ - page); return true;
            case VK_NEXT: ScrollTo(scroll_ + page); return true;
            case VK_HOME: ScrollTo(0); return true;
            case VK_END: ScrollTo(MaxScroll()); return true;
            default: return false;
        }
    }

    // Window coordinates become page coordinates by adding scroll_, the reverse of the shift in
    // PaintPage: y 20 at scroll position 300 looks up 320.
    Text LinkAt(POINT pt) { return document_->LinkAt(pt.x, pt.y + scroll_); }

    void HotSpotClick(const Text& url) {
        bool handled = false;
        EventArgs args;
        args.url = url;
        // The handler answers through this pointer to a local, which is valid only while Fire
        // runs.
        args.handled = &handled;
        Fire(u"OnHotSpotClick", args);
        if (handled) return;
        if (OpensThroughShell(url)) {
            HtmlShellApi().open(url);
            return;
        }
        // A local page of the viewer's own: shown in it.
        const Text path = document_->ExpandFileName(url.substr(0, url.find_first_of(u"#?")));
        const Text ext = LowerCase(ExtensionOf(path));
        if ((ext == u".htm" || ext == u".html") && ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES) {
            // A load that throws is dropped here, so the exception does not travel out through the
            // window procedure.
            try {
                LoadFromFile(path);
            } catch (const std::exception&) {
            }
        }
    }

    void PaintPage() {
        PAINTSTRUCT ps;
        HDC target = ::BeginPaint(Handle(), &ps);
        RECT client;
        ::GetClientRect(Handle(), &client);
        const UniqueMemoryDc memory(::CreateCompatibleDC(target));
        const UniqueBitmap bitmap(::CreateCompatibleBitmap(target, std::max<LONG>(client.right, 1),
                                                           std::max<LONG>(client.bottom, 1)));
        {
            // The blit stands inside this scope because the memory context holds the bitmap only
            // while it is selected. Leaving the scope deselects the bitmap before it is deleted.
            const UniqueSelectObject selected(memory.Get(), bitmap.Get());
            // The colour is read from the model at each paint, not from the options of the last
            // load, so a new DefBackground shows wherever the page does not paint over it.
            const UniqueBrush back(::CreateSolidBrush(ColorToRgb(Control().Number(u"DefBackground"))));
            ::FillRect(memory.Get(), &client, back.Get());
            document_->Paint(memory.Get(), 0, -scroll_, client);
            ::BitBlt(target, 0, 0, client.right, client.bottom, memory.Get(), 0, 0, SRCCOPY);
        }
        ::EndPaint(Handle(), &ps);
    }

    // Declared before document_, whose constructor receives it: members are built in this order
    // and destroyed in reverse, so the measurer outlives the document.
    GdiMeasurer measurer_;
    std::unique_ptr<HtmlGdiContainer> document_;
    // Pixels of the page above the window's top edge.
    int scroll_ = 0;
    int docHeight_ = 0;
    Text pressedLink_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTHtmlViewerPeer(TForm& form, Component& control) {
    return std::make_unique<HtmlViewerPeer>(form, control);
}

}  // namespace qiv::ui
