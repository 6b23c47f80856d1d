// Checks the item-path check of the archive library on arbitrary paths:
// an accepted path is relative, has only plain parts (no empty, ".", ".."
// or dots-and-blanks part, no ":", no part naming a device) and is accepted
// again as it stands; a path with a part naming a device is refused; "/"
// and "\" separate alike; and an accepted path stays accepted one folder
// further down.
//
// Input: the first byte chooses the form of the rest (bit 0: UTF-16LE units
// instead of UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "archive/entry_path.h"
#include "core/text.h"
#include "fuzz/core/input_text.h"

namespace {

using qiv::Text;
using qiv::TextView;

[[noreturn]] void Mismatch(const char* what, const Text& path) {
    std::fprintf(stderr, "entry path check failed (%s) for: %s\n", what, qiv::ToUtf8(path).c_str());
    std::abort();
}

std::vector<TextView> Parts(TextView path) {
    std::vector<TextView> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == u'\\' || path[i] == u'/') {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

const std::set<Text>& DeviceNames() {
    static const std::set<Text> names = [] {
        std::set<Text> s = {u"CON", u"PRN", u"AUX", u"NUL"};
        for (char16_t d = u'1'; d <= u'9'; ++d) {
            s.insert(Text(u"COM") + d);
            s.insert(Text(u"LPT") + d);
        }
        return s;
    }();
    return names;
}

// Windows reads a device from the name before the first dot, trailing
// blanks dropped, in any letter case.
bool NamesDevice(TextView part) {
    Text name(part.substr(0, part.find(u'.')));
    while (!name.empty() && name.back() == u' ') name.pop_back();
    for (char16_t& c : name)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return DeviceNames().count(name) != 0;
}

bool PlainPart(TextView part) {
    if (part.empty() || part.find(u':') != TextView::npos || NamesDevice(part)) return false;
    return part.find_first_not_of(u". ") != TextView::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Text path = qiv::fuzz::ReadModedText(data, size).text;

    const std::optional<Text> result = qiv::SafeEntryPath(path);
    Text backslashed = path;
    for (char16_t& c : backslashed)
        if (c == u'/') c = u'\\';
    if (qiv::SafeEntryPath(backslashed) != result) Mismatch("the two separators differ", path);
    for (TextView part : Parts(path))
        if (part != u"." && part != u".." && NamesDevice(part) && result) Mismatch("device part accepted", path);
    if (!result) return 0;

    if (result->find(u'/') != Text::npos) Mismatch("forward slash kept", path);
    if (!result->empty())
        for (TextView part : Parts(*result))
            if (!PlainPart(part)) Mismatch("part that is not plain", path);
    if (qiv::SafeEntryPath(*result) != result) Mismatch("result not accepted as it stands", path);
    const Text below = result->empty() ? Text(u"a") : u"a\\" + *result;
    if (qiv::SafeEntryPath(u"a\\" + path) != below) Mismatch("not accepted one folder down", path);
    return 0;
}
