/*
 * Builds the switch text for a compression level and works back from such a text to its level.
 * ArchiveSwitchText is the one source of the wording: FindSwitchLevel keeps no table of its own
 * but rebuilds candidate texts and compares them, so an edit to a method constant changes both
 * directions together. FallbackLevels counts down from a level number of the kind FindSwitchLevel
 * returns.
 */
#include "media/archive_switches.h"

#include <algorithm>

#include "core/case_map.h"

namespace qiv {

namespace {

constexpr char16_t kMethodStore[] = u"-ms=off -mhc=off -m0=None -m0=Copy ";
constexpr char16_t kMethodFast[] =
    u"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=hc4 -m1fb=64 ";
constexpr char16_t kMethodNormal[] =
    u"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=bt4 -m1fb=64 ";
constexpr char16_t kMethodBcj2Bonds[] =
    u"-m2=LZMA2 -m2d=20 -m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 "
    u"-mb0:1 -mb0s1:2 -mb0s2:3 ";
constexpr char16_t kMethodHighHead[] =
    u"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=25 -m1mf=bt4 -m1fb=64 ";
constexpr char16_t kMethodMaxHead[] =
    u"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=26 -m1mf=bt4 -m1fb=64 ";

// 0 to 8 for the exact texts "0" to "8"; 4 for every other text.
int LevelNumber(TextView level) {
    if (level.size() == 1 && level[0] >= u'0' && level[0] <= u'8') return level[0] - u'0';
    return 4;
}

}  // namespace

Text ArchiveSwitchText(TextView level, bool headerEncryption, unsigned processors) {
    const int n = LevelNumber(level);
    Text out = u"-ssw ";
    out += headerEncryption ? u"-mhe=on " : u"-mhe=off ";
    // A count of 0 is treated like one processor.
    if (processors <= 1) {
        out += u"-mmt=off ";
    } else if (n >= 4) {
        out += u"-mmt=2 ";
    } else if (n == 3) {
        out += u"-mmt=" + IntToText(std::min(processors, 3u)) + u" ";
    } else {
        out += u"-mmt=" + IntToText(processors) + u" ";
    }
    switch (n) {
        case 0: out += kMethodStore; break;
        case 1: out += kMethodFast; break;
        case 2: out += kMethodNormal; break;
        case 3: out += Text(kMethodHighHead) + kMethodBcj2Bonds; break;
        default: out += Text(kMethodMaxHead) + kMethodBcj2Bonds; break;
    }
    return out;
}

SwitchLevel FindSwitchLevel(TextView switches, unsigned processors) {
    // The first match wins. Levels 4, 5 and 6 build the same text, so a text made for level 6 is
    // reported as level 4. The processor count is part of the compared text and must be the one
    // the text was built with.
    static constexpr int kOrder[] = {4, 3, 2, 5, 6};
    for (int level : kOrder) {
        const Text name = IntToText(level);
        for (bool encrypted : {true, false}) {
            if (TextEqual(switches, ArchiveSwitchText(name, encrypted, processors), true))
                return SwitchLevel{level, encrypted};
        }
    }
    return SwitchLevel{};
}

std::vector<Text> FallbackLevels(int level) {
    if (level <= 0) return {};
    // Level 4 gives "3", "2", "1".
    return {IntToText(level - 1), IntToText(level - 2), u"1"};
}

}  // namespace qiv
