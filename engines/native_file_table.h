// The statement file table: the lines of the setup data from which the
// file-installing statements ("Install Files", "Install Assembly",
// "Install Service", "Install ODBC Driver") take their files. A statement's
// entries follow the first line equal to its key (its command header), as
// line pairs read from even indexes: the source file's path relative to
// the media folder, and a value of the kind's own (the sub-folder under
// the target folder, an assembly's identity, a driver's setup file).
// Portable: includes no OS header.
#pragma once

#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

struct NativeFileEntry {
    Text Source;  // relative to the media folder
    Text Extra;
};

// The entries of `key` in `table`: the pairs (line 2j, line 2j + 1) whose
// first line lies after the first line equal to `key`, in order, up to the
// end of the table or the first pair whose second line is "NEWHEADER".
// None when no line equals `key`.
std::vector<NativeFileEntry> NativeFileTableEntries(const TStringList& table, const Text& key);

// The same entries one at a time, read from the table by position as the
// walk reaches them: a statement of many files holds one entry, not a
// copy of its part of the table.
class NativeFileTableWalk {
public:
    NativeFileTableWalk(const TStringList& table, const Text& key);
    // Fills `entry` with the next entry; false after the last.
    bool Next(NativeFileEntry& entry);

private:
    const TStringList& table_;
    int next_ = -1;  // the first line of the next pair; -1: none left
};

}  // namespace qiv
