// Control logic of the form runtime that needs no window: accelerator
// characters of captions, the tab order of a form's windowed controls, the
// window corner preference, and the events that property writes fire.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/text.h"
#include "ui/component.h"

namespace qiv::ui {

// The accelerator of a caption: the character after the first single "&"
// ("&&" is a literal ampersand); 0 when there is none.
char16_t AcceleratorChar(TextView caption);
// The caption's accelerator equals `c`, ignoring case.
bool IsAccelerator(char16_t c, TextView caption);

// The windowed controls below `root` in tab order: the children of each
// windowed control sorted by TabOrder (stable, so equal orders keep
// creation order), each followed by its own children, depth first.
std::vector<Component*> TabOrderList(const Component& root);

// The control after (or, with forward false, before) `current` in `order`
// that `canFocus` accepts, wrapping around; null when none does. A current
// control that is not in the list starts the walk from the list's ends.
Component* NextInTabOrder(const std::vector<Component*>& order, const Component* current, bool forward,
                          const std::function<bool(const Component&)>& canFocus);

// A control and every parent below the form are visible; a control and
// every parent, the form included, are enabled.
bool ShowingInModel(const Component& control);
bool EnabledInModel(const Component& control);

// Corner preferences of the desktop window manager: 0 let the system
// decide, 1 never round, 2 round, 3 round with a small radius. The form's
// own value counts when it is 1, 2 or 3, else the process default when
// that is 1, 2 or 3, else 0.
uint8_t EffectiveCornerPreference(uint8_t own, uint8_t processDefault);

// The event that a write of `property` on a component of that class fires
// by itself, as the UI library fires it, or null: a track bar's Position
// fires OnChange. (Edits, memos and check boxes fire theirs through their
// window peers; a list's or combo box's ItemIndex fires nothing.)
const char16_t* EventOfPropertyWrite(const Component& component, const PropertyInfo& property);

}  // namespace qiv::ui
