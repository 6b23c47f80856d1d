/*
 * Keeps the property values of form components and the effects that one property has on others.
 * FinishClass flattens a class's published properties into one list, and the slot numbers in that
 * list index the value array of each component. Text, streamed values and typed calls are
 * converted and checked on the way in; a real change then normally passes through AfterChange,
 * which updates dependent properties, and Changed, which tells the peer and the form's observer. A
 * form owns its components, while parent and child links are plain pointers. Streaming stores
 * references and event handlers as names, so ResolveReferences has to run once the components
 * exist, and BindEvents connects the handlers.
 */
#include "ui/component.h"

#include <algorithm>
#include <cmath>

#include "core/case_map.h"
#include "ui/form_stream.h"
#include "ui/image.h"

namespace qiv::ui {
namespace {

// Property paths, class names and component names are compared through this, so a difference in
// case alone never makes two names distinct.
bool Same(TextView a, TextView b) { return TextEqual(a, b, true); }

bool StartsWithIgnoringCase(TextView text, TextView prefix) {
    return text.size() >= prefix.size() && Same(text.substr(0, prefix.size()), prefix);
}

// Windows' MulDiv: the product over the divisor, rounded half away from zero.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    // The product is formed in floating point, so it cannot overflow an integer. The sign is taken
    // off before rounding: 10 * 72 / 96 = 7.5 gives 8, and -7.5 gives -8, where a plain floor(q +
    // 0.5) would give -7. The divisor must not be zero; the callers here pass 72 or 96.
    const double q = static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c);
    return static_cast<int64_t>(q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5));
}

constexpr int64_t kScreenPpi = 96;  // the font's pixels per inch for Size <-> Height

bool IsIntegerKind(ValueKind k) {
    return k == ValueKind::Int8 || k == ValueKind::Int16 || k == ValueKind::Int32 || k == ValueKind::Int64;
}

bool IsStringKind(ValueKind k) {
    return k == ValueKind::String || k == ValueKind::LString || k == ValueKind::WString ||
           k == ValueKind::UTF8String;
}

// Text for display only: strings come out without quotes, so the result cannot be parsed back. A
// set of a and b gives [a,b], a list of 1 and 2 gives (1 2), with nested lists handled by
// recursion. Kinds without a case give an empty text.
Text StoredText(const FormValue& v) {
    switch (v.kind) {
        case ValueKind::Int8:
        case ValueKind::Int16:
        case ValueKind::Int32:
        case ValueKind::Int64:
            return IntToText(v.integer);
        case ValueKind::True:
            return u"True";
        case ValueKind::False:
            return u"False";
        case ValueKind::Ident:
        case ValueKind::String:
        case ValueKind::LString:
        case ValueKind::WString:
        case ValueKind::UTF8String:
            return v.text;
        case ValueKind::Set: {
            Text out = u"[";
            for (size_t i = 0; i < v.set.size(); ++i) out += (i ? u"," : u"") + v.set[i];
            return out + u"]";
        }
        case ValueKind::List: {
            Text out = u"(";
            for (size_t i = 0; i < v.list.size(); ++i) out += (i ? u" " : u"") + StoredText(v.list[i]);
            return out + u")";
        }
        default:
            return {};
    }
}

// The classes whose double buffering follows TVistaGlass.GlassEnabled.
constexpr const char16_t* kGlassBufferedClasses[] = {
    u"TEdit",          u"TMemo",         u"TButton",          u"TListBox",        u"TComboBox",
    u"TGroupBox",      u"TPanel",        u"TBitBtn",          u"TRzBmpButton",    u"TMaskEdit",
    u"TStaticText",    u"TPageControl",  u"TUpDown",          u"TAnimate",        u"TCheckListBox",
    u"TTreeView",      u"THtmlViewer",   u"TFlashFrame",      u"TFileListBox",    u"TDirectoryListBox",
    u"TDriveComboBox", u"TFilterComboBox", u"TPTShellTree",   u"TPTShellList",    u"TPTShellCombo",
};

// Pairs a property of the glass component with the path on its owner form that really holds the
// value.
struct GlassLink {
    const char16_t* own;
    const char16_t* frame;
};
constexpr GlassLink kGlassLinks[] = {
    {u"GlassBottom", u"GlassFrame.Bottom"}, {u"GlassTop", u"GlassFrame.Top"},
    {u"GlassLeft", u"GlassFrame.Left"},     {u"GlassRight", u"GlassFrame.Right"},
    {u"SheetofGlass", u"GlassFrame.SheetOfGlass"},
};

// Answers the owner's path for a linked property of a TVistaGlass, and null for everything else.
// ReadNumber and StoreNumber both ask this first, so reads and writes of a linked property agree
// and its own slot plays no part.
const char16_t* GlassFramePath(const Component& c, const PropertyInfo& p) {
    if (!c.IsA(u"TVistaGlass")) return nullptr;
    for (const GlassLink& l : kGlassLinks)
        if (Same(p.path, l.own)) return l.frame;
    return nullptr;
}

// "Font.Size" of a TFont: computed from Font.Height.
bool IsFontSize(const PropertyInfo& p, Text& heightPath) {
    // The last dot is the one that counts, so a longer path keeps its whole front part:
    // "Title.Font.Size" leads to "Title.Font.Height". A plain "Size" without a dot is an ordinary
    // property. heightPath is written only when the answer is true.
    const size_t dot = p.path.rfind(u'.');
    if (dot == Text::npos || !Same(TextView(p.path).substr(dot + 1), u"Size")) return false;
    heightPath = p.path.substr(0, dot + 1) + u"Height";
    return true;
}

}  // namespace

// ---------------------------------------------------------------- classes

bool ClassInfo::InheritsFrom(TextView className) const {
    // The walk starts at the class itself, so a class counts as inheriting from its own name.
    for (const ClassInfo* c = this; c; c = c->parent)
        if (Same(c->name, className)) return true;
    return false;
}

// Expects the full dotted path, such as "Font.Height", and answers null when the class has no such
// property. The pointer leads into the flat list, so it holds only as long as that list is not
// rebuilt.
const PropertyInfo* ClassInfo::Find(TextView path) const {
    for (const PropertyInfo& p : flat)
        if (Same(p.path, path)) return &p;
    return nullptr;
}

namespace {
// Adds one property and, for an object, its sub-properties under a dotted prefix: "Font" is
// followed by "Font.Height" and so on. The list keeps pointers to the definitions, which must
// therefore stay where they are as long as the class is used.
void AddFlat(std::vector<PropertyInfo>& flat, const PropertyDef& def, const Text& prefix, bool listed) {
    const Text path = prefix + def.name;
    // The result is handed down to the sub-properties as well, so everything below a property that
    // is not listed stays unlisted too. Such properties still get a slot and can be found by path.
    const bool shown = listed && def.type != PropType::Binary && def.type != PropType::Stored;
    auto it = std::find_if(flat.begin(), flat.end(), [&](const PropertyInfo& p) { return Same(p.path, path); });
    if (it != flat.end()) {
        it->def = &def;  // redeclared: same place in the order, new default
        it->listed = shown;
    } else {
        // The slot is the index at which the entry is added, and entries are never removed or
        // moved. That is why a component can size its value array by the length of this list.
        flat.push_back(PropertyInfo{path, &def, static_cast<int>(flat.size()), shown});
    }
    if (def.type == PropType::Object && def.objectType)
        for (const PropertyDef& sub : def.objectType->properties) AddFlat(flat, sub, path + u".", shown);
}
}  // namespace

// The parent must be finished before its descendants, because its flat list is copied as the start
// of this one. The copy also means that an inherited property has the same slot number in both
// classes. Starting afresh makes a second call give the same list.
void FinishClass(ClassInfo& cls) {
    cls.flat = cls.parent ? cls.parent->flat : std::vector<PropertyInfo>{};
    for (const PropertyDef& def : cls.published) AddFlat(cls.flat, def, {}, true);
}

// Runs one read step and puts "Error reading <component>.<property>: " before the message of
// whatever it throws. The exception keeps its type, and a read error its stream offset; other
// exceptions come out as EPropertyError. The clause for the base class Exception has to stay last,
// or it would catch the specific types first.
void ReadingProperty(const Component& component, TextView path, const std::function<void()>& read) {
    static constexpr TextView kNamed = u"Error reading ";
    auto prefix = [&] { return Text(kNamed) + component.Name() + u"." + Text(path) + u": "; };
    // Calls can be nested, so a message that already starts with the prefix is thrown on
    // unchanged. The innermost call, which knows the exact property, names it, and the outer ones
    // do not add a second prefix.
    auto named = [&](const Exception& e) { return TextView(e.Message()).substr(0, kNamed.size()) == kNamed; };
    try {
        read();
    } catch (const EReadError& e) {
        if (named(e)) throw;
        throw EReadError(prefix() + e.Message(), e.Offset());
    } catch (const EInvalidGraphic& e) {
        if (named(e)) throw;
        throw EInvalidGraphic(prefix() + e.Message());
    } catch (const EPropertyError& e) {
        if (named(e)) throw;
        throw EPropertyError(prefix() + e.Message());
    } catch (const EClassNotFound& e) {
        if (named(e)) throw;
        throw EClassNotFound(prefix() + e.Message());
    } catch (const Exception& e) {
        if (named(e)) throw;
        throw EPropertyError(prefix() + e.Message());
    }
}

// Accepts ASCII letters, digits and underscores, with no digit in front: "Button1" passes,
// "1Button" and "My Button" do not. Empty is refused here, so callers that allow unnamed
// components test for that before they ask.
bool IsValidIdent(TextView name) {
    if (name.empty()) return false;
    auto alpha = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
    if (!alpha(name[0])) return false;
    for (char16_t c : name)
        if (!alpha(c) && !(c >= u'0' && c <= u'9')) return false;
    return true;
}

// ---------------------------------------------------------------- component

Component::Component(const ClassInfo& cls) : class_(&cls), slots_(cls.flat.size()) {
    // Defaults go straight into the slots. Nothing is reported and no dependent property is
    // touched, as there is neither an owner nor a peer yet. The class must outlive the component,
    // which keeps a pointer to it.
    for (const PropertyInfo& p : cls.flat) {
        slots_[p.slot].number = p.def->defaultNumber;
        slots_[p.slot].text = p.def->defaultText;
    }
}

// Unlinks the component on both sides: the parent forgets it, and its children are left without a
// parent but are not destroyed, since the form owns them.
Component::~Component() {
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    for (Component* child : children_) child->parent_ = nullptr;
}

// Empty for an unnamed component and also for a class without a Name property.
Text Component::Name() const {
    const PropertyInfo* p = FindProperty(u"Name");
    return p ? slots_[p->slot].text : Text{};
}

int32_t Component::Tag() const {
    const PropertyInfo* p = FindProperty(u"Tag");
    return p ? static_cast<int32_t>(slots_[p->slot].number) : 0;
}

std::vector<const PropertyInfo*> Component::Properties() const {
    std::vector<const PropertyInfo*> out;
    for (const PropertyInfo& p : class_->flat)
        if (p.listed) out.push_back(&p);
    return out;
}

// The throwing counterpart of FindProperty, for callers to whom a missing property is an error.
const PropertyInfo& Component::Property(TextView path) const {
    if (const PropertyInfo* p = FindProperty(path)) return *p;
    throw EPropertyError(u"Property " + Text(path) + u" does not exist");
}

// A slot has a separate field for each sort of value. Checking the type here keeps the typed
// accessors from reading or writing a field that the property does not use.
const PropertyInfo& Component::Typed(TextView path, std::initializer_list<PropType> types) const {
    const PropertyInfo& p = Property(path);
    for (PropType t : types)
        if (p.def->type == t) return p;
    throw EPropertyError(u"Property " + p.path + u" is not of the type asked for");
}

Text Component::ReferenceName(const Slot& s) const { return s.ref ? s.ref->Name() : Text{}; }

// The numeric value as callers should see it, which is not always the one in the slot. A linked
// glass property is read from the owner form, or is 0 without an owner. Font.Size is derived from
// the height: -11 gives 11 * 72 / 96 = 8.25, so 8, and a positive height gives a negative size.
int64_t Component::ReadNumber(const PropertyInfo& p) const {
    if (const char16_t* frame = GlassFramePath(*this, p)) return owner_ ? owner_->Number(frame) : 0;
    Text heightPath;
    if (IsFontSize(p, heightPath)) {
        if (const PropertyInfo* h = FindProperty(heightPath))
            return -MulDiv(slots_[h->slot].number, 72, kScreenPpi);
    }
    return slots_[p.slot].number;
}

// Integers and Booleans go through ReadNumber because they may be redirected or computed; the
// other types show their slot directly. Objects, collections and binary data give only a
// placeholder in parentheses, not their content.
Text Component::GetText(const PropertyInfo& p) const {
    const Slot& s = slots_[p.slot];
    const PropertyDef& d = *p.def;
    switch (d.type) {
        case PropType::Integer:
            return IntToText(ReadNumber(p));
        case PropType::Boolean:
            return EnumToText(BooleanType(), ReadNumber(p));
        case PropType::Enum:
            return EnumToText(*d.enumType, s.number);
        case PropType::IdentInt:
            return IdentIntToText(*d.idents, static_cast<int32_t>(s.number));
        case PropType::Set:
            return SetToText(*d.enumType, static_cast<uint64_t>(s.number));
        case PropType::Char:
            return CharToText(static_cast<char16_t>(s.number));
        case PropType::String:
            return s.text;
        case PropType::Event:
            return s.event.handlerName;
        case PropType::Object:
        case PropType::Collection:
            return u"(" + d.objectType->className + u")";
        case PropType::ComponentRef:
            return ReferenceName(s);
        case PropType::Strings:
            return s.lines.GetText();
        case PropType::Binary:
            return u"(Binary)";
        case PropType::Stored:
            return StoredText(s.stored);
    }
    return {};
}

void Component::SetText(const PropertyInfo& p, TextView text) {
    // Text equal to what GetText shows ends the call at once. Nothing is reported then, and even a
    // type that cannot be assigned from text accepts its own placeholder without an error.
    if (GetText(p) == text) return;
    const PropertyDef& d = *p.def;
    switch (d.type) {
        case PropType::Integer:
            StoreNumber(p, TextToInteger(text));
            return;
        case PropType::Boolean:
            StoreNumber(p, TextToEnum(BooleanType(), text));
            return;
        case PropType::Enum:
            StoreNumber(p, TextToEnum(*d.enumType, text));
            return;
        case PropType::IdentInt:
            StoreNumber(p, TextToIdentInt(*d.idents, text));
            return;
        case PropType::Set:
            StoreNumber(p, static_cast<int64_t>(TextToSet(*d.enumType, text)));
            return;
        case PropType::Char:
            StoreNumber(p, TextToChar(text));
            return;
        case PropType::String:
            SetString(p.path, Text(text));
            return;
        case PropType::ComponentRef: {
            Component* target = nullptr;
            // Empty text clears the reference. Any other text must name a component of the same
            // owner, so a component without an owner cannot be given a reference this way.
            if (!text.empty()) {
                target = owner_ ? owner_->FindComponent(text) : nullptr;
                if (!target) throw EPropertyError(u"Invalid property value '" + Text(text) + u"'");
            }
            SetReference(p.path, target);
            return;
        }
        case PropType::Event: {
            EventSlot& e = Event(p.path);
            e.handlerName = Text(text);
            // The old handler is dropped before the new name is looked up; otherwise it would go
            // on being called when the name is empty or no resolver has been set. The name is kept
            // either way, so that BindEvents can connect it later.
            e.handler = nullptr;
            Form* form = owner_ ? owner_ : dynamic_cast<Form*>(this);
            if (form && form->resolver_ && !e.handlerName.empty()) e.handler = form->resolver_(e.handlerName);
            Changed(p);
            return;
        }
        case PropType::Strings: {
            TStringList lines;
            lines.SetText(text);
            SetStrings(p.path, lines);
            return;
        }
        case PropType::Object:
        case PropType::Collection:
        case PropType::Binary:
        case PropType::Stored:
            break;
    }
    throw EPropertyError(u"Property " + p.path + u" cannot be assigned from text");
}

int64_t Component::Number(TextView path) const {
    return ReadNumber(Typed(path, {PropType::Integer, PropType::Boolean, PropType::Enum, PropType::IdentInt,
                                   PropType::Set, PropType::Char}));
}

void Component::SetNumber(TextView path, int64_t value) {
    StoreNumber(Typed(path, {PropType::Integer, PropType::Boolean, PropType::Enum, PropType::IdentInt,
                             PropType::Set, PropType::Char}),
                value);
}

// The single way in for numeric values: checks the range, diverts properties whose value lives
// elsewhere, and reports only a real change. The checks come first, so a refused value leaves
// everything as it was. Enum and Boolean values must lie from 0 to one below the number of
// identifiers.
void Component::StoreNumber(const PropertyInfo& p, int64_t value) {
    const PropertyDef& d = *p.def;
    if (d.type == PropType::Integer && (value < INT32_MIN || value > INT32_MAX))
        throw EPropertyError(u"Value must be between -2147483648 and 2147483647");
    if ((d.type == PropType::Enum || d.type == PropType::Boolean) &&
        (value < 0 || value >= static_cast<int64_t>((d.enumType ? *d.enumType : BooleanType()).identifiers.size())))
        throw EPropertyError(u"Invalid property value for " + p.path);

    if (const char16_t* frame = GlassFramePath(*this, p)) {
        // The glass component edits its form's glass frame, except while it is read.
        if (!loading_ && owner_) owner_->SetNumber(frame, value);
        // Reached during loading as well, so a value streamed for the glass component is dropped
        // and the form's own GlassFrame values stand.
        return;
    }
    Text heightPath;
    // Font.Size has no stored value of its own when a matching Height exists: size 8 gives 8 * 96
    // / 72 = 10.67, so height -11, which reads back as 8. The change is then reported for Height,
    // not for Size.
    if (IsFontSize(p, heightPath)) {
        if (const PropertyInfo* h = FindProperty(heightPath)) {
            StoreNumber(*h, -MulDiv(value, kScreenPpi, 72));
            return;
        }
    }
    // Handled before the test for an equal value below, so assigning the same value again still
    // brings the form and its components into line. This also happens while loading. An owner with
    // Tag 1 opts out: the value is stored and reported, but goes no further.
    if (IsA(u"TVistaGlass") && Same(p.path, u"GlassEnabled")) {
        const bool changed = slots_[p.slot].number != value;
        slots_[p.slot].number = value;
        if (changed) Changed(p);
        if (!owner_ || owner_->Tag() == 1) return;
        owner_->SetNumber(u"GlassFrame.Enabled", value ? 1 : 0);
        for (size_t i = 0; i < owner_->components_.size(); ++i) {
            Component& c = *owner_->components_[i];
            const bool listed = std::any_of(std::begin(kGlassBufferedClasses), std::end(kGlassBufferedClasses),
                                            [&](const char16_t* cls) { return c.IsA(cls); });
            // TAeroButton is left out even where its class also matches one in the list.
            // Components without a DoubleBuffered property are skipped, because setting it would
            // throw.
            if (!listed || c.IsA(u"TAeroButton") || !c.FindProperty(u"DoubleBuffered")) continue;
            c.SetBool(u"DoubleBuffered", value != 0);
        }
        return;
    }
    // An equal value stops here without a report. This also ends the chains in which one property
    // sets another, and keeps a cascade of parent fonts from notifying components that already
    // match.
    if (slots_[p.slot].number == value) return;
    slots_[p.slot].number = value;
    AfterChange(p);
}

// Recomputes the bounds of a glow label in three steps: take off the margin applied earlier, fit
// the bare caption if AutoSize asks for it, then add the margin for the present glow. With Left 10
// and Width 100, a change of GlowSize from 4 to 10 replaces a margin of 3 by 6, giving Left 7 and
// Width 106 if AutoSize is off.
void Component::AdjustGlowBounds(bool reading) {
    const int32_t size = static_cast<int32_t>(Number(u"GlowSize"));
    const bool hasGlow = Bool(u"Glow") && size > 0;
    // Integer division after adding 1 rounds up: size 4 gives 5 / 2 + 1 = 3, size 5 gives 6 / 2 +
    // 1 = 4.
    auto margin = [](int32_t glowSize) { return (glowSize + 1) / 2 + 1; };  // ceil(size / 2) + 1
    int64_t left = Number(u"Left"), top = Number(u"Top");
    int64_t right = left + Number(u"Width"), bottom = top + Number(u"Height");
    // Recording the margin as applied makes the steps below take it off and add it again, so
    // streamed bounds come out unchanged. Without this, the first later change would add a second
    // margin around the first.
    if (hasGlow && reading) {
        // Bounds read from a stream already include the margin.
        glowMarginApplied_ = true;
        glowAppliedSize_ = size;
    }
    if (glowMarginApplied_) {
        // Uses the size remembered from the last call, not the present GlowSize, which may be the
        // very property that has just changed.
        const int m = margin(glowAppliedSize_);
        left += m, top += m, right -= m, bottom -= m;
        glowMarginApplied_ = false;
    }
    int width = 0, height = 0;
    // The caption is measured only once loading is over and only with a peer, which does the
    // measuring. The top edge stays in place, and so does the left one unless the alignment is 1.
    if (!reading && !loading_ && Bool(u"AutoSize") && peer_ && peer_->MeasureCaption(*this, width, height)) {
        if (Number(u"Alignment") == 1) left = right - width;  // taRightJustify keeps the right edge
        right = left + width;
        bottom = top + height;
    }
    if (hasGlow) {
        const int m = margin(size);
        left -= m, top -= m, right += m, bottom += m;
        glowMarginApplied_ = true;
        glowAppliedSize_ = size;
    }
    // The four values are stored one after the other, each with its own report, so a peer or
    // observer can see a mixture of old and new bounds in between. None of them leads AfterChange
    // back into this method.
    SetNumber(u"Left", left);
    SetNumber(u"Top", top);
    SetNumber(u"Width", right - left);
    SetNumber(u"Height", bottom - top);
}

void Component::Loaded() {
    // Cleared first, so that changes made from here on count as ordinary ones. The peer is told
    // last, when the bounds and the glow margin are settled.
    loading_ = false;
    if (IsA(u"TCustomGlowLabel")) AdjustGlowBounds(true);
    if (peer_) peer_->Loaded(*this);
}

// Copies matching values from the parent. A prefix ending in a dot takes the whole group
// ("Font."), any other must be the exact path ("Color", "Font.Height"). The prefix must not be
// empty, since its last character is read.
void Component::CopyFromParent(TextView prefix) {
    if (!parent_) return;
    // While this is above zero, AfterChange does not take the copied values for ones of the
    // component's own, which would switch ParentFont or ParentColor off in the middle of the copy.
    ++propagating_;
    for (const PropertyInfo& p : class_->flat) {
        const bool match = prefix.back() == u'.' ? StartsWithIgnoringCase(p.path, prefix) : Same(p.path, prefix);
        if (!match) continue;
        const PropertyInfo* q = parent_->FindProperty(p.path);
        // A parent of another class may lack the property or declare it with a different type;
        // such a property keeps its present value.
        if (!q || q->def->type != p.def->type) continue;
        Text heightPath;
        if (IsFontSize(p, heightPath)) continue;  // follows Height
        if (p.def->type == PropType::String)
            SetString(p.path, parent_->slots_[q->slot].text);
        else if (p.def->type != PropType::Object)
            StoreNumber(p, parent_->ReadNumber(*q));
    }
    --propagating_;
}

// Carries out what follows from a value that is already stored. The order matters: parent flags
// and linked properties are settled first, then the change is reported, then glow bounds are
// refitted, and the children that follow the parent come last.
void Component::AfterChange(const PropertyInfo& p) {
    const bool fontChange = StartsWithIgnoringCase(p.path, u"Font.");
    const bool colorChange = Same(p.path, u"Color");
    if ((fontChange || colorChange) && propagating_ == 0) {
        // A font or colour of its own: no longer the parent's.
        const char16_t* flag = fontChange ? u"ParentFont" : u"ParentColor";
        // Not done while loading, where the flag and the font arrive as separate properties and
        // the streamed flag has to survive.
        if (const PropertyInfo* f = FindProperty(flag); f && slots_[f->slot].number && !loading_) {
            slots_[f->slot].number = 0;
            Changed(*f);
        }
    }
    // Switching the flag on takes over the parent's values at once, before the flag itself is
    // reported. Without a parent nothing is copied.
    if (Same(p.path, u"ParentFont") && slots_[p.slot].number) CopyFromParent(u"Font.");
    if (Same(p.path, u"ParentColor") && slots_[p.slot].number) CopyFromParent(u"Color");
    if (Same(p.path, u"Checked") && FindProperty(u"State"))
        StoreNumber(Property(u"State"), slots_[p.slot].number ? 1 : 0);
    if (Same(p.path, u"State") && FindProperty(u"Checked")) {
        // Checked follows State without writing State back (a grayed box
        // is unchecked and stays grayed).
        const PropertyInfo& checked = Property(u"Checked");
        // Only state 1 counts as checked. Setting State to 2 on a checked box clears Checked by
        // writing the slot directly; going through StoreNumber would run the Checked rule above
        // and turn State 2 into 0.
        const int64_t value = slots_[p.slot].number == 1 ? 1 : 0;
        if (slots_[checked.slot].number != value) {
            slots_[checked.slot].number = value;
            Changed(checked);
        }
    }
    Changed(p);
    // Comes after Changed, so the peer has heard of the new caption or font before it is asked to
    // measure. During loading it is left to Loaded.
    if (IsA(u"TCustomGlowLabel") && !loading_ &&
        (fontChange || Same(p.path, u"Glow") || Same(p.path, u"GlowSize") || Same(p.path, u"Caption") ||
         Same(p.path, u"AutoSize") || Same(p.path, u"WordWrap")))
        AdjustGlowBounds(false);
    if (fontChange || colorChange) {
        // Only children whose flag is on follow, and only for the property that changed. Each copy
        // runs the child's own AfterChange, which carries the value on to the next level down.
        for (Component* child : children_) {
            const PropertyInfo* flag = child->FindProperty(fontChange ? u"ParentFont" : u"ParentColor");
            if (flag && child->slots_[flag->slot].number) child->CopyFromParent(p.path);
        }
    }
}

// Tells the peer first, then the observer of the owning form, or of the component itself if it is
// a form. A component with neither peer nor form changes silently.
void Component::Changed(const PropertyInfo& p) {
    if (peer_) peer_->PropertyChanged(*this, p);
    Form* form = owner_ ? owner_ : dynamic_cast<Form*>(this);
    if (form && form->observer_) form->observer_(*this, p);
}

const Text& Component::String(TextView path) const { return slots_[Typed(path, {PropType::String}).slot].text; }

void Component::SetString(TextView path, Text value) {
    const PropertyInfo& p = Typed(path, {PropType::String});
    Slot& s = slots_[p.slot];
    if (s.text == value) return;
    // A name must be a valid identifier and unique within the owner, but may be empty. Finding the
    // component itself is no clash, so a rename from "button1" to "Button1" goes through. The
    // checks precede the assignment, so a refused name leaves the old one.
    if (Same(p.path, u"Name")) {
        if (!value.empty() && !IsValidIdent(value))
            throw EPropertyError(u"'" + value + u"' is not a valid component name");
        if (owner_ && !value.empty()) {
            Component* other = owner_->FindComponent(value);
            if (other && other != this) throw EPropertyError(u"A component named " + value + u" already exists");
        }
    }
    s.text = std::move(value);
    AfterChange(p);
}

const TStringList& Component::Strings(TextView path) const { return slots_[Typed(path, {PropType::Strings}).slot].lines; }

void Component::SetStrings(TextView path, const TStringList& lines) {
    const PropertyInfo& p = Typed(path, {PropType::Strings});
    Slot& s = slots_[p.slot];
    if (s.lines.Lines() == lines.Lines()) return;
    s.lines = lines;
    AfterChange(p);
}

Component* Component::Reference(TextView path) const { return slots_[Typed(path, {PropType::ComponentRef}).slot].ref; }

void Component::SetReference(TextView path, Component* target) {
    const PropertyInfo& p = Typed(path, {PropType::ComponentRef});
    // The class is checked before anything is stored, so a refused target leaves the old
    // reference.
    if (target && !p.def->refClass.empty() && !target->IsA(p.def->refClass))
        throw EPropertyError(u"Invalid property value: " + target->Name() + u" is no " + p.def->refClass);
    Slot& s = slots_[p.slot];
    // Drops a streamed name that still waits to be resolved, even if the pointer stays the same.
    // Otherwise ResolveReferences would later replace the reference set here.
    s.text.clear();
    if (s.ref == target) return;
    s.ref = target;
    AfterChange(p);
}

// Hands out the slot for direct writing, so changes made through it are not reported; a caller
// that wants a report must call Changed, as SetText does.
EventSlot& Component::Event(TextView path) {
    return slots_[Typed(path, {PropType::Event}).slot].event;
}

const EventSlot& Component::Event(TextView path) const {
    // The other overload only looks the slot up and changes nothing, so casting the const away is
    // harmless here.
    return const_cast<Component*>(this)->Event(path);
}

const std::vector<uint8_t>& Component::Bytes(TextView path) const { return slots_[Typed(path, {PropType::Binary}).slot].bytes; }

void Component::SetBytes(TextView path, std::vector<uint8_t> bytes) {
    const PropertyInfo& p = Typed(path, {PropType::Binary});
    if (slots_[p.slot].bytes == bytes) return;
    slots_[p.slot].bytes = std::move(bytes);
    AfterChange(p);
}

const std::vector<CollectionItem>& Component::Collection(TextView path) const {
    return slots_[Typed(path, {PropType::Collection}).slot].items;
}

void Component::SetCollection(TextView path, std::vector<CollectionItem> items) {
    const PropertyInfo& p = Typed(path, {PropType::Collection});
    if (slots_[p.slot].items == items) return;
    slots_[p.slot].items = std::move(items);
    AfterChange(p);
}

// Finds values that are kept as streamed: those of Stored properties in their slot, and
// sub-properties of open objects in open_, whose keys are upper case so that the lookup ignores
// case. Answers null if the path is neither.
const FormValue* Component::StoredValue(TextView path) const {
    if (const PropertyInfo* p = FindProperty(path); p && p->def->type == PropType::Stored) return &slots_[p->slot].stored;
    auto it = open_.find(UpperCase(path));
    return it == open_.end() ? nullptr : &it->second;
}

void Component::ApplyStreamed(const FormProperty& property) {
    // Adds component and property to errors from the conversions and setters. Messages built in
    // ApplyStreamedValue already begin that way and pass unchanged.
    ReadingProperty(*this, property.name, [&] { ApplyStreamedValue(property); });
}

void Component::ApplyStreamedValue(const FormProperty& property) {
    const FormValue& v = property.Value();
    const PropertyInfo* p = FindProperty(property.name);
    if (!p) {
        // Sub-properties of an open object (Touch.*) are kept as streamed.
        const size_t dot = property.name.rfind(u'.');
        if (dot != Text::npos) {
            const PropertyInfo* holder = FindProperty(TextView(property.name).substr(0, dot));
            // The part before the last dot must itself be a declared open object. For "Touch.A.B"
            // that is "Touch.A", so an open "Touch" alone is not enough.
            if (holder && holder->def->type == PropType::Object && holder->def->objectType->open) {
                open_[UpperCase(property.name)] = v;
                return;
            }
        }
        throw EPropertyError(u"Error reading " + Name() + u"." + property.name + u": Property " + property.name +
                             u" does not exist");
    }
    const PropertyDef& d = *p->def;
    const auto bad = [&]() {
        return EPropertyError(u"Error reading " + Name() + u"." + property.name + u": Invalid property value");
    };
    switch (d.type) {
        case PropType::Integer:
            // Any integer width is accepted here; StoreNumber then refuses a 64-bit value that
            // does not fit into 32 bits.
            if (!IsIntegerKind(v.kind)) throw bad();
            StoreNumber(*p, v.integer);
            return;
        case PropType::Boolean:
            if (v.kind != ValueKind::True && v.kind != ValueKind::False) throw bad();
            StoreNumber(*p, v.kind == ValueKind::True ? 1 : 0);
            return;
        case PropType::Enum:
            if (v.kind != ValueKind::Ident) throw bad();
            StoreNumber(*p, TextToEnum(*d.enumType, v.text));
            return;
        case PropType::IdentInt:
            // Cut to 32 bits, unlike a plain integer: 4278190085 (0xFF000005) is stored as
            // -16777211 instead of being refused.
            if (IsIntegerKind(v.kind))
                StoreNumber(*p, static_cast<int32_t>(v.integer));
            else if (v.kind == ValueKind::Ident)
                StoreNumber(*p, TextToIdentInt(*d.idents, v.text));
            else
                throw bad();
            return;
        case PropType::Set:
            if (v.kind != ValueKind::Set) throw bad();
            StoreNumber(*p, static_cast<int64_t>(SetFromIdentifiers(*d.enumType, v.set)));
            return;
        case PropType::Char:
            // Takes a string of exactly one UTF-16 unit or a code from 0 to 65535; an empty or
            // longer string is an error.
            if (IsStringKind(v.kind) && v.text.size() == 1)
                StoreNumber(*p, v.text[0]);
            else if (IsIntegerKind(v.kind) && v.integer >= 0 && v.integer <= 0xFFFF)
                StoreNumber(*p, v.integer);
            else
                throw bad();
            return;
        case PropType::String:
            if (!IsStringKind(v.kind)) throw bad();
            SetString(p->path, v.text);
            return;
        case PropType::ComponentRef: {
            Slot& s = slots_[p->slot];
            if (v.kind == ValueKind::Nil) {
                s.text.clear();
                SetReference(p->path, nullptr);
            } else if (v.kind == ValueKind::Ident) {
                // Cleared so that SetReference later sees a difference and reports the resolved
                // target. Until then the reference reads as null.
                s.ref = nullptr;
                s.text = v.text;  // resolved once the whole form is read
            } else {
                throw bad();
            }
            return;
        }
        case PropType::Event:
            if (v.kind == ValueKind::Nil) {
                Event(p->path).handlerName.clear();
            } else if (v.kind == ValueKind::Ident) {
                // Only the name is stored; the handler is looked up when BindEvents runs.
                Event(p->path).handlerName = v.text;
            } else {
                throw bad();
            }
            return;
        case PropType::Strings: {
            if (v.kind != ValueKind::List) throw bad();
            // The lines are collected aside first, so an item that is no string leaves the old
            // lines untouched.
            TStringList lines;
            for (const FormValue& item : v.list) {
                if (!IsStringKind(item.kind)) throw bad();
                lines.Add(item.text);
            }
            SetStrings(p->path, lines);
            return;
        }
        case PropType::Collection:
            if (v.kind != ValueKind::Collection) throw bad();
            SetCollection(p->path, v.items);
            return;
        case PropType::Binary:
            if (v.kind != ValueKind::Binary) throw bad();
            SetBytes(p->path, v.bytes);
            return;
        case PropType::Stored:
            slots_[p->slot].stored = v;
            return;
        // An object has no value of its own in the stream, only its sub-properties under dotted
        // names, so a value for the object itself is refused.
        case PropType::Object:
            break;
    }
    throw bad();
}

// Second pass after streaming: turns the names kept by ApplyStreamedValue into pointers. It needs
// the components to exist already, as a reference may name one that was read later. Failures are
// collected as "Button1.PopupMenu=Menu1" instead of thrown, so one missing target does not stop
// the rest.
void Component::ResolveReferences(std::vector<Text>& unresolved) {
    for (const PropertyInfo& p : class_->flat) {
        if (p.def->type != PropType::ComponentRef) continue;
        Slot& s = slots_[p.slot];
        if (s.text.empty()) continue;
        const Text name = std::move(s.text);
        // Each name is tried once: it is taken out of the slot before the search, so a failed one
        // is not tried again by a later call.
        s.text.clear();
        Component* target = owner_ ? owner_->FindComponent(name) : nullptr;
        // FindComponent searches only the owned components, so a reference to the form itself
        // needs this extra test. A form that is being resolved searches its own components below.
        if (!target && owner_ && Same(owner_->Name(), name)) target = owner_;
        if (!target) {
            Form* form = dynamic_cast<Form*>(this);
            if (form) target = form->FindComponent(name);
        }
        // A target of the wrong class is listed as unresolved; passing it to SetReference would
        // throw.
        if (target && (p.def->refClass.empty() || target->IsA(p.def->refClass)))
            SetReference(p.path, target);
        else
            unresolved.push_back(Name() + u"." + p.path + u"=" + name);
    }
}

// Moves the control to another parent, or to none for null. Both class checks come before any
// change, so a refusal leaves the old parent in place. Ownership is not affected.
void Component::SetParent(Component* parent) {
    if (!IsA(u"TControl")) throw EPropertyError(Name() + u" is no control and has no parent");
    if (parent && !parent->IsA(u"TWinControl"))
        throw EPropertyError(u"Control '" + Name() + u"' cannot be placed on " + parent->Name() +
                             u", which is no windowed control");
    if (parent == parent_) return;
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    if (parent_) {
        parent_->children_.push_back(this);
        // The new parent's font and colour are taken over at once where the flags ask for it,
        // before the peer hears of the move.
        if (const PropertyInfo* f = FindProperty(u"ParentFont"); f && slots_[f->slot].number) CopyFromParent(u"Font.");
        if (const PropertyInfo* f = FindProperty(u"ParentColor"); f && slots_[f->slot].number) CopyFromParent(u"Color");
    }
    if (peer_) peer_->ParentChanged(*this);
}

// ---------------------------------------------------------------- form

namespace {
// Runs before the base part of the form is built, so an unknown class or one that is no form
// throws without leaving a half-made object.
const ClassInfo& FormClass(TextView className) {
    const ClassInfo* cls = FindClassInfo(className);
    if (!cls || !cls->InheritsFrom(u"TCustomForm")) throw EClassNotFound(u"Class " + Text(className) + u" not found");
    return *cls;
}
}  // namespace

Form::Form(const ClassInfo& cls) : Component(cls) {}
Form::Form(TextView className) : Component(FormClass(className)) {}

Form::~Form() {
    // All links are cut before the first component goes. The component destructors then find no
    // parent or children to update, and so never touch one that is already destroyed.
    for (auto& c : components_) {
        c->parent_ = nullptr;
        c->children_.clear();
    }
    // The base destructor runs after this body and writes to every entry of children_, which by
    // then would point at destroyed components.
    children_.clear();
    while (!components_.empty()) components_.pop_back();
}

// Creates a component owned by this form, after checking that the name is valid and free. An empty
// name is allowed any number of times. The component has no parent until SetParent is called.
Component& Form::Adopt(const ClassInfo& cls, TextView name) {
    if (!name.empty() && !IsValidIdent(name))
        throw EPropertyError(u"'" + Text(name) + u"' is not a valid component name");
    if (!name.empty() && FindComponent(name))
        throw EPropertyError(u"A component named " + Text(name) + u" already exists");
    auto component = std::make_unique<Component>(cls);
    component->owner_ = this;
    // Written directly, since the name has been checked above and nobody needs to be told of a
    // component that is only just being made.
    if (const PropertyInfo* p = component->FindProperty(u"Name")) component->slots_[p->slot].text = Text(name);
    components_.push_back(std::move(component));
    // The component lives on the heap, so this reference stays valid when components_ grows.
    return *components_.back();
}

Component& Form::CreateComponent(TextView className, TextView name) {
    // Only registered classes are accepted here, while CreateModelComponent takes any class that
    // FindClassInfo knows.
    const ClassInfo* cls = FindRegisteredClass(className);
    if (!cls) throw EClassNotFound(u"Class " + Text(className) + u" not found");
    return Adopt(*cls, name);
}

Component& Form::CreateModelComponent(TextView className, TextView name) {
    const ClassInfo* cls = FindClassInfo(className);
    if (!cls) throw EClassNotFound(u"Class " + Text(className) + u" not found");
    return Adopt(*cls, name);
}

Component* Form::FindComponent(TextView name) const {
    // Unnamed components have empty names, so without this test an empty name would find the first
    // of them.
    if (name.empty()) return nullptr;
    for (const auto& c : components_)
        if (Same(c->Name(), name)) return c.get();
    return nullptr;
}

void Form::BindEvents(const std::function<EventHandler(const Text&)>& resolve) {
    // Kept so that SetText and BindEvent can connect names assigned later.
    resolver_ = resolve;
    auto bind = [&](Component& c) {
        for (const PropertyInfo& p : c.Class().flat) {
            if (p.def->type != PropType::Event) continue;
            EventSlot& e = c.Event(p.path);
            // An event without a name loses any handler it had. The function passed in must not be
            // empty if any event has a name, because it is called here without a test.
            e.handler = e.handlerName.empty() ? EventHandler{} : resolve(e.handlerName);
        }
    };
    bind(*this);
    for (auto& c : components_) bind(*c);
}

// Sets name and handler together without reporting a change, unlike SetText. Before BindEvents has
// supplied a resolver only the name is kept, and the handler stays empty until then.
void Form::BindEvent(Component& component, TextView path, const Text& handlerName) {
    EventSlot& e = component.Event(path);
    e.handlerName = handlerName;
    e.handler = resolver_ && !handlerName.empty() ? resolver_(handlerName) : EventHandler{};
}

}  // namespace qiv::ui
