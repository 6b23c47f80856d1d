/*
 * Brings a page's form and controls into their starting state: texts, bound values, handler names
 * and glass adjustments. DlgPrepare builds one Preparation per call and finds a table row for each
 * component by class; the row's function does the work through shared helpers. The form comes
 * last, then the page's computed texts and rules. Handlers are muted throughout, and only
 * afterwards are those of trees and check lists fired for the initial selections. A control's Hint
 * names the variable it is bound to, and its Tag picks a special role, such as showing the target
 * folder or the progress.
 */
#include "dialogs/dialog_prepare.h"

#include <algorithm>
#include <initializer_list>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "ui/pool_template.h"

namespace qiv {

namespace {

using ui::Component;
using ui::Form;

// The cast through int32_t makes the value negative: 0xFF000008 becomes -16777208, not 4278190088.
// The comparison with Font.Color in PrepareGlowLabel depends on that sign.
constexpr int64_t kClWindowText = static_cast<int32_t>(0xFF000008u);
constexpr int64_t kClBtnFace = static_cast<int32_t>(0xFF00000Fu);
constexpr int64_t kClWhite = 0xFFFFFF;
constexpr int64_t kSmartShapeGlassColour = 0xD6BFA9;
constexpr int64_t kSmartShapePlainColour = 0xDFDFDF;
constexpr int64_t kLongTextLength = 0x100000;

// The texts shown where a special file is missing.
constexpr TextView kAddMovie = u"Add a movie.swf file to your project to display it here.";
constexpr TextView kAddIndexPage =
    u"Add an index.htm file to your project to display it here, along with any other additional support/linked files.";
constexpr TextView kSupportFileTail = u" file to your project as a support file/creative to display it here.";

bool Forced() { return TextEqual(ExpandSettingTokens(u"#FORCE_DOUBLEBUFFER#"), u"True", true); }

// What the preparation of one page works with.
struct Preparation {
    DialogPage& page;
    Form& form;
    Text dialogFile;  // the form's Hint
    // The result of ResolvedTargetFolder(): the target folder or its nearest existing ancestor. It
    // may still not exist when no ancestor does, so users test it again.
    Text targetFolder;
    std::vector<Component*> published;  // tree views and check lists, for the initial selections

    bool FolderExists(const Text& path) const { return DialogSystem().FolderExists(path); }
    bool FileExists(const Text& path) const { return DialogSystem().FileExists(path); }
    // The usual condition for double buffering a control: glass is available for the form, or the
    // setting forces it.
    bool Standard() const { return GlassAvailable(form, false) || Forced(); }
};

void Charset(Component& c) {
    // Without an override the charset from the form's design stays.
    if (CharsetOverrideSet()) c.SetNumber(u"Font.Charset", CharsetOverrideValue());
}

void DoubleBuffered(Component& c, bool on) {
    // The property is looked up first, so a row may call this for a class that doesn't have it.
    if (c.FindProperty(u"DoubleBuffered")) c.SetBool(u"DoubleBuffered", on);
}

void Attach(Component& c, const char16_t* event, const char16_t* handler) { c.SetText(event, handler); }

// The variable a control is bound to (its Hint) is defined.
bool BoundAndDefined(const Component& c) {
    // A variable that is defined but empty still counts as bound, because only the marker for a
    // missing one is refused. Such a variable can therefore empty a control's design text.
    const Text& hint = c.String(u"Hint");
    return !hint.empty() && ReadVariableRefOrMarker(hint) != kMissingVariableMarker;
}

Text BoundValue(const Component& c) { return ReadVariableRef(c.String(u"Hint")); }

// The text refresh of a control's text property.
Text RefreshedText(const Preparation& p, const Text& controlName, const Text& text) {
    // The text is cached before anything is read back. With a language set, the translation takes
    // the place of the cached text; variables are expanded last, so they may stand in either.
    DlgCacheText(p.dialogFile, controlName, text);
    const Text cached = DlgCachedText(p.dialogFile, controlName);
    if (!Run().CurrentLanguage.empty()) return ExpandVariables(DlgTranslatedText(p.dialogFile, controlName));
    return ExpandVariables(cached);
}

void RefreshCaption(const Preparation& p, Component& c) {
    c.SetString(u"Caption", RefreshedText(p, c.Name(), c.String(u"Caption")));
}

// The item-list refresh: the whole list as one text, then the empty items
// deleted from the last to the first.
void RefreshItems(const Preparation& p, Component& c) {
    TStringList lines;
    lines.SetText(RefreshedText(p, c.Name(), c.Strings(u"Items.Strings").GetText()));
    for (int i = lines.Count() - 1; i >= 0; --i)
        if (lines[i].empty()) lines.Delete(i);
    c.SetStrings(u"Items.Strings", lines);
}

Text FolderPart(const Text& value) { return ExtractFilePath(value); }

// Folder controls: the bound value and Tag 1 (the target folder).
void PointAtFolder(const Preparation& p, Component& c, const char16_t* property, bool boundFolderPart,
                   bool tagFolderPartFallback) {
    if (BoundAndDefined(c)) {
        const Text value = BoundValue(c);
        const Text folder = boundFolderPart ? FolderPart(value) : value;
        if (p.FolderExists(folder)) c.SetString(property, folder);
    }
    // Runs after the bound value, so with Tag 1 the target folder wins if both exist.
    if (c.Tag() == 1) {
        if (p.FolderExists(p.targetFolder))
            c.SetString(property, p.targetFolder);
        else if (tagFolderPartFallback && p.FolderExists(FolderPart(p.targetFolder)))
            c.SetString(property, FolderPart(p.targetFolder));
    }
}

Text SpecialMissingLine(const Text& base, bool withRtf) {
    const Text& language = Run().CurrentLanguage;
    if (!withRtf) return u"Add a " + base + u"." + language + u".txt or " + base + u".txt" + Text(kSupportFileTail);
    return u"Add a " + base + u"." + language + u".rtf or " + base + u".rtf, or " + base + u"." + language +
           u".txt or " + base + u".txt" + Text(kSupportFileTail);
}

// Tag 1 readme / Tag 2 licence of a memo or rich edit.
void LoadSpecialLines(DialogPage& page, Component& c, bool withRtf) {
    // The caller lets only Tag 1 and Tag 2 through, so anything but 1 means the licence.
    const Text base = c.Tag() == 1 ? u"readme" : u"license";
    Text file;
    // A rich edit takes an .rtf in either form, translated or plain, before it looks for a .txt; a
    // memo looks for .txt alone.
    if (withRtf) file = SpecialDialogFile(base, u".rtf");
    if (file.empty()) file = SpecialDialogFile(base, u".txt");
    if (!file.empty()) {
        if (withRtf)
            page.LoadRichEditFile(c, file);
        else
            c.SetStrings(u"Lines.Strings", DialogSystem().LoadTextLines(file));
        return;
    }
    // The hint about the missing file is added below the lines PrepareEdit has just set, so the
    // design text stays readable.
    TStringList lines = c.Strings(u"Lines.Strings");
    lines.Add(SpecialMissingLine(base, withRtf));
    c.SetStrings(u"Lines.Strings", lines);
}

// TMemo and TRichEdit.
void PrepareEdit(Preparation& p, Component& c, bool richEdit) {
    Charset(c);
    DoubleBuffered(c, richEdit ? Forced() : p.Standard());
    const Text name = c.Name();
    DlgCacheText(p.dialogFile, name, c.Strings(u"Lines.Strings").GetText());
    Text text = DlgCachedText(p.dialogFile, name);
    const bool bound = !c.String(u"Hint").empty();
    // An edit without a variable has nowhere to store input, so it is read-only; a bound one
    // accepts typing and gets its change handler.
    c.SetBool(u"ReadOnly", !bound);
    if (bound) {
        Attach(c, u"OnChange", richEdit ? u"RichEdit1Change" : u"Memo1Change");
        if (richEdit) c.SetText(u"ScrollBars", u"ssVertical");
    }
    // The limit is raised before any file is loaded, so that a long readme or licence fits; a
    // higher limit in the design is kept.
    if ((c.Tag() == 1 || c.Tag() == 2) && c.Number(u"MaxLength") < kLongTextLength)
        c.SetNumber(u"MaxLength", kLongTextLength);
    // Three cases: a defined variable replaces the text, an unbound edit shows its design text
    // with variables expanded, and an edit bound to an undefined variable shows the cached text as
    // it is.
    if (BoundAndDefined(c))
        text = DecodeNewlines(CollapseBackslashes(BoundValue(c)));
    else if (!bound)
        text = DecodeNewlines(ExpandVariables(text));
    TStringList lines;
    lines.SetText(text);
    c.SetStrings(u"Lines.Strings", lines);
    // Has to follow the assignment above, since a special file replaces the lines and the
    // missing-file hint is added to them.
    if (c.Tag() == 1 || c.Tag() == 2) LoadSpecialLines(p.page, c, richEdit);
    // Only the first read-only edit of each kind is tracked; later ones find the place taken.
    if (c.Bool(u"ReadOnly") && !p.page.ScrollEdit(richEdit)) p.page.TrackScrollEdit(c, richEdit);
    // Comes last because the scroll bars depend on the final lines.
    if (!richEdit) p.page.FitMemoScrollBars(c);
}

// TEdit and TMaskEdit.
void PrepareTextEdit(Preparation& p, Component& c, bool masked) {
    Charset(c);
    if (masked) {
        DoubleBuffered(c, GlassAvailable(p.form, false));
        Attach(c, u"OnChange", u"MaskEdit1Change");
        Attach(c, u"OnKeyUp", u"MaskEdit1KeyUp");
    } else {
        DoubleBuffered(c, p.Standard());
        Attach(c, u"OnChange", u"Edit1Change");
    }
    const Text name = c.Name();
    DlgCacheText(p.dialogFile, name, c.String(u"Text"));
    // The sources rank upwards: the cached design text, then the translation when a language is
    // set, then a defined variable. The Tag default below is used only if the winner is empty.
    Text text = DlgCachedText(p.dialogFile, name);
    if (!Run().CurrentLanguage.empty()) text = DlgTranslatedText(p.dialogFile, name);
    if (BoundAndDefined(c)) text = masked ? BoundValue(c) : CollapseBackslashes(BoundValue(c));
    if (text.empty()) {
        static constexpr const char16_t* kDefaults[] = {nullptr, u"$STARTMENU$", u"$TARGETDIR$", u"$USERNAME$",
                                                        u"$USERCOMPANY$"};
        const int32_t tag = c.Tag();
        // The range test keeps the index inside the table and away from its null first entry. An
        // empty edit with Tag 2 shows the value of $TARGETDIR$.
        if (tag >= 1 && tag <= 4) text = kDefaults[tag];
        // A masked edit keeps its backslashes as they are, here and for the bound value; a plain
        // edit has them collapsed.
        text = masked ? ExpandVariables(text) : CollapseBackslashes(ExpandVariables(text));
    }
    c.SetString(u"Text", text);
}

void PrepareForm(Preparation& p) {
    Form& form = p.form;
    Charset(form);
    // The form's own caption is cached under the dialog file's name, used here in place of a
    // control name.
    Text caption = RefreshedText(p, p.dialogFile, form.String(u"Caption"));
    const Text suffix = WizardCaptionSuffix();
    // Title-only removes the first suffix found; otherwise the suffix is added only when absent,
    // so preparing the same page again doesn't double it.
    if (Language().CaptionTitleOnly) {
        if (const size_t at = caption.find(suffix); at != Text::npos) caption.erase(at, suffix.size());
    } else if (caption.find(suffix) == Text::npos) {
        caption += suffix;
    }
    form.SetString(u"Caption", caption);
    if (!form.Bool(u"GlassFrame.Enabled")) return;

    auto makeSmartShape = [&](int64_t colour) {
        // The page remembers its line, so a second preparation creates no other. Without a top
        // glass margin there is no edge to draw.
        if (p.page.SmartShape() || form.Number(u"GlassFrame.Top") == 0) return;
        Component& shape = p.page.CreateControl(u"TShape", u"QuavSmartShape");
        p.page.SetSmartShape(&shape);
        shape.SetNumber(u"Left", 0);
        shape.SetNumber(u"Top", form.Number(u"GlassFrame.Top"));
        shape.SetNumber(u"Width", form.Number(u"Width"));
        shape.SetNumber(u"Height", 1);
        shape.SetNumber(u"Pen.Color", colour);
        shape.SetNumber(u"Brush.Color", colour);
    };
    // Handles a form that qualifies for glass while desktop composition is off: a frame and a line
    // stand in for the glass edge.
    if (GlassAvailable(form, true) && !DialogSystem().CompositionEnabled()) {
        if (form.GetText(u"BorderStyle") == u"bsSingle" && form.Number(u"GlassFrame.Top") > 0) {
            // The resize handler is taken out while the form grows by 10 each way, so it can't
            // interfere, and is put back under the name FormCanResize. As the border is bsSizeable
            // from then on, a second preparation doesn't grow the form again.
            ui::EventSlot& canResize = form.Event(u"OnCanResize");
            const ui::EventSlot saved = canResize;
            canResize = ui::EventSlot{};
            form.SetText(u"BorderStyle", u"bsSizeable");
            form.SetNumber(u"Width", form.Number(u"Width") + 10);
            form.SetNumber(u"Height", form.Number(u"Height") + 10);
            canResize = saved;
            canResize.handlerName = u"FormCanResize";
        }
        // The flag lets the margins be scaled only once per page. At 120 dpi a margin of 30 gives
        // 37.5 and becomes 38, while 50 gives 62.5 and becomes 62.
        if (!p.page.GlassScaled()) {
            p.page.SetGlassScaled(true);
            const int dpi = DialogSystem().ScreenDpi();
            for (const char16_t* side : {u"GlassFrame.Bottom", u"GlassFrame.Top", u"GlassFrame.Left", u"GlassFrame.Right"})
                form.SetNumber(side, RoundHalfEven(form.Number(side) * dpi, 96));
        }
        // Drawn after the scaling, because the line's Top is the scaled margin.
        makeSmartShape(kSmartShapeGlassColour);
    } else if (DialogsBeforeVista() || !DialogSystem().ThemesEnabled()) {
        if (form.Number(u"Color") == kClWhite) form.SetNumber(u"Color", kClBtnFace);
        makeSmartShape(kSmartShapePlainColour);
    }
}

void PrepareGlowLabel(Preparation& p, Component& c) {
    Charset(c);
    RefreshCaption(p, c);
    // Replaces the caption just refreshed, so a label with Tag 1 shows the progress text whatever
    // its design says.
    if (c.Tag() == 1) c.SetString(u"Caption", ReadVariableRef(u"$PROGRESSTEXT$"));
    if ((!DialogSystem().ThemesEnabled() || DialogsBeforeVista()) && c.Bool(u"Glow")) {
        Text style = c.GetText(u"Font.Style");
        // Edits the set as text: [] becomes [fsBold], and [fsItalic] becomes [fsBold,fsItalic].
        if (style.find(u"fsBold") == Text::npos)
            c.SetText(u"Font.Style", style == u"[]" ? Text(u"[fsBold]") : u"[fsBold," + style.substr(1));
    }
    const DialogOsVersion v = DialogSystem().Version();
    // Only a label still in the default window text colour is considered, so a colour chosen in
    // the design survives.
    if (v.major >= 10 && c.Number(u"Font.Color") == kClWindowText && GlassAvailable(p.form, false)) {
        const bool dark = TextEqual(GetVariable(u"DARK"), u"TRUE", true);
        const bool mica = TextEqual(GetVariable(u"MICA"), u"TRUE", true);
        // With DARK the label turns white in every case. Without it, white is used only on a full
        // sheet of glass, and not when MICA is on and the build is 22000 or later.
        const bool keep = (!p.form.Bool(u"GlassFrame.SheetOfGlass") && !dark) || (mica && v.build >= 22000 && !dark);
        if (!keep) c.SetNumber(u"Font.Color", kClWhite);
    }
}

void PrepareProgress(Component& c, const char16_t* property) {
    if (c.Tag() != 1) return;
    c.SetNumber(property, ProgressPosition(GetVariable(u"PROGRESS")));
}

// One row of the class table: the first row whose class the component
// belongs to applies.
struct PrepareRow {
    std::initializer_list<const char16_t*> classes;
    // The table's lambdas capture nothing and so convert to this pointer; whatever a row needs has
    // to come through p or the component.
    void (*prepare)(Preparation& p, Component& c);
};

// Order matters: a component that also answers IsA() for an earlier row never reaches a later one,
// so the row of a more specific class has to stand above.
const PrepareRow kPrepareRows[] = {
    {{u"TForm"}, [](Preparation& p, Component&) { PrepareForm(p); }},
    {{u"TListView"},
     [](Preparation& p, Component& c) {
         const DialogOsVersion v = DialogSystem().Version();
         // True from version 5.2 on: 5.1 fails both tests, 6.0 passes the first.
         if (v.major > 5 || (v.major == 5 && v.minor > 1)) {
             p.page.SetListViewDoubleBuffer(c);
             DoubleBuffered(c, true);
         }
     }},
    {{u"TFileListBox"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         Attach(c, u"OnChange", u"FileListBox1Change");
         PointAtFolder(p, c, u"Directory", true, false);
     }},
    {{u"TPTShellList"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         c.SetBool(u"HideSelection", false);
         Attach(c, u"OnChange", u"PTShellList1Change");
         Attach(c, u"OnFolderChanged", u"PTShellList1FolderChanged");
         PointAtFolder(p, c, u"Path", true, false);
     }},
    {{u"TDirectoryListBox"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         Attach(c, u"OnChange", u"DirectoryListBox1Change");
         PointAtFolder(p, c, u"Directory", false, true);
     }},
    {{u"TPTShellTree"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         c.SetBool(u"HideSelection", false);
         Attach(c, u"OnChange", u"PTShellTree1Change");
         PointAtFolder(p, c, u"Path", false, true);
     }},
    {{u"TFilterComboBox"}, [](Preparation&, Component& c) { Charset(c); }},
    {{u"TDriveComboBox"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         Attach(c, u"OnChange", u"DriveComboBox1Change");
         if (BoundAndDefined(c)) {
             const Text value = BoundValue(c);
             // Only the root of the drive has to exist: for D:\\Data the test is on D:\\, and the
             // drive is set even if the folder is missing.
             if (!value.empty() && p.FolderExists(Text(1, value[0]) + u":\\")) c.SetNumber(u"Drive", value[0]);
         }
         // The test for an empty text protects the access to the first character in the next
         // statement.
         if (c.Tag() == 1 && p.FolderExists(p.targetFolder) && !p.targetFolder.empty())
             c.SetNumber(u"Drive", p.targetFolder[0]);
     }},
    {{u"TPTShellCombo"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         Attach(c, u"OnChange", u"PTShellCombo1Change");
         PointAtFolder(p, c, u"Path", false, false);
     }},
    {{u"TLabel"},
     [](Preparation& p, Component& c) {
         Charset(c);
         Attach(c, u"OnClick", u"Label1Click");
         RefreshCaption(p, c);
     }},
    {{u"TGlowLabel"}, PrepareGlowLabel},
    {{u"TFlashFrame"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, Forced());
         // The Flash panel itself is not part of this runtime: a movie that
         // exists is left to it, a missing one is said on the caption.
         if (c.Tag() == 1 && SpecialDialogFile(u"movie", u".swf").empty()) c.SetString(u"Caption", Text(kAddMovie));
     }},
    {{u"TPanel", u"TGroupBox"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         RefreshCaption(p, c);
     }},
    {{u"TStaticText"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         RefreshCaption(p, c);
         if (c.Tag() == 1) c.SetString(u"Caption", ReadVariableRef(u"$PROGRESSTEXT$"));
     }},
    {{u"TProgressBar"},
     [](Preparation&, Component& c) {
         DoubleBuffered(c, Forced());
         // An empty text is no number, and ProgressPosition() would turn it into 100, a full bar;
         // so an empty PROGRESS leaves the bar alone.
         if (!GetVariable(u"PROGRESS").empty()) PrepareProgress(c, u"Position");
     }},
    {{u"TPageControl"}, [](Preparation&, Component& c) { Charset(c); }},
    {{u"TGauge"},
     [](Preparation&, Component& c) {
         Charset(c);
         if (IsVariableDefined(u"PROGRESS")) PrepareProgress(c, u"Progress");
     }},
    {{u"TTrackBar"},
     [](Preparation&, Component& c) {
         Attach(c, u"OnChange", u"TrackBar1Change");
         if (BoundAndDefined(c)) c.SetNumber(u"Position", StrToInt(BoundValue(c)));
     }},
    {{u"TAeroButton"},
     [](Preparation& p, Component& c) {
         Charset(c);
         Attach(c, u"OnClick", u"AeroButton1Click");
         RefreshCaption(p, c);
     }},
    {{u"TButton"},
     [](Preparation& p, Component& c) {
         Attach(c, u"OnClick", u"Button1Click");
         RefreshCaption(p, c);
     }},
    {{u"TAeroBackButton"}, [](Preparation&, Component& c) { Attach(c, u"OnClick", u"AeroBackButton1Click"); }},
    {{u"TAeroPngButton"}, [](Preparation&, Component& c) { Attach(c, u"OnClick", u"AeroPngButton1Click"); }},
    {{u"TRzBmpButton"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         Attach(c, u"OnClick", u"Button1Click");
         RefreshCaption(p, c);
     }},
    {{u"TTabSheet"},
     [](Preparation& p, Component& c) {
         DoubleBuffered(c, p.Standard());
         RefreshCaption(p, c);
     }},
    {{u"TSpeedButton"},
     [](Preparation& p, Component& c) {
         Charset(c);
         Attach(c, u"OnClick", u"SpeedButton1Click");
         RefreshCaption(p, c);
     }},
    {{u"TBitBtn"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         Attach(c, u"OnClick", u"BitBtn1Click");
         RefreshCaption(p, c);
     }},
    {{u"TImage"},
     [](Preparation& p, Component& c) {
         Attach(c, u"OnClick", u"Image1Click");
         // The control's name is also the variable's name: a control called Logo loads the file
         // that $Logo$ holds. If there is no such file, the design picture stays.
         const Text file = ExpandVariables(u"$" + c.Name() + u"$");
         if (p.FileExists(file)) p.page.LoadPicture(c, file);
     }},
    {{u"TShape"}, [](Preparation&, Component& c) { Attach(c, u"OnMouseUp", u"Shape1MouseUp"); }},
    {{u"TMemo"}, [](Preparation& p, Component& c) { PrepareEdit(p, c, false); }},
    {{u"TRichEdit"}, [](Preparation& p, Component& c) { PrepareEdit(p, c, true); }},
    {{u"TRzCheckBox", u"TRzRadioButton"},
     [](Preparation& p, Component& c) {
         Charset(c);
         if (IsNoComposition() && c.Number(u"Color") == 0 && !c.Bool(u"Transparent")) c.SetBool(u"Transparent", true);
         DoubleBuffered(c, Forced());
         Attach(c, u"OnClick", c.IsA(u"TRzCheckBox") ? u"CheckBox1Click" : u"RadioButton1Click");
         // Without a defined variable the box keeps the state given in the design.
         if (BoundAndDefined(c)) c.SetBool(u"Checked", TextToBoolean(BoundValue(c)));
         RefreshCaption(p, c);
     }},
    {{u"TListBox"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         RefreshItems(p, c);
         Attach(c, u"OnClick", u"ListBox1Click");
         if (c.String(u"Hint").empty()) return;
         TStringList values;
         values.SetText(BoundValue(c));
         const TStringList& items = c.Strings(u"Items.Strings");
         // Every match sets ItemIndex anew, so when the variable holds several lines, the last one
         // found in the list is selected.
         for (const Text& value : values.Lines())
             if (const int at = items.IndexOf(value); at >= 0) c.SetNumber(u"ItemIndex", at);
     }},
    {{u"THtmlViewer"},
     [](Preparation& p, Component& c) {
         if (CharsetOverrideSet()) c.SetNumber(u"CharSet", CharsetOverrideValue());
         DoubleBuffered(c, p.Standard());
         Attach(c, u"OnMetaRefresh", u"htmlLite1MetaRefresh");
         Attach(c, u"OnHotSpotClick", u"htmlLite1HotSpotClick");
         if (c.Tag() != 1) return;
         // A failure to load is swallowed, so that the controls after this one are still prepared.
         try {
             // A pending refresh target takes precedence over the index file; the text asking for
             // a file is passed along only if neither gives a path.
             const Text& refreshed = ui::MetaRefreshTarget();
             const Text index = refreshed.empty() ? SpecialDialogFile(u"index", u".htm") : refreshed;
             p.page.LoadHtml(c, index, index.empty() ? Text(kAddIndexPage) : Text());
         } catch (const std::exception&) {
         }
     }},
    {{u"TAnimate"},
     [](Preparation& p, Component& c) {
         DoubleBuffered(c, p.Standard());
         // An animation that can't start must not stop the rest of the page from being prepared.
         try {
             c.SetBool(u"Active", true);
         } catch (const std::exception&) {
         }
     }},
    {{u"TTreeView"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         c.SetBool(u"HideSelection", false);
         Attach(c, u"OnChange", u"TreeView1Change");
         c.SetBool(u"ReadOnly", true);
         // Expands the texts of the nodes already in the tree; nodes added by FillComponentTree
         // come later and don't pass through this call.
         if (DialogSystem().MapTreeNodeTexts)
             DialogSystem().MapTreeNodeTexts(c, [](const Text& text) { return ExpandVariables(text); });
         if (c.Tag() == 1) {
             if (DialogSystem().FillComponentTree) DialogSystem().FillComponentTree(c);
             Attach(c, u"OnMouseUp", u"TreeView1MouseUp");
             Attach(c, u"OnKeyUp", u"TreeView1KeyUp");
         }
         p.published.push_back(&c);
     }},
    {{u"TCheckListBox"},
     [](Preparation& p, Component& c) {
         Charset(c);
         DoubleBuffered(c, p.Standard());
         RefreshItems(p, c);
         Attach(c, u"OnClick", u"CheckListBox1Click");
         // Matches against the refreshed items, so the variable's lines must equal the texts as
         // shown. Lines without a match are ignored.
         if (BoundAndDefined(c) && DialogSystem().CheckListItem) {
             TStringList values;
             values.SetText(BoundValue(c));
             const TStringList& items = c.Strings(u"Items.Strings");
             for (const Text& value : values.Lines())
                 if (const int at = items.IndexOf(value); at >= 0) DialogSystem().CheckListItem(c, at);
         }
         // The handler is attached for Tag 1 or a bound list, the same condition under which
         // DlgPrepare later fires OnClickCheck.
         if (c.Tag() == 1) {
             Attach(c, u"OnClickCheck", u"CheckListBox1ClickCheck");
             if (DialogSystem().FillComponentCheckList) DialogSystem().FillComponentCheckList(c);
         } else if (!c.String(u"Hint").empty()) {
             Attach(c, u"OnClickCheck", u"CheckListBox1ClickCheck");
         }
         p.published.push_back(&c);
     }},
    {{u"TComboBox"},
     [](Preparation& p, Component& c) {
         Charset(c);
         const bool beforeWindows11 = DialogSystem().Version().build < 22000;
         // With glass on builds below 22000 the list is always double buffered; elsewhere the
         // forced setting decides.
         DoubleBuffered(c, GlassAvailable(p.form, false) && beforeWindows11 ? true : Forced());
         RefreshItems(p, c);
         Attach(c, u"OnChange", u"ComboBox1Change");
         if (c.String(u"Hint").empty()) return;
         Attach(c, u"OnClick", u"ComboBox1Click");
         if (!BoundAndDefined(c)) return;
         const Text value = BoundValue(c);
         // This style offers only its items, so a value that isn't among them leaves the selection
         // unchanged; other styles take the value as free text.
         if (c.GetText(u"Style") == u"csDropDownList") {
             if (const int at = c.Strings(u"Items.Strings").IndexOf(value); at >= 0) c.SetNumber(u"ItemIndex", at);
         } else {
             c.SetString(u"Text", value);
         }
     }},
    {{u"TEdit"}, [](Preparation& p, Component& c) { PrepareTextEdit(p, c, false); }},
    {{u"TMaskEdit"}, [](Preparation& p, Component& c) { PrepareTextEdit(p, c, true); }},
};

// Null means that the class has no row, and DlgPrepare then leaves the component as designed.
const PrepareRow* RowOf(const Component& c) {
    for (const PrepareRow& row : kPrepareRows)
        for (const char16_t* cls : row.classes)
            if (c.IsA(cls)) return &row;
    return nullptr;
}

void FireIfBound(Component& c, const char16_t* event) {
    const ui::EventSlot& slot = c.Event(event);
    // Calls the slot's function directly; a slot without one is passed over.
    if (slot.handler) slot.handler(c, ui::EventArgs{});
}

}  // namespace

void DialogPage::LoadRichEditFile(ui::Component& richEdit, const Text& file) {
    // The file goes in as lines of text through the same call that memos use; no RTF formatting is
    // interpreted here.
    richEdit.SetStrings(u"Lines.Strings", DialogSystem().LoadTextLines(file));
}

Text ResolvedTargetFolder() {
    Text folder = CollapseBackslashes(ReadVariableRef(u"$TARGETDIR$"));
    while (!DialogSystem().FolderExists(folder)) {
        Text up = IncludeBackslash(ExtractFilePath(RemoveBackslash(folder)));
        if (up == folder) break;
        folder = std::move(up);
    }
    return folder;
}

Text SpecialDialogFile(const Text& base, const Text& extension) {
    const Text& folder = DialogRuntime().DialogsFolder;
    // With the language de, readme.de.txt is preferred to readme.txt. An empty result tells the
    // caller that neither exists.
    const Text translated = IncludeBackslash(folder) + base + u"." + Run().CurrentLanguage + extension;
    if (DialogSystem().FileExists(translated)) return translated;
    const Text plain = IncludeBackslash(folder) + base + extension;
    return DialogSystem().FileExists(plain) ? plain : Text();
}

int ProgressPosition(const Text& value) {
    int64_t position = 0;
    // A text that is no integer counts as finished. Numbers are held to the range: 250 gives 100
    // and -5 gives 0.
    if (!TryStrToInt64(value, position)) return 100;
    return static_cast<int>(std::clamp<int64_t>(position, 0, 100));
}

int64_t RoundHalfEven(int64_t numerator, int64_t denominator) {
    int64_t quotient = numerator / denominator;
    int64_t remainder = numerator % denominator;
    // Division truncates towards zero, so a negative remainder is moved to the floor: -5 / 2
    // starts as -2 remainder -1 and becomes -3 remainder 1. The tie then rounds the odd -3 up to
    // -2. The denominator must be positive.
    if (remainder < 0) {
        --quotient;
        remainder += denominator;
    }
    const int64_t twice = remainder * 2;
    if (twice > denominator || (twice == denominator && (quotient & 1) != 0)) ++quotient;
    return quotient;
}

int FittedScrollStyle(int designStyle, bool wordWrap, size_t longestLine, size_t lineCount, double averageWidth,
                      int lineHeight, int clientWidth, int clientHeight) {
    // Bars are only ever added to the design's style, never taken away.
    int style = designStyle;
    if (!wordWrap) {
        // With 80 characters of width 6.5 the text needs 521 pixels, so a client width of 500 gets
        // a horizontal bar. Wrapped text skips this step.
        const int64_t neededWidth = static_cast<int64_t>(static_cast<double>(longestLine) * averageWidth) + 1;
        if (neededWidth >= clientWidth) {
            if (style == ssNone) style = ssHorizontal;
            else if (style == ssVertical) style = ssBoth;
        }
    }
    // 20 lines of height 16 need 320; a client height of 300 adds the vertical bar, which turns
    // ssHorizontal into ssBoth.
    const int64_t neededHeight = static_cast<int64_t>(lineCount) * lineHeight;
    if (neededHeight + 1 >= clientHeight) {
        if (style == ssNone) style = ssVertical;
        else if (style == ssHorizontal) style = ssBoth;
    }
    return style;
}

void DlgPrepare(const Text& name) {
    if (Run().SilentMode) return;
    Text targetFolder = ResolvedTargetFolder();
    DialogPage* page = DlgGetForm(name, true);
    if (!page) throw EDialogError(u"Dialog " + UpperCase(name) + u" is not registered");
    Form& form = page->Model();
    Preparation p{*page, form, form.String(u"Hint"), std::move(targetFolder), {}};

    bool& muted = ui::HandlersMuted();
    // Setting values below would otherwise set off the change handlers while the page is half
    // prepared. The scope exit lifts this even when a row throws.
    muted = true;
    {
        const auto unmute = MakeScopeExit([&] { muted = false; });
        // The work list: the components (but the form designer), then the form.
        std::vector<Component*> work;
        // The loop runs over a copy of the pointers, because PrepareForm may add a control to the
        // form while the work goes on.
        for (const auto& c : form.Components())
            if (!TextEqual(c->Name(), u"cmpFormDesigner", true)) work.push_back(c.get());
        work.push_back(&form);
        for (Component* c : work)
            if (const PrepareRow* row = RowOf(*c)) row->prepare(p, *c);
        // Runs once the controls hold their values, and still muted.
        page->RefreshComputedTexts();
        page->Rules().EvaluateRules();
    }
    // The initial selections reach the handlers.
    for (Component* c : p.published) {
        // The handlers are heard again by now; firing them earlier would have had no unmuted page
        // to act on.
        if (c->IsA(u"TTreeView")) {
            FireIfBound(*c, u"OnChange");
            continue;
        }
        FireIfBound(*c, u"OnClick");
        if (c->Tag() == 1 || !c->String(u"Hint").empty()) FireIfBound(*c, u"OnClickCheck");
    }
}

}  // namespace qiv
