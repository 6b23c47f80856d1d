/*
 * Holds stateless helpers that normalise folder paths, order entries and classify list changes.
 */
#include "ui/shell_paths.h"

#include <algorithm>
#include <numeric>

#include "core/case_map.h"

namespace qiv::ui {

namespace {

bool IsDriveRoot(TextView path) { return path.size() == 3 && path[1] == u':' && path[2] == u'\\'; }

}  // namespace

Text ShellFolderPath(TextView path) {
    Text text(path);
    // A bare "C:" means the drive's current folder, so it becomes the root "C:\".
    if (text.size() == 2 && text[1] == u':') return text + u'\\';
    while (text.size() > 1 && text.back() == u'\\' && !IsDriveRoot(text)) text.pop_back();
    return text;
}

std::vector<size_t> FoldersFirstOrder(const std::vector<ShellEntry>& entries) {
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts positions, not entries, so the caller's vector stays untouched.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const ShellEntry& x = entries[a];
        const ShellEntry& y = entries[b];
        // True only when `x` is the folder, which puts folders first.
        if (x.folder != y.folder) return x.folder;
        return CompareText(x.name, y.name, true) < 0;
    });
    return order;
}

std::optional<int32_t> ListChangeKind(uint32_t changedMembers) {
    // Test order sets the priority: 0xA, state and image together, gives 2.
    if (changedMembers & kListMemberState) return 2;
    if (changedMembers & kListMemberImage) return 1;
    if (changedMembers & kListMemberText) return 0;
    return std::nullopt;
}

}  // namespace qiv::ui
