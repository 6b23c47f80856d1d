// Which archive items a name of a file list selects (extraction and
// deletion lists), and which files a wildcard of a creation list takes.
// Portable: includes no OS header.
#pragma once

#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "core/wildcard.h"

namespace qiv {

// Whether the selection name selects the item path: part by part (parts
// separated by "\" or "/", empty parts ignored), each part of the name
// matching the item's part of the same place as a wildcard; an item with
// more parts than the name lies below a selected folder and is selected
// too. An empty name selects nothing.
bool ItemSelected(TextView selection, TextView itemPath);

// A list of selection names applied to every item of an archive: names
// without wildcards are looked up by the item's path and its folders (so a
// list as long as the archive stays fast), the others go through
// ItemSelected. Remembers which names selected something.
class ItemSelection {
public:
    explicit ItemSelection(const std::vector<Text>& names);

    bool Empty() const { return names_.empty(); }
    // Whether some name selects the item; every name that does is marked.
    bool Select(TextView itemPath);
    // The names that have selected no item so far, in list order.
    std::vector<Text> Unused() const;

private:
    std::vector<Text> names_;
    std::vector<bool> used_;
    std::unordered_map<Text, std::vector<size_t>> plain_;  // folded path -> names
    std::vector<size_t> wild_;
};

}  // namespace qiv
