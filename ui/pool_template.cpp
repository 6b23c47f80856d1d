/*
 * Works out what a wizard page should do without touching a window: the results of arrow keys and
 * the close button, hit tests for dragging by the glass, extra window styles, and conversions of
 * paths, links and line breaks. Callers pass in what they read from the window, plus callables for
 * the file system, the cancel question and the taskbar. Answers come back as return values,
 * through dialogResult, or as properties written to the form's components. The flag behind
 * HandlersMuted is shared state that LoadBoundControlsOf raises while it writes, whereas
 * DecideArrowKey takes the mute state as an argument.
 */
#include "ui/pool_template.h"

#include <initializer_list>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/scope_exit.h"
#include "core/setter_tags.h"
#include "core/variable_access.h"

namespace qiv::ui {

namespace {

bool IsAny(const Component& c, std::initializer_list<const char16_t*> classes) {
    for (const char16_t* name : classes)
        if (c.IsA(name)) return true;
    return false;
}

// The classes whose focus keeps the arrow keys.
const std::initializer_list<const char16_t*> kArrowKeepers = {
    u"TMaskEdit",     u"TEdit",        u"TMemo",          u"TListBox",        u"TComboBox",
    u"TPageControl",  u"TRichEdit",    u"TTrackBar",      u"TUpDown",         u"TCheckListBox",
    u"TTreeView",     u"THtmlViewer",  u"TFlashFrame",    u"TFileListBox",    u"TDirectoryListBox",
    u"TDriveComboBox", u"TFilterComboBox", u"TPTShellTree", u"TPTShellList",  u"TPTShellCombo"};

// The controls the arrow keys may press.
const std::initializer_list<const char16_t*> kArrowClickables = {
    u"TLabel",   u"TButton",     u"TAeroBackButton", u"TAeroButton", u"TAeroPngButton",
    u"TBitBtn",  u"TSpeedButton", u"TImage",         u"TShape",      u"TRzBmpButton"};

bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Needs a character that IsHex accepted. The tests lean on the code order digits, A to F, a to f:
// B fails both ifs and gives 1 + 10 = 11.
int HexValue(char16_t c) {
    if (c <= u'9') return c - u'0';
    if (c >= u'a') return c - u'a' + 10;
    return c - u'A' + 10;
}

// Removes the first occurrence of the ASCII `pattern` ignoring case;
// false when there is none.
bool EraseFirstIgnoringCase(Text& text, TextView pattern) {
    // The position found in the upper-cased copy is applied to the original text, so this needs
    // UpperCase to keep the length and each character's place.
    const Text upper = UpperCase(text);
    const size_t at = upper.find(UpperCase(pattern));
    if (at == Text::npos) return false;
    text.erase(at, pattern.size());
    return true;
}

}  // namespace

bool& HandlersMuted() {
    // The static lives inside the function and goes out by reference, so callers in different
    // source files read and write one flag, and it is ready on first use.
    static bool muted = false;
    return muted;
}

Text& DialogsFolderPath() {
    static Text text;
    return text;
}

Text& MetaRefreshTarget() {
    static Text text;
    return text;
}

void LoadBoundControlsOf(Form& form, const BoundControlCalls& calls) {
    bool& muted = HandlersMuted();
    // muted refers to the shared flag, so the old value is copied before the flag is raised. The
    // scope exit puts that copy back even when an exception leaves the function, and a nested call
    // keeps an outer mute in force.
    const bool saved = muted;
    muted = true;
    const auto restore = MakeScopeExit([&] { muted = saved; });
    auto exists = [](const std::function<bool(const Text&)>& test, const Text& path) {
        return !path.empty() && test && test(path);
    };
    for (const auto& owned : form.Components()) {
        Component& c = *owned;
        if (c.Tag() != kTagBoundControl) continue;
        try {
            const Text value = ExpandPath(GetVariable(c.String(u"Hint")));
            if (c.IsA(u"TEdit") || c.IsA(u"TMaskEdit")) c.SetString(u"Text", value);
            if (c.IsA(u"TFileListBox") &&
                (exists(calls.fileExists, value) || exists(calls.folderExists, value)))
                c.SetString(u"FileName", value);
            if (c.IsA(u"TDirectoryListBox") && exists(calls.folderExists, value)) c.SetString(u"Directory", value);
            if (c.IsA(u"TDriveComboBox") && !value.empty() &&
                exists(calls.folderExists, Text(1, value[0]) + u":\\"))
                c.SetNumber(u"Drive", value[0]);
            if ((c.IsA(u"TPTShellTree") || c.IsA(u"TPTShellList") || c.IsA(u"TPTShellCombo")) &&
                exists(calls.folderExists, value))
                c.SetString(u"Path", value);
        } catch (const std::exception&) {
        }
    }
}

void RefreshComputedTextsOf(Form& form, const Text& selected, const ComputedTextSources& sources) {
    // Marks that no case set a text. An empty string could not serve, because an empty result is a
    // real caption that has to be written.
    static constexpr TextView kVoid = u"$QUAVVOID$";
    auto call = [](const auto& source, auto&&... args) { return source ? source(args...) : Text(); };
    for (const auto& owned : form.Components()) {
        Component& c = *owned;
        if (!c.IsA(u"TStaticText") && !c.IsA(u"TGlowLabel")) continue;
        Text text(kVoid);
        try {
            switch (static_cast<TTextTagKind>(c.Tag())) {
                case TTextTagKind::ttDescription:
                    text = ExpandNewlineToken(call(sources.description, selected));
                    break;
                case TTextTagKind::ttComponentSize:
                    text = call(sources.componentSize, selected);
                    break;
                case TTextTagKind::ttRequiredSpace:
                    text = call(sources.requiredSpace);
                    break;
                case TTextTagKind::ttAvailableSpace:
                    text = call(sources.availableSpace);
                    break;
                case TTextTagKind::ttRemainingSpace:
                    text = call(sources.remainingSpace);
                    break;
            }
        } catch (const std::exception&) {
            // Cleared text differs from the marker, so a failing source blanks the caption instead
            // of leaving an old value on show.
            text.clear();
        }
        if (text != kVoid) c.SetString(u"Caption", text);
    }
}

bool KeepsArrowKeys(const Component& control) { return IsAny(control, kArrowKeepers); }

void DecideArrowKey(const Form& form, int key, const Component* focused, bool handlersMuted,
                    int32_t& dialogResult) {
    if (key != kKeyLeft && key != kKeyRight) return;
    if (focused != nullptr && KeepsArrowKeys(*focused)) return;
    if (handlersMuted) return;
    for (const auto& owned : form.Components()) {
        const Component& c = *owned;
        if (!IsAny(c, kArrowClickables)) continue;
        dialogResult = drUndecided;
        const bool enabled = c.Bool(u"Enabled");
        if (c.Tag() == static_cast<int32_t>(TButtonTagAction::btNext) && key == kKeyRight && enabled)
            dialogResult = drNext;
        if (c.Tag() == static_cast<int32_t>(TButtonTagAction::btBack) && key == kKeyLeft && enabled)
            dialogResult = drBack;
        // Without this return, the next clickable control would reset the result just found to
        // drUndecided.
        if (dialogResult != drUndecided) return;
    }
}

Text TargetSubfolderOf(const Text& shown, const std::function<bool(const Text&)>& folderExists) {
    Text folder = shown;
    while (!folderExists(folder)) {
        Text up = IncludeBackslash(ExtractFilePath(RemoveBackslash(folder)));
        // A step that gives the same folder again has no parent left to try; without this break
        // the loop would not end when no ancestor exists.
        if (up == folder) break;
        folder = std::move(up);
    }
    if (folder.empty()) return folder;
    // folder may be shown itself without a trailing backslash, so n can exceed the length of
    // shown. The comparison below then gives an empty text, where substr would throw.
    const size_t n = IncludeBackslash(folder).size();
    return n >= shown.size() ? Text() : shown.substr(n);
}

bool OnGlassArea(bool glassEnabled, bool sheetOfGlass, const GlassMargins& m, int clientWidth, int clientHeight,
                 int x, int y) {
    if (!glassEnabled) return false;
    if (sheetOfGlass) return true;
    // The edges count as inner: with a width of 100 and left and right margins of 10, x from 10 to
    // 90 is inner, while 9 and 91 are glass.
    const bool inner = x >= m.left && y >= m.top && x <= clientWidth - m.right && y <= clientHeight - m.bottom;
    return !inner;
}

int GlassHitTest(int inherited, bool glassEnabled, bool sheetOfGlass, const GlassMargins& margins,
                 int clientWidth, int clientHeight, int x, int y) {
    if (!glassEnabled) return inherited;
    const bool inClient = x >= 0 && y >= 0 && x < clientWidth && y < clientHeight;
    // Points outside the client area keep the inherited answer, so the frame's own hit codes, such
    // as those of sizing borders, still work.
    if (!inClient) return inherited;
    return OnGlassArea(glassEnabled, sheetOfGlass, margins, clientWidth, clientHeight, x, y) ? kHitCaption
                                                                                            : inherited;
}

uint8_t CornerPreferenceFromSetting(TextView value) {
    if (TextEqual(value, u"TRUE", true)) return 2;
    if (TextEqual(value, u"FALSE", true)) return 1;
    if (TextEqual(value, u"SMALL", true)) return 3;
    return 0;
}

StyleAdditions PageStyleAdditions(const PageStyleInputs& in) {
    StyleAdditions add;
    add.exStyle |= kExStyleAppWindow;
    if (in.windows10OrLater && in.glassAvailable && in.sheetOfGlass && in.borderNone) add.style |= kStyleSysMenu;
    // An empty or unknown setting counts as on; among its values only False turns the pair off.
    // One blocking control is enough to withhold both bits.
    if (!TextEqual(in.enableComposer, u"False", true) && !in.ownsComposerBlocker)
        add.exStyle |= kExStyleComposited | kExStyleLayered;
    return add;
}

bool OwnsComposerBlocker(const Form& form) {
    for (const auto& c : form.Components())
        if (IsAny(*c, {u"TRichEdit", u"THtmlViewer", u"TCheckListBox", u"TFileListBox", u"TDirectoryListBox"}))
            return true;
    return false;
}

Text ExpandNewlineToken(TextView text) {
    static constexpr TextView kToken = u"$NEWLINE$";
    Text out;
    out.reserve(text.size());
    const Text upper = UpperCase(text);
    size_t i = 0;
    while (i < text.size()) {
        // i indexes both text and its upper-cased copy, so their lengths must agree. compare clips
        // at the end, so a cut-off token there does not match and is copied. In a$newline$b the
        // match at 1 moves i by 9, to the b.
        if (upper.compare(i, kToken.size(), kToken) == 0) {
            out += u"\r\n";
            i += kToken.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

Text CollapseNewlineToken(TextView text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a full CR LF pair is replaced; a lone CR or LF is copied. The length test keeps
        // text[i + 1] in range when CR is the last character.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out += u"$NEWLINE$";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

Text HtmlUrlToPath(TextView url) {
    Text text(url);
    // Each pass decodes the first "%" of the text as it then is.
    for (size_t at = text.find(u'%'); at != Text::npos && at > 0 && at + 2 < text.size(); at = text.find(u'%')) {
        // A bad escape has to end the loop, because find would return this same % again.
        if (!IsHex(text[at + 1]) || !IsHex(text[at + 2])) break;
        const char16_t decoded = static_cast<char16_t>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
        // The search restarts from the front, so a decoded % can begin a new escape: a%2541
        // becomes a%41 and then aA. A pass shortens the text by two characters, which bounds the
        // loop.
        text.replace(at, 3, 1, decoded);
    }
    if (text.find(u'/') != Text::npos) {
        if (!EraseFirstIgnoringCase(text, u"file:///")) EraseFirstIgnoringCase(text, u"file://");
        for (char16_t& c : text) {
            if (c == u'|') c = u':';
            else if (c == u'/') c = u'\\';
        }
    }
    return text;
}

bool DecideCloseQuery(bool canCloseWindow, bool rebootStarted, const CloseQueryCalls& calls,
                      int32_t& dialogResult) {
    if (canCloseWindow) return true;
    if (calls.bringBack) calls.bringBack();
    // A restart under way refuses the close without a question, but only after the wizard was
    // brought back.
    if (rebootStarted) return false;
    if (calls.pauseTaskbar) calls.pauseTaskbar();
    const bool yes = calls.askCancel && calls.askCancel();
    // Even a Yes ends in false: this close is refused and drCancel in dialogResult carries the
    // decision. After a No, dialogResult keeps its old value.
    if (yes) {
        SetVariableChecked(u"QUAV_IsCancelled", u"TRUE", kTagShowDesign);
        if (calls.disableForm) calls.disableForm();
        dialogResult = drCancel;
    }
    // Reached after Yes and No alike, to balance pauseTaskbar above.
    if (calls.restoreTaskbar) calls.restoreTaskbar();
    return false;
}

}  // namespace qiv::ui
