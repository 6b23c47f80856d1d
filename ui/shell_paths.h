// The decisions of the shell tree, list and combo that need no shell: the
// form of the folder paths they keep, the order of a folder's items, and
// which change kind a list-view item change reports.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/text.h"

namespace qiv::ui {

// A folder path in the form the shell controls keep: without a trailing
// backslash, except for a drive root ("C:\"), which keeps its own.
Text ShellFolderPath(TextView path);

// One item of a folder as the shell list orders it.
struct ShellEntry {
    Text name;
    bool folder = false;
};
// The positions of `entries` in the list's order: folders before files,
// each group by name ignoring case (names equal but for case keep their
// order).
std::vector<size_t> FoldersFirstOrder(const std::vector<ShellEntry>& entries);

// The change kind of a list item's OnChange (0 text, 1 image, 2 state) for
// the members a list-view item change names (the LVIF_* bits: 1 text,
// 2 image, 8 state; the state wins over the image, the image over the
// text). None when the change names none of them.
inline constexpr uint32_t kListMemberText = 0x1, kListMemberImage = 0x2, kListMemberState = 0x8;
std::optional<int32_t> ListChangeKind(uint32_t changedMembers);

}  // namespace qiv::ui
