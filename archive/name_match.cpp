/*
 * Selects items by name without regard to letter case. The constructor files plain names under
 * their folded path and sets wildcard names aside; Select then looks up the item's folded path and
 * its folders, and tries the wildcard names one by one through ItemSelected. Both ways cut paths
 * with Parts, so doubled or trailing separators make no difference.
 */
#include "archive/name_match.h"

#include <vector>

#include "core/case_map.h"

namespace qiv {
namespace {

std::vector<TextView> Parts(TextView path) {
    std::vector<TextView> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && path[end] != u'\\' && path[end] != u'/') ++end;
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

// The path's parts, upper-cased, joined by "\\".
Text FoldedKey(TextView path) {
    Text key;
    for (TextView part : Parts(path)) {
        if (!key.empty()) key.push_back(u'\\');
        key.append(part);
    }
    return UpperCase(key);
}

bool ItemSelected(TextView selection, TextView itemPath) {
    const Text sel = UpperCase(selection), item = UpperCase(itemPath);
    const std::vector<TextView> want = Parts(sel), have = Parts(item);
    if (want.empty() || have.size() < want.size()) return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (!WildcardMatchFolded(want[i], have[i])) return false;
    return true;
}

ItemSelection::ItemSelection(const std::vector<Text>& names) : names_(names), used_(names.size(), false) {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (HasWildcard(names_[i])) {
            wild_.push_back(i);
        } else {
            Text key = FoldedKey(names_[i]);
            // A name of separators only has an empty key and stays among the unused; names that
            // fold alike share one entry and are marked together.
            if (!key.empty()) plain_[std::move(key)].push_back(i);
        }
    }
}

bool ItemSelection::Select(TextView itemPath) {
    bool selected = false;
    if (!plain_.empty()) {
        const Text key = FoldedKey(itemPath);
        // The item itself, then each folder above it.
        size_t end = key.size();
        while (end != 0) {
            auto it = plain_.find(key.substr(0, end));
            if (it != plain_.end()) {
                selected = true;
                for (size_t i : it->second) used_[i] = true;
            }
            // For "A\B\C" the lookups are "A\B\C", "A\B" and "A", so the name "a" selects what
            // lies below it but not "AB\C".
            const size_t sep = key.rfind(u'\\', end - 1);
            if (sep == Text::npos) break;
            end = sep;
        }
    }
    // Runs even after a plain name matched, so that every wildcard name that fits is marked too.
    for (size_t i : wild_) {
        if (ItemSelected(names_[i], itemPath)) {
            selected = true;
            used_[i] = true;
        }
    }
    return selected;
}

std::vector<Text> ItemSelection::Unused() const {
    std::vector<Text> out;
    for (size_t i = 0; i < names_.size(); ++i)
        if (!used_[i]) out.push_back(names_[i]);
    return out;
}

}  // namespace qiv
