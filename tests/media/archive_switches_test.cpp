// Switch texts of the compression levels, the level found back from a
// switch text, and the fall-back levels after an out-of-memory failure.
#include "media/archive_switches.h"

#include <gtest/gtest.h>

#include "core/case_map.h"

namespace qiv {
namespace {

constexpr char16_t kBonds[] =
    u"-m2=LZMA2 -m2d=20 -m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 ";

TEST(ArchiveSwitchText, EachLevelGivesItsWholeText) {
    struct Case {
        const char16_t* level;
        bool headerEncryption;
        unsigned processors;
        Text expected;
    };
    const Case cases[] = {
        {u"0", true, 4, u"-ssw -mhe=on -mmt=4 -ms=off -mhc=off -m0=None -m0=Copy "},
        {u"1", false, 4, u"-ssw -mhe=off -mmt=4 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=hc4 -m1fb=64 "},
        {u"2", true, 2, u"-ssw -mhe=on -mmt=2 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=bt4 -m1fb=64 "},
        {u"3", true, 4,
         Text(u"-ssw -mhe=on -mmt=3 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=25 -m1mf=bt4 -m1fb=64 ") + kBonds},
        {u"4", false, 8,
         Text(u"-ssw -mhe=off -mmt=2 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=26 -m1mf=bt4 -m1fb=64 ") + kBonds},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ArchiveSwitchText(c.level, c.headerEncryption, c.processors), c.expected)
            << ToUtf8(c.level) << " with " << c.processors << " processors";
    }
}

TEST(ArchiveSwitchText, ThreadSwitchFollowsTheProcessorCount) {
    struct Case {
        const char16_t* level;
        unsigned processors;
        const char16_t* threads;
    };
    const Case cases[] = {
        {u"0", 1, u"-mmt=off "}, {u"2", 1, u"-mmt=off "}, {u"3", 1, u"-mmt=off "}, {u"4", 1, u"-mmt=off "},
        {u"3", 2, u"-mmt=2 "},   {u"3", 3, u"-mmt=3 "},   {u"3", 8, u"-mmt=3 "},   {u"0", 8, u"-mmt=8 "},
        {u"1", 15, u"-mmt=15 "}, {u"2", 2, u"-mmt=2 "},   {u"4", 8, u"-mmt=2 "},   {u"8", 16, u"-mmt=2 "},
        {u"x", 8, u"-mmt=2 "},
    };
    for (const Case& c : cases) {
        const Text text = ArchiveSwitchText(c.level, false, c.processors);
        // The thread switch is the third piece, right after the header switch.
        EXPECT_EQ(text.substr(14, Text(c.threads).size()), c.threads) << ToUtf8(c.level) << "/" << c.processors;
        EXPECT_EQ(text.find(u"-mmt="), text.rfind(u"-mmt=")) << "one thread switch only";
    }
}

TEST(ArchiveSwitchText, HighLevelsAndUnknownLevelsTakeLevelFour) {
    for (unsigned processors : {1u, 2u, 8u}) {
        const Text four = ArchiveSwitchText(u"4", true, processors);
        for (const char16_t* level : {u"5", u"6", u"7", u"8", u"9", u"", u"04", u" 4", u"a"}) {
            EXPECT_EQ(ArchiveSwitchText(level, true, processors), four) << "level \"" << ToUtf8(level) << "\"";
        }
    }
}

TEST(FindSwitchLevel, RecognisesTheTextsOfLevelsTwoToSix) {
    struct Case {
        const char16_t* level;
        bool headerEncryption;
        int found;
    };
    // Levels 5 and 6 write the same text as level 4, which is tried first.
    const Case cases[] = {{u"2", true, 2}, {u"2", false, 2}, {u"3", true, 3}, {u"3", false, 3},
                          {u"4", true, 4}, {u"4", false, 4}, {u"5", false, 4}, {u"6", true, 4}};
    for (const Case& c : cases) {
        const SwitchLevel s = FindSwitchLevel(ArchiveSwitchText(c.level, c.headerEncryption, 8), 8);
        EXPECT_EQ(s.level, c.found) << ToUtf8(c.level);
        EXPECT_EQ(s.headerEncryption, c.headerEncryption) << ToUtf8(c.level);
    }
}

TEST(FindSwitchLevel, IgnoresLetterCase) {
    const SwitchLevel s = FindSwitchLevel(UpperCase(ArchiveSwitchText(u"3", false, 2)), 2);
    EXPECT_EQ(s.level, 3);
    EXPECT_FALSE(s.headerEncryption);
}

TEST(FindSwitchLevel, OtherTextsAreNoLevel) {
    const Text others[] = {
        ArchiveSwitchText(u"1", true, 8),          // level 1 is not looked for
        ArchiveSwitchText(u"0", false, 8),         // nor level 0
        ArchiveSwitchText(u"2", true, 4),          // made for another processor count
        ArchiveSwitchText(u"2", true, 8) + u" ",   // an extra blank
        u"-ssw -mx9",
        u"",
    };
    for (const Text& text : others) EXPECT_EQ(FindSwitchLevel(text, 8).level, 0) << ToUtf8(text);
}

TEST(FallbackLevels, TwoLowerLevelsThenLevelOne) {
    EXPECT_EQ(FallbackLevels(2), (std::vector<Text>{u"1", u"0", u"1"}));
    EXPECT_EQ(FallbackLevels(3), (std::vector<Text>{u"2", u"1", u"1"}));
    EXPECT_EQ(FallbackLevels(4), (std::vector<Text>{u"3", u"2", u"1"}));
    EXPECT_TRUE(FallbackLevels(0).empty());
}

}  // namespace
}  // namespace qiv
