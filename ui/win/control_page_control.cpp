// TPageControl over the native tab control of the common controls, with
// its TTabSheet children as container windows of our own class inside it.
//
// The sheets are the pages in PageIndex order (the order they were placed
// on the control, until a PageIndex is written); each page whose
// TabVisible is set has a tab showing its Caption and ImageIndex. Every
// sheet covers the control's display area; only the ActivePage is
// visible, the others are hidden with the controls on them (their Visible
// reads False, as the UI library keeps it). A click on a tab (or a key of
// the focused control) first asks OnChanging (AllowChange in the event's
// canClose), then shows that tab's sheet, hides the others and fires
// OnChange; a write of ActivePage switches the page without events.
// Style, TabPosition, MultiLine, HotTrack, TabWidth and TabHeight shape
// the tabs.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

enum TabPosition { tpTop, tpBottom, tpLeft, tpRight };
enum TabStyle { tsTabs, tsButtons, tsFlatButtons };

class PageControlPeer : public WinControlPeer {
public:
    PageControlPeer(TForm& form, Component& control) : WinControlPeer(form, control) { Arrange(); }

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"SysTabControl32";
        params.style |= WS_CLIPCHILDREN;
        const int64_t style = c.Number(u"Style"), position = c.Number(u"TabPosition");
        if (style != tsTabs) params.style |= TCS_BUTTONS;
        if (style == tsFlatButtons) params.style |= TCS_FLATBUTTONS;
        if (position == tpBottom || position == tpRight) params.style |= TCS_BOTTOM;
        // Tabs on a side stand in several rows, as the system draws them.
        if (position == tpLeft || position == tpRight) params.style |= TCS_VERTICAL | TCS_MULTILINE;
        if (c.Bool(u"MultiLine")) params.style |= TCS_MULTILINE;
        if (c.Bool(u"HotTrack")) params.style |= TCS_HOTTRACK;
        if (c.Number(u"TabWidth") > 0) params.style |= TCS_FIXEDWIDTH;
    }

    bool OnNotify(NMHDR* header, LRESULT& result) override {
        if (header->code == TCN_SELCHANGING) {
            bool allow = true;
            EventArgs args;
            args.canClose = &allow;
            if (!creating_) Fire(u"OnChanging", args);
            result = allow ? FALSE : TRUE;
            return true;
        }
        if (header->code != TCN_SELCHANGE) return false;
        result = 0;
        if (creating_) return true;
        const int tab = static_cast<int>(::SendMessageW(Handle(), TCM_GETCURSEL, 0, 0));
        const std::vector<Component*> tabs = TabPages();
        if (tab >= 0 && tab < static_cast<int>(tabs.size())) Control().SetReference(u"ActivePage", tabs[tab]);
        Fire(u"OnChange");
        return true;
    }

    // The tab of the active page among the tabs shown; -1 when the active
    // page has no tab or there is none.
    int TabIndex() const {
        const std::vector<Component*> tabs = TabPages();
        const auto it = std::find(tabs.begin(), tabs.end(), Control().Reference(u"ActivePage"));
        return it == tabs.end() ? -1 : static_cast<int>(it - tabs.begin());
    }

    // A sheet joined or left the control, or one of its tab's properties
    // changed.
    void PagesChanged() {
        if (!arranging_) Arrange();
    }

    // A sheet's PageIndex was written: it moves to that place.
    void MovePage(Component& sheet) {
        if (arranging_) return;
        TakeChildren();
        pages_.erase(std::remove(pages_.begin(), pages_.end(), &sheet), pages_.end());
        const int64_t index = std::clamp<int64_t>(sheet.Number(u"PageIndex"), 0, static_cast<int64_t>(pages_.size()));
        pages_.insert(pages_.begin() + index, &sheet);
        Arrange();
    }

protected:
    void InitWindow() override {
        ApplyItemSize();
        Arrange();
    }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (Same(path, u"ActivePage")) {
            Arrange();
            return;
        }
        if (!HandleAllocated()) return;
        if (Same(path, u"Style") || Same(path, u"TabPosition") || Same(path, u"MultiLine") || Same(path, u"HotTrack")) {
            RecreateWnd();
        } else if (Same(path, u"TabWidth") || Same(path, u"TabHeight")) {
            if ((Control().Number(u"TabWidth") > 0) != ((::GetWindowLongW(Handle(), GWL_STYLE) & TCS_FIXEDWIDTH) != 0)) {
                RecreateWnd();
                return;
            }
            ApplyItemSize();
            Arrange();
        } else {
            WinControlPeer::Changed(property);
            if (Same(path, u"Width") || Same(path, u"Height") || Same(path, u"Font.Height") ||
                Same(path, u"Font.Size"))
                Arrange();
        }
    }

private:
    // The sheets that are children of the control, in page order: those
    // already known keep their place, new ones come last.
    void TakeChildren() {
        const Component& c = Control();
        std::erase_if(pages_, [&](Component* sheet) { return sheet->Parent() != &c; });
        for (Component* child : c.Children())
            if (child->IsA(u"TTabSheet") && std::find(pages_.begin(), pages_.end(), child) == pages_.end())
                pages_.push_back(child);
    }

    std::vector<Component*> TabPages() const {
        std::vector<Component*> tabs;
        for (Component* sheet : pages_)
            if (sheet->Parent() == &Control() && sheet->Bool(u"TabVisible")) tabs.push_back(sheet);
        return tabs;
    }

    // Numbers the pages, makes the tabs, places the sheets over the display
    // area and shows the active one only.
    void Arrange() {
        const bool was = std::exchange(arranging_, true);
        TakeChildren();
        Component* active = Control().Reference(u"ActivePage");
        for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->SetNumber(u"PageIndex", static_cast<int64_t>(i));
        if (HandleAllocated()) {
            const HWND h = Handle();
            ::SendMessageW(h, TCM_DELETEALLITEMS, 0, 0);
            const std::vector<Component*> tabs = TabPages();
            for (size_t i = 0; i < tabs.size(); ++i) {
                Text caption = tabs[i]->String(u"Caption");
                TCITEMW item{};
                item.mask = TCIF_TEXT | TCIF_IMAGE;
                item.pszText = W(caption.data());
                item.iImage = static_cast<int>(tabs[i]->Number(u"ImageIndex"));
                ::SendMessageW(h, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
                if (tabs[i]->Bool(u"Highlighted")) ::SendMessageW(h, TCM_HIGHLIGHTITEM, i, MAKELPARAM(TRUE, 0));
            }
            ::SendMessageW(h, TCM_SETCURSEL, static_cast<WPARAM>(TabIndex()), 0);
            RECT area;
            ::GetClientRect(h, &area);
            ::SendMessageW(h, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
            for (Component* sheet : pages_) {
                sheet->SetNumber(u"Left", area.left);
                sheet->SetNumber(u"Top", area.top);
                sheet->SetNumber(u"Width", std::max<LONG>(0, area.right - area.left));
                sheet->SetNumber(u"Height", std::max<LONG>(0, area.bottom - area.top));
            }
        }
        // The new page shows before the old one goes: the focus does not
        // fall to the form on the way.
        if (active && active->Parent() == &Control()) active->SetBool(u"Visible", true);
        for (Component* sheet : pages_)
            if (sheet != active) sheet->SetBool(u"Visible", false);
        arranging_ = was;
    }

    void ApplyItemSize() {
        const Component& c = Control();
        const int64_t width = c.Number(u"TabWidth"), height = c.Number(u"TabHeight");
        if (width > 0 || height > 0)
            ::SendMessageW(Handle(), TCM_SETITEMSIZE, 0, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    }

    std::vector<Component*> pages_;
    bool arranging_ = false;
};

// A page of a page control: a container window of our own class.
class TabSheetPeer : public WinControlPeer {
public:
    TabSheetPeer(TForm& form, Component& control) : WinControlPeer(form, control), pageControl_(control.Parent()) {}

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        params.style |= WS_CLIPCHILDREN;
    }

    void ParentChanged(Component& component) override {
        WinControlPeer::ParentChanged(component);
        Component* old = std::exchange(pageControl_, component.Parent());
        if (old != pageControl_)
            if (PageControlPeer* page = PageOf(old)) page->PagesChanged();
        if (PageControlPeer* page = PageOf(pageControl_)) page->PagesChanged();
    }

protected:
    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        PageControlPeer* page = PageOf(pageControl_);
        if (page && Same(path, u"PageIndex")) {
            page->MovePage(Control());
        } else if (page && (Same(path, u"Caption") || Same(path, u"TabVisible") || Same(path, u"ImageIndex") ||
                            Same(path, u"Highlighted"))) {
            page->PagesChanged();
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    static PageControlPeer* PageOf(Component* control) {
        return control ? dynamic_cast<PageControlPeer*>(control->Peer()) : nullptr;
    }

    Component* pageControl_;
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTPageControlPeer(TForm& form, Component& control) {
    return std::make_unique<PageControlPeer>(form, control);
}

std::unique_ptr<ControlPeer> MakeTTabSheetPeer(TForm& form, Component& control) {
    return std::make_unique<TabSheetPeer>(form, control);
}

}  // namespace qiv::ui
