#include "engines/native_file_table.h"

namespace qiv {

namespace {

constexpr TextView kNewHeader = u"NEWHEADER";

}  // namespace

std::vector<NativeFileEntry> NativeFileTableEntries(const TStringList& table, const Text& key) {
    std::vector<NativeFileEntry> entries;
    const int k = table.IndexOf(key);
    if (k < 0) return entries;
    // The first pair whose first line comes after the key line.
    for (int first = (k / 2 + 1) * 2; first + 1 < table.Count(); first += 2) {
        if (table[first + 1] == kNewHeader) break;
        entries.push_back({table[first], table[first + 1]});
    }
    return entries;
}

}  // namespace qiv
