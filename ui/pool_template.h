// The window-free decisions of the wizard page form TPoolTemplate: the
// page's result values and Tag meanings, the Left / Right arrow keys as
// Back / Next, the target-folder walk of FormShow, dragging by the glass
// area (WM_NCHITTEST), the window styles added at window creation, the
// corner preference setting, the close button as Cancel, and the text
// helpers of the page. The Win32 form (ui/win/pool_template.h) calls these
// with what it reads from its window and the system.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"
#include "ui/component.h"

namespace qiv::ui {

// The page's result (DialogResult); the display keeps pumping while it is
// drUndecided.
enum TDialogResult : int32_t {
    drUndecided = -1,
    drCancel = 2,
    drNext = 6,
    drBack = 7,
    drCustom = 12,
};

// The Tag of a clickable control.
enum class TButtonTagAction : int32_t {
    btNext = 1,
    btBack = 2,
    btCancel = 3,
    btBrowseTarget = 4,
    btCustom = 5,
    btBrowseCustom = 6,
};

// The Tag of a static text or glow label whose caption is computed.
enum class TTextTagKind : int32_t {
    ttDescription = 2,
    ttComponentSize = 3,
    ttRequiredSpace = 4,
    ttAvailableSpace = 5,
    ttRemainingSpace = 6,
};

// Virtual key codes of the arrow keys that count.
inline constexpr int kKeyLeft = 0x25;
inline constexpr int kKeyRight = 0x27;

// The focused control keeps the arrow keys for itself (edits, lists,
// trees, shell controls and the other classes that move a caret or a
// selection with them).
bool KeepsArrowKeys(const Component& control);

// FormKeyDown: with `key` Left or Right, the focus in no control that
// keeps the arrow keys (`focused` may be null) and the handlers not muted,
// walks the form's components in order over the clickable classes (label,
// button, the Aero buttons, bit button, speed button, image, shape, bitmap
// button): each sets `dialogResult` to drUndecided, then to drNext for an
// enabled Tag-1 control and Right, to drBack for an enabled Tag-2 control
// and Left; the walk stops at the first that set a result. Otherwise
// `dialogResult` is left alone.
void DecideArrowKey(const Form& form, int key, const Component* focused, bool handlersMuted,
                    int32_t& dialogResult);

// FormShow's target folders: `shown` is the expanded TARGETDIR (empty when
// undefined). The subfolder starts as `shown` and walks up while
// `folderExists` says no (each step: trailing backslash dropped, the
// containing folder taken, a backslash added) until a step changes
// nothing; a non-empty result is then the part of `shown` after that
// folder and its backslash.
Text TargetSubfolderOf(const Text& shown, const std::function<bool(const Text&)>& folderExists);

// The glass margins of the form's frame, in pixels.
struct GlassMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
};

inline constexpr int kHitCaption = 2;  // HTCAPTION

// WM_NCHITTEST after the inherited answer `inherited`: with the glass
// frame enabled and the point (client coordinates) inside the client area,
// a sheet of glass answers HTCAPTION, other frames answer HTCAPTION outside
// the inner rectangle (left/top margin to client size minus right/bottom
// margin, edges inside).
int GlassHitTest(int inherited, bool glassEnabled, bool sheetOfGlass, const GlassMargins& margins,
                 int clientWidth, int clientHeight, int x, int y);

// The press lies on the glass area (FormMouseDown drags the window then).
bool OnGlassArea(bool glassEnabled, bool sheetOfGlass, const GlassMargins& margins, int clientWidth,
                 int clientHeight, int x, int y);

// The corner preference of the setting "#ROUNDING#", ignoring case: "TRUE"
// 2 (round), "FALSE" 1 (never round), "SMALL" 3 (round small), else 0.
uint8_t CornerPreferenceFromSetting(TextView value);

// Window style bits of CreateParams.
inline constexpr uint32_t kStyleSysMenu = 0x00080000;      // WS_SYSMENU
inline constexpr uint32_t kExStyleAppWindow = 0x00040000;  // WS_EX_APPWINDOW
inline constexpr uint32_t kExStyleLayered = 0x00080000;    // WS_EX_LAYERED
inline constexpr uint32_t kExStyleComposited = 0x02000000; // WS_EX_COMPOSITED

struct PageStyleInputs {
    bool windows10OrLater = false;  // major version above 9
    bool glassAvailable = false;    // GlassAvailable (form, False)
    bool sheetOfGlass = false;
    bool borderNone = false;
    Text enableComposer;            // the setting "#ENABLE_COMPOSER#"
    bool ownsComposerBlocker = false;  // see OwnsComposerBlocker
};

struct StyleAdditions {
    uint32_t style = 0;
    uint32_t exStyle = 0;
};

// What CreateParams adds to the inherited styles: WS_EX_APPWINDOW always;
// WS_SYSMENU for a borderless sheet of glass on Windows 10 and later with
// glass; WS_EX_COMPOSITED | WS_EX_LAYERED unless the setting is "False"
// (ignoring case) or the form owns a control that does not draw through a
// composited window.
StyleAdditions PageStyleAdditions(const PageStyleInputs& inputs);

// The form owns a rich edit, HTML viewer, check list, file list or folder
// list.
bool OwnsComposerBlocker(const Form& form);

// Every "$NEWLINE$" (any case) replaced by CR LF.
Text ExpandNewlineToken(TextView text);
// Every CR LF replaced by "$NEWLINE$".
Text CollapseNewlineToken(TextView text);

// A link of the HTML viewer as a file path: "%XX" escapes decoded (from
// the first "%" while it is not the first character and two characters
// follow; a non-hexadecimal escape ends the decoding); when the text
// holds "/", the first "file:///" (else "file://"), any case, removed and
// "|" -> ":", "/" -> "\".
Text HtmlUrlToPath(TextView url);

// Module state shared by every page: while HandlersMuted is set, the
// value and click handlers of the page controls return at once (the
// preparation, the detaching and LoadBoundControls set it around their
// writes). DialogsFolderPath is the dialogs folder with a trailing
// backslash, set when the dialogs are initialised.
bool& HandlersMuted();
Text& DialogsFolderPath();
// The page of the last meta refresh of an HTML viewer whose file exists
// (htmlLite1MetaRefresh sets it); empty while there was none.
Text& MetaRefreshTarget();

// The Tag of an edit, masked edit, file list, folder list, drive box or
// shell control that binds it to the variable named by its Hint.
inline constexpr int32_t kTagBoundControl = 100;

// What LoadBoundControls asks of the file system.
struct BoundControlCalls {
    std::function<bool(const Text& path)> fileExists;
    std::function<bool(const Text& path)> folderExists;
};

// LoadBoundControls: for every component with Tag 100, V := ExpandPath of
// the variable named by its Hint, and by class: an edit or masked edit
// takes V as its text; a file list its FileName (V an existing file, or
// else an existing folder); a folder list its Directory (an existing
// folder); a drive box its Drive (the root of V's first character
// exists); a shell tree, list or combo its Path (an existing folder). The
// handlers are muted for the run (the previous state comes back); an error
// while filling one component is swallowed and the walk goes on.
void LoadBoundControlsOf(Form& form, const BoundControlCalls& calls);

// Where RefreshComputedTexts takes its texts (the component model); an
// empty source gives an empty text.
struct ComputedTextSources {
    std::function<Text(const Text& componentPath)> description;
    std::function<Text(const Text& componentPath)> componentSize;
    std::function<Text()> requiredSpace;
    std::function<Text()> availableSpace;
    std::function<Text()> remainingSpace;
};

// RefreshComputedTexts: every static text and glow label whose Tag is a
// TTextTagKind gets its caption from `sources` (a description with its
// "$NEWLINE$" markers as line breaks); an error gives an empty caption.
// Other Tags leave the caption alone.
void RefreshComputedTextsOf(Form& form, const Text& selectedComponentPath, const ComputedTextSources& sources);

// FormCloseQuery. The collaborators the decision calls out to; an empty
// callable is skipped (askCancel answers No).
struct CloseQueryCalls {
    std::function<void()> bringBack;       // the wizard back from the tray or to the front
    std::function<void()> pauseTaskbar;    // taskbar button to the paused state
    std::function<bool()> askCancel;       // the cancel question; true for Yes
    std::function<void()> restoreTaskbar;  // taskbar state back
    std::function<void()> disableForm;
};

// Answers CanClose (= canCloseWindow). When closing is not allowed: the
// wizard is brought back and, unless a restart is under way, the cancel
// question is asked; Yes sets QUAV_IsCancelled to "TRUE" (setter tag
// "ShowDesign"), disables the form and sets `dialogResult` to drCancel.
bool DecideCloseQuery(bool canCloseWindow, bool rebootStarted, const CloseQueryCalls& calls,
                      int32_t& dialogResult);

}  // namespace qiv::ui
