// The dialog registry: every wizard dialog the script can display, by
// name, with its dialog file and (while it is loaded) its page form; the
// state the display operations share (the page on screen, the dialog
// shown while the wizard sits in the tray, the last position); the text
// cache of the dialogs' controls and their translations; the charset
// override; and the table of system calls the dialog operations make.
//
// A page is reached through DialogPage: its component model and rules,
// its page fields and the few window operations the dialog operations
// need. The Win32 pages are TPoolTemplate forms (dialogs/win/); the host
// build has none unless a test puts a maker of its own into DialogSystem().
// Main thread only.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/hash_table.h"
#include "core/string_list.h"
#include "core/text.h"
#include "ui/component.h"
#include "ui/rules.h"

namespace qiv {

// A dialog that cannot be given a page: its message names the dialog (and
// the reason of the last failed load).
class EDialogError : public Exception {
public:
    using Exception::Exception;
    const char16_t* ClassName() const noexcept override { return u"EDialogError"; }
};

// One wizard page.
class DialogPage {
public:
    virtual ~DialogPage() = default;

    virtual ui::Form& Model() = 0;
    virtual ui::DialogRules& Rules() = 0;
    // The page's window; with `create` it is made when there is none, else
    // 0 then.
    virtual intptr_t WindowHandle(bool create = true) = 0;
    virtual bool Visible() = 0;
    // On screen and focused / off screen (the form's own show and hide).
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // A new window, so that the creation styles follow the page fields.
    virtual void RecreateWindow() = 0;
    // A control of a registered class made on the page, with its window
    // peer where its class has one.
    virtual ui::Component& CreateControl(TextView className, TextView name) = 0;

    // Page fields.
    virtual int32_t DialogResult() const = 0;
    virtual void SetDialogResult(int32_t result) = 0;
    virtual Text CustomButtonName() const = 0;
    virtual void SetCanCloseWindow(bool value) = 0;
    virtual void SetModeless(bool value) = 0;
    virtual bool GlassScaled() const = 0;
    virtual void SetGlassScaled(bool value) = 0;
    virtual ui::Component* SmartShape() const = 0;
    virtual void SetSmartShape(ui::Component* shape) = 0;

    // Value binding and computed captions (ui/pool_template.h).
    virtual void LoadBoundControls() = 0;
    virtual void RefreshComputedTexts() = 0;

    // The tracked read-only memo (`richEdit` false) or rich edit: the
    // control and its name, or none.
    virtual ui::Component* ScrollEdit(bool richEdit) const = 0;
    virtual Text ScrollEditName(bool richEdit) const = 0;
    // Tracks `edit` (its window procedure saved and replaced) / puts the
    // saved procedure back and forgets control and name.
    virtual void TrackScrollEdit(ui::Component& edit, bool richEdit) = 0;
    virtual void ReleaseScrollEdit(bool richEdit) = 0;

    // Window work of the preparation: the memo's scroll bars fitted to its
    // text (FitMemoScrollBars); the list view's LVS_EX_DOUBLEBUFFER style;
    // the picture of an image loaded from a file.
    virtual void FitMemoScrollBars(ui::Component& memo) = 0;
    virtual void SetListViewDoubleBuffer(ui::Component& listView) = 0;
    virtual void LoadPicture(ui::Component& image, const Text& file) = 0;
    // A readme or licence file shown by a rich edit: its window shows the
    // file (RTF for an ".rtf" file, plain text otherwise) and the lines take
    // the text shown. By default the lines are the file's lines.
    virtual void LoadRichEditFile(ui::Component& richEdit, const Text& file);
    // The HTML viewer shows the file `file`, or the text `text` when `file`
    // is empty.
    virtual void LoadHtml(ui::Component& viewer, const Text& file, const Text& text) = 0;
};

// One registered dialog.
struct DialogItem {
    Text name;                          // upper-cased
    std::unique_ptr<DialogPage> page;   // none while not loaded
    Text lastError;                     // why the last load failed
};

struct DialogRuntimeState {
    bool Initialized = false;
    Text DialogsFolder;                 // as DlgInitialize got it
    std::vector<DialogItem> DialogNames;  // in registration order; the index is the item's
    // Pairs: the item's index as decimal text, then its dialog file; one
    // pair appended for every registration.
    TStringList DialogPaths;
    Text CurrentDialogName;
    bool RecenterNext = true;
    int LastDialogLeft = 0, LastDialogTop = 0;
    int LastDialogWidth = 0, LastDialogHeight = 0;
    DialogPage* ShownDialog = nullptr;
    intptr_t ShownDialogHandle = 0;
    intptr_t DetachedDialogHandle = 0;
    // The wizard sits in the notification area; a page asked for then
    // waits as DeferredDialog.
    bool WizardInTray = false;
    DialogPage* DeferredDialog = nullptr;
    // The window of a modeless wizard page on screen, 0 when none.
    intptr_t WizardWindowHandle = 0;
    // Design-time (or first translated) texts: "<dialog file>.<control>",
    // case-insensitive keys.
    TStringHashTable DialogTextCache{false};
};

DialogRuntimeState& DialogRuntime();

// Windows version numbers as GetVersionEx reports them.
struct DialogOsVersion {
    int major = 0, minor = 0, build = 0;
};

// The calls the dialog operations make to the system; the platform's
// back-end fills them (dialogs/win/dialog_system_win.cpp, the host's in
// dialogs/dialog_system_host.cpp) and tests replace entries.
struct DialogSystemCalls {
    // The page of a dialog file (a TPoolTemplate): raises when the file
    // cannot be loaded. Called with the file's folder as the current one.
    std::function<std::unique_ptr<DialogPage>(const Text& file)> CreatePage;
    // The start-up's part of DlgInitialize: the application's automatic
    // main-form display off, the page hooks and the pool form made.
    std::function<void()> Initialize;
    // DlgFreeAll's end: the pool form freed.
    std::function<void()> Finalize;
    std::function<Text()> CurrentFolder;
    std::function<void(const Text& folder)> SetCurrentFolder;
    std::function<bool(const Text& path)> FolderExists;
    std::function<bool(const Text& path)> FileExists;
    // Every pending message / one message, waiting for it when none is there.
    std::function<void()> ProcessMessages;
    std::function<void()> HandleMessage;
    // ShowWindow SW_HIDE of any window handle (0 is ignored).
    std::function<void(intptr_t window)> HideWindow;
    // The system's window animations for a window on again.
    std::function<void(intptr_t window)> EnableWindowTransitions;
    // The lines of a text file (a readme or licence); raises when it cannot
    // be read.
    std::function<TStringList(const Text& file)> LoadTextLines;
    // A component check list (Tag 1) filled from the setup components.
    std::function<void(ui::Component& list)> FillComponentCheckList;
    // A component tree (Tag 1): the pool form's images and state images,
    // the nodes of the setup components, every node expanded, the first
    // one selected.
    std::function<void(ui::Component& tree)> FillComponentTree;
    // Every node's text of a tree view becomes `map` of it.
    std::function<void(ui::Component& tree, const std::function<Text(const Text&)>& map)> MapTreeNodeTexts;
    // The check mark of item `index` of a check list set (the mark is kept
    // by the list's window, not by the model).
    std::function<void(ui::Component& list, int index)> CheckListItem;
    // Facts of the system.
    std::function<DialogOsVersion()> Version;
    std::function<bool()> CompositionEnabled;  // DWM composition on
    std::function<bool()> ThemesEnabled;       // visual styles on
    std::function<int()> ScreenDpi;            // -1 without a screen
};

DialogSystemCalls& DialogSystem();

// The back-end's table (one definition per platform).
DialogSystemCalls MakeDialogSystem();

// ---- Registry -------------------------------------------------------------

// Before the first registration: DialogsFolder := `folder`, the form
// module's folder (ui::DialogsFolderPath) := `folder` with a trailing
// backslash, RecenterNext set, empty lists, no current dialog,
// QUAV_IsCancelled "FALSE" (tag "ShowDesign"), the system's part
// (Initialize). A second call before DlgFreeAll changes nothing.
void DlgInitialize(const Text& folder);

// Registers the dialog of `fileName` under the upper-cased `name` and
// loads it with its rules file (fileName + ".qivf"), in the folder of the
// file. A name registered before gives up its old page first (hidden,
// freed, every reference to it cleared) and keeps its index. Answers the
// page's window handle, or -1 when the page cannot be made (the dialog
// stays registered without a page, and a log line names it, its file and
// the reason).
intptr_t DlgRegister(const Text& name, const Text& fileName);

// The page of a registered dialog, loaded when it is not. Null when `name`
// is not registered. A load first frees the page of another dialog, the
// first in registration order that is not on screen (ShownDialog,
// WizardWindowHandle), not waiting for the tray (DeferredDialog) and not
// the one last detached (DetachedDialogHandle); every reference to a
// freed page is cleared. With `retry` one more page is freed before the
// load; a failed load frees one more and tries again. Raises EDialogError
// naming the dialog when no page can be freed.
DialogPage* DlgGetForm(const Text& name, bool retry);

const Text& DlgCurrentName();

// The end of the run: every page freed (the window animations of its
// window on again), the lists emptied, the system's part (Finalize), the
// text cache emptied. DlgInitialize may run again afterwards.
void DlgFreeAll();

// Forgets every reference the runtime state holds to `page` (shown,
// deferred, its window handles).
void ForgetDialogPage(DialogPage& page);

// The rules file of a dialog file: its lines as one comma text; a missing
// or unreadable file is an empty rule set and a log line.
Text LoadDialogRules(const Text& dialogFile);

// ---- Texts ------------------------------------------------------------------

// Stores `text` under "<dialogFile>.<controlName>" unless the key is there
// already (the first text cached stays); while a language is in force a
// non-empty translation replaces `text` first.
void DlgCacheText(TextView dialogFile, TextView controlName, TextView text);
// The stored text, empty when absent.
Text DlgCachedText(TextView dialogFile, TextView controlName);
// The first translation item of that dialog file and control (both
// compared ignoring case), else DlgCachedText.
Text DlgTranslatedText(TextView dialogFile, TextView controlName);
void DlgClearTextCache();

// CHARSET_OVERRIDE ($CHARSET_OVERRIDE$ read, doubled backslashes
// collapsed) names a charset of the table (ignoring case) / its number, 0
// when it names none.
bool CharsetOverrideSet();
int CharsetOverrideValue();

// ---- System predicates ------------------------------------------------------

// False before Windows Vista or without the page's glass frame; otherwise
// with `checkThemes` whether visual styles are on, else whether DWM
// composition is on.
bool GlassAvailable(const ui::Form& page, bool checkThemes);
// Before Windows Vista, or DWM composition off.
bool IsNoComposition();
// The version predicates over DialogSystem().Version (the Win32 side's
// IsWindowsBeforeVista of the engine messages answers the same).
bool DialogsBeforeVista();
bool IsWindows7OrLater();

// Every pair of backslashes becomes one, except a pair at the very start
// (a network path).
Text CollapseBackslashes(TextView text);

}  // namespace qiv
