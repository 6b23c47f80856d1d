/*
 * Finds a key's line and steps through the pairs after it by index, straight from the caller's
 * table, which must outlive the walk.
 */
#include "engines/native_file_table.h"

namespace qiv {

namespace {

constexpr TextView kNewHeader = u"NEWHEADER";

}  // namespace

NativeFileTableWalk::NativeFileTableWalk(const TStringList& table, const Text& key) : table_(table) {
    const int k = table.IndexOf(key);
    // The first pair whose first line comes after the key line.
    if (k >= 0) next_ = (k / 2 + 1) * 2;
}

bool NativeFileTableWalk::Next(NativeFileEntry& entry) {
    // A last line without a partner also ends the walk, and -1 keeps later calls false.
    if (next_ < 0 || next_ + 1 >= table_.Count() || table_[next_ + 1] == kNewHeader) {
        next_ = -1;
        return false;
    }
    entry.Source = table_[next_];
    entry.Extra = table_[next_ + 1];
    next_ += 2;
    return true;
}

std::vector<NativeFileEntry> NativeFileTableEntries(const TStringList& table, const Text& key) {
    std::vector<NativeFileEntry> entries;
    NativeFileTableWalk walk(table, key);
    for (NativeFileEntry entry; walk.Next(entry);) entries.push_back(entry);
    return entries;
}

}  // namespace qiv
