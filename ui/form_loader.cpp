/*
 * Builds a form from its node tree in two phases. The first walks the tree depth first, creating
 * or finding each component and applying its properties. The second resolves references and then
 * calls Loaded, the form going first each time. An exception leaves the form partly built.
 */
#include "ui/form_loader.h"

#include "core/case_map.h"

namespace qiv::ui {
namespace {

void ApplyProperties(Component& c, const FormNode& node) {
    for (const FormProperty& p : node.properties) c.ApplyStreamed(p);
}

void LoadChildren(Form& form, Component& container, const FormNode& node) {
    for (const FormNode& child : node.children) {
        Component* c = nullptr;
        if (child.inherited) {
            c = form.FindComponent(child.name);
            if (!c) throw EPropertyError(u"Ancestor for '" + child.name + u"' not found");
            if (!TextEqual(c->Class().name, child.className, true))
                throw EPropertyError(u"Inherited component " + child.name + u" is a " + c->Class().name +
                                     u", not a " + child.className);
        } else {
            c = &form.CreateComponent(child.className, child.name);
        }
        // Set before the parent and properties, so both are applied in the loading state.
        c->SetLoading(true);
        // An inherited control keeps the parent it already has.
        if (c->IsA(u"TControl") && !child.inherited) c->SetParent(&container);
        ApplyProperties(*c, child);
        LoadChildren(form, *c, child);
    }
}

}  // namespace

LoadReport LoadForm(Form& form, const FormNode& root) {
    LoadReport report;
    form.SetLoading(true);
    if (!root.name.empty()) form.SetString(u"Name", root.name);
    ApplyProperties(form, root);
    LoadChildren(form, form, root);

    // A reference may name a component that comes later in the stream, so none is resolved until
    // the tree is complete.
    form.ResolveReferences(report.unresolvedReferences);
    for (const auto& c : form.Components()) c->ResolveReferences(report.unresolvedReferences);

    form.Loaded();
    for (const auto& c : form.Components()) c->Loaded();
    return report;
}

}  // namespace qiv::ui
