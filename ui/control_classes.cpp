// The class tree of the form runtime and the published properties of each
// class: the 44 classes a dialog file may name, their bases, and the
// sub-object classes (fonts, pens, glass frames, string lists, pictures).
// Class relations follow the UI library's tree: an Aero push button is a
// push button, a bit button is a push button, a masked edit is a custom
// edit but no edit, a rich edit a custom memo but no memo, a check list a
// custom list box but no list box, a Flash panel a panel.
#include <memory>

#include "core/case_map.h"
#include "ui/component.h"

namespace qiv::ui {
namespace {

// ------------------------------------------------------------ value types

const EnumType kAlign{u"TAlign", {u"alNone", u"alTop", u"alBottom", u"alLeft", u"alRight", u"alClient", u"alCustom"}};
// The order of names is the ordinal, and in a set type also the bit number, so names must not be
// reordered or inserted in the middle. Here akLeft is bit 1, akTop 2, akRight 4 and akBottom 8,
// which makes the Anchors default of 3 in TControl mean akLeft plus akTop.
const EnumType kAnchors{u"TAnchorKind", {u"akLeft", u"akTop", u"akRight", u"akBottom"}};
const EnumType kAlignment{u"TAlignment", {u"taLeftJustify", u"taRightJustify", u"taCenter"}};
const EnumType kLayout{u"TTextLayout", {u"tlTop", u"tlCenter", u"tlBottom"}};
const EnumType kBiDi{u"TBiDiMode",
                     {u"bdLeftToRight", u"bdRightToLeft", u"bdRightToLeftNoAlign", u"bdRightToLeftReadingOnly"}};
const EnumType kFontStyle{u"TFontStyle", {u"fsBold", u"fsItalic", u"fsUnderline", u"fsStrikeOut"}};
const EnumType kFontPitch{u"TFontPitch", {u"fpDefault", u"fpVariable", u"fpFixed"}};
const EnumType kFontQuality{u"TFontQuality",
                            {u"fqDefault", u"fqDraft", u"fqProof", u"fqNonAntialiased", u"fqAntialiased",
                             u"fqClearType", u"fqClearTypeNatural"}};
const EnumType kBorderStyle{u"TBorderStyle", {u"bsNone", u"bsSingle"}};
// Value names are unique only inside one type: bsNone and bsSingle also stand in kBorderStyle, and
// other tables use the bs prefix for bevels and brushes. A name therefore has a meaning only
// together with the type its property points to. The default 2 in TCustomForm is bsSizeable, a
// value kBorderStyle does not have.
const EnumType kFormBorderStyle{u"TFormBorderStyle",
                                {u"bsNone", u"bsSingle", u"bsSizeable", u"bsDialog", u"bsToolWindow", u"bsSizeToolWin"}};
const EnumType kPosition{u"TPosition",
                         {u"poDesigned", u"poDefault", u"poDefaultPosOnly", u"poDefaultSizeOnly", u"poScreenCenter",
                          u"poDesktopCenter", u"poMainFormCenter", u"poOwnerFormCenter"}};
const EnumType kWindowState{u"TWindowState", {u"wsNormal", u"wsMinimized", u"wsMaximized"}};
const EnumType kFormStyle{u"TFormStyle", {u"fsNormal", u"fsMDIChild", u"fsMDIForm", u"fsStayOnTop"}};
const EnumType kBorderIcons{u"TBorderIcon", {u"biSystemMenu", u"biMinimize", u"biMaximize", u"biHelp"}};
const EnumType kScrollStyle{u"TScrollStyle", {u"ssNone", u"ssHorizontal", u"ssVertical", u"ssBoth"}};
const EnumType kCharCase{u"TEditCharCase", {u"ecNormal", u"ecUpperCase", u"ecLowerCase"}};
const EnumType kComboStyle{u"TComboBoxStyle",
                           {u"csDropDown", u"csSimple", u"csDropDownList", u"csOwnerDrawFixed", u"csOwnerDrawVariable"}};
const EnumType kListBoxStyle{u"TListBoxStyle",
                             {u"lbStandard", u"lbOwnerDrawFixed", u"lbOwnerDrawVariable", u"lbVirtual",
                              u"lbVirtualOwnerDraw"}};
const EnumType kBevelCut{u"TBevelCut", {u"bvNone", u"bvLowered", u"bvRaised", u"bvSpace"}};
const EnumType kBevelShape{u"TBevelShape",
                           {u"bsBox", u"bsFrame", u"bsTopLine", u"bsBottomLine", u"bsLeftLine", u"bsRightLine",
                            u"bsSpacer"}};
const EnumType kBevelStyle{u"TBevelStyle", {u"bsLowered", u"bsRaised"}};
const EnumType kShapeType{u"TShapeType",
                          {u"stRectangle", u"stSquare", u"stRoundRect", u"stRoundSquare", u"stEllipse", u"stCircle"}};
const EnumType kPenStyle{u"TPenStyle",
                         {u"psSolid", u"psDash", u"psDot", u"psDashDot", u"psDashDotDot", u"psClear", u"psInsideFrame",
                          u"psUserStyle", u"psAlternate"}};
const EnumType kPenMode{u"TPenMode",
                        {u"pmBlack", u"pmWhite", u"pmNop", u"pmNot", u"pmCopy", u"pmNotCopy", u"pmMergePenNot",
                         u"pmMaskPenNot", u"pmMergeNotPen", u"pmMaskNotPen", u"pmMerge", u"pmNotMerge", u"pmMask",
                         u"pmNotMask", u"pmXor", u"pmNotXor"}};
const EnumType kBrushStyle{u"TBrushStyle",
                           {u"bsSolid", u"bsClear", u"bsHorizontal", u"bsVertical", u"bsFDiagonal", u"bsBDiagonal",
                            u"bsCross", u"bsDiagCross"}};
const EnumType kBitBtnKind{u"TBitBtnKind",
                           {u"bkCustom", u"bkOK", u"bkCancel", u"bkHelp", u"bkYes", u"bkNo", u"bkClose", u"bkAbort",
                            u"bkRetry", u"bkIgnore", u"bkAll"}};
const EnumType kButtonLayout{u"TButtonLayout", {u"blGlyphLeft", u"blGlyphRight", u"blGlyphTop", u"blGlyphBottom"}};
const EnumType kCheckState{u"TCheckBoxState", {u"cbUnchecked", u"cbChecked", u"cbGrayed"}};
const EnumType kProgressOrientation{u"TProgressBarOrientation", {u"pbHorizontal", u"pbVertical"}};
const EnumType kProgressStyle{u"TProgressBarStyle", {u"pbstNormal", u"pbstMarquee"}};
const EnumType kProgressState{u"TProgressBarState", {u"pbsNormal", u"pbsError", u"pbsPaused"}};
const EnumType kTrackOrientation{u"TTrackBarOrientation", {u"trHorizontal", u"trVertical"}};
const EnumType kTickMark{u"TTickMark", {u"tmBottomRight", u"tmTopLeft", u"tmBoth"}};
const EnumType kTickStyle{u"TTickStyle", {u"tsNone", u"tsAuto", u"tsManual"}};
const EnumType kUdAlign{u"TUDAlignButton", {u"udLeft", u"udRight"}};
const EnumType kUdOrientation{u"TUDOrientation", {u"udHorizontal", u"udVertical"}};
const EnumType kGaugeKind{u"TGaugeKind", {u"gkText", u"gkHorizontalBar", u"gkVerticalBar", u"gkPie", u"gkNeedle"}};
const EnumType kTabPosition{u"TTabPosition", {u"tpTop", u"tpBottom", u"tpLeft", u"tpRight"}};
const EnumType kTabStyle{u"TTabStyle", {u"tsTabs", u"tsButtons", u"tsFlatButtons"}};
const EnumType kCommonAvi{u"TCommonAVI",
                          {u"aviNone", u"aviFindFolder", u"aviFindFile", u"aviFindComputer", u"aviCopyFiles",
                           u"aviCopyFile", u"aviRecycleFile", u"aviEmptyRecycle", u"aviDeleteFile"}};
const EnumType kEllipsis{u"TEllipsisPosition", {u"epNone", u"epPathEllipsis", u"epEndEllipsis", u"epWordEllipsis"}};
const EnumType kStaticBorder{u"TStaticBorderStyle", {u"sbsNone", u"sbsSingle", u"sbsSunken"}};
// Used as a set, so the position gives the bit: ftReadOnly is 1, ftHidden 2, and so on up to
// ftNormal at position 6, which is 64. That is the FileType default of TFileListBox.
const EnumType kFileType{u"TFileAttr",
                         {u"ftReadOnly", u"ftHidden", u"ftSystem", u"ftVolumeID", u"ftDirectory", u"ftArchive",
                          u"ftNormal"}};
const EnumType kTextCase{u"TTextCase", {u"tcLowerCase", u"tcUpperCase"}};
const EnumType kStyleElements{u"TStyleElement", {u"seFont", u"seClient", u"seBorder"}};
const EnumType kSortType{u"TSortType", {u"stNone", u"stData", u"stText", u"stBoth"}};
const EnumType kViewStyle{u"TViewStyle", {u"vsIcon", u"vsSmallIcon", u"vsList", u"vsReport"}};
const EnumType kHtmlBorder{u"THTMLBorderStyle", {u"htFocused", u"htNone", u"htSingle"}};
const EnumType kDragMode{u"TDragMode", {u"dmManual", u"dmAutomatic"}};
const EnumType kDragKind{u"TDragKind", {u"dkDrag", u"dkDock"}};
const EnumType kHelpType{u"THelpType", {u"htKeyword", u"htContext"}};
const EnumType kBevelKind{u"TBevelKind", {u"bkNone", u"bkTile", u"bkSoft", u"bkFlat"}};
const EnumType kBevelEdges{u"TBevelEdge", {u"beLeft", u"beTop", u"beRight", u"beBottom"}};
const EnumType kImeMode{u"TImeMode",
                        {u"imDisable", u"imClose", u"imOpen", u"imDontCare", u"imSAlpha", u"imAlpha", u"imHira",
                         u"imSKata", u"imKata", u"imChinese", u"imSHanguel", u"imHanguel"}};
const EnumType kDefaultMonitor{u"TDefaultMonitor", {u"dmDesktop", u"dmPrimary", u"dmMainForm", u"dmActiveForm"}};
const EnumType kPopupMode{u"TPopupMode", {u"pmNone", u"pmAuto", u"pmExplicit"}};
// Carries the same type name and the same four values as kScrollStyle, so the two lists have to
// stay in step. THtmlViewer takes its ScrollBars from this one, the memo from the other.
const EnumType kScaleMode{u"TScrollStyle", {u"ssNone", u"ssHorizontal", u"ssVertical", u"ssBoth"}};

// System colours have the top byte set, and the cast through int32_t makes them negative before
// they widen to 64 bits: 0xFF000005 becomes -16777211. Without the cast the constant would be
// 4278190085, which is not equal to the same colour held as a signed 32-bit integer.
constexpr int64_t kClWindow = static_cast<int32_t>(0xFF000005u);
constexpr int64_t kClWindowText = static_cast<int32_t>(0xFF000008u);
constexpr int64_t kClBtnFace = static_cast<int32_t>(0xFF00000Fu);
constexpr int64_t kClWhite = 0xFFFFFF;
constexpr int64_t kClBlack = 0;
constexpr int64_t kClFuchsia = 0xFF00FF;
// Colours keep red in the lowest byte and blue in the third, so 0xFF0000 is blue here and not red
// as in web notation.
constexpr int64_t kClBlue = 0xFF0000;

// ------------------------------------------------------------ definitions

PropertyDef Int(Text name, int64_t def = 0) { return {std::move(name), PropType::Integer, nullptr, nullptr, nullptr, {}, def, {}}; }
// These builders fill PropertyDef by position: name, kind, enum type, identifier type, object
// type, class name, numeric default, text default. A change to the order of its fields must be
// carried through each of them. A boolean is stored with the enum type BooleanType() and a numeric
// default of 0 or 1.
PropertyDef Bool(Text name, bool def = false) { return {std::move(name), PropType::Boolean, &BooleanType(), nullptr, nullptr, {}, def ? 1 : 0, {}}; }
// The text default goes into the last slot and the numeric one stays 0, so code that reads a
// default has to choose the slot by the property's kind.
PropertyDef Str(Text name, Text def = {}) { return {std::move(name), PropType::String, nullptr, nullptr, nullptr, {}, 0, std::move(def)}; }
// Only the address of the type is kept, so the type must outlive the property. The tables above
// have static storage and meet that; a temporary passed here would leave a dangling pointer.
PropertyDef En(Text name, const EnumType& type, int64_t def = 0) { return {std::move(name), PropType::Enum, &type, nullptr, nullptr, {}, def, {}}; }
// The default is a bit mask, not an ordinal: value number n of the type counts as 1 shifted left
// by n. For kStyleElements the mask 7 is 1 + 2 + 4, so seFont, seClient and seBorder are all in
// the set.
PropertyDef SetOf(Text name, const EnumType& type, int64_t bits = 0) { return {std::move(name), PropType::Set, &type, nullptr, nullptr, {}, bits, {}}; }
PropertyDef Col(Text name, int64_t def) { return {std::move(name), PropType::IdentInt, nullptr, &ColorType(), nullptr, {}, def, {}}; }
// For integers that may also be written as a named constant, such as cursors and character sets.
// The default has to be given as the number; Col is the same builder with the colour names already
// chosen.
PropertyDef Ids(Text name, const IdentIntType& type, int64_t def) { return {std::move(name), PropType::IdentInt, nullptr, &type, nullptr, {}, def, {}}; }
PropertyDef Chr(Text name, char16_t def = 0) { return {std::move(name), PropType::Char, nullptr, nullptr, nullptr, {}, def, {}}; }
PropertyDef Obj(Text name, const ObjectType& type) { return {std::move(name), PropType::Object, nullptr, nullptr, &type, {}, 0, {}}; }
// The element type shares the slot that Obj uses for its object type. The kind alone tells a list
// of such items from a single sub-object, so the two builders are not interchangeable.
PropertyDef Coll(Text name, const ObjectType& item) { return {std::move(name), PropType::Collection, nullptr, nullptr, &item, {}, 0, {}}; }
// The target class is kept as a name and not as a pointer, so a property can refer to a class that
// is added later or to its own class. TPageControl names TTabSheet one step before that class
// exists. An empty name, as for PopupMenu or Images, states no class.
PropertyDef Ref(Text name, Text cls = {}) { return {std::move(name), PropType::ComponentRef, nullptr, nullptr, nullptr, std::move(cls), 0, {}}; }
PropertyDef Ev(Text name) { return {std::move(name), PropType::Event, nullptr, nullptr, nullptr, {}, 0, {}}; }
PropertyDef Bin(Text name) { return {std::move(name), PropType::Binary, nullptr, nullptr, nullptr, {}, 0, {}}; }
PropertyDef StringLines(Text name) { return {std::move(name), PropType::Strings, nullptr, nullptr, nullptr, {}, 0, {}}; }
// Records a name under the kind Stored with no type and no default of its own. It is used for
// entries such as ExplicitLeft, DesignSize and TextHeight.
PropertyDef Kept(Text name) { return {std::move(name), PropType::Stored, nullptr, nullptr, nullptr, {}, 0, {}}; }

// ------------------------------------------------------------ sub-objects

const ObjectType kFont{u"TFont",
                       {Ids(u"Charset", CharsetType(), 1), Col(u"Color", kClWindowText), Int(u"Height", -11),
                        Str(u"Name", u"Tahoma"), Int(u"Orientation"), En(u"Pitch", kFontPitch), Int(u"Size"),
                        SetOf(u"Style", kFontStyle), En(u"Quality", kFontQuality)}};
const ObjectType kSizeConstraints{u"TSizeConstraints",
                                  {Int(u"MaxHeight"), Int(u"MaxWidth"), Int(u"MinHeight"), Int(u"MinWidth")}};
// The default is 3 on each side, while kPadding, which has the same four names, starts from 0. The
// two types cannot be merged for that reason.
const ObjectType kMargins{u"TMargins", {Int(u"Left", 3), Int(u"Top", 3), Int(u"Right", 3), Int(u"Bottom", 3)}};
const ObjectType kPadding{u"TPadding", {Int(u"Left"), Int(u"Top"), Int(u"Right"), Int(u"Bottom")}};
const ObjectType kTouch{u"TTouchManager", {}, true};
const ObjectType kScrollBar{u"TControlScrollBar", {}, true};
const ObjectType kIcon{u"TIcon", {Bin(u"Data")}};
const ObjectType kGlassFrame{u"TGlassFrame",
                             {Bool(u"Enabled"), Int(u"Left"), Int(u"Top"), Int(u"Right"), Int(u"Bottom"),
                              Bool(u"SheetOfGlass")}};
// A string list is an object with one property, so form text reaches the lines through two names,
// as in Items.Strings or Lines.Strings. Owners therefore use Obj with this type and not
// StringLines directly.
const ObjectType kStrings{u"TStrings", {StringLines(u"Strings")}};
// Both Data and NodeData are listed as binary blocks, so the nodes may come under either name.
const ObjectType kTreeNodes{u"TTreeNodes", {Bin(u"Data"), Bin(u"NodeData")}};
const ObjectType kPicture{u"TPicture", {Bin(u"Data")}};
const ObjectType kBitmap{u"TBitmap", {Bin(u"Data")}};
const ObjectType kPngImage{u"TPngImage", {Bin(u"Data")}};
// Mode 4 is pmCopy, counting from pmBlack as 0. With the zero default of Style, psSolid, and a
// width of 1 this is a plain black line.
const ObjectType kPen{u"TPen", {Col(u"Color", kClBlack), En(u"Mode", kPenMode, 4), En(u"Style", kPenStyle), Int(u"Width", 1)}};
const ObjectType kBrush{u"TBrush", {Col(u"Color", kClWhite), En(u"Style", kBrushStyle)}};
// Object types may nest: each of the four states is a kBitmap, which has its own Data property, so
// a picture is found at a path such as Bitmaps.Up.Data.
const ObjectType kButtonBitmaps{u"TRzButtonBitmaps",
                                {Obj(u"Up", kBitmap), Obj(u"Down", kBitmap), Obj(u"Disabled", kBitmap),
                                 Obj(u"Hot", kBitmap)}};
const ObjectType kListColumn{u"TListColumn",
                             {Str(u"Caption"), Int(u"Width", 50), En(u"Alignment", kAlignment), Bool(u"AutoSize")}};
// Copies the property list of kListColumn, so it must stay below that definition: within one
// source file such constants are initialised in the order they are written. TListView passes this
// type to Coll as the item type, so its properties are those of a single column.
const ObjectType kListColumns{u"TListColumns", kListColumn.properties};

// ------------------------------------------------------------ the tree

struct Model {
    // Owns the class records in the order they were added. Each sits behind a unique_ptr because
    // parents, the two lists below and callers hold raw pointers to it; stored by value, the
    // records would move when the vector grows and those pointers would dangle.
    std::vector<std::unique_ptr<ClassInfo>> classes;
    std::vector<const ClassInfo*> registered;  // the 44, in registration order
    // Not owned: the pointers come from outside and are kept as given, so each record must live as
    // long as lookups can happen.
    std::vector<const ClassInfo*> extra;       // RegisterClass

    // Searches the built-in tree from the first class added and returns null when no name fits.
    // The lookups below pass the same last argument to TextEqual, so a name is matched by one rule
    // in all of them.
    const ClassInfo* Find(TextView name) const {
        for (const auto& c : classes)
            if (TextEqual(c->name, name, true)) return c.get();
        return nullptr;
    }

    // Appends one class and returns a reference that stays valid as more are added. A null parent
    // marks the root. The base is looked up by name at once, so it has to be added first; a
    // misspelled or later base gives a null parent without any error. The list in props holds just
    // what this class adds or states anew, not what it inherits.
    const ClassInfo& Add(Text name, const char16_t* parent, std::vector<PropertyDef> props) {
        auto cls = std::make_unique<ClassInfo>();
        cls->name = std::move(name);
        cls->parent = parent ? Find(parent) : nullptr;
        cls->published = std::move(props);
        // Runs after name, parent and published have been set, so FinishClass sees the whole
        // record. The class is not in the tree yet at this point, so Find would not return it.
        FinishClass(*cls);
        classes.push_back(std::move(cls));
        // The local pointer is empty after the move, so the result is taken from the vector. The
        // move passes on ownership only, and the record keeps the address it had when FinishClass
        // saw it.
        return *classes.back();
    }

    Model();
};

std::vector<PropertyDef> MouseEvents() {
    return {Ev(u"OnClick"), Ev(u"OnDblClick"), Ev(u"OnMouseDown"), Ev(u"OnMouseMove"), Ev(u"OnMouseUp"),
            Ev(u"OnMouseEnter"), Ev(u"OnMouseLeave")};
}

// Both kinds of label share the first nine properties and differ in the glow. With true the list
// gains Glow and a GlowSize of 10; with false it has a GlowSize of 0 and no Glow at all.
std::vector<PropertyDef> LabelProps(bool glow) {
    std::vector<PropertyDef> p{En(u"Alignment", kAlignment), Bool(u"AutoSize", true), Str(u"Caption"),
                               En(u"EllipsisPosition", kEllipsis), Ref(u"FocusControl", u"TWinControl"),
                               En(u"Layout", kLayout), Bool(u"ShowAccelChar", true), Bool(u"Transparent"),
                               Bool(u"WordWrap")};
    if (glow) {
        p.push_back(Bool(u"Glow"));
        p.push_back(Int(u"GlowSize", 10));
    } else {
        p.push_back(Int(u"GlowSize"));
    }
    return p;
}

// Concatenates the lists in the order given and keeps duplicates, so a name must not occur in two
// parts. The elements are copied because an initializer_list gives only const access to them.
std::vector<PropertyDef> Join(std::initializer_list<std::vector<PropertyDef>> parts) {
    std::vector<PropertyDef> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Builds the tree from the root down, since Add can only find bases that are already there. A
// class repeats an inherited property when its default differs: Color is kClBtnFace in TControl
// and kClWindow in TCustomEdit. The registered list is filled last, when the names can be found.
Model::Model() {
    Add(u"TPersistent", nullptr, {});
    Add(u"TComponent", u"TPersistent", {Str(u"Name"), Int(u"Tag")});
    // Common to the visual classes; TVistaGlass hangs directly on TComponent and gets none of it.
    // Coded defaults: Anchors 3 is akLeft plus akTop, StyleElements 7 is the full set, and
    // HelpType 1 is htContext. Width and Height are 0 here, and many concrete classes state their
    // own size.
    Add(u"TControl", u"TComponent",
        Join({{Int(u"Left"), Int(u"Top"), Int(u"Width"), Int(u"Height"), En(u"Align", kAlign),
               Bool(u"AlignWithMargins"), SetOf(u"Anchors", kAnchors, 3), En(u"BiDiMode", kBiDi),
               Col(u"Color", kClBtnFace), Obj(u"Constraints", kSizeConstraints), Ids(u"Cursor", CursorType(), 0),
               Bool(u"Enabled", true), Obj(u"Font", kFont), Str(u"Hint"), Obj(u"Margins", kMargins),
               Bool(u"ParentBiDiMode", true), Bool(u"ParentColor", true), Bool(u"ParentFont", true),
               Bool(u"ParentShowHint", true), Ref(u"PopupMenu"), Bool(u"ShowHint"),
               SetOf(u"StyleElements", kStyleElements, 7), Obj(u"Touch", kTouch), Bool(u"Visible", true),
               Ref(u"CustomHint"), Ids(u"DragCursor", CursorType(), -12), En(u"DragKind", kDragKind),
               En(u"DragMode", kDragMode), Str(u"HelpKeyword"), En(u"HelpType", kHelpType, 1)},
              MouseEvents(),
              {Ev(u"OnCanResize"), Ev(u"OnConstrainedResize"), Ev(u"OnContextPopup"), Ev(u"OnDragDrop"),
               Ev(u"OnDragOver"), Ev(u"OnEndDock"), Ev(u"OnEndDrag"), Ev(u"OnGesture"), Ev(u"OnMouseActivate"),
               Ev(u"OnMouseWheel"), Ev(u"OnResize"), Ev(u"OnStartDock"), Ev(u"OnStartDrag")},
              {Kept(u"ExplicitLeft"), Kept(u"ExplicitTop"), Kept(u"ExplicitWidth"), Kept(u"ExplicitHeight"),
               Kept(u"DesignSize")}}));
    // Adds what needs a window of its own: focus, tab order and keyboard events. ParentColor is
    // stated again because it is false here and true in TControl. TabStop is false at this level,
    // and classes that take part in tabbing turn it on themselves.
    Add(u"TWinControl", u"TControl",
        {Bool(u"Ctl3D", true), Bool(u"DoubleBuffered"), Int(u"HelpContext"), Obj(u"Padding", kPadding),
         Bool(u"ParentColor"), Bool(u"ParentCtl3D", true), Bool(u"ParentDoubleBuffered", true), Int(u"TabOrder"),
         Bool(u"TabStop"), Ev(u"OnEnter"), Ev(u"OnExit"), Ev(u"OnKeyDown"), Ev(u"OnKeyPress"), Ev(u"OnKeyUp")});
    // Adds no property but splits the tree: classes below it are not a TWinControl, so a reference
    // such as FocusControl, which names TWinControl, does not describe them.
    Add(u"TGraphicControl", u"TControl", {});
    Add(u"TCustomControl", u"TWinControl", {});
    Add(u"TScrollingWinControl", u"TWinControl",
        {Bool(u"AutoScroll"), Obj(u"HorzScrollBar", kScrollBar), Obj(u"VertScrollBar", kScrollBar)});
    // Holds the form properties, so TForm below can stay empty. Visible is stated again as false,
    // against true in TControl. BorderIcons 7 is 1 + 2 + 4, which is the system menu, minimise and
    // maximise without biHelp at 8. BorderStyle 2 is bsSizeable and DefaultMonitor 3 is
    // dmActiveForm.
    Add(u"TCustomForm", u"TScrollingWinControl",
        {Ref(u"ActiveControl", u"TWinControl"), Bool(u"AlphaBlend"), Int(u"AlphaBlendValue", 255), SetOf(u"BorderIcons", kBorderIcons, 7),
         En(u"BorderStyle", kFormBorderStyle, 2), Str(u"Caption"), Int(u"ClientHeight"), Int(u"ClientWidth"),
         En(u"DefaultMonitor", kDefaultMonitor, 3), Str(u"HelpFile"), Obj(u"Icon", kIcon), Ref(u"Menu"),
         En(u"PopupMode", kPopupMode), Ref(u"PopupParent", u"TCustomForm"), Bool(u"ScreenSnap"),
         Int(u"SnapBuffer", 10),
         En(u"FormStyle", kFormStyle), Obj(u"GlassFrame", kGlassFrame), Bool(u"KeyPreview"),
         Bool(u"OldCreateOrder"), Int(u"PixelsPerInch", 96), En(u"Position", kPosition), Bool(u"Scaled", true),
         Bool(u"TransparentColor"), Col(u"TransparentColorValue", kClBlack), Bool(u"Visible"),
         En(u"WindowState", kWindowState), Ev(u"OnActivate"), Ev(u"OnCanResize"), Ev(u"OnClose"),
         Ev(u"OnCloseQuery"), Ev(u"OnCreate"), Ev(u"OnDeactivate"), Ev(u"OnDestroy"), Ev(u"OnHelp"),
         Ev(u"OnHide"), Ev(u"OnPaint"), Ev(u"OnResize"), Ev(u"OnShow"), Kept(u"TextHeight")});
    Add(u"TForm", u"TCustomForm", {});
    Add(u"TPoolTemplate", u"TForm", {Bool(u"WindowIsActive")});

    // Labels.
    Add(u"TCustomLabel", u"TGraphicControl", {});
    // The properties are given to the final class and not to TCustomLabel, so the glow label,
    // which shares that base, does not inherit the settings meant for this one.
    Add(u"TLabel", u"TCustomLabel", LabelProps(false));
    Add(u"TCustomGlowLabel", u"TCustomLabel", {});
    // A TCustomLabel but not a TLabel, so a reference that names TLabel, such as DirLabel of
    // TDirectoryListBox, does not describe it.
    Add(u"TGlowLabel", u"TCustomGlowLabel", LabelProps(true));

    // Edits.
    const std::vector<PropertyDef> editCommon{
        Bool(u"AutoSelect", true), Bool(u"AutoSize", true), En(u"BorderStyle", kBorderStyle, 1),
        En(u"CharCase", kCharCase), Col(u"Color", kClWindow), Bool(u"HideSelection", true), Int(u"MaxLength"),
        Bool(u"ParentColor"), Chr(u"PasswordChar"), Bool(u"ReadOnly"), Bool(u"TabStop", true), Ev(u"OnChange"),
        SetOf(u"BevelEdges", kBevelEdges, 15), En(u"BevelInner", kBevelCut, 2), En(u"BevelKind", kBevelKind),
        En(u"BevelOuter", kBevelCut, 1), En(u"ImeMode", kImeMode, 3), Str(u"ImeName")};
    // The shared edit properties sit on the custom base, so masked edits, memos and rich edits
    // inherit them. BevelEdges 15 is 1 + 2 + 4 + 8, all four edges; BevelInner 2 is bvRaised,
    // BevelOuter 1 is bvLowered, and ImeMode 3 is imDontCare.
    Add(u"TCustomEdit", u"TWinControl", editCommon);
    Add(u"TEdit", u"TCustomEdit",
        {En(u"Alignment", kAlignment), Bool(u"NumbersOnly"), Str(u"Text"), Str(u"TextHint"), Int(u"Width", 121),
         Int(u"Height", 21)});
    Add(u"TCustomMaskEdit", u"TCustomEdit", {});
    Add(u"TMaskEdit", u"TCustomMaskEdit", {Str(u"EditMask"), Str(u"Text"), Int(u"Width", 121), Int(u"Height", 21)});
    // Alignment has to be listed again because TEdit publishes it on its own branch and
    // TCustomEdit does not have it. The content is in Lines; no Text property is published on this
    // branch.
    Add(u"TCustomMemo", u"TCustomEdit",
        {En(u"Alignment", kAlignment), Obj(u"Lines", kStrings), En(u"ScrollBars", kScrollStyle),
         Bool(u"WantReturns", true), Bool(u"WantTabs"), Bool(u"WordWrap", true)});
    Add(u"TMemo", u"TCustomMemo", {Int(u"Width", 185), Int(u"Height", 89)});
    // Branches off above TMemo, so the 185 by 89 size of the memo does not apply, and the nearest
    // Width and Height are the zeros of TControl.
    Add(u"TCustomRichEdit", u"TCustomMemo", {Bool(u"HideScrollBars", true), Bool(u"PlainText")});
    Add(u"TRichEdit", u"TCustomRichEdit", {});

    // Buttons.
    Add(u"TButtonControl", u"TWinControl", {Bool(u"TabStop", true), Bool(u"WordWrap")});
    Add(u"TButton", u"TButtonControl",
        {Bool(u"Cancel"), Str(u"Caption"), Bool(u"Default"), Int(u"ModalResult"), Int(u"Width", 75),
         Int(u"Height", 25)});
    Add(u"TBitBtn", u"TButton",
        {Obj(u"Glyph", kBitmap), En(u"Kind", kBitBtnKind), En(u"Layout", kButtonLayout), Int(u"Margin", -1),
         Int(u"NumGlyphs", 1), Int(u"Spacing", 4)});
    Add(u"TAeroButton", u"TButton", {});
    // Has no window, so it gets no TabStop, TabOrder or key events. Glyph, Layout, Margin,
    // NumGlyphs and Spacing repeat those of TBitBtn, because the two meet only at TControl; a
    // change to one does not reach the other.
    Add(u"TSpeedButton", u"TGraphicControl",
        {Bool(u"AllowAllUp"), Str(u"Caption"), Bool(u"Down"), Bool(u"Flat"), Obj(u"Glyph", kBitmap),
         Int(u"GroupIndex"), En(u"Layout", kButtonLayout), Int(u"Margin", -1), Int(u"NumGlyphs", 1),
         Int(u"Spacing", 4), Bool(u"Transparent", true), Int(u"Width", 23), Int(u"Height", 22)});
    Add(u"TRzBmpButton", u"TCustomControl",
        {Obj(u"Bitmaps", kButtonBitmaps), Str(u"Caption"), Bool(u"Down"), Int(u"GroupIndex"), Int(u"ModalResult"),
         Bool(u"TabStop", true)});
    Add(u"TAeroPngButton", u"TCustomControl",
        {Obj(u"PngImage", kPngImage), Obj(u"PngImageDisabled", kPngImage), Obj(u"PngImageDown", kPngImage),
         Obj(u"PngImageHot", kPngImage), Ref(u"Action"), Bool(u"TabStop", true), Int(u"Width", 36),
         Int(u"Height", 36)});
    // Adds nothing of its own: the four state pictures and the 36 by 36 size come from
    // TAeroPngButton.
    Add(u"TAeroBackButton", u"TAeroPngButton", {});

    // Check boxes and radio buttons of the third-party pack: not derived
    // from the platform's check box.
    Add(u"TRzCustomGlyphButton", u"TCustomControl",
        {Str(u"Caption"), Bool(u"Checked"), Bool(u"HotTrack"), Bool(u"TabStop", true), Bool(u"Transparent"),
         Bool(u"WordWrap"), Ev(u"OnChange")});
    // State exists beside the inherited Checked, since a box with AllowGrayed has a third value,
    // cbGrayed, that a boolean cannot hold. The defaults agree: cbUnchecked and false.
    Add(u"TRzCheckBox", u"TRzCustomGlyphButton", {Bool(u"AllowGrayed"), En(u"State", kCheckState)});
    Add(u"TRzRadioButton", u"TRzCustomGlyphButton", {});

    // Lists.
    const std::vector<PropertyDef> listCommon{
        En(u"BorderStyle", kBorderStyle, 1), Col(u"Color", kClWindow), Int(u"Columns"), Bool(u"ExtendedSelect", true),
        Bool(u"IntegralHeight"), Int(u"ItemHeight", 13), Int(u"ItemIndex", -1), Obj(u"Items", kStrings),
        Bool(u"MultiSelect"), Bool(u"ParentColor"), Bool(u"Sorted"), En(u"Style", kListBoxStyle),
        Bool(u"TabStop", true), SetOf(u"BevelEdges", kBevelEdges, 15), En(u"BevelInner", kBevelCut, 2),
        En(u"BevelKind", kBevelKind), En(u"BevelOuter", kBevelCut, 1), Ev(u"OnDrawItem"), Ev(u"OnMeasureItem")};
    // Unlike the labels, the list boxes have their whole set on the custom base, so the check
    // list, file list and directory list get Items, Style and the rest without being a TListBox.
    // An ItemIndex of -1 means that no item is selected.
    Add(u"TCustomListBox", u"TWinControl", listCommon);
    Add(u"TListBox", u"TCustomListBox", {});
    Add(u"TCustomCheckListBox", u"TCustomListBox", {Bool(u"AllowGrayed"), Bool(u"Flat", true), Ev(u"OnClickCheck")});
    Add(u"TCheckListBox", u"TCustomCheckListBox", {});
    Add(u"TFileListBox", u"TCustomListBox",
        {Str(u"Directory"), Ref(u"FileEdit", u"TCustomEdit"), Str(u"FileName"), SetOf(u"FileType", kFileType, 64),
         Str(u"Mask", u"*.*"), Bool(u"ShowGlyphs"), Ev(u"OnChange")});
    Add(u"TDirectoryListBox", u"TCustomListBox",
        {Str(u"Directory"), Chr(u"Drive"), Ref(u"DirLabel", u"TLabel"), Ref(u"FileList", u"TFileListBox"),
         Ev(u"OnChange")});
    Add(u"TCustomComboBox", u"TWinControl",
        {Bool(u"AutoComplete", true), En(u"CharCase", kCharCase), Col(u"Color", kClWindow), Int(u"DropDownCount", 8),
         Int(u"ItemHeight", 13), Int(u"ItemIndex", -1), Obj(u"Items", kStrings), Int(u"MaxLength"),
         Bool(u"ParentColor"), Bool(u"Sorted"), En(u"Style", kComboStyle), Bool(u"TabStop", true), Str(u"Text"),
         Ev(u"OnChange"), Ev(u"OnCloseUp"), Ev(u"OnDropDown"), Ev(u"OnSelect")});
    Add(u"TComboBox", u"TCustomComboBox", {Int(u"Width", 145), Int(u"Height", 21)});
    // The drive starts as the letter C, kept as its character code 67, while Drive of
    // TDirectoryListBox starts as 0.
    Add(u"TDriveComboBox", u"TCustomComboBox",
        {Ref(u"DirList", u"TDirectoryListBox"), Chr(u"Drive", u'C'), En(u"TextCase", kTextCase)});
    // The filter text is a description and a mask parted by a bar, so the default shows "All files
    // (*.*)" and selects by *.*.
    Add(u"TFilterComboBox", u"TCustomComboBox",
        {Ref(u"FileList", u"TFileListBox"), Str(u"Filter", u"All files (*.*)|*.*"), Str(u"Mask")});
    // The shell combo, tree and list refer to each other in a ring, and the other two are added
    // further down. This works only because references keep class names and not pointers.
    Add(u"TPTShellCombo", u"TCustomComboBox",
        {Str(u"Path"), Ref(u"ShellList", u"TPTShellList"), Ref(u"ShellTree", u"TPTShellTree")});

    // Containers.
    Add(u"TCustomPanel", u"TCustomControl",
        {En(u"Alignment", kAlignment, 2), En(u"BevelInner", kBevelCut), En(u"BevelOuter", kBevelCut, 2),
         Int(u"BevelWidth", 1), En(u"BorderStyle", kBorderStyle), Int(u"BorderWidth"), Str(u"Caption"),
         Bool(u"FullRepaint", true), Bool(u"Locked"), Bool(u"ParentBackground", true), Bool(u"ShowCaption", true),
         En(u"VerticalAlignment", kLayout, 1), Int(u"Width", 185), Int(u"Height", 41)});
    Add(u"TPanel", u"TCustomPanel", {});
    // BevelOuter is stated again to turn the default from bvRaised, which is 2 in TCustomPanel, to
    // bvNone. The caption, alignment and size of the panel are inherited.
    Add(u"TFlashFrame", u"TPanel",
        {En(u"BevelOuter", kBevelCut), Bool(u"AutoSize"), Bool(u"AutoRegisterFlash", true), Bool(u"AutoScale", true),
         Bool(u"Loop")});
    Add(u"TCustomGroupBox", u"TCustomControl", {Str(u"Caption"), Bool(u"ParentBackground", true)});
    Add(u"TGroupBox", u"TCustomGroupBox", {Int(u"Width", 185), Int(u"Height", 105)});
    Add(u"TCustomTabControl", u"TWinControl",
        {Bool(u"HotTrack"), Bool(u"MultiLine"), En(u"Style", kTabStyle), Int(u"TabHeight"),
         En(u"TabPosition", kTabPosition), Bool(u"TabStop", true), Int(u"TabWidth"), Ev(u"OnChange"),
         Ev(u"OnChanging")});
    Add(u"TPageControl", u"TCustomTabControl", {Ref(u"ActivePage", u"TTabSheet")});
    Add(u"TTabSheet", u"TWinControl",
        {Str(u"Caption"), Bool(u"Highlighted"), Int(u"ImageIndex"), Int(u"PageIndex"), Bool(u"TabVisible", true)});
    // Looks like a label but is a TWinControl and no TCustomLabel. Its border has a type of its
    // own with three values, so the bsSingle of other controls is no valid name here; Transparent
    // starts as true, while the labels start with false.
    Add(u"TCustomStaticText", u"TWinControl",
        {En(u"Alignment", kAlignment), Bool(u"AutoSize", true), En(u"BorderStyle", kStaticBorder), Str(u"Caption"),
         Ref(u"FocusControl", u"TWinControl"), Bool(u"ShowAccelChar", true), Bool(u"Transparent", true)});
    Add(u"TStaticText", u"TCustomStaticText", {});

    // Pictures and shapes.
    Add(u"TImage", u"TGraphicControl",
        {Bool(u"AutoSize"), Bool(u"Center"), Bool(u"IncrementalDisplay"), Obj(u"Picture", kPicture),
         Bool(u"Proportional"), Bool(u"Stretch"), Bool(u"Transparent"), Int(u"Width", 105), Int(u"Height", 105)});
    // TransparentColor is a colour in this class, while TCustomForm has a boolean of the same
    // name. The kind of a property can therefore be told only from its class, not from its name.
    Add(u"TRzFormShape", u"TImage",
        {Bool(u"DragForm"), Col(u"TransparentColor", kClFuchsia), Bool(u"UseBottomLeftColor")});
    Add(u"TShape", u"TGraphicControl",
        {Obj(u"Brush", kBrush), Obj(u"Pen", kPen), En(u"Shape", kShapeType), Int(u"Width", 65), Int(u"Height", 65)});
    Add(u"TBevel", u"TGraphicControl",
        {En(u"Shape", kBevelShape), En(u"Style", kBevelStyle), Int(u"Width", 50), Int(u"Height", 50)});
    Add(u"TAeroPngImage", u"TGraphicControl",
        {Bool(u"AutoSize"), Obj(u"PngImage", kPngImage), Int(u"Width", 32), Int(u"Height", 32)});

    // Progress and ranges.
    Add(u"TGauge", u"TGraphicControl",
        {Col(u"BackColor", kClWhite), En(u"BorderStyle", kBorderStyle, 1), Col(u"ForeColor", kClBlack),
         En(u"Kind", kGaugeKind, 1), Int(u"MaxValue", 100), Int(u"MinValue"), Int(u"Progress"),
         Bool(u"ShowText", true)});
    Add(u"TTrackBar", u"TWinControl",
        {Int(u"Frequency", 1), Int(u"LineSize", 1), Int(u"Max", 10), Int(u"Min"), En(u"Orientation", kTrackOrientation),
         Int(u"PageSize", 2), Int(u"Position"), Int(u"SelEnd"), Int(u"SelStart"), Bool(u"ShowSelRange", true),
         Bool(u"TabStop", true), En(u"TickMarks", kTickMark), En(u"TickStyle", kTickStyle, 1), Ev(u"OnChange")});
    Add(u"TProgressBar", u"TWinControl",
        {Col(u"BackgroundColor", 0x20000000), Col(u"BarColor", 0x20000000),
         Int(u"MarqueeInterval", 10), Int(u"Max", 100), Int(u"Min"), En(u"Orientation", kProgressOrientation),
         Int(u"Position"), Bool(u"Smooth"), En(u"State", kProgressState), Int(u"Step", 10),
         En(u"Style", kProgressStyle)});
    // AlignButton 1 is udRight and Orientation 1 is udVertical. The track bar and progress bar use
    // orientation types of their own, where the default 0 is horizontal.
    Add(u"TCustomUpDown", u"TWinControl",
        {En(u"AlignButton", kUdAlign, 1), Bool(u"ArrowKeys", true), Ref(u"Associate", u"TWinControl"),
         Int(u"Increment", 1), Int(u"Max", 100), Int(u"Min"), En(u"Orientation", kUdOrientation, 1),
         Int(u"Position"), Bool(u"Thousands", true), Bool(u"Wrap"), Ev(u"OnChanging")});
    Add(u"TUpDown", u"TCustomUpDown", {});
    Add(u"TAnimate", u"TWinControl",
        {Bool(u"Active"), Bool(u"Center", true), En(u"CommonAVI", kCommonAvi), Str(u"FileName"),
         Int(u"Repetitions"), Int(u"StartFrame", 1), Int(u"StopFrame"), Bool(u"Timers"), Bool(u"Transparent", true),
         Ev(u"OnClose"), Ev(u"OnOpen"), Ev(u"OnStart"), Ev(u"OnStop")});

    // Trees, lists of items, browsers.
    Add(u"TCustomTreeView", u"TWinControl",
        {Bool(u"AutoExpand"), En(u"BorderStyle", kBorderStyle, 1), Col(u"Color", kClWindow),
         Bool(u"HideSelection", true), Bool(u"HotTrack"), Int(u"Indent", 19), Bool(u"ParentColor"),
         Bool(u"ReadOnly"), Bool(u"RightClickSelect"), Bool(u"RowSelect"), Bool(u"ShowButtons", true),
         Bool(u"ShowLines", true), Bool(u"ShowRoot", true), En(u"SortType", kSortType), Bool(u"TabStop", true),
         Bool(u"ToolTips", true), Ev(u"OnChange"), Ev(u"OnChanging"), Ev(u"OnCollapsing"), Ev(u"OnExpanding")});
    Add(u"TTreeView", u"TCustomTreeView",
        {Ref(u"Images"), Obj(u"Items", kTreeNodes), Bool(u"MultiSelect"), Ref(u"StateImages")});
    // Derives from the custom tree and not from TTreeView, so it publishes no Items, Images or
    // MultiSelect.
    Add(u"TPTShellTree", u"TCustomTreeView",
        {Str(u"Path"), Ref(u"ShellCombo", u"TPTShellCombo"), Ref(u"ShellList", u"TPTShellList")});
    Add(u"TCustomListView", u"TWinControl",
        {En(u"BorderStyle", kBorderStyle, 1), Col(u"Color", kClWindow), Bool(u"HideSelection", true),
         Bool(u"MultiSelect"), Bool(u"ParentColor"), Bool(u"ReadOnly"), Bool(u"TabStop", true),
         En(u"ViewStyle", kViewStyle), Ev(u"OnChange")});
    // Columns belongs to this class and not to TCustomListView, so TPTShellList does not have it.
    Add(u"TListView", u"TCustomListView", {Coll(u"Columns", kListColumns)});
    Add(u"TPTShellList", u"TCustomListView",
        {Str(u"Path"), Ref(u"ShellCombo", u"TPTShellCombo"), Ref(u"ShellTree", u"TPTShellTree"),
         Ev(u"OnFolderChanged")});
    Add(u"THtmlViewer", u"TWinControl",
        {En(u"BorderStyle", kHtmlBorder), Ids(u"CharSet", CharsetType(), 1), Col(u"DefBackground", kClBtnFace),
         Col(u"DefFontColor", kClWindowText), Str(u"DefFontName", u"Times New Roman"), Int(u"DefFontSize", 12),
         Col(u"DefHotSpotColor", kClBlue), Str(u"DefPreFontName", u"Courier New"), Int(u"MarginHeight", 5),
         Int(u"MarginWidth", 10), Bool(u"NoSelect"), En(u"ScrollBars", kScaleMode, 3), Bool(u"TabStop", true),
         Bool(u"ViewImages", true), Ev(u"OnHotSpotClick"), Ev(u"OnMetaRefresh")});

    // Non-visual.
    Add(u"TVistaGlass", u"TComponent",
        {Int(u"GlassBottom"), Int(u"GlassTop"), Int(u"GlassLeft"), Int(u"GlassRight"), Bool(u"GlassEnabled"),
         Bool(u"SheetofGlass")});

    // The order of this list is the order callers see. A name must match a class added above,
    // because Find returns null for an unknown one and the loops below read the name of each entry
    // unchecked. Bases such as TForm or TCustomEdit, and TListView too, are in the tree but not in
    // this list.
    for (const char16_t* name :
         {u"TLabel", u"TEdit", u"TMemo", u"TButton", u"TRzCheckBox", u"TRzRadioButton", u"TListBox", u"TComboBox",
          u"TGroupBox", u"TPanel", u"TBitBtn", u"TSpeedButton", u"TMaskEdit", u"TImage", u"TShape", u"TBevel",
          u"TStaticText", u"TGauge", u"TPageControl", u"TTabSheet", u"TRichEdit", u"TTrackBar", u"TProgressBar",
          u"TUpDown", u"TAnimate", u"TCheckListBox", u"TTreeView", u"THtmlViewer", u"TFileListBox",
          u"TDirectoryListBox", u"TDriveComboBox", u"TFilterComboBox", u"TPTShellTree", u"TPTShellList",
          u"TPTShellCombo", u"TFlashFrame", u"TRzFormShape", u"TRzBmpButton", u"TVistaGlass", u"TGlowLabel",
          u"TAeroButton", u"TAeroPngImage", u"TAeroBackButton", u"TAeroPngButton"})
        registered.push_back(Find(name));
}

// The tree is built on the first call, once even if several threads arrive together, as the
// language guarantees for a local static. The reference is not const because RegisterClass appends
// to extra.
Model& TheModel() {
    static Model model;
    return model;
}

}  // namespace

// The view points into the vector itself and stays valid because registered is not changed after
// construction. Classes passed to RegisterClass go to the other list and do not show up here.
std::span<const ClassInfo* const> RegisteredDialogClasses() { return TheModel().registered; }

// Answers for any class of the tree, including bases that a dialog may not name: TForm is found
// here, while FindRegisteredClass returns null for it unless it was registered. The tree is
// searched first, so an added class with the name of a built-in one is hidden by it.
const ClassInfo* FindClassInfo(TextView className) {
    Model& m = TheModel();
    if (const ClassInfo* c = m.Find(className)) return c;
    for (const ClassInfo* c : m.extra)
        if (TextEqual(c->name, className, true)) return c;
    return nullptr;
}

// Duplicates are recognised by address and not by name: the same record given twice is kept once,
// but two records with equal names are both kept and the earlier one wins in lookups. A tree class
// outside the fixed list, such as TForm, is accepted and becomes visible to FindRegisteredClass.
// The pointer must not be null, since lookups read its name.
void RegisterClass(const ClassInfo* cls) {
    Model& m = TheModel();
    for (const ClassInfo* c : m.registered)
        if (c == cls) return;
    for (const ClassInfo* c : m.extra)
        if (c == cls) return;
    m.extra.push_back(cls);
}

// Searches the fixed list first and then the added classes, never the whole tree, so a null result
// can also mean that the class exists but is not registered.
const ClassInfo* FindRegisteredClass(TextView className) {
    Model& m = TheModel();
    for (const ClassInfo* c : m.registered)
        if (TextEqual(c->name, className, true)) return c;
    for (const ClassInfo* c : m.extra)
        if (TextEqual(c->name, className, true)) return c;
    return nullptr;
}

}  // namespace qiv::ui
