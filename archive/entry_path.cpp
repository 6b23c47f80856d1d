#include "archive/entry_path.h"

#include <initializer_list>
#include <vector>

namespace qiv {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool OnlyDotsAndBlanks(TextView part) {
    for (char16_t c : part)
        if (c != u'.' && c != u' ') return false;
    return true;
}

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool SameLetters(TextView text, TextView upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (AsciiUpper(text[i]) != upper[i]) return false;
    return true;
}

// True when Windows opens a device for the part instead of a file in the
// folder: it looks only at the name before the first dot, with the blanks
// at its end dropped, so "nul.txt", "Con .log" and "aux. " name devices.
bool NamesDevice(TextView part) {
    TextView name = part.substr(0, part.find(u'.'));
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    for (TextView device : {u"CON", u"PRN", u"AUX", u"NUL"})
        if (SameLetters(name, device)) return true;
    if (name.size() != 4 || name[3] < u'1' || name[3] > u'9') return false;
    return SameLetters(name.substr(0, 3), u"COM") || SameLetters(name.substr(0, 3), u"LPT");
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
        } else if (OnlyDotsAndBlanks(part) || NamesDevice(part)) {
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
