// The setup's component model: the selectable features, their selection,
// descriptions and sizes, and what the script deleted, hid or locked. The
// executor's component statements change and read it; the wizard dialogs
// show it as a feature tree or a check list and write the user's clicks
// back; the computed texts show disk space and a component's size.
//
// The model lives in Globals(): Components (one SetupComponent per
// component: name, state, description), the name lists DeletedComponents,
// HiddenComponents and LockedComponents, and InstalledComponentsSize; and
// in Script().ComponentSizes (pairs of lines: name, size in bytes). A
// component's name is its path of levels joined by "\"; its index is its
// position in Components. Name lookups ignore letter case as the
// platform's comparison does (TextEqual), except where a routine says
// otherwise.
//
// Unknown names are no error: state reads give false, state writes do
// nothing, descriptions read empty and sizes 0.
//
// Used only on the main thread (the executor and the dialog events).
// Portable: includes no OS header; the free disk space comes from a
// replaceable source whose default is the platform back-end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/text.h"

namespace qiv {

// The root component, defined at the start of every run and never shown.
inline constexpr TextView kRootComponent = u"QUAV-PREDEF-COMPONENT";

// ---- Definition and selection ---------------------------------------------

// A new name is appended as a component with its description and "TRUE"
// or "FALSE" by `selected`, and a size pair (name, "0") when
// ComponentSizes has no line equal to the name. An existing name leaves the deleted list (its first
// entry there, matched ignoring ASCII letter case), gets the size pair when
// missing and takes the new description; its state is set by `selected`
// only when its state is empty, so a known selection is kept.
void DefineComponent(TextView name, TextView description, bool selected);

// Empties every list of the model but the sizes, which come from the setup
// data and stay.
void ClearComponents();

// The first component's state := "TRUE" / "FALSE"; unknown names ignored.
void SetComponentState(TextView name, bool selected);
// False for an unknown or deleted component; else TextToBoolean of its state.
bool GetComponentState(TextView name);
// The state at `index` := "TRUE" / "FALSE". An index outside Components
// raises EStringListError, as a list index does.
void SetComponentSelectedAt(int32_t index, bool selected);

// ---- Lookups ----------------------------------------------------------------

// The first position whose name matches; -1 when unknown.
int32_t ComponentIndex(TextView name);
bool ComponentExists(TextView name);
// The component's description; empty when the component is unknown or
// was never given one.
Text GetComponentDescription(TextView name);

// Whether the name occurs in DeletedComponents, HiddenComponents or
// LockedComponents.
bool IsComponentDeleted(TextView name);
bool IsComponentHidden(TextView name);
bool IsComponentLocked(TextView name);
// The name, then each parent path in turn (a trailing "\" dropped, then
// everything from the last "\" on) until the path is empty: true at the
// first level that is hidden (locked).
bool IsComponentOrParentHidden(TextView name);
bool IsComponentOrParentLocked(TextView name);

// ---- Sizes and disk space -------------------------------------------------

// The line after the first line of ComponentSizes that matches the name,
// read as a 64-bit integer (a line that is not a number raises EConvertError
// of StrToInt64); 0 when no line matches.
int64_t GetComponentSize(TextView name);

// -1 when TARGETDIR (its value with the references in it expanded) is
// empty; else the bytes free to the caller on its drive.
// The name is in parentheses because windows.h defines a function-like
// macro GetFreeSpace; Win32 code calls it as (GetFreeSpace)().
int64_t(GetFreeSpace)();
// Sum of the sizes of the selected components that are not deleted (hidden
// ones count).
int64_t SelectedComponentsSize();
// SelectedComponentsSize minus InstalledComponentsSize.
int64_t GetRequiredSpace();
// GetFreeSpace minus GetRequiredSpace.
int64_t GetRemainingSpace();

// The size in the largest unit that keeps it readable, with "," between
// groups of three digits and the unit's engine message after a blank:
// below 1,048,576 bytes (every negative value included) in bytes, below
// 1,073,741,824 in KB (div 1024), else in MB (div 1,048,576). For example
// "-2,048 bytes", "4,882 KB", "3,072 MB".
Text FormatSizeText(int64_t bytes);
Text FreeSpaceText();
Text RequiredSpaceText();
Text RemainingSpaceText();
Text ComponentSizeText(TextView name);

// The bytes free to the caller on the drive of `path`. The default source
// is SystemDriveFreeSpace; tests put another in force.
using DriveFreeSpaceCall = std::function<int64_t(const Text& path)>;
DriveFreeSpaceCall& DriveFreeSpaceSource();

// The platform's answer: on Windows DriveFreeSpace (core/win/file_utils_win.h);
// the host back-end knows no drives and answers 0.
int64_t SystemDriveFreeSpace(const Text& path);

class ScopedDriveFreeSpace {
public:
    explicit ScopedDriveFreeSpace(DriveFreeSpaceCall call) : saved_(DriveFreeSpaceSource()) {
        DriveFreeSpaceSource() = std::move(call);
    }
    ~ScopedDriveFreeSpace() { DriveFreeSpaceSource() = std::move(saved_); }
    ScopedDriveFreeSpace(const ScopedDriveFreeSpace&) = delete;
    ScopedDriveFreeSpace& operator=(const ScopedDriveFreeSpace&) = delete;

private:
    DriveFreeSpaceCall saved_;
};

// ---- The dialogs' two views, as data ----------------------------------------
//
// What the feature tree and the check list hold. The dialog layer copies
// these into its controls and the user's check marks back.

// One node of the feature tree.
struct ComponentTreeNode {
    Text caption;  // one level of a component's name
    // Both the image index and the selected-image index: 1 for a component
    // whose state is exactly "TRUE", else 0; absent on a node that only
    // groups the levels below it.
    std::optional<int> imageIndex;
    // Component index + 1; 0 on a node that only groups.
    int32_t data = 0;
    std::vector<ComponentTreeNode> children;

    bool operator==(const ComponentTreeNode&) const = default;
};
using ComponentTree = std::vector<ComponentTreeNode>;  // the top-level nodes

// Replaces `tree` by the components in list order, leaving out the root
// (exact name), deleted components and those hidden themselves or through
// an ancestor. Each name is split at "\"; a level is looked up among the
// nodes reached so far ignoring letter case and created as the last child
// when missing, so A\B and A\C share one node A, and A\B defined before A
// gives A a grouping node that A takes over when it comes.
void FillComponentTree(ComponentTree& tree);

// One item of the check list.
struct ComponentCheckItem {
    Text caption;
    bool checked = false;

    bool operator==(const ComponentCheckItem&) const = default;
};
using ComponentCheckList = std::vector<ComponentCheckItem>;

// Replaces `list` by the top-level components (no "\" in the name) in list
// order that are not the root, not deleted and not hidden, each checked
// when its state is exactly "TRUE".
void FillComponentCheckList(ComponentCheckList& list);

// After a click: for each item in order, its check mark is written to every
// component whose name begins with the item's caption (upper-cased, so the
// item App also reaches App\Tools and Application), except components
// locked themselves or through an ancestor. An item without "\" then shows
// the state of the last matching component, so a locked one shows the
// state it kept.
void UpdateComponentsFromCheckList(ComponentCheckList& list);

}  // namespace qiv
