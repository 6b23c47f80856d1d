/*
 * Turns what happens to a wizard page's controls into results: a click becomes a dialog result, a
 * folder pick or a cancel question, and control contents become text for script variables.
 * RunControlClick dispatches by Tag and acts through the callables in ClickCalls. The other
 * functions are small rules that keep no state of their own; WriteBoundValue and the cancel branch
 * write script variables, and ComponentOfNodeData reads the global component list. Multi-line
 * values use the $NEWLINE$ marker that ExpandNewlineToken turns back into line breaks.
 */
#include "ui/pool_template_events.h"

#include "core/case_map.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/setter_tags.h"
#include "core/variable_access.h"
#include "ui/pool_template.h"

namespace qiv::ui {

namespace {

constexpr TextView kNewlineToken = u"$NEWLINE$";

int32_t TagOf(TButtonTagAction action) { return static_cast<int32_t>(action); }

// A folder pick and what `use` does with the folder, the taskbar paused
// around both; `allowEmpty` false drops an empty folder.
template <class Use>
void PickFolder(const ClickCalls& calls, bool allowEmpty, const Use& use) {
    if (calls.pauseTaskbar) calls.pauseTaskbar();
    Text folder;
    // The order matters: the picker fills folder before the empty test reads it, and use runs only
    // after a successful pick. An empty use is skipped.
    if (calls.browseForFolder && calls.browseForFolder(folder) && (allowEmpty || !folder.empty()) && use) use(folder);
    if (calls.restoreTaskbar) calls.restoreTaskbar();
}

}  // namespace

bool WriteBoundValue(const Component& control, const Text& value, TextView handlerName) {
    const Text& hint = control.String(u"Hint");
    if (hint.empty()) return false;
    SetVariable(UpperCase(hint), value, handlerName);
    return true;
}

void RunControlClick(const Component& control, bool handlersMuted, const ClickCalls& calls, int32_t& dialogResult,
                     Text& customButtonName) {
    // Reset before the mute test, so a muted click also clears an earlier result.
    dialogResult = drUndecided;
    if (handlersMuted) return;
    const int32_t tag = control.Tag();
    if (tag == TagOf(TButtonTagAction::btNext)) {
        dialogResult = drNext;
    } else if (tag == TagOf(TButtonTagAction::btBack)) {
        dialogResult = drBack;
    } else if (tag == TagOf(TButtonTagAction::btCancel)) {
        if (calls.pauseTaskbar) calls.pauseTaskbar();
        // A No, or no askCancel at all, leaves dialogResult at drUndecided, and the taskbar is
        // restored either way.
        if (calls.askCancel && calls.askCancel()) {
            SetVariableChecked(u"QUAV_IsCancelled", u"TRUE", kTagShowDesign);
            if (calls.disableControl) calls.disableControl();
            dialogResult = drCancel;
        }
        if (calls.restoreTaskbar) calls.restoreTaskbar();
    } else if (tag == TagOf(TButtonTagAction::btBrowseTarget)) {
        // An empty folder is passed on here, unlike in the custom pick below, which drops it.
        PickFolder(calls, true, calls.setTargetFolder);
    } else if (tag == TagOf(TButtonTagAction::btCustom)) {
        dialogResult = drCustom;
        customButtonName = control.Name();
    } else if (tag == TagOf(TButtonTagAction::btBrowseCustom)) {
        PickFolder(calls, false, calls.setCustomFolder);
    }
    // Runs after the action, so the rules see variables it has set; a Tag without an action gets
    // here too.
    if (calls.evaluateRules) calls.evaluateRules();
}

Text TargetFolderAfterPick(const Text& folder, const Text& shownTarget, const Text& targetSubfolder) {
    if (folder.empty()) return Text();
    // With no target shown, the picked folder stands in for it, matches itself below and is
    // returned without the subfolder.
    const Text target = shownTarget.empty() ? folder : shownTarget;
    // On a path boundary: C:\Prog is no parent of C:\Program Files\Maker.
    if (LowerCase(IncludeBackslash(target)).starts_with(LowerCase(IncludeBackslash(folder)))) return target;
    return IncludeBackslash(folder) + targetSubfolder;
}

Text ChosenItemsValue(const std::vector<Text>& items, const std::vector<bool>& chosen) {
    // The last chosen item gets a marker too: a and c chosen from a, b, c give
    // a$NEWLINE$c$NEWLINE$.
    Text value;
    for (size_t i = 0; i < items.size(); ++i)
        if (i < chosen.size() && chosen[i]) value += items[i] + Text(kNewlineToken);
    return value;
}

Text LinesValue(const TStringList& lines) { return CollapseNewlineToken(lines.GetText()); }

Text DriveRootValue(char16_t drive) { return Text(1, drive) + u":\\"; }

bool FieldIsFull(int64_t maxLength, size_t textLength) {
    // A maximum of 0 never counts as full, so such a field does not trigger an advance.
    return maxLength > 0 && static_cast<int64_t>(textLength) == maxLength;
}

std::vector<Component*> AdvanceTargets(const Form& form, const Component& control) {
    std::vector<Component*> targets;
    // A control without TabOrder has no successor, and this test keeps Number from being asked for
    // a property that is not there.
    if (!control.FindProperty(u"TabOrder")) return targets;
    const int64_t next = control.Number(u"TabOrder") + 1;
    for (const auto& c : form.Components())
        if (c->Parent() == &form && c->FindProperty(u"TabOrder") && c->Number(u"TabOrder") == next)
            targets.push_back(c.get());
    return targets;
}

bool EndIsVisible(int64_t maxPosition, int64_t pageSize, int64_t position) {
    // With a maximum of 100 and a page of 20, position 80 leaves 20 and counts as the end, while
    // 79 leaves 21 and does not.
    const int64_t rest = maxPosition - position;
    return rest < 0 || pageSize >= rest;
}

Text ComponentPathOfNode(const std::vector<Text>& captionsFromRoot) {
    Text path;
    for (size_t i = 0; i < captionsFromRoot.size(); ++i) {
        if (i) path += u'\\';
        path += captionsFromRoot[i];
    }
    return path;
}

std::optional<Text> ComponentOfNodeData(int32_t nodeData) {
    const auto& components = Globals().Components;
    // Zero and negative data must be rejected before the cast, which would turn a negative number
    // into a huge index. Data 1 is the first component, at index 0.
    if (nodeData <= 0 || static_cast<size_t>(nodeData) > components.size()) return std::nullopt;
    return components[static_cast<size_t>(nodeData) - 1].Name;
}

bool OpensComponentMenu(int32_t nodeData, const std::function<bool(TextView component)>& locked) {
    const std::optional<Text> component = ComponentOfNodeData(nodeData);
    return component && !(locked && locked(*component));
}

bool ShellListChangeWrites(int32_t changeKind, const std::optional<Text>& selectedPath,
                           const std::function<bool(const Text&)>& folderExists) {
    // Without a folderExists callable, a non-empty path is taken as a file and written.
    return changeKind == kItemStateChange && selectedPath && !selectedPath->empty() &&
           !(folderExists && folderExists(*selectedPath));
}

}  // namespace qiv::ui
