// The switch texts handed to the archive library when an archive is
// created, and the fall-back levels tried when the library runs out of
// memory while compressing.
// Portable: includes no OS header.
#pragma once

#include <vector>

#include "core/text.h"

namespace qiv {

// The switch text of a compression level: "-ssw ", "-mhe=on " or
// "-mhe=off ", the thread switch for `processors` processors, then the
// method text of the level. Levels "0" to "8" are compared exactly; any
// other text (empty, "9", " 4") takes the text of level "4".
// Thread switch: one processor gives "-mmt=off "; otherwise levels "4" to
// "8" (and unknown levels) give "-mmt=2 ", level "3" the smaller of the
// count and 3, levels "0" to "2" the count itself.
Text ArchiveSwitchText(TextView level, bool headerEncryption, unsigned processors);

// The level that a switch text was made for, found by comparing it,
// ignoring letter case, with the texts of levels "4", "3", "2", "5" and
// "6" (each with header encryption on, then off). `level` is 0 when the
// text is none of them.
struct SwitchLevel {
    int level = 0;
    bool headerEncryption = false;
};
SwitchLevel FindSwitchLevel(TextView switches, unsigned processors);

// The levels tried, in order, after the library failed with its
// out-of-memory error at `level` (2 or more): level - 1, level - 2, then
// "1". Empty for level 0 (unrecognised switches get no retries).
std::vector<Text> FallbackLevels(int level);

}  // namespace qiv
