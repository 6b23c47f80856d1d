/*
 * Builds a wizard page from a built-in template and a dialog file, then runs its window: creation
 * styles, glass painting and dragging, timers, minimizing and the close question. Construction
 * fills the model first, binds handler names through Resolve and then calls DoCreate; the window
 * comes later through CreateParams, CreateWindowHandle and CreateWnd. Messages enter at WndProc,
 * which serves the page's timers and glass cases and passes the rest to TForm. The steps share the
 * GlassFrame values of the model, which FormShow scales once, and windowIsActive_, which
 * WM_ACTIVATE sets and FormPaint reads. The hooks and the target folder texts are static objects
 * common to all pages.
 */
#include "ui/win/pool_template.h"

#include <windows.h>
#include <uxtheme.h>

#include <algorithm>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/file_utils.h"
#include "core/scope_exit.h"
#include "core/statement_params.h"
#include "core/variable_access.h"
#include "core/win/file_utils_win.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "ui/form_loader.h"
#include "ui/win/item_views.h"
#include "ui/win/system_calls.h"

namespace qiv::ui {

namespace {

// These ids are set on the page's own window, so WndProc tells the timers apart by wParam and the
// three values must differ. Calling SetTimer again with an id already running replaces that timer
// instead of adding a second one.
constexpr UINT_PTR kTimer1 = 0x5101;      // page timer, 1000 ms
constexpr UINT_PTR kTimerWin11 = 0x5102;  // repeat of the frame reset, 100 ms
constexpr UINT_PTR kMetaTimer = 0x5103;   // a pending HTML meta refresh

// The last argument makes the comparison ignore case, which is why callers may write "True" or
// "TRUE".
bool SettingIs(const char16_t* token, const char16_t* value) {
    return TextEqual(ExpandSettingTokens(token), value, true);
}

// Only the word TRUE, in any case, counts; a variable holding 1 or YES reads as false.
bool VariableTrue(const char16_t* name) { return TextEqual(GetVariable(name), u"TRUE", true); }

// A file at the path gives false, because the directory bit must be set as well. FormShow also
// passes this function on as the folder test of TargetSubfolderOf.
bool FolderExists(const Text& path) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool BrowseForPageFolder(HWND owner, Text& folder) { return BrowseForFolder(Text(), Text(), folder, owner); }

// Anything but IDYES is a no, including the 0 that MessageBoxW returns when the box cannot be
// shown.
bool ConfirmPageCancel(HWND owner) {
    return ::MessageBoxW(owner, W(Messages().MsgConfirmCancel), W(WizardCaption()),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Created on the first call and returned by reference, so a hook assigned here takes effect for
// all pages, also those already open, at their next use of it.
PoolTemplateHooks& PageHooks() {
    static PoolTemplateHooks hooks;
    return hooks;
}

// Rewritten by each FormShow, so it holds the folder as it was when a page was last shown, not the
// current value of TARGETDIR.
Text& ShownTargetFolder() {
    static Text text;
    return text;
}
Text& TargetSubfolder() {
    static Text text;
    return text;
}

// ---------------------------------------------------------------- creation

std::unique_ptr<Form> TPoolTemplate::TemplateWith(const Text& fileName) {
    // The design-time template; the dialog file then overrides what it sets.
    auto form = std::make_unique<Form>(u"TPoolTemplate");
    form->SetString(u"Name", u"PoolTemplate");
    form->SetString(u"Caption", u"PoolTemplate");
    form->SetNumber(u"ClientWidth", 462);
    form->SetNumber(u"ClientHeight", 181);
    form->SetText(u"BorderStyle", u"bsDialog");
    form->SetText(u"Position", u"poScreenCenter");
    form->SetString(u"Font.Name", u"MS Sans Serif");
    form->SetNumber(u"Font.Height", -11);
    form->SetBool(u"OldCreateOrder", true);
    // The table holds names, not functions; they become calls when the constructor hands Resolve
    // to BindEvents. A name added here therefore needs a matching branch in Resolve.
    const std::pair<const char16_t*, const char16_t*> events[] = {
        {u"OnCanResize", u"FormCanResize"}, {u"OnCloseQuery", u"FormCloseQuery"}, {u"OnCreate", u"FormCreate"},
        {u"OnDestroy", u"FormDestroy"},     {u"OnHelp", u"FormHelp"},             {u"OnKeyDown", u"FormKeyDown"},
        {u"OnPaint", u"FormPaint"},         {u"OnShow", u"FormShow"}};
    for (const auto& [event, handler] : events) form->Event(event).handlerName = handler;

    // Read before the folder changes, so a relative fileName still refers to the caller's current
    // folder. If reading raises, the current folder has not been touched.
    const FormNode root = ReadDialogStream(fileName);
    // The loader runs in the dialog file's folder; the current folder comes
    // back also when the load raises.
    const Text saved = CurrentFolder();
    // A bare file name has no folder part and leaves the current folder alone. The setting belongs
    // to the whole process, hence the restore below.
    if (const Text folder = ExtractFilePath(fileName); !folder.empty()) ::SetCurrentDirectoryW(W(folder));
    // The guard refers to `saved`, which is declared before it and so is still alive when the
    // guard runs at the end of the function.
    const auto restore = MakeScopeExit([&saved] {
        if (!saved.empty()) ::SetCurrentDirectoryW(W(saved));
    });
    // Runs after the template values are set, so whatever the dialog file names wins and the rest
    // keeps its template value.
    LoadForm(*form, root);
    return form;
}

// The base class is constructed before the members, so the model already holds the loaded dialog
// when rules_ is given it.
TPoolTemplate::TPoolTemplate(const Text& fileName) : TForm(TemplateWith(fileName)), rules_(Model()) {
    modeless_ = false;
    // Hint and KeyPreview are set after the load and so replace whatever the dialog file gave for
    // them. Hint carries the file's name without its folder.
    Model().SetString(u"Hint", ExtractFileName(fileName));
    Model().SetBool(u"KeyPreview", true);
    // Must come before DoCreate, so that the OnCreate event has its handler by then. The lookup
    // captures `this`, and so do the handlers it returns; they must not be called once the page is
    // gone.
    Model().BindEvents([this](const Text& name) { return Resolve(name); });
    DoCreate();
}

TPoolTemplate::~TPoolTemplate() {
    // The watched texts' windows outlive this part of the page.
    UnwatchScrollTexts();
    // Timers belong to a window, so without one there is nothing to stop.
    if (HandleAllocated()) {
        ::KillTimer(Handle(), kTimer1);
        ::KillTimer(Handle(), kTimerWin11);
        ::KillTimer(Handle(), kMetaTimer);
    }
}

// Compares the name with the form's own handlers first and asks ResolveControlHandler last. Each
// lambda picks from EventArgs just what its method needs, so the methods stay callable directly,
// as WndProc does with the timer handlers.
EventHandler TPoolTemplate::Resolve(const Text& name) {
    auto is = [&](const char16_t* n) { return TextEqual(name, n, true); };
    if (is(u"FormCreate")) return [this](Component&, const EventArgs&) { FormCreate(); };
    if (is(u"FormShow")) return [this](Component&, const EventArgs&) { FormShow(); };
    if (is(u"FormCloseQuery"))
        return [this](Component&, const EventArgs& a) {
            // The flag is a pointer and may be null; then nobody waits for an answer and the
            // cancel question is not asked.
            if (a.canClose) FormCloseQuery(*a.canClose);
        };
    if (is(u"FormKeyDown")) return [this](Component&, const EventArgs& a) { FormKeyDown(a.key); };
    if (is(u"FormPaint")) return [this](Component&, const EventArgs&) { FormPaint(); };
    // Not among the events TemplateWith sets: dragging by the glass works on a form whose
    // OnMouseDown is given this name elsewhere.
    if (is(u"FormMouseDown")) return [this](Component&, const EventArgs& a) { FormMouseDown(a.x, a.y); };
    // The size query answers through the same flag as the close query.
    if (is(u"FormCanResize"))
        return [this](Component&, const EventArgs& a) {
            // FormCanResize is constantly false, so a size query that carries a flag is refused.
            if (a.canClose) *a.canClose = FormCanResize();
        };
    // Known names with nothing to do. They get an empty-bodied handler here, so the search does
    // not go on to the control handlers.
    if (is(u"FormHelp") || is(u"FormDestroy")) return [](Component&, const EventArgs&) {};
    if (is(u"TimerWin11Timer")) return [this](Component&, const EventArgs&) { TimerWin11Timer(); };
    if (is(u"Timer1Timer")) return [this](Component&, const EventArgs&) { Timer1Timer(); };
    if (is(u"MetaTimerTimer")) return [this](Component&, const EventArgs&) { MetaTimerTimer(); };
    return ResolveControlHandler(name);
}

// ---------------------------------------------------------------- binding

void TPoolTemplate::LoadBoundControls() {
    LoadBoundControlsOf(Model(), BoundControlCalls{IsExistingFile, IsExistingFolder});
}

void TPoolTemplate::RefreshComputedTexts() {
    RefreshComputedTextsOf(Model(), selectedComponentPath_, PageHooks().computedTexts);
}

bool TPoolTemplate::GlassEnabled() const { return Model().Bool(u"GlassFrame.Enabled"); }
bool TPoolTemplate::SheetOfGlass() const { return Model().Bool(u"GlassFrame.SheetOfGlass"); }
// Returns what the model holds at the moment: the margins as designed for 96 dpi until FormShow
// has scaled them, screen pixels afterwards.
GlassMargins TPoolTemplate::Margins() const {
    const Form& f = Model();
    return GlassMargins{static_cast<int>(f.Number(u"GlassFrame.Left")), static_cast<int>(f.Number(u"GlassFrame.Top")),
                        static_cast<int>(f.Number(u"GlassFrame.Right")),
                        static_cast<int>(f.Number(u"GlassFrame.Bottom"))};
}

// A hook replaces the whole test, including GlassEnabled; the two conditions below count only when
// the slot is empty.
bool TPoolTemplate::GlassAvailable() const {
    if (PageHooks().glassAvailable) return PageHooks().glassAvailable(*this);
    return GlassEnabled() && CompositionEnabled();
}

void TPoolTemplate::FormCreate() {
    // Makes the next FormShow scale the glass margins.
    glassScaled_ = false;
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOALIGNMENTFAULTEXCEPT);
    // The 44 dialog classes are registered with the component model.
    SetCornerPreference(CornerPreferenceFromSetting(ExpandSettingTokens(u"#ROUNDING#")));
    // A window that already exists was created with the styles of that time; recreating it applies
    // the ones for a sheet of glass. Without a window nothing is needed, as the first creation
    // picks them up.
    if (Facts().version().major > 9 && GlassAvailable() && SheetOfGlass() && HandleAllocated()) RecreateWnd();
}

void TPoolTemplate::CreateParams(Params& params) {
    const bool windows10 = Facts().version().major > 9;
    // Before Windows 10 a borderless sheet of glass gets a single border.
    if (!windows10 && GlassAvailable() && SheetOfGlass() && Model().GetText(u"BorderStyle") == u"bsNone")
        Model().SetText(u"BorderStyle", u"bsSingle");
    // Comes after the border change above, which is written into the model. The same order makes
    // borderNone below false for a borderless glass page on Windows 8, since BorderStyle is read
    // again and is bsSingle by then.
    TForm::CreateParams(params);
    PageStyleInputs in;
    in.windows10OrLater = windows10;
    in.glassAvailable = GlassAvailable();
    in.sheetOfGlass = SheetOfGlass();
    in.borderNone = Model().GetText(u"BorderStyle") == u"bsNone";
    in.enableComposer = ExpandSettingTokens(u"#ENABLE_COMPOSER#");
    in.ownsComposerBlocker = OwnsComposerBlocker(Model());
    const StyleAdditions add = PageStyleAdditions(in);
    // The additions are combined with what TForm chose; bits are added here and none is cleared.
    params.style |= add.style;
    params.exStyle |= add.exStyle;
}

void TPoolTemplate::CreateWindowHandle(const Params& params) {
    TForm::CreateWindowHandle(params);
    const WindowsVersion v = Facts().version();
    // From here on the code relies on Windows 10 or later and decides by build number alone.
    if (v.major <= 9) return;
    const HWND window = Handle();
    // Null when the function is not available, so every use below tests it first.
    const auto setAttribute = DwmApi().DwmSetWindowAttribute;
    const bool mica = VariableTrue(u"MICA");
    if (GlassAvailable() && SheetOfGlass()) {
        // Mica and the accent blur are alternative backdrops: with MICA set, build 22000 and later
        // skip the blur, while build 19045 still gets it.
        if (!(mica && v.build >= 22000) && PageHooks().applyAccentBlur) PageHooks().applyAccentBlur(window);
        // The timer covers the same builds that ResetFrameExtension accepts; on others it would
        // fire without effect.
        if (v.build >= 18362 && v.build <= 21999 && Model().GetText(u"BorderStyle") != u"bsNone") {
            timerWin11_ = true;
            ::SetTimer(window, kTimerWin11, 100, nullptr);
        }
    }
    const DWORD on = 1;
    // The attribute's number changed with build 19041: 18363 is given 19, while 19045 is given 20.
    if (VariableTrue(u"DARK") && setAttribute)
        setAttribute(window, v.build >= 19041 ? kDwmUseImmersiveDarkMode : kDwmUseImmersiveDarkModeOld, &on,
                     sizeof(on));
    // Mica is requested in two ways: build 22000 takes the on/off attribute 1029, build 22621
    // takes attribute 38 with the backdrop type 2.
    if (v.build >= 22000 && mica && setAttribute) {
        if (v.build < 22494) {
            setAttribute(window, kDwmMicaEffect, &on, sizeof(on));
        } else {
            const DWORD mainWindowBackdrop = 2;  // DWMSBT_MAINWINDOW: Mica
            setAttribute(window, kDwmSystemBackdropType, &mainWindowBackdrop, sizeof(mainWindowBackdrop));
        }
    }
}

// Timers end with their window, so the page timer is started where the window is made and not in
// the constructor.
void TPoolTemplate::CreateWnd() {
    TForm::CreateWnd();
    ::SetTimer(Handle(), kTimer1, 1000, nullptr);
    // With a dialog already on screen this page follows it directly, and the window manager's
    // transitions are switched off for it.
    PoolTemplateHooks& hooks = PageHooks();
    if (hooks.dialogOnScreen && hooks.dialogOnScreen() && hooks.disableWindowTransitions)
        hooks.disableWindowTransitions(Handle());
}

// ---------------------------------------------------------------- events

void TPoolTemplate::FormShow() {
    PoolTemplateHooks& hooks = PageHooks();
    const WindowsVersion v = Facts().version();
    // The system's filter of window messages from processes of lower
    // integrity stays as it is: an unelevated process must not press an
    // elevated wizard's buttons (WM_COMMAND).
    if (v.AtLeast(6, 1) && hooks.enableTimerWin7) hooks.enableTimerWin7();

    // Emptied when TARGETDIR is undefined, so no folder remains from a page shown earlier.
    ShownTargetFolder() = IsVariableDefined(u"TARGETDIR") ? ExpandPath(GetVariable(u"TARGETDIR")) : Text();
    TargetSubfolder() = TargetSubfolderOf(ShownTargetFolder(), FolderExists);

    // FormShow can run more than once; without the flag every showing would enlarge the margins
    // again.
    if (!glassScaled_) {
        glassScaled_ = true;
        const int dpi = ScreenDpi();
        if (dpi > 0) {
            for (const char16_t* side : {u"GlassFrame.Bottom", u"GlassFrame.Top", u"GlassFrame.Left", u"GlassFrame.Right"}) {
                // Scales from 96 dpi, adding half the divisor to round to nearest: a margin of 45
                // at 144 dpi gives (6480 + 48) / 96 = 68, where the exact value is 67.5.
                const int64_t m = Model().Number(side);
                Model().SetNumber(side, (m * dpi + 48) / 96);
            }
        }
    }

    if (GlassEnabled() && (Model().Number(u"GlassFrame.Top") > 0 || SheetOfGlass()) && ThemesEnabled() &&
        HandleAllocated()) {
        using SetAttr = HRESULT(WINAPI*)(HWND, int, void*, DWORD);
        // Takes the module only if it is already loaded and adds no reference, so there is nothing
        // to free. A missing module or function just skips the step.
        HMODULE ux = ::GetModuleHandleW(L"uxtheme.dll");
        const auto set = ux ? reinterpret_cast<SetAttr>(reinterpret_cast<void*>(
                                  ::GetProcAddress(ux, "SetWindowThemeAttribute")))
                            : nullptr;
        if (set) {
            // The mask names the bits to change and the flags give their new values; both are 3,
            // so the caption text and the icon are switched off together.
            struct {
                DWORD flags, mask;
            } options{3, 3};  // WTNCA_NODRAWCAPTION | WTNCA_NODRAWICON
            set(Handle(), 1 /* WTA_NONCLIENT */, &options, sizeof(options));
        }
    }

    for (const auto& c : Model().Components()) {
        if (!c->IsA(u"TEdit") || !hooks.enableFolderAutoComplete) continue;
        // Tag 2 marks an edit of the target folder. Tag 100 counts only if the edit's Hint is the
        // name of another component on the page.
        const bool target = c->Tag() == 2;
        const bool bound = c->Tag() == 100 && !c->String(u"Hint").empty() && Model().FindComponent(c->String(u"Hint"));
        auto* peer = dynamic_cast<WinControlPeer*>(c->Peer());
        // Auto-completion attaches to a window, so an edit whose window does not exist yet is
        // passed over.
        if ((target || bound) && peer && peer->HandleAllocated()) hooks.enableFolderAutoComplete(peer->Handle());
    }
    // The read-to-end marker of scroll-less memos and rich edits is set by
    // the rules of the page (EvaluateRules), which the dialog preparation
    // runs.

    Model().SetBool(u"DoubleBuffered", GlassAvailable() || SettingIs(u"#FORCE_DOUBLEBUFFER#", u"True"));
}

void TPoolTemplate::FormKeyDown(int key) {
    // Stays null when no control is active; DecideArrowKey receives it so that the key can be
    // judged by the control that has the focus.
    Component* focused = nullptr;
    if (WinControlPeer* active = ActiveControl()) focused = &active->Control();
    DecideArrowKey(Model(), key, focused, HandlersMuted(), dialogResult_);
}

void TPoolTemplate::FormCloseQuery(bool& canClose) {
    PoolTemplateHooks& hooks = PageHooks();
    // Bundles the window work as callbacks, so DecideCloseQuery can choose among the steps and
    // their order without touching windows itself.
    CloseQueryCalls calls;
    calls.bringBack = [this, &hooks] {
        // With the tray icon visible, restoring belongs to the tray code alone and the window
        // calls below are skipped.
        if (hooks.trayIconVisible && hooks.trayIconVisible()) {
            if (hooks.restoreFromTray) hooks.restoreFromTray();
            return;
        }
        // The page's own window stands in only when the slot is empty; a hook that returns null
        // ends the step.
        const HWND wizard = hooks.wizardWindow ? hooks.wizardWindow() : Handle();
        if (!wizard) return;
        ::ShowWindow(wizard, SW_SHOW);
        ::BringWindowToTop(wizard);
        ::SendMessageW(wizard, WM_SYSCOMMAND, SC_RESTORE, 0);
        ::SetForegroundWindow(wizard);
    };
    calls.pauseTaskbar = hooks.pauseTaskbar;
    calls.restoreTaskbar = hooks.restoreTaskbar;
    // Without a confirmCancel hook the answer is no, as if the user had declined.
    calls.askCancel = [this, &hooks] { return hooks.confirmCancel && hooks.confirmCancel(Handle()); };
    calls.disableForm = [this] { Model().SetBool(u"Enabled", false); };
    canClose = DecideCloseQuery(canCloseWindow_, hooks.rebootStarted && hooks.rebootStarted(), calls, dialogResult_);
}

void TPoolTemplate::FormPaint() {
    const HDC dc = PaintDc();
    // Paints a substitute for glass: needed when themes are on but nothing composes, on Windows
    // Vista or later. With composition the window manager draws the real one.
    if (!dc || CompositionEnabled() || !ThemesEnabled() || !Facts().version().AtLeast(6, 0) || !GlassEnabled())
        return;
    // The clip is the page's own: the graphic controls and the parent
    // backgrounds painted after it into the same device context keep theirs.
    const int saved = ::SaveDC(dc);
    const auto restore = MakeScopeExit([dc, saved] { ::RestoreDC(dc, saved); });
    RECT client;
    ::GetClientRect(Handle(), &client);
    const GlassMargins m = Margins();
    // For a sheet of glass the excluded rectangle is empty, so the whole client area is filled.
    // Otherwise the middle is cut out: in a 462 x 181 client with a bottom margin of 40 and no
    // others, (0, 0) to (462, 141) is excluded and the lowest 40 rows are painted.
    if (SheetOfGlass())
        ::ExcludeClipRect(dc, client.right, client.bottom, client.right, client.bottom);
    else
        ::ExcludeClipRect(dc, m.left, m.top, client.right - m.right, client.bottom - m.bottom);
    // A system brush, owned by the system; it must not be deleted.
    const HBRUSH brush =
        ::GetSysColorBrush(windowIsActive_ ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION);
    ::FillRect(dc, &client, brush);
}

void TPoolTemplate::FormMouseDown(int x, int y) {
    RECT client{};
    if (HandleAllocated()) ::GetClientRect(Handle(), &client);
    // A press outside the glass is left alone. On the glass the mouse capture is released first,
    // since the move the system command starts needs the mouse for itself.
    if (!OnGlassArea(GlassEnabled(), SheetOfGlass(), Margins(), client.right, client.bottom, x, y)) return;
    ::ReleaseCapture();
    ::SendMessageW(Handle(), WM_SYSCOMMAND, 0xF012, 0);
}

void TPoolTemplate::Timer1Timer() {
    ::KillTimer(Handle(), kTimer1);
    PoolTemplateHooks& hooks = PageHooks();
    // The timer is stopped while this runs, so a refresh that takes long or processes messages is
    // not entered a second time; the next second is counted from its end.
    if (hooks.workerBusy && hooks.workerBusy() && hooks.refreshProgress) hooks.refreshProgress(*this);
    // Asked again because the refresh may have run code that closed the window.
    if (HandleAllocated()) ::SetTimer(Handle(), kTimer1, 1000, nullptr);
}

void TPoolTemplate::htmlLite1MetaRefresh(Component& viewer, int delay, const Text& url) {
    // The delay is in seconds, 5 becoming 5000 ms, and a negative one counts as 0. A standard
    // exception on the way drops the refresh and leaves the shown page as it is.
    try {
        MetaRefreshTarget() = DialogsFolderPath() + HtmlUrlToPath(url);
        const auto* view = dynamic_cast<HtmlViewerView*>(viewer.Peer());
        if (!view || !IsExistingFile(MetaRefreshTarget())) return;
        // Remembers which page asked, for MetaTimerTimer to compare when the delay is over.
        metaRefreshSource_ = view->CurrentFile();
        metaRefreshViewer_ = &viewer;
        // A new refresh replaces the pending one.
        if (HandleAllocated())
            ::SetTimer(Handle(), kMetaTimer, static_cast<UINT>(std::max(delay, 0)) * 1000u, nullptr);
    } catch (const std::exception&) {
    }
}

void TPoolTemplate::MetaTimerTimer() {
    // WM_TIMER repeats until the timer is killed, and a refresh is due once.
    if (HandleAllocated()) ::KillTimer(Handle(), kMetaTimer);
    auto* view = metaRefreshViewer_ ? dynamic_cast<HtmlViewerView*>(metaRefreshViewer_->Peer()) : nullptr;
    // If another page has been loaded into the viewer during the delay, the refresh is out of date
    // and is dropped.
    if (!view || view->CurrentFile() != metaRefreshSource_) return;
    view->LoadFromFile(MetaRefreshTarget());
    // Read after the load, so the caption is the title of the new page.
    Model().SetString(u"Caption", view->DocumentTitle());
}

void TPoolTemplate::TimerWin11Timer() {
    ::KillTimer(Handle(), kTimerWin11);
    timerWin11_ = false;
    ResetFrameExtension();
}

void TPoolTemplate::ResetFrameExtension() {
    const WindowsVersion v = Facts().version();
    // Repeats the range test for the sake of WM_MOVE, which calls this on every Windows version.
    if (v.major < 10 || v.build < 18362 || v.build > 21999) return;
    if (!GlassAvailable() || !SheetOfGlass()) return;
    const MARGINS none{0, 0, 0, 0};
    if (const auto extend = DwmApi().DwmExtendFrameIntoClientArea) extend(Handle(), &none);
}

void TPoolTemplate::HideApplicationWindows() {
    Text program(MAX_PATH, u'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, W(program.data()), MAX_PATH);
    // Cuts the buffer to the characters written, without the terminator; a failed call returns 0
    // and leaves the text empty.
    program.resize(n);
    // Searches top-level windows by class and caption together, the caption being derived from the
    // running program's file name.
    const HWND app = ::FindWindowW(L"TApplication", W(FileTitle(program)));
    if (app && app != Handle()) ::ShowWindow(app, SW_HIDE);
}

// ---------------------------------------------------------------- messages

LRESULT TPoolTemplate::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            // Returning 0 without painting leaves the old pixels in place. The setting is expanded
            // at each erase, so a change takes effect at once.
            if (SettingIs(u"#NO_ERASE#", u"TRUE")) return 0;
            break;
        case WM_MOVE:
            ResetFrameExtension();
            break;
        case WM_TIMER:
            // The page's own timers end here; an unknown id goes on to TForm.
            if (wParam == kTimer1) {
                Timer1Timer();
                return 0;
            }
            if (wParam == kTimerWin11) {
                TimerWin11Timer();
                return 0;
            }
            if (wParam == kMetaTimer) {
                MetaTimerTimer();
                return 0;
            }
            break;
        case WM_NCHITTEST: {
            // TForm answers first, because GlassHitTest starts from that result when it decides
            // about the glass area.
            const LRESULT inherited = TForm::WndProc(message, wParam, lParam);
            // The cast to short keeps the sign: on a monitor left of the primary one x can be
            // 0xFFF6, which means -10 and not 65526.
            POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ::ScreenToClient(Handle(), &p);
            RECT client;
            ::GetClientRect(Handle(), &client);
            return GlassHitTest(static_cast<int>(inherited), GlassEnabled(), SheetOfGlass(), Margins(), client.right,
                                client.bottom, p.x, p.y);
        }
        case WM_CTLCOLORLISTBOX: {
            // Null for a window that does not belong to a control of this library; such a list box
            // gets the default colours.
            WinControlPeer* list = FromHandle(reinterpret_cast<HWND>(lParam));
            if (list && GlassEnabled() && list->Control().IsA(u"TCustomListBox")) {
                const HDC dc = reinterpret_cast<HDC>(wParam);
                ::SetTextColor(dc, ColorToRgb(list->Control().Number(u"Font.Color")));
                ::SetBkColor(dc, ColorToRgb(list->Control().Number(u"Color")));
                // The brush stays the property of the list's peer; the system merely paints the
                // background with it.
                return reinterpret_cast<LRESULT>(list->Brush());
            }
            break;
        }
        case WM_SIZING:
            // FormCanResize refuses every size change: the frame keeps its rectangle.
            if (!FormCanResize()) {
                // lParam points to the rectangle the user is dragging out. Overwriting it with the
                // present one, and returning TRUE to say so, keeps the size.
                RECT current;
                ::GetWindowRect(Handle(), &current);
                *reinterpret_cast<RECT*>(lParam) = current;
                return TRUE;
            }
            break;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of wParam itself, so they are masked off before
            // comparing; 0xF023 is still SC_MINIMIZE.
            if ((wParam & 0xFFF0) == SC_MINIMIZE) {
                HideApplicationWindows();
                // TForm minimizes first; the wizard is hidden afterwards, and only when there is a
                // tray icon from which it can be brought back.
                const LRESULT result = TForm::WndProc(message, wParam, lParam);
                PoolTemplateHooks& hooks = PageHooks();
                if (hooks.trayIconVisible && hooks.trayIconVisible()) {
                    const HWND wizard = hooks.wizardWindow ? hooks.wizardWindow() : Handle();
                    if (wizard) ::ShowWindow(wizard, SW_HIDE);
                    if (hooks.wizardToTray) hooks.wizardToTray();
                }
                return result;
            }
            break;
        case WM_ACTIVATE: {
            // The high word tells whether the window is minimized, so the low word is compared
            // alone.
            const bool active = LOWORD(wParam) != WA_INACTIVE;
            if (active) HideApplicationWindows();
            // Set before the window is invalidated, because FormPaint takes the active or inactive
            // caption colour from this field.
            windowIsActive_ = active;
            Model().SetBool(u"WindowIsActive", active);
            PoolTemplateHooks& hooks = PageHooks();
            if (active && hooks.taskbarOverlayShown && hooks.taskbarOverlayShown() && hooks.applyTaskbarOverlay)
                hooks.applyTaskbarOverlay();
            ::InvalidateRect(Handle(), nullptr, TRUE);
            break;
        }
        default:
            break;
    }
    // WM_MOVE and WM_ACTIVATE also end up here: their cases above add steps to TForm's handling
    // and do not replace it.
    return TForm::WndProc(message, wParam, lParam);
}

}  // namespace qiv::ui
