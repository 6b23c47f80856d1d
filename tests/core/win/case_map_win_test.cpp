// The case services against the platform itself: what the engine answers
// without a platform call (for texts of ASCII units) must be exactly what
// CharUpperBuffW, CharLowerBuffW, CompareStringW and the sort keys of
// LCMapStringW answer, for every ASCII unit and every pair of them, and for
// the characters that fold specially.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/text.h"
#include "tests/support/show_units.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

using namespace std::string_view_literals;

std::string Show(TextView t) { return test::ShowUnits(t); }

// Both CompareStringW and the sort key call take their case rule from here, so equality and hashes
// are tested under the same flag.
DWORD Flags(bool ignoreCase) { return ignoreCase ? NORM_IGNORECASE : 0; }

// Lengths are passed explicitly, so a text with a zero unit inside is compared whole.
// CompareStringW answers 0 on failure, which is not CSTR_EQUAL, so a failed call counts as
// unequal.
bool PlatformEqual(TextView a, TextView b, bool ignoreCase) {
    // An empty view may carry a null pointer, which CompareStringW rejects even with length 0;
    // empty sides therefore point here.
    static const wchar_t kEmpty[1] = {0};
    return ::CompareStringW(LOCALE_INVARIANT, Flags(ignoreCase), a.empty() ? kEmpty : W(a),
                            static_cast<int>(a.size()), b.empty() ? kEmpty : W(b),
                            static_cast<int>(b.size())) == CSTR_EQUAL;
}

// Hashes the platform's sort key byte by byte with the engine's own PjwHashStep. The text must not
// be empty, as LCMapStringW refuses a source length of 0; Texts() holds no empty entry.
uint32_t PlatformKeyHash(TextView text, bool ignoreCase) {
    const DWORD flags = LCMAP_SORTKEY | Flags(ignoreCase);
    // With LCMAP_SORTKEY the size is in bytes, not wide characters, hence the BYTE vector and the
    // cast in the second call.
    const int n = ::LCMapStringW(LOCALE_INVARIANT, flags, W(text), static_cast<int>(text.size()), nullptr, 0);
    std::vector<BYTE> key(static_cast<size_t>(n > 0 ? n : 0));
    ::LCMapStringW(LOCALE_INVARIANT, flags, W(text), static_cast<int>(text.size()),
                   reinterpret_cast<LPWSTR>(key.data()), n);
    uint32_t h = 0;
    for (BYTE b : key) h = PjwHashStep(h, b);
    return h;
}

Text PlatformMapped(TextView text, bool upper) {
    // The Buff functions map in place, so they need a writable copy. They replace unit by unit and
    // the length never changes: U+00DF cannot become two letters here.
    std::wstring buffer(text.begin(), text.end());
    if (!buffer.empty()) {
        if (upper) ::CharUpperBuffW(buffer.data(), static_cast<DWORD>(buffer.size()));
        else ::CharLowerBuffW(buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    return Text(buffer.begin(), buffer.end());
}

// Every ASCII unit alone, names and words as scripts write them, and the
// characters that fold specially, alone and inside ASCII words.
const std::vector<Text>& Texts() {
    static const std::vector<Text> texts = [] {
        std::vector<Text> t;
        // Starts at 1; texts with a zero unit are added at the end of the list.
        for (char16_t c = 1; c < 0x80; ++c) t.emplace_back(1, c);
        for (const TextView word : {u"I"sv, u"i"sv, u"LIMIT"sv, u"limit"sv, u"Limit"sv, u"QUAV_IsCancelled"sv,
                                    u"quav_iscancelled"sv, u"TARGETDIR"sv, u"TargetDir"sv, u"PROGRESS"sv,
                                    u"PROGRESSTEXT"sv, u"Program Files"sv, u"PROGRAM FILES"sv, u"x_1 {2}"sv,
                                    u"X_1 {2}"sv, u"co-op"sv, u"coop"sv, u"COOP"sv, u"it's"sv, u"ITS"sv,
                                    u"a\tb"sv, u"A\tB"sv, u"ab"sv, u"AB"sv, u"STRASSE"sv, u"strasse"sv,
                                    u"SS"sv, u"ss"sv, u"fi"sv, u"FI"sv, u"AE"sv, u"ae"sv, u"k"sv, u"K"sv,
                                    u"e"sv, u"E"sv, u"{0A1B2C3D-0000-4000-8000-000000000001}"sv,
                                    u"{0a1b2c3d-0000-4000-8000-000000000001}"sv}) {
            t.emplace_back(word);
        }
        // Each special character is tried alone and between lower and upper case ASCII. With
        // U+00DF the framed text is a partner for "strasse" in the word list, which tests a
        // one-to-two expansion.
        for (const TextView special :
             {u"\u00DF"sv, u"\u1E9E"sv, u"\u0131"sv, u"\u0130"sv, u"\u03C2"sv, u"\u03C3"sv, u"\u03A3"sv,
              u"\u212A"sv, u"\u212B"sv, u"\u00E5"sv, u"\u00C5"sv, u"\uFB01"sv, u"\uFB00"sv, u"\u00C6"sv,
              u"\u00E6"sv, u"\u0153"sv, u"\uFF21"sv, u"\uFF41"sv, u"\u00E9"sv, u"e\u0301"sv, u"\u00B5"sv,
              u"\u03BC"sv, u"\u017F"sv, u"\u0178"sv, u"\u00FF"sv}) {
            t.emplace_back(special);
            t.push_back(u"stra" + Text(special) + u"e");
            t.push_back(u"STRA" + Text(special) + u"E");
        }
        // The sv suffix keeps the zero units: u"A\0B"sv has three units, while a plain pointer
        // would end after the first.
        t.emplace_back(u"\0"sv);
        t.emplace_back(u"A\0B"sv);
        t.emplace_back(u"a\0b"sv);
        return t;
    }();
    return texts;
}

TEST(CaseMapPlatform, HashesAreThoseOfThePlatformsSortKeys) {
    for (bool ignoreCase : {true, false}) {
        for (const Text& text : Texts())
            EXPECT_EQ(ComparisonHash(text, ignoreCase), PlatformKeyHash(text, ignoreCase))
                << Show(text) << "ignoreCase " << ignoreCase;
        // Every text of two ASCII units.
        for (char16_t a = 1; a < 0x80; ++a) {
            // 127 x 127 = 16129 pairs per case rule. ASSERT stops at the first mismatch instead of
            // printing thousands.
            for (char16_t b = 1; b < 0x80; ++b) {
                // Not zero-terminated, so the view gets its length explicitly.
                const char16_t pair[2] = {a, b};
                const TextView text(pair, 2);
                ASSERT_EQ(ComparisonHash(text, ignoreCase), PlatformKeyHash(text, ignoreCase))
                    << Show(text) << "ignoreCase " << ignoreCase;
            }
        }
    }
}

TEST(CaseMapPlatform, EqualityIsThePlatformsComparison) {
    const std::vector<Text>& texts = Texts();
    for (bool ignoreCase : {true, false}) {
        for (const Text& a : texts) {
            EXPECT_EQ(TextEqual(a, u"", ignoreCase), PlatformEqual(a, u"", ignoreCase)) << Show(a);
            // Runs over ordered pairs, each text with itself included, so both argument orders are
            // checked.
            for (const Text& b : texts) {
                ASSERT_EQ(TextEqual(a, b, ignoreCase), PlatformEqual(a, b, ignoreCase))
                    << Show(a) << "/ " << Show(b) << "ignoreCase " << ignoreCase;
                // Texts that compare equal land in one bucket.
                if (TextEqual(a, b, ignoreCase))
                    EXPECT_EQ(ComparisonHash(a, ignoreCase), ComparisonHash(b, ignoreCase)) << Show(a) << "/ " << Show(b);
            }
        }
    }
}

TEST(CaseMapPlatform, CaseMappingIsThePlatforms) {
    // A copy, because the list is shared and constant and one more text is appended.
    std::vector<Text> texts = Texts();
    Text allAscii;
    // Starts at 0, so the zero unit must pass through the mapping in the middle of neither case's
    // way: all 128 units go through in one call.
    for (char16_t c = 0; c < 0x80; ++c) allAscii.push_back(c);
    texts.push_back(allAscii);
    for (const Text& text : texts) {
        EXPECT_EQ(UpperCase(text), PlatformMapped(text, true)) << Show(text);
        EXPECT_EQ(LowerCase(text), PlatformMapped(text, false)) << Show(text);
    }
}

}  // namespace
}  // namespace qiv
