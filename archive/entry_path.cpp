#include "archive/entry_path.h"

#include <vector>

namespace qiv {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool OnlyDotsAndBlanks(TextView part) {
    for (char16_t c : part)
        if (c != u'.' && c != u' ') return false;
    return true;
}

}  // namespace

std::optional<Text> SafeEntryPath(TextView itemPath) {
    if (!itemPath.empty() && IsSeparator(itemPath.front())) return std::nullopt;
    if (itemPath.find(u':') != TextView::npos) return std::nullopt;
    std::vector<TextView> parts;
    size_t start = 0;
    while (start <= itemPath.size()) {
        size_t end = start;
        while (end < itemPath.size() && !IsSeparator(itemPath[end])) ++end;
        const TextView part = itemPath.substr(start, end - start);
        if (part == u"..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (part.empty() || part == u".") {
            // nothing to add
        } else if (OnlyDotsAndBlanks(part)) {
            return std::nullopt;
        } else {
            parts.push_back(part);
        }
        start = end + 1;
    }
    Text out;
    for (TextView part : parts) {
        if (!out.empty()) out.push_back(u'\\');
        out.append(part);
    }
    return out;
}

}  // namespace qiv
