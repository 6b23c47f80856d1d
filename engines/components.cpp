/*
 * Keeps the list of selectable components and answers questions about their state, visibility and
 * size. Everything works on shared state: the component records and name lists in Globals(), and
 * the size lines in Script(), which are tied together by name only. Definitions fill the records,
 * and the selection and size routines look them up by a linear search. The two Fill routines turn
 * the records into a tree or a flat list for display, and UpdateComponentsFromCheckList carries
 * check marks back. Required and remaining space are computed afresh from the current states at
 * each call.
 */
#include "engines/components.h"

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/executor_globals.h"
#include "core/number_text.h"
#include "core/script_model.h"
#include "core/string_list.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"

namespace qiv {

namespace {

constexpr TextView kTrue = u"TRUE";
constexpr TextView kFalse = u"FALSE";

TextView StateText(bool selected) { return selected ? kTrue : kFalse; }

std::vector<SetupComponent>& Components() { return Globals().Components; }

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Folds only a to z, so two names that differ in the case of an accented letter count as different
// here, though TextEqual may match them.
bool AsciiEqualIgnoringCase(TextView a, TextView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

// Removes the first match only and returns at once, so the index is not used again after the
// deletion has shifted the entries behind it.
void RemoveFromDeleted(TextView name) {
    TStringList& deleted = Globals().DeletedComponents;
    for (int i = 0; i < deleted.Count(); ++i) {
        if (AsciiEqualIgnoringCase(deleted[i], name)) {
            deleted.Delete(i);
            return;
        }
    }
}

// The size pair (name, "0") for a component the setup data gave no size.
void EnsureSizeEntry(TextView name) {
    // Name and size must be added together and in this order, because GetComponentSize takes the
    // line after the name as its size.
    TStringList& sizes = Script().ComponentSizes;
    if (sizes.IndexOf(name) >= 0) return;
    sizes.Add(Text(name));
    sizes.Add(u"0");
}

// The parent path: a trailing "\" dropped, then everything from the last
// "\" on; empty for a top-level name.
TextView ParentPath(TextView path) {
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    const size_t slash = path.rfind(u'\\');
    return slash == TextView::npos ? TextView() : path.substr(0, slash);
}

bool SelfOrParentIn(const TStringList& list, TextView name) {
    // Each round shortens the path, so the loop ends; an empty name is never looked up and answers
    // false.
    for (TextView path = name; !path.empty(); path = ParentPath(path)) {
        if (list.IndexOf(path) >= 0) return true;
    }
    return false;
}

// "," before every third digit from the right, never before the first.
Text GroupDigits(const Text& digits) {
    Text out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: for 1234567 that is 6 at i = 1 and 3 at i = 4, which
        // gives 1,234,567. The test on i keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += u',';
        out += digits[i];
    }
    return out;
}

// Gives at least one level, so FillComponentTree has a node after its loop even for an empty name.
// A trailing separator yields an empty last level. The levels are views into `name`.
std::vector<TextView> SplitLevels(TextView name) {
    std::vector<TextView> levels;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find(u'\\', start);
        if (slash == TextView::npos) {
            levels.push_back(name.substr(start));
            return levels;
        }
        levels.push_back(name.substr(start, slash - start));
        start = slash + 1;
    }
}

// The reference points into `siblings` and is good only until that vector grows again.
// FillComponentTree keeps to this by adding only to the children of the node it has just reached.
ComponentTreeNode& NodeFor(ComponentTree& siblings, TextView caption) {
    for (ComponentTreeNode& node : siblings) {
        if (TextEqual(node.caption, caption, true)) return node;
    }
    siblings.push_back(ComponentTreeNode{Text(caption), std::nullopt, 0, {}});
    return siblings.back();
}

}  // namespace

// ---- Definition and selection ---------------------------------------------

void DefineComponent(TextView name, TextView description, bool selected) {
    const int index = ComponentIndex(name);
    if (index >= 0) {
        SetupComponent& component = Components()[index];
        RemoveFromDeleted(name);
        component.Description = description;
        EnsureSizeEntry(name);
        // Defining a known component again with `selected` false leaves a state of "TRUE" alone;
        // only a component without any state takes the default.
        if (component.State.empty()) component.State = StateText(selected);
        return;
    }
    Components().push_back({Text(name), Text(StateText(selected)), Text(description)});
    EnsureSizeEntry(name);
}

void ClearComponents() {
    ExecutorGlobals& globals = Globals();
    globals.Components.clear();
    for (TStringList* list : {&globals.DeletedComponents, &globals.HiddenComponents, &globals.LockedComponents})
        list->Clear();
}

void SetComponentState(TextView name, bool selected) {
    const int index = ComponentIndex(name);
    if (index >= 0) Components()[index].State = StateText(selected);
}

bool GetComponentState(TextView name) {
    const int index = ComponentIndex(name);
    if (index < 0 || IsComponentDeleted(name)) return false;
    return TextToBoolean(Components()[index].State);
}

void SetComponentSelectedAt(int32_t index, bool selected) {
    std::vector<SetupComponent>& components = Components();
    // The negative test comes first because the cast to size_t would turn -1 into a huge number
    // and lose the sign.
    if (index < 0 || static_cast<size_t>(index) >= components.size()) ThrowListIndexError(index);
    components[index].State = StateText(selected);
}

// ---- Lookups ----------------------------------------------------------------

int32_t ComponentIndex(TextView name) {
    const std::vector<SetupComponent>& components = Components();
    for (size_t i = 0; i < components.size(); ++i) {
        if (TextEqual(components[i].Name, name, true)) return static_cast<int32_t>(i);
    }
    return -1;
}

bool ComponentExists(TextView name) { return ComponentIndex(name) >= 0; }

Text GetComponentDescription(TextView name) {
    const int index = ComponentIndex(name);
    return index < 0 ? Text() : Components()[index].Description;
}

bool IsComponentDeleted(TextView name) { return Globals().DeletedComponents.IndexOf(name) >= 0; }
bool IsComponentHidden(TextView name) { return Globals().HiddenComponents.IndexOf(name) >= 0; }
bool IsComponentLocked(TextView name) { return Globals().LockedComponents.IndexOf(name) >= 0; }

bool IsComponentOrParentHidden(TextView name) { return SelfOrParentIn(Globals().HiddenComponents, name); }
bool IsComponentOrParentLocked(TextView name) { return SelfOrParentIn(Globals().LockedComponents, name); }

// ---- Sizes and disk space -------------------------------------------------

int64_t GetComponentSize(TextView name) {
    const TStringList& sizes = Script().ComponentSizes;
    for (int i = 0; i < sizes.Count(); ++i) {
        // A name on the last line has no size line: the list's index error.
        if (TextEqual(sizes[i], name, true)) return StrToInt64(sizes[i + 1]);
    }
    return 0;
}

DriveFreeSpaceCall& DriveFreeSpaceSource() {
    static DriveFreeSpaceCall source = &SystemDriveFreeSpace;
    return source;
}

int64_t(GetFreeSpace)() {
    const Text target = ReadVariableRef(u"TARGETDIR");
    if (target.empty()) return -1;
    return DriveFreeSpaceSource()(target);
}

int64_t SelectedComponentsSize() {
    int64_t sum = 0;
    for (const SetupComponent& component : Components()) {
        // Deleting a component leaves its state as it was, so a deleted one may still read "TRUE"
        // and has to be left out by name.
        if (TextToBoolean(component.State) && !IsComponentDeleted(component.Name))
            sum += GetComponentSize(component.Name);
    }
    return sum;
}

// Goes negative when less is selected than is installed: 3,000 selected against 5,000 installed
// gives -2,000, which GetRemainingSpace then adds to the free space.
int64_t GetRequiredSpace() { return SelectedComponentsSize() - Globals().InstalledComponentsSize; }

int64_t GetRemainingSpace() { return GetFreeSpace() - GetRequiredSpace(); }

// The unit changes only at 1,024 of the next one, so small sizes keep their precision: 1,048,575
// stays in bytes, while 1,048,576 becomes 1,024 of the kilobyte unit. The division drops the
// remainder, so 1,073,741,823 bytes show as 1,048,575.
Text FormatSizeText(int64_t bytes) {
    constexpr int64_t kKilo = 1024;
    constexpr int64_t kMega = 1024 * kKilo;
    constexpr int64_t kGiga = 1024 * kMega;
    const EngineMessages& messages = Messages();
    const Text* unit = &messages.MsgBytes;
    int64_t value = bytes;
    if (bytes >= kGiga) {
        unit = &messages.MsgMegabytes;
        value = bytes / kMega;
    } else if (bytes >= kMega) {
        unit = &messages.MsgKilobytes;
        value = bytes / kKilo;
    }
    // The magnitude in unsigned arithmetic, so that the smallest value has one.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    Text text = value < 0 ? u"-" : u"";
    text += GroupDigits(UnsignedToText(magnitude));
    text += u' ';
    text += *unit;
    return text;
}

Text FreeSpaceText() { return FormatSizeText(GetFreeSpace()); }
Text RequiredSpaceText() { return FormatSizeText(GetRequiredSpace()); }
Text RemainingSpaceText() { return FormatSizeText(GetRemainingSpace()); }
Text ComponentSizeText(TextView name) { return FormatSizeText(GetComponentSize(name)); }

// ---- The dialogs' two views -------------------------------------------------

void FillComponentTree(ComponentTree& tree) {
    tree.clear();
    const std::vector<SetupComponent>& components = Components();
    for (size_t i = 0; i < components.size(); ++i) {
        const Text& name = components[i].Name;
        // A hidden ancestor takes its whole branch out, but a deleted one does not: with A deleted
        // and A\B kept, A still appears as a grouping node above B.
        if (name == kRootComponent || IsComponentDeleted(name) || IsComponentOrParentHidden(name)) continue;
        // Walks down one level a round: `siblings` is the vector to search and `node` the match in
        // it, so after the loop `node` stands for the full name and only it gets the image and the
        // data.
        ComponentTree* siblings = &tree;
        ComponentTreeNode* node = nullptr;
        for (TextView level : SplitLevels(name)) {
            node = &NodeFor(*siblings, level);
            siblings = &node->children;
        }
        node->imageIndex = components[i].State == kTrue ? 1 : 0;
        // Shifted by one so that the first component, index 0, differs from the 0 of a grouping
        // node; whoever reads it back must subtract one.
        node->data = static_cast<int32_t>(i) + 1;
    }
}

void FillComponentCheckList(ComponentCheckList& list) {
    list.clear();
    for (const SetupComponent& component : Components()) {
        const Text& name = component.Name;
        // Testing the name alone for being hidden is enough here, since names with a parent are
        // dropped by the next test.
        if (name == kRootComponent || IsComponentDeleted(name) || IsComponentHidden(name)) continue;
        if (name.find(u'\\') != Text::npos) continue;
        list.push_back({name, component.State == kTrue});
    }
}

void UpdateComponentsFromCheckList(ComponentCheckList& list) {
    for (ComponentCheckItem& item : list) {
        // Taken once before the inner loop, because item.checked is overwritten inside it;
        // otherwise a locked component that kept its state would pass that state on to the ones
        // after it. Items are applied in order, so where two captions reach the same component the
        // later item decides.
        const TextView state = StateText(item.checked);
        const Text prefix = UpperCase(item.caption);
        const bool topLevel = item.caption.find(u'\\') == Text::npos;
        for (SetupComponent& component : Components()) {
            if (!UpperCase(component.Name).starts_with(prefix)) continue;
            if (!IsComponentOrParentLocked(component.Name)) component.State = state;
            if (topLevel) item.checked = component.State == kTrue;
        }
    }
}

}  // namespace qiv
