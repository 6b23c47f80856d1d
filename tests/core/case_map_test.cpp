#include "core/case_map.h"
#include "core/text.h"
#include "tests/support/show_units.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qiv {
namespace {

using namespace std::string_view_literals;

std::string Show(TextView t) { return test::ShowUnits(t); }

// Pairs that the comparison may call equal: case pairs of several scripts,
// a text whose upper-case form is longer, and texts with embedded NULs.
const std::vector<std::pair<Text, Text>>& Pairs() {
    static const std::vector<std::pair<Text, Text>> pairs = {
        {u"A", u"a"},
        {u"Z", u"z"},
        {u"TARGETDIR", u"targetdir"},
        {u"Program Files", u"PROGRAM FILES"},
        {u"@[`{", u"@[`{"},
        {u"\u00C0\u00C9\u00D6\u00DE", u"\u00E0\u00E9\u00F6\u00FE"},  // Latin-1
        {u"\u0178", u"\u00FF"},                                       // Y with diaeresis
        {u"\u00B5", u"\u03BC"},                                       // micro sign / mu
        {u"\u03A3\u03A9\u0394", u"\u03C3\u03C9\u03B4"},               // Greek
        {u"\u03A3", u"\u03C2"},                                       // final sigma
        {u"\u0414\u0416\u0401", u"\u0434\u0436\u0451"},               // Cyrillic
        {u"STRASSE", u"stra\u00DFe"},
        {u"\u00DF", u"ss"},
        {Text(u"A\0B"sv), Text(u"a\0b"sv)},
        {Text(u"A\0B"sv), Text(u"AB"sv)},
        {Text(u"\0"sv), Text(u"\0\0"sv)},
        {Text(u"\0"sv), Text()},  // an ignorable-only text may equal the empty text
        {u"I", u"\u0131"},  // dotless i
        {u"\u0130", u"i"},  // dotted capital I
        {u"\u1E9E", u"\u00DF"},            // capital and small sharp s
        {u"\u1E9E", u"SS"},
        {u"\u212A", u"k"},                  // Kelvin sign
        {u"\u212B", u"\u00E5"},             // Angstrom sign
        {u"\uFB01", u"fi"},                 // ligature fi
        {u"\uFB01", u"FI"},
        {u"\u00C6", u"AE"},                 // ligature AE
        {u"\uFF21\uFF22", u"\uFF41\uFF42"},  // full-width letters
        {u"\uFF21", u"A"},
        {u"e\u0301", u"\u00E9"},            // a combining accent
        {u"co-op", u"COOP"},                // hyphen and apostrophe weigh apart
        {u"it's", u"ITS"},
        {u"A\tB", u"a\tb"},
        {Text(u"A\x01B"sv), Text(u"ab"sv)},  // a control character
    };
    return pairs;
}

TEST(CaseMap, TextsThatCompareEqualHashAlike) {
    for (bool ignoreCase : {true, false}) {
        for (const auto& [a, b] : Pairs()) {
            if (TextEqual(a, b, ignoreCase)) {
                EXPECT_EQ(ComparisonHash(a, ignoreCase), ComparisonHash(b, ignoreCase))
                    << Show(a) << "/ " << Show(b) << " ignoreCase " << ignoreCase;
            }
            EXPECT_EQ(TextEqual(a, b, ignoreCase), TextEqual(b, a, ignoreCase)) << Show(a) << "/ " << Show(b);
        }
    }
}

TEST(CaseMap, AHashAskedAgainIsTheHashFirstGiven) {
    // Many more texts than recent hashes are kept, both modes, asked again
    // in the other order: what comes back from memory must be what the
    // text itself gives.
    std::vector<Text> texts;
    for (int i = 0; i < 300; ++i) texts.push_back(u"Var" + IntToText(i) + (i % 3 ? u"x" : u"X"));
    texts.push_back(Text(200, u'q'));
    texts.push_back(Text(u"A\0B"sv));
    texts.push_back(u"stra\u00DFe");
    std::vector<uint32_t> exact, folded;
    for (const Text& t : texts) {
        exact.push_back(ComparisonHash(t, false));
        folded.push_back(ComparisonHash(t, true));
    }
    for (size_t i = texts.size(); i-- > 0;) {
        EXPECT_EQ(ComparisonHash(texts[i], true), folded[i]) << Show(texts[i]);
        EXPECT_EQ(ComparisonHash(texts[i], false), exact[i]) << Show(texts[i]);
        EXPECT_EQ(ComparisonHash(UpperCase(texts[i]), true), folded[i]) << Show(texts[i]);
    }
}

TEST(CaseMap, SimpleCasePairsCompareEqualOnlyWhenIgnoringCase) {
    const std::pair<Text, Text> pairs[] = {
        {u"TARGETDIR", u"targetdir"},
        {u"\u00C0\u00C9\u00D6\u00DE", u"\u00E0\u00E9\u00F6\u00FE"},
        {u"\u03A3\u03A9\u0394", u"\u03C3\u03C9\u03B4"},
        {u"\u0414\u0416\u0401", u"\u0434\u0436\u0451"},
        {Text(u"A\0B"sv), Text(u"a\0b"sv)},
    };
    for (const auto& [a, b] : pairs) {
        EXPECT_TRUE(TextEqual(a, b, true)) << Show(a) << "/ " << Show(b);
        EXPECT_FALSE(TextEqual(a, b, false)) << Show(a) << "/ " << Show(b);
        EXPECT_EQ(CompareText(a, b, true), 0) << Show(a) << "/ " << Show(b);
    }
    // Different letters stay different in both modes, NULs included.
    EXPECT_FALSE(TextEqual(u"abc", u"abd", true));
    EXPECT_FALSE(TextEqual(Text(u"a\0b"sv), Text(u"a\0c"sv), true));
    EXPECT_FALSE(TextEqual(u"\u0434", u"\u0436", true));
}

TEST(CaseMap, UpperAndLowerCaseMapEachUnit) {
    const std::pair<Text, Text> pairs[] = {
        // lower, upper
        {u"abc xyz", u"ABC XYZ"},
        {u"\u00E4\u00F6\u00FC\u00E9\u00FE", u"\u00C4\u00D6\u00DC\u00C9\u00DE"},
        {u"\u00FF", u"\u0178"},
        {u"\u03C3\u03C9", u"\u03A3\u03A9"},
        {u"\u0434\u0451", u"\u0414\u0401"},
        {u"0123456789 -_$\"", u"0123456789 -_$\""},
    };
    for (const auto& [lower, upper] : pairs) {
        EXPECT_EQ(UpperCase(lower), upper) << Show(lower);
        EXPECT_EQ(LowerCase(upper), lower) << Show(upper);
    }
    // The mapping is unit by unit: a sharp s has no one-unit capital and
    // stays, the length never changes, and NULs pass through.
    EXPECT_EQ(UpperCase(u"stra\u00DFe"), u"STRA\u00DFE");
    EXPECT_EQ(UpperCase(Text(u"a\0b"sv)), Text(u"A\0B"sv));
    EXPECT_EQ(LowerCase(u""), u"");
}

TEST(CaseMap, PjwHashFoldsTheTopNibble) {
    // Worked by hand: 'a' = 0x61; "ab" = 0x61 << 4 + 0x62.
    EXPECT_EQ(PjwHash(u""), 0u);
    EXPECT_EQ(PjwHash(u"a"), 0x61u);
    EXPECT_EQ(PjwHash(u"ab"), 0x672u);
    // 0xF000 shifted up by four more units reaches the top nibble, which is
    // folded down by 24 bits and then cleared: 0xF0000000 -> 0xF0.
    EXPECT_EQ(PjwHash(Text(u"\xF000\0\0\0\0"sv)), 0xF0u);
    EXPECT_EQ(PjwHash(Text(u"\xF000\0\0\0\0\x0001"sv)), 0xF01u);
}

}  // namespace
}  // namespace qiv
