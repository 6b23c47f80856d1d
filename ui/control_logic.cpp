/*
 * Reads accelerator characters from captions, lists windowed controls in tab order and picks focus
 * targets, answers whether a control shows or is enabled, and maps a property write to its event.
 * The work is done on the Component tree and plain values, and no state is kept between calls.
 * TabOrderList flattens the tree into the list that NextInTabOrder takes as its order, while the
 * caller's canFocus decides which entries qualify.
 */
#include "ui/control_logic.h"

#include <algorithm>

#include "core/case_map.h"

namespace qiv::ui {

char16_t AcceleratorChar(TextView caption) {
    // Stopping one short of the end means a trailing "&" marks nothing. In "A&&B&C" the pair at 1
    // and 2 is skipped and the "&" at 4 gives "C".
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&') continue;
        if (caption[i + 1] == u'&') {
            ++i;  // a literal ampersand
            continue;
        }
        return caption[i + 1];
    }
    return 0;
}

bool IsAccelerator(char16_t c, TextView caption) {
    const char16_t a = AcceleratorChar(caption);
    // 0 stands for no accelerator, so it must not match a caption that has none.
    if (a == 0 || c == 0) return false;
    const char16_t x[] = {a, 0}, y[] = {c, 0};
    return TextEqual(TextView(x, 1), TextView(y, 1), true);
}

namespace {
void AddInTabOrder(const Component& parent, std::vector<Component*>& out) {
    std::vector<Component*> windowed;
    for (Component* child : parent.Children())
        if (child->IsA(u"TWinControl")) windowed.push_back(child);
    std::stable_sort(windowed.begin(), windowed.end(), [](const Component* a, const Component* b) {
        return a->Number(u"TabOrder") < b->Number(u"TabOrder");
    });
    for (Component* c : windowed) {
        out.push_back(c);
        AddInTabOrder(*c, out);
    }
}
}  // namespace

std::vector<Component*> TabOrderList(const Component& root) {
    std::vector<Component*> out;
    AddInTabOrder(root, out);
    return out;
}

Component* NextInTabOrder(const std::vector<Component*>& order, const Component* current, bool forward,
                          const std::function<bool(const Component&)>& canFocus) {
    const int n = static_cast<int>(order.size());
    if (n == 0) return nullptr;
    auto it = std::find(order.begin(), order.end(), current);
    // The start lies just outside the list for an unlisted control, so step 1 lands on index 0
    // going forward and on n - 1 going back.
    int start = it == order.end() ? (forward ? -1 : n) : static_cast<int>(it - order.begin());
    for (int step = 1; step <= n; ++step) {
        int i = forward ? start + step : start - step;
        // The remainder of a negative int is negative in C++: with n = 3, going back from 0 gives
        // -1, which becomes 2.
        i = ((i % n) + n) % n;
        // The last step comes back to current itself, so a lone focusable control gives null.
        if (order[i] != current && canFocus(*order[i])) return order[i];
    }
    return nullptr;
}

bool ShowingInModel(const Component& control) {
    // The form's own Visible says whether its window is shown, not whether
    // its controls are.
    for (const Component* c = &control; c && !c->IsA(u"TCustomForm"); c = c->Parent())
        if (c->FindProperty(u"Visible") && !c->Bool(u"Visible")) return false;
    return true;
}

bool EnabledInModel(const Component& control) {
    for (const Component* c = &control; c; c = c->Parent())
        if (c->FindProperty(u"Enabled") && !c->Bool(u"Enabled")) return false;
    return true;
}

uint8_t EffectiveCornerPreference(uint8_t own, uint8_t processDefault) {
    if (own >= 1 && own <= 3) return own;
    if (processDefault >= 1 && processDefault <= 3) return processDefault;
    return 0;
}

const char16_t* EventOfPropertyWrite(const Component& component, const PropertyInfo& property) {
    if (component.IsA(u"TTrackBar") && TextEqual(property.path, u"Position", true)) return u"OnChange";
    return nullptr;
}

}  // namespace qiv::ui
