// The component object model of the form runtime: classes with their
// published properties, components owned by a form in creation order
// (the depth-first stream order of a dialog file), parents and children of
// controls, property values read and written by name or by typed access.
//
// Nothing here draws or owns a window. A window runtime attaches itself
// through a ComponentPeer (told after every change of a property's value)
// and binds the event slots, which hold the name of the form's handler
// method as streamed, to callables.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"
#include "ui/form_tree.h"
#include "ui/properties.h"

namespace qiv::ui {

class Component;
class Form;

// One entry of a class's property list: top-level properties in published
// order (inherited first), each object property followed by its
// sub-properties under dotted paths ("Font", "Font.Charset", ...).
struct PropertyInfo {
    Text path;
    const PropertyDef* def = nullptr;
    int slot = 0;          // index of the value in the component
    bool listed = true;    // part of the walk that rules use
};

struct ClassInfo {
    Text name;
    const ClassInfo* parent = nullptr;
    // Own properties, after the parent's; a name already inherited
    // redeclares it (a new default). Binary and Stored ones are streamed
    // but left out of the walk.
    std::vector<PropertyDef> published;
    std::vector<PropertyInfo> flat;      // filled by FinishClass

    bool InheritsFrom(TextView className) const;  // itself or an ancestor, ignoring case
    const PropertyInfo* Find(TextView path) const;  // ignoring case
};

// Builds `flat` from the parent's list and the class's own definitions.
void FinishClass(ClassInfo& cls);

// The classes a dialog file may name, in registration order, and every
// class of the model (bases included) by name.
std::span<const ClassInfo* const> RegisteredDialogClasses();
const ClassInfo* FindClassInfo(TextView className);  // any class of the model; null when unknown
// Registers another streamable class (one that is not part of the model,
// e.g. a runtime's own control). The pointer must outlive every form.
void RegisterClass(const ClassInfo* cls);
const ClassInfo* FindRegisteredClass(TextView className);

struct EventArgs {
    int32_t button = 0, shift = 0, x = 0, y = 0, key = 0;
    // The kind of change of a list view item's OnChange (0 text, 1 image,
    // 2 state).
    int32_t change = 0;
    // The handler's answer of a query event (CanClose of OnCloseQuery);
    // null for events that ask nothing.
    bool* canClose = nullptr;
    // THtmlViewer: the link of OnHotSpotClick (with the handler's Handled
    // answer) and the target and Delay (seconds) of OnMetaRefresh.
    Text url;
    bool* handled = nullptr;
    int32_t delay = 0;
};
using EventHandler = std::function<void(Component& sender, const EventArgs& args)>;

struct EventSlot {
    Text handlerName;   // the published method the stream names; empty for none
    EventHandler handler;
};

class ComponentPeer {
public:
    virtual ~ComponentPeer() = default;
    virtual void PropertyChanged(Component& component, const PropertyInfo& property) = 0;
    virtual void ParentChanged(Component& /*component*/) {}
    // The form loader has applied every streamed property and resolved the
    // references (the component is no longer Loading()).
    virtual void Loaded(Component& /*component*/) {}
    // The size of an auto-sized glow label's caption in its font (the
    // runtime measures it on a screen device context); false when it
    // cannot be measured, and the size is then left alone.
    virtual bool MeasureCaption(Component& /*component*/, int& /*width*/, int& /*height*/) { return false; }
};

class Component {
public:
    explicit Component(const ClassInfo& cls);
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const ClassInfo& Class() const { return *class_; }
    bool IsA(TextView className) const { return class_->InheritsFrom(className); }
    Text Name() const;
    int32_t Tag() const;
    Form* Owner() const { return owner_; }

    // Controls only: the windowed control that contains this one.
    Component* Parent() const { return parent_; }
    const std::vector<Component*>& Children() const { return children_; }
    // Raises EPropertyError when this is no control or `parent` no windowed
    // control. Takes on the parent's font and colour where ParentFont /
    // ParentColor are set.
    void SetParent(Component* parent);

    bool Loading() const { return loading_; }
    void SetLoading(bool loading) { loading_ = loading; }
    // Ends loading: class work that waits for all properties (a glow
    // label counts its stored bounds as including its glow margin), then
    // the peer is told.
    void Loaded();

    // Properties by path, ignoring case. The listed ones in walk order.
    std::vector<const PropertyInfo*> Properties() const;
    const PropertyInfo* FindProperty(TextView path) const { return class_->Find(path); }
    const PropertyInfo& Property(TextView path) const;  // raises EPropertyError when absent

    // Text forms (properties.h). SetText writes nothing when `text` equals
    // the current text; a text the property cannot take raises.
    Text GetText(TextView path) const { return GetText(Property(path)); }
    void SetText(TextView path, TextView text) { SetText(Property(path), text); }
    Text GetText(const PropertyInfo& p) const;
    void SetText(const PropertyInfo& p, TextView text);

    // Typed access. Writers notify only when the value changes.
    int64_t Number(TextView path) const;            // Integer, Boolean, Enum, IdentInt, Set, Char
    void SetNumber(TextView path, int64_t value);
    bool Bool(TextView path) const { return Number(path) != 0; }
    void SetBool(TextView path, bool value) { SetNumber(path, value ? 1 : 0); }
    const Text& String(TextView path) const;
    void SetString(TextView path, Text value);
    const TStringList& Strings(TextView path) const;
    void SetStrings(TextView path, const TStringList& lines);
    Component* Reference(TextView path) const;
    void SetReference(TextView path, Component* target);  // raises on a target of the wrong class
    EventSlot& Event(TextView path);
    const EventSlot& Event(TextView path) const;
    const std::vector<uint8_t>& Bytes(TextView path) const;
    void SetBytes(TextView path, std::vector<uint8_t> bytes);
    const std::vector<CollectionItem>& Collection(TextView path) const;
    void SetCollection(TextView path, std::vector<CollectionItem> items);
    // Stored properties and the sub-properties of open objects, as streamed.
    const FormValue* StoredValue(TextView path) const;

    // Applies one streamed property (loader). Raises EPropertyError when the
    // class has no such property or the value kind does not fit.
    void ApplyStreamed(const FormProperty& property);
    // Resolves the references read by ApplyStreamed against the owner's
    // components; names that match none are appended to `unresolved`
    // ("Component.Property=Name") and the reference stays empty.
    void ResolveReferences(std::vector<Text>& unresolved);

    void SetPeer(std::unique_ptr<ComponentPeer> peer) { peer_ = std::move(peer); }
    ComponentPeer* Peer() const { return peer_.get(); }

private:
    friend class Form;
    struct Slot {
        int64_t number = 0;
        Text text;                 // String; unresolved reference name
        Component* ref = nullptr;
        EventSlot event;
        TStringList lines;
        std::vector<uint8_t> bytes;
        std::vector<CollectionItem> items;
        FormValue stored;
    };

    void ApplyStreamedValue(const FormProperty& property);
    const PropertyInfo& Typed(TextView path, std::initializer_list<PropType> types) const;
    void CopyFromParent(TextView prefix);
    void AdjustGlowBounds(bool reading);
    void StoreNumber(const PropertyInfo& p, int64_t value);
    void Changed(const PropertyInfo& p);
    void AfterChange(const PropertyInfo& p);
    int64_t ReadNumber(const PropertyInfo& p) const;
    Text ReferenceName(const Slot& s) const;

    const ClassInfo* class_;
    std::vector<Slot> slots_;
    std::map<Text, FormValue> open_;  // upper-cased path -> value
    Form* owner_ = nullptr;
    Component* parent_ = nullptr;
    std::vector<Component*> children_;
    std::unique_ptr<ComponentPeer> peer_;
    bool loading_ = false;
    int propagating_ = 0;  // font/colour taken from the parent: keeps ParentFont/ParentColor
    // Glow labels: the current bounds include the margin of this glow size.
    bool glowMarginApplied_ = false;
    int32_t glowAppliedSize_ = 0;
};

// The form: a component that owns the others. Components are kept in
// creation order; walks over them stop at the first match, so the order
// is observable.
class Form : public Component {
public:
    explicit Form(const ClassInfo& cls);
    explicit Form(TextView className = u"TPoolTemplate");
    ~Form() override;

    // Creates a component of a registered class owned by the form; raises
    // EClassNotFound for an unknown class and EPropertyError for a name that
    // is not an identifier or is already taken.
    Component& CreateComponent(TextView className, TextView name);
    // Takes a component of any model class (the runtime's own helpers).
    Component& CreateModelComponent(TextView className, TextView name);

    std::span<const std::unique_ptr<Component>> Components() const { return components_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    Component* FindComponent(TextView name) const;  // first of that name, ignoring case

    // Told after every value change of any component's property, the form's
    // own included (the runtime raises control events from here).
    using Observer = std::function<void(Component&, const PropertyInfo&)>;
    void SetObserver(Observer observer) { observer_ = std::move(observer); }

    // Binds every named event slot of the form and its components through
    // `resolve` (a handler name -> callable; an empty callable leaves the
    // slot unbound).
    void BindEvents(const std::function<EventHandler(const Text& handlerName)>& resolve);
    // Points the event `path` of `component` at the handler `handlerName`,
    // bound through the resolver of the last BindEvents (unbound before
    // the first).
    void BindEvent(Component& component, TextView path, const Text& handlerName);

private:
    friend class Component;
    Component& Adopt(const ClassInfo& cls, TextView name);
    std::vector<std::unique_ptr<Component>> components_;
    Observer observer_;
    std::function<EventHandler(const Text&)> resolver_;
};

bool IsValidIdent(TextView name);

// Runs `read`, the reading of `component`'s property `path` (from its
// dialog file, or its decoding afterwards). An error it raises is raised
// again, of the same class where it is a stream, picture or property
// error, with "Error reading <Name>.<path>: " before its message; an error
// whose message names its place already passes unchanged.
void ReadingProperty(const Component& component, TextView path, const std::function<void()>& read);

}  // namespace qiv::ui
