// TImageListPool: the hidden form of the run that holds what the engine
// needs once and on a window of the main thread: the image lists of the
// component tree and of the taskbar overlay, the component tree's pop-up
// menu, the watchdog timers of the workers and a few one-shot timers.
// One instance, announced by CreateImageListPool when the dialogs start,
// made when it is first asked for (a run that never asks, such as a silent
// run without workers, makes no window and loads neither the common
// controls nor the theme for it) and freed by FreeImageListPool at the end
// of the run; it is never shown.
//
// Timers are main-thread timers of the pool's window: they fire from any
// message loop of the main thread (the wizard's, a message box's, the
// worker wait's). The watchdog timers (thzTimer ... sTimer) do nothing of
// their own: the worker wait arms the one of its worker kind with its
// watchdog call (executor/worker_wait.h), which ends a worker's job
// without ever killing its thread.
//
// The tray icon and the task dialog of the run are not on this form (they
// live in dialogs/win/pool_components_win.h); RestoreFromTray and
// ShowDeferredDialog are what the tray icon's clicks call.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/text.h"
#include "core/win/handle.h"
#include "ui/win/form_win.h"

namespace qiv {

// One timer of the pool form.
class PoolTimer {
public:
    PoolTimer(HWND window, UINT_PTR id, TextView name, UINT interval);
    ~PoolTimer();
    PoolTimer(const PoolTimer&) = delete;
    PoolTimer& operator=(const PoolTimer&) = delete;

    const Text& Name() const { return name_; }
    UINT_PTR Id() const { return id_; }
    UINT Interval() const { return interval_; }
    // A running timer starts its new interval at once.
    void SetInterval(UINT interval);
    bool Enabled() const { return enabled_; }
    // Enabling a running timer changes nothing.
    void SetEnabled(bool enabled);

    // Called on the main thread each time the interval has passed while
    // the timer is enabled.
    std::function<void()> OnTimer;

private:
    HWND window_;
    UINT_PTR id_;
    Text name_;
    UINT interval_;
    bool enabled_ = false;
};

struct ImageListTraits {
    using Type = HIMAGELIST;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept;
};
using UniqueImageList = UniqueHandle<ImageListTraits>;

// The menu items of the component tree's pop-up menu, as command ids.
enum PoolMenuItem : UINT {
    kInstallComponentOnly1 = 0x7101,
    kInstallComponentwithSubComponents1,
    kEntirefeaturewillbeunavailable1,
    kDoNotInstallComponentOnly1,
    kDoNotInstallComponentorSubComponents1,
};

class TImageListPool {
public:
    TImageListPool();
    ~TImageListPool();
    TImageListPool(const TImageListPool&) = delete;
    TImageListPool& operator=(const TImageListPool&) = delete;

    HWND Handle() const { return window_.Get(); }
    // 32 x 16: the component tree's images and state images, and the menu's.
    HIMAGELIST ImageList() const { return imageList_.Get(); }
    // 32 x 32: its first image is the taskbar overlay icon.
    HIMAGELIST ImageList7() const { return imageList7_.Get(); }
    HMENU Popup() const { return popup_.Get(); }

    // The timer of that name (ignoring case), null when the form has none.
    PoolTimer* FindTimer(TextView name);
    const std::vector<std::unique_ptr<PoolTimer>>& Timers() const { return timers_; }
    PoolTimer& Win7Timer() { return *FindTimer(u"Win7Timer"); }
    PoolTimer& TimerWin7() { return *FindTimer(u"TimerWin7"); }
    PoolTimer& Marechal() { return *FindTimer(u"Marechal"); }

    // Opens the pop-up menu at a screen point for a tree node
    // (PopupNode()); its items' handlers act on that node.
    void ShowPopup(POINT screen);

    // The menu items' handlers.
    void InstallComponentwithSubComponents1Click();
    void InstallComponentOnly1Click();
    void DoNotInstallComponentorSubComponents1Click();
    void DoNotInstallComponentOnly1Click();

    // The one-shot timers' handlers.
    void Win7TimerTimer();
    void TimerWin7Timer();
    void MarechalTimer();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void FormCreate();
    void MakeImages();
    void MakePopup();

    UniqueWindow window_;
    UniqueImageList imageList_;
    UniqueImageList imageList7_;
    UniqueMenu popup_;
    std::vector<UniqueBitmap> menuImages_;
    std::vector<std::unique_ptr<PoolTimer>> timers_;
};

// The pool form of the run, made on the first call after
// CreateImageListPool (on the main thread, where its timers fire); null
// when there is none.
TImageListPool* ImageListPool();
// Announces the pool form (a second call while one exists or is announced
// changes nothing) and puts the wizard's taskbar button in force.
void CreateImageListPool();
// Frees it, with the taskbar list of the run.
void FreeImageListPool();

// What the tray clicks need of the dialog registry; an empty call stands
// for "none" (no wizard window, not in the tray, no deferred dialog).
struct PoolFormHookFunctions {
    std::function<bool()> wizardInTray;
    std::function<void()> clearWizardInTray;
    std::function<ui::TForm*()> deferredDialog;
    std::function<void()> clearDeferredDialog;
    std::function<HWND()> wizardWindow;
    std::function<void(HWND window)> setWizardWindow;
    // Sets a shortcut's start pin option to no pin on install.
    std::function<void(const Text& path)> setNoPinOnInstall;
};
PoolFormHookFunctions& PoolFormHooks();

// The deferred dialog shown, focused and made the wizard window; nothing
// when there is none.
void ShowDeferredDialog();
// The tray icon's click and double click: back from the tray (with the
// deferred dialog, if any), or the wizard window to the top; nothing when
// no wizard window exists.
void RestoreFromTray();

}  // namespace qiv
