// TAnimate over the native animation control of the common controls. The
// clip is one of the shell's own animations (CommonAVI, from the AVI
// resources of shell32) or an .avi file (FileName); setting one clears the
// other. Active plays it from StartFrame to StopFrame (1-based, 0 for the
// last frame), Repetitions times (0 for ever); Center and Transparent (and
// Timers) are window styles. A clip that cannot be opened or played leaves
// the control empty and Active off: no error is raised. OnOpen, OnStart
// and OnStop fire as the control opens, starts and stops a clip; a clip
// that ends by itself turns Active off.
#include <windows.h>
#include <commctrl.h>

#include <iterator>
#include <utility>

#include "core/case_map.h"
#include "core/win/wide.h"
#include "ui/win/form_win.h"
#include "ui/win/runtime.h"

namespace qiv::ui {
namespace {

bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

// The resource numbers of TCommonAVI's clips in shell32, aviNone first.
constexpr int kCommonAviIds[] = {0, 150, 151, 152, 160, 161, 162, 163, 164};

// shell32, loaded once for the life of the process: the controls read
// their clips from its resources.
HMODULE ShellModule() {
    static const UniqueModule shell(::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    return shell.Get();
}

class AnimatePeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        const Component& c = Control();
        params.className = u"SysAnimate32";
        if (c.Bool(u"Center")) params.style |= ACS_CENTER;
        if (c.Bool(u"Transparent")) params.style |= ACS_TRANSPARENT;
        if (c.Bool(u"Timers")) params.style |= ACS_TIMER;
    }

    bool OnCommand(WORD code, LRESULT& result) override {
        if (code != ACN_START && code != ACN_STOP) return false;
        result = 0;
        if (code == ACN_START) {
            Fire(u"OnStart");
            return true;
        }
        SetActive(false);
        Fire(u"OnStop");
        return true;
    }

protected:
    void InitWindow() override { Show(); }

    void Changed(const PropertyInfo& property) override {
        const TextView path = property.path;
        if (syncing_) return;
        Component& c = Control();
        if (Same(path, u"CommonAVI") && c.Number(u"CommonAVI") != 0) {
            Quietly([&] { c.SetString(u"FileName", {}); });
        } else if (Same(path, u"FileName") && !c.String(u"FileName").empty()) {
            Quietly([&] { c.SetNumber(u"CommonAVI", 0); });
        }
        if (!HandleAllocated()) return;
        if (Same(path, u"CommonAVI") || Same(path, u"FileName")) {
            Show();
        } else if (Same(path, u"Active")) {
            if (!c.Bool(u"Active")) ::SendMessageW(Handle(), ACM_STOP, 0, 0);
            else if (!Play()) SetActive(false);
        } else if (Same(path, u"StartFrame") || Same(path, u"StopFrame") || Same(path, u"Repetitions")) {
            if (c.Bool(u"Active") && !Play()) SetActive(false);
        } else if (Same(path, u"Center") || Same(path, u"Transparent") || Same(path, u"Timers")) {
            RecreateWnd();
        } else {
            WinControlPeer::Changed(property);
        }
    }

private:
    // A write of the model that the window already shows.
    template <class Write>
    void Quietly(Write write) {
        const bool was = std::exchange(syncing_, true);
        write();
        syncing_ = was;
    }

    void SetActive(bool active) {
        Quietly([&] { Control().SetBool(u"Active", active); });
    }

    // Opens the clip and plays it when Active is set.
    void Show() {
        const bool active = Control().Bool(u"Active");
        if (!Open() || (active && !Play())) SetActive(false);
    }

    // Opens the clip the properties name (or closes the control when they
    // name none); false when there is nothing to show.
    bool Open() {
        const Component& c = Control();
        const HWND h = Handle();
        const int64_t common = c.Number(u"CommonAVI");
        const Text& file = c.String(u"FileName");
        BOOL opened = FALSE;
        if (common > 0 && common < static_cast<int64_t>(std::size(kCommonAviIds))) {
            if (const HMODULE shell = ShellModule())
                opened = static_cast<BOOL>(::SendMessageW(h, ACM_OPENW, reinterpret_cast<WPARAM>(shell),
                                                          static_cast<LPARAM>(kCommonAviIds[common])));
        } else if (!file.empty()) {
            opened = static_cast<BOOL>(::SendMessageW(h, ACM_OPENW, 0, reinterpret_cast<LPARAM>(W(file))));
        } else {
            ::SendMessageW(h, ACM_OPENW, 0, 0);
        }
        if (!opened) {
            ::SendMessageW(h, ACM_OPENW, 0, 0);
            return false;
        }
        Fire(u"OnOpen");
        return true;
    }

    bool Play() {
        const Component& c = Control();
        const int64_t repetitions = c.Number(u"Repetitions"), start = c.Number(u"StartFrame"),
                      stop = c.Number(u"StopFrame");
        const WPARAM times = repetitions <= 0 ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(repetitions);
        const WORD from = static_cast<WORD>(start > 0 ? start - 1 : 0);
        const WORD to = stop > 0 ? static_cast<WORD>(stop - 1) : 0xFFFF;
        return ::SendMessageW(Handle(), ACM_PLAY, times, MAKELPARAM(from, to)) != 0;
    }
};

}  // namespace

std::unique_ptr<ControlPeer> MakeTAnimatePeer(TForm& form, Component& control) {
    return std::make_unique<AnimatePeer>(form, control);
}

}  // namespace qiv::ui
