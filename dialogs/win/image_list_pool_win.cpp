/*
 * Builds one hidden window that owns the run's image lists, the component tree's pop-up menu and a
 * table of named timers, and routes that window's messages to them. CreateImageListPool only marks
 * the form as pending and installs the page hooks; the first ImageListPool call then constructs
 * it, and FreeImageListPool ends both states. WM_TIMER finds a timer by id and runs its OnTimer,
 * while a menu choice arrives as WM_COMMAND and ends in ApplyPopupChoice. The last functions bring
 * the wizard or a deferred dialog back from the tray, reaching them through PoolFormHooks, whose
 * entries may be empty.
 */
#include "dialogs/win/image_list_pool_win.h"

#include <exception>
#include <utility>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/win/application_win.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "dialogs/component_tree_menu.h"
#include "core/no_pin_queue.h"
#include "dialogs/taskbar_state.h"
#include "dialogs/win/taskbar_list_win.h"
#include "dialogs/worker_progress.h"
#include "ui/win/pool_template.h"
#include "ui/win/system_calls.h"

namespace qiv {

namespace {

constexpr wchar_t kPoolClass[] = L"TImageListPool";

// The timers of the form, with their design-time intervals; all disabled.
struct TimerRow {
    TextView name;
    UINT interval;
};
// The row order fixes the window timer ids: the constructor counts from 1, so thzTimer gets 1 and
// Marechal, the eighteenth row, gets 18. The names Win7Timer, TimerWin7 and Marechal must stay in
// the table, because their accessors dereference the result of FindTimer without a null test.
constexpr TimerRow kTimers[] = {
    // Heartbeat watchdogs.
    {u"thzTimer", 5000}, {u"thyTimer", 5000}, {u"thxTimer", 5000}, {u"tdemTimer", 5000}, {u"tcemTimer", 5000},
    {u"teemTimer", 5000}, {u"tfafTimer", 5000}, {u"tfahTimer", 5000}, {u"plugTimer", 5000}, {u"spoolTimer", 5000},
    {u"thrmTimer", 5000},
    // One-shot watchdogs. (No worker kind has a timer of its own besides
    // these, so the form has no timer that nothing would ever arm.)
    {u"traTimer", 5000}, {u"traxTimer", 5000}, {u"tcfTimer", 5000}, {u"sTimer", 5000},
    // The taskbar and pinning timers.
    {u"Win7Timer", 1000}, {u"TimerWin7", 314}, {u"Marechal", 100},
};

// The images of ImageList, by index: the tree's not-installed and
// installed states, then the menu's unavailable, unavailable with the
// features below, installed locally and installed with the features below.
enum Glyph { kGlyphOff, kGlyphOn, kGlyphUnavailable, kGlyphUnavailableTree, kGlyphLocal, kGlyphLocalTree };
// Pixels of this colour become transparent when a bitmap is added to an image list, so no glyph
// may use it as ink.
constexpr COLORREF kMaskColor = RGB(255, 0, 255);

void Line(HDC dc, int x1, int y1, int x2, int y2) {
    ::MoveToEx(dc, x1, y1, nullptr);
    ::LineTo(dc, x2, y2);
}

// Paints one 32 x 16 cell. The left half holds the state box, and the two tree glyphs add a
// smaller box on the right, joined by a short line, for the features below. Whatever keeps the
// mask colour ends up transparent.
void DrawGlyph(HDC dc, int glyph) {
    const RECT all{0, 0, 32, 16};
    const UniqueBrush mask(::CreateSolidBrush(kMaskColor));
    ::FillRect(dc, &all, mask.Get());
    const bool tree = glyph == kGlyphUnavailableTree || glyph == kGlyphLocalTree;
    // Red stands for the unavailable pair and grey for not installed; the remaining three,
    // installed and both local glyphs, fall through to green.
    const COLORREF ink = glyph == kGlyphUnavailable || glyph == kGlyphUnavailableTree ? RGB(192, 0, 0)
                         : glyph == kGlyphOff                                       ? RGB(96, 96, 96)
                                                                                    : RGB(0, 128, 0);
    const UniquePen pen(::CreatePen(PS_SOLID, 2, ink));
    const UniqueBrush white(::CreateSolidBrush(RGB(255, 255, 255)));
    // Declared after the pen and brush so that they are destroyed first: a GDI object has to be
    // out of the device context before it is deleted.
    const UniqueSelectObject selectPen(dc, pen.Get());
    const UniqueSelectObject selectBrush(dc, white.Get());
    ::Rectangle(dc, 3, 2, 15, 14);
    // LineTo leaves out its end point, so the second stroke starts at 8,11 again to close the
    // corner of the tick.
    if (glyph == kGlyphOn) Line(dc, 5, 8, 8, 11), Line(dc, 8, 11, 13, 4);
    if (glyph == kGlyphUnavailable || glyph == kGlyphUnavailableTree) Line(dc, 5, 4, 12, 11), Line(dc, 12, 4, 5, 11);
    if (glyph == kGlyphLocal || glyph == kGlyphLocalTree) ::Rectangle(dc, 6, 5, 12, 11);
    if (tree) ::Rectangle(dc, 18, 6, 26, 14), Line(dc, 15, 10, 18, 10);
}

// A bitmap of the screen's format with `paint` drawn on it.
UniqueBitmap PaintedBitmap(int width, int height, const std::function<void(HDC)>& paint) {
    // The bitmap is made from the screen's device context, not the memory one: a fresh memory
    // context holds a 1 x 1 monochrome bitmap, and a bitmap compatible with it would have no
    // colours.
    const UniqueScreenDc screen(::GetDC(nullptr));
    UniqueBitmap bitmap(::CreateCompatibleBitmap(screen.Get(), width, height));
    const UniqueMemoryDc dc(::CreateCompatibleDC(screen.Get()));
    // The result may be empty, or a bitmap nobody painted on when only the memory context failed,
    // so callers test the handle before using it.
    if (!bitmap || !dc) return bitmap;
    // Goes out of scope before the memory context does, so the caller receives a bitmap that is no
    // longer selected anywhere and can be added to an image list or a menu.
    const UniqueSelectObject select(dc.Get(), bitmap.Get());
    paint(dc.Get());
    return bitmap;
}

TImageListPool*& Instance() {
    static TImageListPool* pool = nullptr;
    return pool;
}

// Set by CreateImageListPool until the form is first asked for.
bool& InstancePending() {
    static bool pending = false;
    return pending;
}

// Asked anew at each use instead of being kept, since ShowDeferredDialog can make another window
// the wizard window in between.
HWND WizardWindow() {
    const auto& hook = PoolFormHooks().wizardWindow;
    return hook ? hook() : nullptr;
}

}  // namespace

// The common controls are reached through a table of function pointers, and an entry can be null;
// the list is then left alone.
void ImageListTraits::Close(HIMAGELIST list) noexcept {
    if (const auto destroy = ui::CommonControlsApi().ImageList_Destroy) destroy(list);
}

// ---------------------------------------------------------------- timers

PoolTimer::PoolTimer(HWND window, UINT_PTR id, TextView name, UINT interval)
    : window_(window), id_(id), name_(name), interval_(interval) {}

// Kills a running system timer, which needs the window to exist still, so a PoolTimer must not
// outlive its window.
PoolTimer::~PoolTimer() { SetEnabled(false); }

void PoolTimer::SetInterval(UINT interval) {
    interval_ = interval;
    // SetTimer with an id already in use replaces that timer and restarts its period. A disabled
    // timer only stores the value and uses it when it is next enabled.
    if (enabled_) ::SetTimer(window_, id_, interval_, nullptr);
}

void PoolTimer::SetEnabled(bool enabled) {
    // Enabling twice therefore does not restart the wait; a caller that wants a full new interval
    // has to disable the timer first.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled)
        ::SetTimer(window_, id_, interval_, nullptr);
    else
        ::KillTimer(window_, id_);
}

// ---------------------------------------------------------------- the form

TImageListPool::TImageListPool() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // A function-local static, so the class is registered once per process even if the form is
    // freed and made again. A failed registration shows up as the failed window creation below.
    static const ATOM registered = [instance] {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof(cls);
        cls.lpfnWndProc = WindowProc;
        cls.hInstance = instance;
        cls.lpszClassName = kPoolClass;
        return ::RegisterClassExW(&cls);
    }();
    (void)registered;
    // A zero-sized top-level window without WS_VISIBLE. It is not a message-only window, because
    // ShowPopup has to bring it to the foreground as the menu's owner. Passing `this` lets
    // WindowProc store the pointer during WM_NCCREATE.
    window_.Reset(::CreateWindowExW(WS_EX_TOOLWINDOW, kPoolClass, L"ImageListPool", WS_POPUP, 0, 0, 0, 0, nullptr,
                                    nullptr, instance, this));
    if (!window_) throw EOSError(u"The pool form's window cannot be created");
    UINT_PTR id = 1;
    for (const TimerRow& row : kTimers)
        timers_.push_back(std::make_unique<PoolTimer>(window_.Get(), id++, row.name, row.interval));
    // The accessors look the timers up by name, so the handlers can be attached only after the
    // loop has filled timers_. Capturing `this` holds because the form cannot be copied and owns
    // the timers.
    Win7Timer().OnTimer = [this] { Win7TimerTimer(); };
    TimerWin7().OnTimer = [this] { TimerWin7Timer(); };
    Marechal().OnTimer = [this] { MarechalTimer(); };
    FormCreate();
}

TImageListPool::~TImageListPool() {
    // The timers go before their window.
    timers_.clear();
}

// The order matters: the image functions are looked up once the common controls are ensured, and
// the menu draws its pictures from the list that MakeImages fills.
void TImageListPool::FormCreate() {
    ui::EnsureCommonControls();
    MakeImages();
    MakePopup();
}

void TImageListPool::MakeImages() {
    const ui::CommonControlsFunctions& api = ui::CommonControlsApi();
    // Without these functions both lists stay empty and the form still works; the menu then shows
    // text only.
    if (!api.ImageList_Create || !api.ImageList_AddMasked) return;
    imageList_.Reset(api.ImageList_Create(32, 16, ILC_COLOR24 | ILC_MASK, 6, 0));
    // Added in the order of the enum, so that an image's index in the list equals its Glyph value,
    // which is how MakePopup addresses it.
    for (int glyph = kGlyphOff; glyph <= kGlyphLocalTree; ++glyph) {
        const UniqueBitmap image = PaintedBitmap(32, 16, [glyph](HDC dc) { DrawGlyph(dc, glyph); });
        if (imageList_ && image) api.ImageList_AddMasked(imageList_.Get(), image.Get(), kMaskColor);
    }
    imageList7_.Reset(api.ImageList_Create(32, 32, ILC_COLOR24 | ILC_MASK, 1, 0));
    // A white-rimmed orange disc; the corners outside it keep the mask colour and become
    // transparent.
    const UniqueBitmap overlay = PaintedBitmap(32, 32, [](HDC dc) {
        const RECT all{0, 0, 32, 32};
        const UniqueBrush mask(::CreateSolidBrush(kMaskColor));
        ::FillRect(dc, &all, mask.Get());
        const UniqueBrush badge(::CreateSolidBrush(RGB(230, 140, 0)));
        const UniquePen rim(::CreatePen(PS_SOLID, 2, RGB(255, 255, 255)));
        const UniqueSelectObject selectBrush(dc, badge.Get());
        const UniqueSelectObject selectPen(dc, rim.Get());
        ::Ellipse(dc, 2, 2, 30, 30);
    });
    if (imageList7_ && overlay) api.ImageList_AddMasked(imageList7_.Get(), overlay.Get(), kMaskColor);
}

void TImageListPool::MakePopup() {
    popup_.Reset(::CreatePopupMenu());
    if (!popup_) return;
    const EngineMessages& messages = Messages();
    // Two items of the design are hidden: a menu holds no hidden item, so
    // they are left out (their handlers stay).
    struct Item {
        UINT id;
        const Text* caption;
        int image;
    };
    const Item items[] = {
        {kInstallComponentOnly1, &messages.MsgFeatureLocal, kGlyphLocal},
        {kInstallComponentwithSubComponents1, &messages.MsgFeatureEntireLocal, kGlyphLocalTree},
        {0, nullptr, -1},  // N1
        {kEntirefeaturewillbeunavailable1, &messages.MsgFeatureUnavailable, kGlyphUnavailable},
    };
    const auto draw = ui::CommonControlsApi().ImageList_Draw;
    for (const Item& item : items) {
        // A null caption marks the separator, which has neither a command id nor a picture.
        if (item.caption == nullptr) {
            ::AppendMenuW(popup_.Get(), MF_SEPARATOR, 0, nullptr);
            continue;
        }
        ::AppendMenuW(popup_.Get(), MF_STRING, item.id, W(*item.caption));
        if (!draw || !imageList_) continue;
        // The image is drawn over the menu's background colour because a menu item takes a plain
        // bitmap, not an image list entry with its mask.
        UniqueBitmap image = PaintedBitmap(32, 16, [this, draw, &item](HDC dc) {
            const RECT all{0, 0, 32, 16};
            ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_MENU));
            draw(imageList_.Get(), item.image, dc, 0, 0, ILD_TRANSPARENT);
        });
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_BITMAP;
        info.hbmpItem = image.Get();
        ::SetMenuItemInfoW(popup_.Get(), item.id, FALSE, &info);
        // The menu only refers to the bitmap and does not own it, so the handle is kept here for
        // as long as the form exists. Moving it into the vector leaves the handle value given to
        // the menu unchanged.
        menuImages_.push_back(std::move(image));
    }
}

// The returned pointer stays valid until the form is destroyed, as the vector holds the timers
// through unique_ptr and is filled only in the constructor.
PoolTimer* TImageListPool::FindTimer(TextView name) {
    for (const auto& timer : timers_)
        if (TextEqual(timer->Name(), name, true)) return timer.get();
    return nullptr;
}

// TrackPopupMenu returns once the menu has closed. As TPM_RETURNCMD is not given, the choice comes
// to WindowProc as WM_COMMAND and not as a return value. The WM_NULL posted afterwards forces a
// task switch, which lets the menu close properly the next time as well.
void TImageListPool::ShowPopup(POINT screen) {
    if (!popup_) return;
    // The menu closes properly only when its owner is in the foreground.
    ::SetForegroundWindow(Handle());
    ::TrackPopupMenu(popup_.Get(), TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, Handle(), nullptr);
    ::PostMessageW(Handle(), WM_NULL, 0, 0);
}

void TImageListPool::InstallComponentwithSubComponents1Click() {
    ApplyPopupChoice(PopupChoice::InstallWithSubComponents);
}
void TImageListPool::InstallComponentOnly1Click() { ApplyPopupChoice(PopupChoice::InstallOnly); }
void TImageListPool::DoNotInstallComponentorSubComponents1Click() {
    ApplyPopupChoice(PopupChoice::DoNotInstallWithSubComponents);
}
void TImageListPool::DoNotInstallComponentOnly1Click() { ApplyPopupChoice(PopupChoice::DoNotInstallOnly); }

void TImageListPool::Win7TimerTimer() {
    // System timers repeat until killed, so a one-shot handler turns its own timer off before
    // doing its work.
    Win7Timer().SetEnabled(false);
    SetTaskbarProgressState(false, false, false);
}

void TImageListPool::TimerWin7Timer() {
    TimerWin7().SetEnabled(false);
    try {
        // Comes before the remembered requests are applied, so that a failure here skips them and
        // leads to another try 314 ms later, the timer's design interval.
        CreateTaskbarList();
        const TaskbarRequests& requests = RememberedTaskbarRequests();
        if (requests.overlay) SetTaskbarOverlay(false, true);
        if (requests.force) SetTaskbarProgressState(false, false, true);
    } catch (const std::exception&) {
        // Tried again on the next tick.
        TimerWin7().SetEnabled(true);
    }
}

void TImageListPool::MarechalTimer() {
    PoolTimer& timer = Marechal();
    // Off while the queue is worked on, so that a message loop run by the hook cannot enter this
    // handler again; the wait starts afresh at the end. The early return below leaves it off for
    // good on older systems.
    timer.SetEnabled(false);
    // Before Windows 8 there is no start pin option to set.
    if (!Facts().version().AtLeast(6, 2)) return;
    if (const auto& setNoPin = PoolFormHooks().setNoPinOnInstall) {
        WorkOffNoPinQueue(
            NoPinOnInstallJobs(),
            [](const Text& path) {
                // Accepts existing files only: a path that cannot be queried or that names a
                // directory fails the test.
                const DWORD attributes = ::GetFileAttributesW(W(path));
                return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
            },
            setNoPin);
    }
    timer.SetEnabled(true);
}

LRESULT CALLBACK TImageListPool::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return AnswerMessage(
        [&]() -> LRESULT {
            // The first message that carries the create parameters. Messages sent before it, and
            // those after WM_NCDESTROY, find a null pointer and go to DefWindowProcW.
            if (message == WM_NCCREATE) {
                const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
                ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            }
            auto* pool = reinterpret_cast<TImageListPool*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
            if (pool != nullptr && message == WM_TIMER) {
                for (const auto& timer : pool->timers_) {
                    // KillTimer does not remove a WM_TIMER already in the queue, so after the id
                    // matches, the Enabled test drops a tick that arrives after its timer was
                    // turned off.
                    if (timer->Id() != wParam) continue;
                    // A copy: the handler may point the timer elsewhere.
                    if (timer->Enabled() && timer->OnTimer) std::function<void()>(timer->OnTimer)();
                    return 0;
                }
                return 0;
            }
            // A high word of zero marks a menu command.
            if (pool != nullptr && message == WM_COMMAND && HIWORD(wParam) == 0) {
                switch (LOWORD(wParam)) {
                    case kInstallComponentOnly1: pool->InstallComponentOnly1Click(); return 0;
                    case kInstallComponentwithSubComponents1: pool->InstallComponentwithSubComponents1Click(); return 0;
                    // The menu offers only the first of these two ids; both lead to the same
                    // handler.
                    case kEntirefeaturewillbeunavailable1:
                    case kDoNotInstallComponentorSubComponents1:
                        pool->DoNotInstallComponentorSubComponents1Click();
                        return 0;
                    case kDoNotInstallComponentOnly1: pool->DoNotInstallComponentOnly1Click(); return 0;
                    default: break;
                }
            }
            if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return ::DefWindowProcW(window, message, wParam, lParam);
        },
        [&] { return ::DefWindowProcW(window, message, wParam, lParam); });
}

// ---------------------------------------------------------------- the instance

TImageListPool* ImageListPool() {
    // The flag is cleared before the constructor runs. A call made during construction therefore
    // gets null instead of a second form, and if the constructor throws, later calls return null
    // and do not try again.
    if (std::exchange(InstancePending(), false)) Instance() = new TImageListPool();
    return Instance();
}

void CreateImageListPool() {
    if (Instance() != nullptr || InstancePending()) return;
    InstancePending() = true;
    ActiveTaskbarButton() = &WizardButton();
    // What the pages ask of the pool form and the taskbar.
    ui::PoolTemplateHooks& page = ui::PageHooks();
    page.enableTimerWin7 = [] {
        // This request may be the one that creates the form. After FreeImageListPool the hook is
        // still installed, and the null test makes it do nothing.
        if (TImageListPool* pool = ImageListPool()) pool->TimerWin7().SetEnabled(true);
    };
    page.pauseTaskbar = [] { SetTaskbarProgressState(true, false, false); };
    page.restoreTaskbar = [] { SetTaskbarProgressState(false, false, false); };
    page.taskbarOverlayShown = [] { return RememberedTaskbarRequests().overlay; };
    page.applyTaskbarOverlay = [] { SetTaskbarOverlay(false, true); };
    page.refreshProgress = [](ui::TForm& form) { DlgRefreshProgressOn(form.Model(), Text(kProgressFromMailbox), true, 0, 0, 0); };
    page.restoreFromTray = RestoreFromTray;
}

void FreeImageListPool() {
    // Cleared only if the wizard's button is still the active one, so a button that another part
    // has put in force stays.
    if (ActiveTaskbarButton() == &WizardButton()) ActiveTaskbarButton() = nullptr;
    ReleaseTaskbarList();
    // A form that was announced but never asked for must not be made by a late ImageListPool call.
    InstancePending() = false;
    delete Instance();
    Instance() = nullptr;
}

// ---------------------------------------------------------------- tray clicks

PoolFormHookFunctions& PoolFormHooks() {
    static PoolFormHookFunctions hooks;
    return hooks;
}

void ShowDeferredDialog() {
    PoolFormHookFunctions& hooks = PoolFormHooks();
    // An unset hook and a hook that returns null mean the same: no dialog is waiting.
    ui::TForm* deferred = hooks.deferredDialog ? hooks.deferredDialog() : nullptr;
    if (deferred == nullptr) return;
    deferred->Show();
    if (deferred->HandleAllocated()) ::SetFocus(deferred->Handle());
    // Lets the dialog handle its pending messages before it is registered as the wizard window.
    // The deferred entry is cleared last.
    TApplication::ProcessMessages();
    if (hooks.setWizardWindow) hooks.setWizardWindow(deferred->Handle());
    if (hooks.clearDeferredDialog) hooks.clearDeferredDialog();
}

void RestoreFromTray() {
    PoolFormHookFunctions& hooks = PoolFormHooks();
    if (hooks.wizardInTray && hooks.wizardInTray()) {
        if (hooks.clearWizardInTray) hooks.clearWizardInTray();
        // Runs before the wizard window is looked up, because it may make the deferred dialog that
        // window; the lines below then restore the new one.
        ShowDeferredDialog();
        if (const HWND wizard = WizardWindow()) {
            ::ShowWindow(wizard, SW_SHOW);
            ::BringWindowToTop(wizard);
            ::SendMessageW(wizard, WM_SYSCOMMAND, SC_RESTORE, 0);
        }
    } else if (const HWND wizard = WizardWindow()) {
        ::ShowWindow(wizard, SW_SHOW);
        ::BringWindowToTop(wizard);
    }
    // Looked up once more, so both paths end by putting whatever is now the wizard window in the
    // foreground.
    if (const HWND wizard = WizardWindow()) ::SetForegroundWindow(wizard);
}

}  // namespace qiv
