// The window-free rules of the wizard page's control handlers: the click
// family with the action of each Tag, the values that bound controls write
// to their script variables, the target folder that a folder pick leads to,
// the focus advance of a full text field, the read-to-end test of a
// scrolled text and the component chooser's path and menu conditions. The
// Win32 page (ui/win/pool_template.h) calls these with what it reads from
// its windows and hands them its collaborators.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"
#include "ui/component.h"

namespace qiv::ui {

// The maximum length of a memo or rich edit that has been read to its end.
inline constexpr int64_t kReadToEnd = 2147483647;

// A control is bound when its Hint is not empty: `value` goes to the
// script variable named by the upper-cased Hint, with the handler's name as
// the setter tag. False (nothing written) for a control without a Hint.
bool WriteBoundValue(const Component& control, const Text& value, TextView handlerName);

// The collaborators of a click; an empty callable leaves its step out
// (askCancel and browseForFolder then answer no).
struct ClickCalls {
    std::function<void()> pauseTaskbar;    // the taskbar button to the paused state
    std::function<void()> restoreTaskbar;  // and back
    std::function<bool()> askCancel;       // the cancel question; true for Yes
    std::function<void()> disableControl;  // the clicked control
    // The folder picker; true with `folder` set when the user picked one.
    std::function<bool(Text& folder)> browseForFolder;
    std::function<void(const Text& folder)> setTargetFolder;  // SetTargetFolderFromBrowse
    std::function<void(const Text& folder)> setCustomFolder;  // SetCustomFolderFromBrowse with the control's Name
    std::function<void()> evaluateRules;
};

// The click family (ControlClick): `dialogResult` := drUndecided; muted
// handlers stop there. Then by the control's Tag: 1 Next, 2 Back, 3 the
// cancel question (Yes: QUAV_IsCancelled := "TRUE" with the tag
// "ShowDesign", the control disabled, result Cancel; the taskbar paused
// around it), 4 a folder pick for the target folder, 5 the custom result
// with `customButtonName` := the control's Name, 6 a folder pick whose
// non-empty folder goes to the variable the control names; any other Tag
// decides nothing. Last, the rules of the page run.
void RunControlClick(const Component& control, bool handlersMuted, const ClickCalls& calls, int32_t& dialogResult,
                     Text& customButtonName);

// The text the target-folder edits get after a folder pick. T is
// `shownTarget` (the TARGETDIR shown), or `folder` when none was shown.
// An empty `folder` gives an empty text; a `folder` that contains T (both
// compared with a trailing backslash and in lower case, so that C:\Prog is
// no parent of C:\Program Files\...) keeps T; any other folder gets the
// product's `targetSubfolder` appended.
Text TargetFolderAfterPick(const Text& folder, const Text& shownTarget, const Text& targetSubfolder);

// The chosen items in list order, each followed by "$NEWLINE$" (the
// selected items of a list box, the checked items of a check list).
// `chosen` is parallel to `items`; missing entries count as not chosen.
Text ChosenItemsValue(const std::vector<Text>& items, const std::vector<bool>& chosen);

// The lines of a rich edit as one text: each line followed by a line
// break written as "$NEWLINE$".
Text LinesValue(const TStringList& lines);

// A drive box's value: the drive letter, a colon and a backslash.
Text DriveRootValue(char16_t drive);

// The full-field advance: a field whose maximum length is above 0 is full
// when its text has exactly that many characters.
bool FieldIsFull(int64_t maxLength, size_t textLength);

// The controls that the focus moves to from `control`: every direct child
// of the form whose TabOrder is the control's TabOrder plus one, in
// component order.
std::vector<Component*> AdvanceTargets(const Form& form, const Component& control);

// The read-to-end test after a scroll of a text with the vertical scroll
// information `maxPosition`, `pageSize` and `position`: the end is visible
// when the maximum minus the position is below 0 or the page is at least
// that large.
bool EndIsVisible(int64_t maxPosition, int64_t pageSize, int64_t position);

// The component chooser's path of a tree node: the captions of the node and
// its ancestors, given from the root down, joined with "\".
Text ComponentPathOfNode(const std::vector<Text>& captionsFromRoot);

// The component a tree node carries: its data is the component's position
// in the component list plus one. None for data 0 or a position outside
// the list.
std::optional<Text> ComponentOfNodeData(int32_t nodeData);

// The install-option menu opens over a node that carries a component
// which, with its ancestors, is not locked (`locked` empty: nothing is).
bool OpensComponentMenu(int32_t nodeData, const std::function<bool(TextView component)>& locked);

// The shell list's change writes only for a state change (change kind 2)
// of a list with a selected item whose path is not empty and names no
// existing folder (a file).
inline constexpr int32_t kItemStateChange = 2;
bool ShellListChangeWrites(int32_t changeKind, const std::optional<Text>& selectedPath,
                           const std::function<bool(const Text&)>& folderExists);

}  // namespace qiv::ui
