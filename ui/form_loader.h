// The form loader: turns the neutral tree of a dialog file into the
// components of a form. The root node is the form itself (its properties
// are applied to the form object); every child node becomes a component
// owned by the form, in depth-first stream order, and a control becomes a
// child of the control its node sits in. Component references are
// resolved once the whole tree has been read. A node flagged inherited
// updates the existing component of its name instead of creating one.
// Portable: includes no OS header.
#pragma once

#include <vector>

#include "ui/component.h"
#include "ui/form_tree.h"

namespace qiv::ui {

struct LoadReport {
    // References that named no component of the form, as
    // "Component.Property=Name"; those properties stay empty (a reference
    // to another form's component is not resolved here).
    std::vector<Text> unresolvedReferences;
};

// Raises EClassNotFound for a class that is not registered,
// EPropertyError for a property the class does not have (the library's
// "Property ... does not exist"), a value of the wrong kind, a duplicate
// name, a control placed inside a control that is not windowed, or an
// inherited node without its component. The form is then incomplete and
// is to be discarded.
LoadReport LoadForm(Form& form, const FormNode& root);

}  // namespace qiv::ui
