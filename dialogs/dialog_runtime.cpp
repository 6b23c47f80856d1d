/*
 * Keeps a registry of wizard dialogs and a cache of control texts in one process-wide state.
 * Registration loads a page at once and records its file under the entry's index; a later request
 * returns the live page, or frees another page and loads from the recorded file. Registration,
 * requests and shutdown free pages through one helper, which clears references to a page before
 * destroying it. Window and system work goes through a table of calls, some of which may be unset.
 * DlgInitialize belongs before registration because it empties the registry, and DlgFreeAll allows
 * a new initialisation.
 */
#include "dialogs/dialog_runtime.h"

#include <algorithm>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/setter_tags.h"
#include "core/setup_log.h"
#include "core/variable_access.h"
#include "ui/pool_template.h"

namespace qiv {

namespace {

// The charsets CHARSET_OVERRIDE may name.
struct CharsetRow {
    const char16_t* name;
    int value;
};
constexpr CharsetRow kCharsets[] = {
    {u"ANSI_CHARSET", 0},        {u"DEFAULT_CHARSET", 1},   {u"SYMBOL_CHARSET", 2},
    {u"MAC_CHARSET", 77},        {u"SHIFTJIS_CHARSET", 128}, {u"HANGEUL_CHARSET", 129},
    {u"JOHAB_CHARSET", 130},     {u"GB2312_CHARSET", 134},  {u"CHINESEBIG5_CHARSET", 136},
    {u"GREEK_CHARSET", 161},     {u"TURKISH_CHARSET", 162}, {u"VIETNAMESE_CHARSET", 163},
    {u"HEBREW_CHARSET", 177},    {u"ARABIC_CHARSET", 178},  {u"BALTIC_CHARSET", 186},
    {u"RUSSIAN_CHARSET", 204},   {u"THAI_CHARSET", 222},    {u"EASTEUROPE_CHARSET", 238},
    {u"OEM_CHARSET", 255},
};

// The variable is read again on each call, so a change takes effect at once. The result points
// into the constant table and stays valid; null means the name matches no row, which keeps an
// unset override apart from ANSI_CHARSET, whose value is 0.
const CharsetRow* CharsetOverride() {
    const Text name = CollapseBackslashes(ReadVariableRef(u"$CHARSET_OVERRIDE$"));
    for (const CharsetRow& row : kCharsets)
        if (TextEqual(name, row.name, true)) return &row;
    return nullptr;
}

// Matches on the upper-cased name, the form DlgRegister stores. The pointer goes stale when
// DialogNames grows; the index does not, so code that loads or registers keeps the index.
DialogItem* FindItem(TextView name, int* index = nullptr) {
    const Text key = UpperCase(name);
    auto& items = DialogRuntime().DialogNames;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].name != key) continue;
        if (index) *index = static_cast<int>(i);
        return &items[i];
    }
    return nullptr;
}

// Runs `work` with the folder of `file` as the current folder; the
// current folder comes back however `work` ends.
template <class Work>
auto InFolderOf(const Text& file, Work work) {
    DialogSystemCalls& system = DialogSystem();
    const Text saved = system.CurrentFolder();
    // A file name without a folder part leaves the current folder unchanged.
    if (const Text folder = ExtractFilePath(file); !folder.empty()) system.SetCurrentFolder(folder);
    const auto restore = MakeScopeExit([&] {
        if (!saved.empty()) system.SetCurrentFolder(saved);
    });
    return work();
}

// The page of `file` with its rules; raises what the page maker raises.
std::unique_ptr<DialogPage> LoadPage(const Text& file) {
    return InFolderOf(file, [&] {
        // DlgGetForm passes an EDialogError straight on instead of freeing more pages, since more
        // room cannot help here.
        if (!DialogSystem().CreatePage) throw EDialogError(u"No dialog pages can be made in this build");
        std::unique_ptr<DialogPage> page = DialogSystem().CreatePage(file);
        // LoadDialogRules turns a read failure into empty text, so unreadable rules do not stop
        // the page from loading.
        page->Rules().SetRulesText(LoadDialogRules(file));
        return page;
    });
}

// Frees the page of an item: every reference to it goes first.
void FreePage(DialogItem& item) {
    if (!item.page) return;
    // Must run before the reset: it compares the page's address and asks the page for its window.
    // The entry itself stays registered with a null page, so DlgGetForm can load it again.
    ForgetDialogPage(*item.page);
    item.page.reset();
}

// The page DlgGetForm may free to make room: never the one on screen, the
// one waiting for the tray or the one last detached.
bool MayFree(DialogPage& page) {
    const DialogRuntimeState& state = DialogRuntime();
    if (&page == state.ShownDialog || &page == state.DeferredDialog) return false;
    const intptr_t window = page.WindowHandle(false);
    // The state's handles are 0 when nothing is recorded. Without this exit a page with no window
    // would match such a 0 and count as in use.
    if (window == 0) return true;
    return window != state.WizardWindowHandle && window != state.ShownDialogHandle &&
           window != state.DetachedDialogHandle;
}

// DialogPaths alternates index and file: with "0", "a", "1", "b" the index 1 gives "b". An index
// without a pair gives empty text.
Text PathOf(int index) {
    const TStringList& paths = DialogRuntime().DialogPaths;
    const Text key = IntToText(index);
    for (int i = 0; i + 1 < paths.Count(); i += 2)
        if (paths[i] == key) return paths[i + 1];
    return Text();
}

}  // namespace

DialogRuntimeState& DialogRuntime() {
    static DialogRuntimeState state;
    return state;
}

DialogSystemCalls& DialogSystem() {
    static DialogSystemCalls calls = MakeDialogSystem();
    return calls;
}

// Keeps a leading pair, as in a network path, and turns each later pair into one backslash:
// \\server\\share becomes \\server\share. It is a single pass over pairs, so four backslashes in
// the middle of a text become two, not one.
Text CollapseBackslashes(TextView text) {
    Text out;
    out.reserve(text.size());
    size_t i = 0;
    if (text.size() >= 2 && text[0] == u'\\' && text[1] == u'\\') {
        out += u"\\\\";
        i = 2;
    }
    for (; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'\\') ++i;
    }
    return out;
}

// ---------------------------------------------------------------- registry

void DlgInitialize(const Text& folder) {
    DialogRuntimeState& state = DialogRuntime();
    // A second call does nothing, even with another folder, until DlgFreeAll clears the flag.
    if (state.Initialized) return;
    state.Initialized = true;
    state.DialogsFolder = folder;
    ui::DialogsFolderPath() = IncludeBackslash(folder);
    state.RecenterNext = true;
    if (DialogSystem().Initialize) DialogSystem().Initialize();
    state.DialogNames.clear();
    // Names and paths are emptied together because the paths refer to entries by their index.
    state.DialogPaths.Clear();
    state.CurrentDialogName.clear();
    SetVariableChecked(u"QUAV_IsCancelled", u"FALSE", kTagShowDesign);
}

Text LoadDialogRules(const Text& dialogFile) {
    // The extension is appended, not exchanged: "page.x" has its rules in "page.x.qivf".
    const Text rulesFile = dialogFile + u".qivf";
    try {
        return ui::ReadRulesFile(rulesFile);
    } catch (const std::exception&) {
        AppendLogLine(u"Dialog rules not read from " + rulesFile + u": " + ExceptionText(std::current_exception()));
        return Text();
    }
}

// Returns the window handle, or -1 when loading fails. A failed dialog keeps its entry and the
// reason in lastError, so DlgGetForm can try it again later. Registering a known name reuses its
// index and replaces the loaded page.
intptr_t DlgRegister(const Text& name, const Text& fileName) {
    DialogRuntimeState& state = DialogRuntime();
    int index = -1;
    DialogItem* item = FindItem(name, &index);
    if (item) {
        if (item->page) {
            // The window is hidden while the page still exists; after FreePage there is no page
            // left to ask for it.
            if (const intptr_t window = item->page->WindowHandle(false)) DialogSystem().HideWindow(window);
            FreePage(*item);
            if (DialogSystem().ProcessMessages) DialogSystem().ProcessMessages();
        }
    } else {
        state.DialogNames.push_back(DialogItem{UpperCase(name), nullptr, Text()});
        index = static_cast<int>(state.DialogNames.size()) - 1;
    }
    state.DialogPaths.Add(IntToText(index));
    state.DialogPaths.Add(fileName);
    try {
        std::unique_ptr<DialogPage> page = LoadPage(fileName);
        // Looked up by index because item is null for a new entry.
        DialogItem& loaded = state.DialogNames[index];
        loaded.page = std::move(page);
        loaded.lastError.clear();
        return loaded.page->WindowHandle();
    } catch (const std::exception&) {
        DialogItem& failed = state.DialogNames[index];
        failed.lastError = ExceptionText(std::current_exception());
        AppendLogLine(u"Dialog " + failed.name + u" not loaded from " + fileName + u": " + failed.lastError);
        return -1;
    }
}

// Returns null for an unregistered name and the live page when there is one. Otherwise one other
// page is freed before loading, even if memory is not short. Each level of recursion first frees a
// page, and with none left to free it returns or raises, so the recursion ends. With A and B
// freeable and C wanted with retry, A goes here, B goes in the inner call, and C is then loaded
// there.
DialogPage* DlgGetForm(const Text& name, bool retry) {
    DialogRuntimeState& state = DialogRuntime();
    int index = -1;
    DialogItem* item = FindItem(name, &index);
    if (!item) return nullptr;
    if (item->page) return item->page.get();

    // One load of this dialog's file; false (the reason kept) when it fails.
    auto load = [&state, index] {
        DialogItem& target = state.DialogNames[index];
        try {
            target.page = LoadPage(PathOf(index));
            target.lastError.clear();
            return true;
        } catch (const EDialogError&) {
            // This handler must stand before the general one, which would turn the error into a
            // plain false and lead to further pages being freed.
            throw;
        } catch (const std::exception&) {
            target.lastError = ExceptionText(std::current_exception());
            return false;
        }
    };

    // Room first: the first page that may go.
    DialogItem* victim = nullptr;
    // The wanted dialog cannot pick itself, since it has no page at this point.
    for (DialogItem& other : state.DialogNames)
        if (other.page && MayFree(*other.page)) {
            victim = &other;
            break;
        }
    if (!victim) {
        // No page can make room: the load is tried once with what there is
        // (a dialog whose registration failed while no other page is loaded
        // still gets its chance), then the error names the dialog.
        if (load()) return state.DialogNames[index].page.get();
        DialogItem& target = state.DialogNames[index];
        Text message = u"Dialog " + target.name + u" cannot be loaded";
        if (const Text file = PathOf(index); !file.empty()) message += u" from " + file;
        if (!target.lastError.empty()) message += u": " + target.lastError;
        throw EDialogError(message);
    }
    FreePage(*victim);
    if (DialogSystem().ProcessMessages) DialogSystem().ProcessMessages();

    // With a retry one more page goes before the load; when none can, the
    // load is tried with the room made so far.
    if (retry) {
        try {
            // The inner call raises when it runs out of pages to free; that error is dropped
            // because the load below still gets its turn.
            if (DialogPage* page = DlgGetForm(name, false)) return page;
        } catch (const EDialogError&) {
        }
    }

    DialogItem& target = state.DialogNames[index];
    if (target.page) return target.page.get();
    if (load()) return target.page.get();
    // Another round frees the next page, or raises with the stored reason when none may go.
    return DlgGetForm(name, true);
}

const Text& DlgCurrentName() { return DialogRuntime().CurrentDialogName; }

// The state tracks pages both by address and by window handle, so both are cleared. The page must
// still be alive when this is called.
void ForgetDialogPage(DialogPage& page) {
    DialogRuntimeState& state = DialogRuntime();
    const intptr_t window = page.WindowHandle(false);
    if (state.ShownDialog == &page) state.ShownDialog = nullptr;
    if (state.DeferredDialog == &page) state.DeferredDialog = nullptr;
    if (window != 0) {
        if (state.ShownDialogHandle == window) state.ShownDialogHandle = 0;
        if (state.DetachedDialogHandle == window) state.DetachedDialogHandle = 0;
        if (state.WizardWindowHandle == window) state.WizardWindowHandle = 0;
    }
}

void DlgFreeAll() {
    DialogRuntimeState& state = DialogRuntime();
    for (DialogItem& item : state.DialogNames) {
        if (!item.page) continue;
        // Needs the window, so it comes before the page is freed.
        if (const intptr_t window = item.page->WindowHandle(false); window && DialogSystem().EnableWindowTransitions)
            DialogSystem().EnableWindowTransitions(window);
        FreePage(item);
    }
    state.DialogPaths.Clear();
    state.DialogNames.clear();
    // Finalize pairs with DlgInitialize and is skipped if that never ran; the pages are already
    // gone by then.
    if (state.Initialized && DialogSystem().Finalize) DialogSystem().Finalize();
    state.DialogTextCache.Clear();
    state.Initialized = false;
}

// ---------------------------------------------------------------- texts

void DlgCacheText(TextView dialogFile, TextView controlName, TextView text) {
    TStringHashTable& cache = DialogRuntime().DialogTextCache;
    const Text key = Text(dialogFile) + u"." + Text(controlName);
    // The first text stored under a key stays, so later calls cannot replace it until the cache is
    // cleared.
    if (cache.ContainsKey(key)) return;
    Text stored(text);
    // An empty translation leaves the given text in place.
    if (!Run().CurrentLanguage.empty())
        if (Text translated = DlgTranslatedText(dialogFile, controlName); !translated.empty())
            stored = std::move(translated);
    cache.AddOrSetValue(key, stored);
}

Text DlgCachedText(TextView dialogFile, TextView controlName) {
    return DialogRuntime().DialogTextCache.GetItem(Text(dialogFile) + u"." + Text(controlName));
}

// The three lists are parallel: entry i of each holds the dialog, the control and the text. The
// first match wins, and without one the cached text is returned.
Text DlgTranslatedText(TextView dialogFile, TextView controlName) {
    const RunState& run = Run();
    const TStringList& dialogs = run.TranslationMapList;
    const TStringList& controls = run.TranslationSetupList;
    const TStringList& texts = run.TranslationLanguageList;
    // The shortest list sets the limit, so lists of unequal length are not read past their end.
    const int count = std::min({dialogs.Count(), controls.Count(), texts.Count()});
    for (int i = 0; i < count; ++i)
        if (TextEqual(dialogs[i], dialogFile, true) && TextEqual(controls[i], controlName, true)) return texts[i];
    return DlgCachedText(dialogFile, controlName);
}

void DlgClearTextCache() { DialogRuntime().DialogTextCache.Clear(); }

bool CharsetOverrideSet() { return CharsetOverride() != nullptr; }

// 0 is returned both for ANSI_CHARSET and for no override; CharsetOverrideSet tells them apart.
int CharsetOverrideValue() {
    const CharsetRow* row = CharsetOverride();
    return row ? row->value : 0;
}

// ---------------------------------------------------------------- predicates

bool DialogsBeforeVista() { return DialogSystem().Version().major < 6; }

bool IsWindows7OrLater() {
    const DialogOsVersion v = DialogSystem().Version();
    // Windows 7 is version 6.1: 6.0 fails, while 6.1 and 10.0 pass.
    return v.major > 6 || (v.major == 6 && v.minor >= 1);
}

// The version test comes first, so composition is not queried on systems before Vista.
bool IsNoComposition() { return DialogsBeforeVista() || !DialogSystem().CompositionEnabled(); }

// The page must ask for glass itself; checkThemes then chooses whether themes or composition
// decide the answer.
bool GlassAvailable(const ui::Form& page, bool checkThemes) {
    if (DialogsBeforeVista() || !page.Bool(u"GlassFrame.Enabled")) return false;
    return checkThemes ? DialogSystem().ThemesEnabled() : DialogSystem().CompositionEnabled();
}

}  // namespace qiv
