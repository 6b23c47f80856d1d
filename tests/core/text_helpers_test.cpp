/*
 * Pins down the text helpers by example: boolean and number texts, the $NEWLINE$ escape, searching
 * and splitting, trimming, file-name checks, bounded copying, GUID and environment texts, and
 * expansion through a replaceable call. The larger tests run a table of inputs and expected
 * results through one function, so a new rule usually means a new row. Tests share no state.
 * FakeExpand takes the place of the expansion call and records the room it was offered, which lets
 * the tests check the calls as well as the result.
 */
#include "core/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/errors.h"

namespace qiv {
namespace {

using namespace std::string_literals;

// Failure messages go to a narrow stream, which does not print UTF-16 text as characters, hence
// the conversion.
std::string Show(TextView t) { return ToUtf8(t); }

TEST(BoolText, WritesTheScriptTexts) {
    EXPECT_EQ(BoolToText(true), u"TRUE");
    EXPECT_EQ(BoolToText(false), u"FALSE");
    // What is written reads back as the same value.
    EXPECT_TRUE(TextToBoolean(BoolToText(true)));
    EXPECT_FALSE(TextToBoolean(BoolToText(false)));
}

TEST(BoolText, TrueOnlyForTrueInAnyCaseOrMinusOne) {
    struct Case {
        TextView text;
        bool expected;
    };
    // The text is compared whole, neither trimmed nor parsed as a number: " TRUE" and "-01" are
    // false, and so is "1". Unknown text gives false instead of an error.
    const Case cases[] = {
        {u"TRUE", true},   {u"true", true},    {u"True", true},    {u"tRuE", true},
        {u"-1", true},     {u"1", false},      {u" TRUE", false},  {u"TRUE ", false},
        {u"T", false},     {u"", false},       {u"yes", false},    {u"FALSE", false},
        {u"-1 ", false},   {u"- 1", false},    {u"-01", false},    {u"TRUEX", false},
        {u"TRU", false},   {u"0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TextToBoolean(c.text), c.expected) << Show(c.text);
}

TEST(NewlineEscape, EncodeAndDecodePairs) {
    struct Case {
        Text plain;
        Text encoded;
    };
    const Case cases[] = {
        {u"a\r\nb", u"a$NEWLINE$b"},
        {u"\r\n", u"$NEWLINE$"},
        {u"\r\n\r\nx\r\n", u"$NEWLINE$$NEWLINE$x$NEWLINE$"},
        {u"a\r\r\nb", u"a\r$NEWLINE$b"},  // only the CR that pairs with the LF
        {u"", u""},
        {u"no break", u"no break"},
    };
    // Each row is run both ways, so a row belongs here only if decoding restores the plain text
    // exactly. A differently cased escape would not, and is tested on its own below.
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeNewlines(c.plain), c.encoded) << Show(c.plain);
        EXPECT_EQ(DecodeNewlines(c.encoded), c.plain) << Show(c.encoded);
    }
}

TEST(NewlineEscape, LoneCrAndLfAreNotLineBreaks) {
    // "\n\r" has the right characters in the wrong order and must stay as it is. The s suffix
    // makes the elements Text objects.
    for (const Text& t : {u"a\nb"s, u"a\rb"s, u"\n\r"s, u"x\n\ry"s}) {
        EXPECT_EQ(EncodeNewlines(t), t) << Show(t);
    }
}

TEST(NewlineEscape, DecodeIgnoresLetterCaseAndLeavesNearMisses) {
    struct Case {
        TextView encoded;
        Text decoded;
    };
    // In "$$NEWLINE$$" the escape is matched inside the outer dollars, which remain as text around
    // the line break.
    const Case cases[] = {
        {u"x$newline$y", u"x\r\ny"},
        {u"x$NewLine$y", u"x\r\ny"},
        {u"$nEwLiNe$$NEWLINE$", u"\r\n\r\n"},
        {u"$NEWLINE", u"$NEWLINE"},
        {u"NEWLINE$", u"NEWLINE$"},
        {u"$NEW LINE$", u"$NEW LINE$"},
        {u"$$NEWLINE$$", u"$\r\n$"},
        {u"caf\u00E9$newline$\u00E9", u"caf\u00E9\r\n\u00E9"},  // non-ASCII around a match is kept as written
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeNewlines(c.encoded), c.decoded) << Show(c.encoded);
}

TEST(FindTextPos, OneBasedPositionsAndCaseRule) {
    struct Case {
        TextView sub;
        TextView text;
        bool caseSensitive;
        int start;
        int expected;
    };
    // "xxABxAB" holds "ab" at 3 and 6. A start of 3 still finds the first, 4 finds the second, and
    // 7 leaves only "B", so the result is 0. Positions count from the beginning of the text, not
    // from the start given, and 0 means not found, which is also the answer for an empty search
    // text.
    const Case cases[] = {
        {u"B", u"abc", false, 1, 2},
        {u"B", u"abc", true, 1, 0},
        {u"b", u"abc", true, 1, 2},
        {u"abc", u"abc", true, 1, 1},
        {u"abcd", u"abc", false, 1, 0},
        {u"", u"abc", false, 1, 0},
        {u"a", u"", false, 1, 0},
        {u"", u"", true, 1, 0},
        {u"ab", u"xxABxAB", false, 1, 3},
        {u"ab", u"xxABxAB", false, 3, 3},  // at StartPos itself
        {u"ab", u"xxABxAB", false, 4, 6},  // after StartPos
        {u"ab", u"xxABxAB", false, 7, 0},
        {u"b", u"xxABxAB", false, 7, 7},   // last unit
        {u"b", u"xxABxAB", false, 8, 0},   // past the end
        {u"x", u"xab", true, 0, 1},        // StartPos below 1 counts as 1
        {u"x", u"xab", true, -5, 1},
        {u"\u00C9T\u00C9", u"l'\u00E9t\u00E9", false, 1, 3},
        {u"\u00C9T\u00C9", u"l'\u00E9t\u00E9", true, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindTextPos(c.sub, c.text, c.caseSensitive, true, c.start), c.expected)
            << Show(c.sub) << " in " << Show(c.text) << " from " << c.start;
    }
}

TEST(FindTextPos, BackwardSearchIsNotOffered) {
    // The fourth argument asks for a forward search. False raises instead of returning 0, which a
    // caller would take for "not found".
    EXPECT_THROW(FindTextPos(u"a", u"abc", true, false, 1), ENotSupportedException);
}

TEST(SplitAtSeparator, HeadAndTailAroundTheFirstOccurrence) {
    struct Case {
        TextView text;
        TextView separator;
        TextView head;
        TextView tail;
    };
    // Only the first separator splits, and its full length is skipped: "a||b||c" gives "a" and
    // "b||c". When there is no separator the whole text becomes the head.
    const Case cases[] = {
        {u"key=value=x", u"=", u"key", u"value=x"},
        {u"plain", u"=", u"plain", u""},
        {u"=x", u"=", u"", u"x"},
        {u"x=", u"=", u"x", u""},
        {u"", u"=", u"", u""},
        {u"a||b||c", u"||", u"a", u"b||c"},
        {u"a|b", u"", u"a|b", u""},        // empty separator: no split
        {u"aXbxc", u"x", u"aXb", u"c"},   // ordinal, case-sensitive
        {u"folder|server", u"|", u"folder", u"server"},
    };
    for (const auto& c : cases) {
        // The old contents show that both results are overwritten, including a tail that has to
        // become empty.
        Text head = u"stale head", tail = u"stale tail";
        SplitAtSeparator(c.text, head, tail, c.separator);
        EXPECT_EQ(head, c.head) << Show(c.text);
        EXPECT_EQ(tail, c.tail) << Show(c.text);
    }
}

TEST(SplitAtSeparator, TextMayBeTheHeadOrTheTailItself) {
    Text head = u"name|computer", tail;
    // Text and head are the same object here, so storing the head before the tail has been taken
    // would lose "computer".
    SplitAtSeparator(head, head, tail, u"|");
    EXPECT_EQ(head, u"name");
    EXPECT_EQ(tail, u"computer");

    Text h, t = u"left=right";
    // The reverse case: the tail overwrites the text, so "left" has to be taken first.
    SplitAtSeparator(t, h, t, u"=");
    EXPECT_EQ(h, u"left");
    EXPECT_EQ(t, u"right");

    Text h2, t2 = u"nothing to split";
    // Even without a split the order matters, because clearing the tail first would also clear the
    // text meant for the head.
    SplitAtSeparator(t2, h2, t2, u"=");
    EXPECT_EQ(h2, u"nothing to split");
    EXPECT_EQ(t2, u"");
}

TEST(SplitSkippingEmpty, PiecesBetweenSeparatorsWithoutEmptyOnes) {
    EXPECT_EQ(SplitSkippingEmpty(u"a\\bc\\d", u'\\'), (std::vector<Text>{u"a", u"bc", u"d"}));
    // Leading, doubled and trailing separators add no pieces, so the result does not show where
    // they stood.
    EXPECT_EQ(SplitSkippingEmpty(u"\\\\a\\\\b\\", u'\\'), (std::vector<Text>{u"a", u"b"}));
    EXPECT_EQ(SplitSkippingEmpty(u"one", u'\\'), std::vector<Text>{u"one"});
    EXPECT_TRUE(SplitSkippingEmpty(u"", u'\\').empty());
    EXPECT_TRUE(SplitSkippingEmpty(u"\\\\", u'\\').empty());
}

TEST(TrimText, RemovesBlanksAndControlsOnBothSidesOnly) {
    // In "\x01x" the escape stops before the x because that is not a hex digit; a letter from a to
    // f in its place would be read as part of the escape.
    const struct {
        const char16_t* text;
        const char16_t* trimmed;
    } cases[] = {
        {u"  a b  ", u"a b"},
        {u"\t\r\n\x01x\x1f ", u"x"},
        {u"inner\tkept", u"inner\tkept"},
        {u"\u00a0nbsp\u00a0", u"\u00a0nbsp\u00a0"},  // beyond code 32: kept
        {u" \t ", u""},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(TrimText(c.text), c.trimmed) << ToUtf8(c.text);
}

TEST(IsLegalFileName, JudgesOnlyTheFileNamePart) {
    struct Case {
        TextView name;
        bool legal;
    };
    // The name part starts after the last "\" or ":". A "/" does not separate but is itself an
    // illegal character, so "dir/ab.txt" fails, while the "*" in "C:\d*r\ok.txt" lies outside the
    // part judged. An empty part is legal.
    const Case cases[] = {
        {u"C:\\dir\\a<b.txt", false},
        {u"C:\\dir\\ab.txt", true},
        {u"dir/ab.txt", false},
        {u"", true},
        {u"C:\\dir\\", true},            // empty file-name part
        {u"C:", true},
        {u"a*b", false},     {u"a?b", false},   {u"a\"b", false},  {u"a>b", false},
        {u"a|b", false},     {u"a/b", false},
        {u"C:\\d*r\\ok.txt", true},       // characters before the last "\" do not count
        {u"x?y:ok.txt", true},             // nor before the last ":"
        {u"C:\\dir\\stream:ok", true},
        {u"C:\\dir\\stream:b|d", false},
        {u"plain name with blanks.txt", true},
        {u"\u00E9t\u00E9.txt", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLegalFileName(c.name), c.legal) << Show(c.name);
}

TEST(SafeStrCopy, CopiesWithTerminatorAndNeverOverruns) {
    struct Case {
        Text source;
        size_t capacity;
        Text expected;
    };
    // Capacity counts UTF-16 units including the terminator. U+1F600 takes two units: capacity 3
    // leaves room for "a" and half the pair, so only "a" is copied, while capacity 4 holds "a" and
    // the whole pair.
    const Case cases[] = {
        {u"abc", 8, u"abc"},
        {u"abc", 4, u"abc"},  // exactly fits with its terminator
        {u"abcd", 4, u"abc"}, // cut to capacity - 1 characters
        {u"abc", 1, u""},
        {u"", 4, u""},
        {u"a\U0001F600b", 3, u"a"},          // the pair would be cut: dropped whole
        {u"a\U0001F600b", 4, u"a\U0001F600"},
    };
    for (const auto& c : cases) {
        // Guard units after the capacity catch any write past it.
        std::vector<char16_t> buffer(c.capacity + 4, u'#');
        SafeStrCopy(buffer.data(), c.capacity, c.source.c_str());
        EXPECT_EQ(Text(buffer.data()), c.expected) << Show(c.source) << " into " << c.capacity;
        for (size_t i = c.capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], u'#') << i;
    }
}

TEST(SafeStrCopy, AbsentSourceOrNoRoomLeavesTheBufferAlone) {
    char16_t buffer[4] = {u'x', u'y', u'z', 0};
    // An absent source is not treated as an empty one: the old text stays.
    SafeStrCopy(buffer, nullptr);
    EXPECT_EQ(Text(buffer), u"xyz");
    // With capacity 0 not even a terminator may be written.
    SafeStrCopy(buffer, 0, u"abc");
    EXPECT_EQ(Text(buffer), u"xyz");
    SafeStrCopy(nullptr, 4, u"abc");  // must not crash

    // The array form takes its capacity from the array.
    SafeStrCopy(buffer, u"longer than four");
    // Four units hold three characters and the terminator.
    EXPECT_EQ(Text(buffer), u"lon");
}

TEST(GuidText, RegistryFormUpperCase) {
    // The first three fields are written as numbers padded to 8, 4 and 4 digits, so 0x00EF keeps
    // its zeros. The bytes of data4 follow in order, two in the fourth group and six in the last.
    GuidFields g;
    g.data1 = 0x0123ABCD;
    g.data2 = 0x00EF;
    g.data3 = 0xA0B1;
    const uint8_t d4[8] = {0xC2, 0x03, 0xD4, 0xE5, 0x06, 0xF7, 0x08, 0x9A};
    for (int i = 0; i < 8; ++i) g.data4[i] = d4[i];
    EXPECT_EQ(GuidToText(g), u"{0123ABCD-00EF-A0B1-C203-D4E506F7089A}");
    EXPECT_EQ(GuidToText(GuidFields{}), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(EnvironmentBlock, JoinsEntriesInOrderWithTheEscape) {
    struct Case {
        Text block;  // the last entry's terminator and the block's end come from c_str()
        Text expected;
    };
    // Without the s suffix a literal would end at its first zero and only the first entry would be
    // tested. The escape stands between entries, not after the last one, and an entry that starts
    // with "=" is kept like the others.
    const Case cases[] = {
        {u"A=1\0B=2\0"s, u"A=1$NEWLINE$B=2"},
        {u"=C:=C:\\dir\0PATH=C:\\windows\0"s, u"=C:=C:\\dir$NEWLINE$PATH=C:\\windows"},
        {u"ONLY=one\0"s, u"ONLY=one"},
        {u"X=\0Y=\0"s, u"X=$NEWLINE$Y="},
        {u""s, u""},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinEnvironmentBlock(c.block.c_str()), c.expected);
    EXPECT_EQ(JoinEnvironmentBlock(nullptr), u"");
}

// A scripted expansion call: answers `needed` for each call in turn and
// writes `written` (cut to the capacity) when it claims success.
struct FakeExpand {
    FakeExpand(std::vector<size_t> a, Text w) : answers(std::move(a)), written(std::move(w)) {}

    // Sizes in units including the terminator, one for each call; a call beyond the list is
    // answered with 0, which means failure.
    std::vector<size_t> answers;
    Text written;
    // Gets one entry per call, so its size is also the number of calls made.
    std::vector<size_t> capacities;

    // The returned call captures this object by pointer and must not be used after the object is
    // gone.
    ExpandCall Call() {
        return [this](const char16_t* source, char16_t* dest, size_t capacity) -> size_t {
            // Taken before the push_back, so the first call reads answers[0].
            const size_t call = capacities.size();
            capacities.push_back(capacity);
            const size_t needed = call < answers.size() ? answers[call] : 0;
            // When the size asked exceeds the capacity, the buffer is left untouched and only the
            // size is returned.
            if (needed != 0 && needed <= capacity) {
                // Capacity is at least 1 here, because needed is not 0 and fits into it, so
                // capacity - 1 cannot wrap.
                const size_t n = written.size() < capacity ? written.size() : capacity - 1;
                for (size_t i = 0; i < n; ++i) dest[i] = written[i];
                dest[n] = 0;
            }
            return needed;
        };
    }
};

TEST(ExpandWithinRoom, ShortResultTakesOneCall) {
    // 7 is the six characters of "C:\tmp" plus the terminator.
    FakeExpand fake({7}, u"C:\\tmp");
    EXPECT_EQ(ExpandWithinRoom(u"%TEMP%", 266240, fake.Call()), u"C:\\tmp");
    EXPECT_EQ(fake.capacities.size(), 1u);
}

TEST(ExpandWithinRoom, LongResultIsFetchedWithTheSizeAsked) {
    const Text longText(5000, u'x');
    // The first answer is larger than the buffer offered, so nothing is written until a second
    // call offers exactly 5001 units: 5000 characters and the terminator.
    FakeExpand fake({5001, 5001}, longText);
    EXPECT_EQ(ExpandWithinRoom(u"%LONG%", 266240, fake.Call()), longText);
    ASSERT_EQ(fake.capacities.size(), 2u);
    EXPECT_EQ(fake.capacities[1], 5001u);
}

TEST(ExpandWithinRoom, ResultIsTheInputWhenItDoesNotFitOrFails) {
    const Text input = u"%A%\\x";
    const Text room10(9, u'r');  // 9 characters + terminator = a room of 10
    struct Case {
        const char* what;
        std::vector<size_t> answers;
        Text written;
        size_t room;
        Text expected;
    };
    // The rows with two answers rely on a first buffer of fewer than 2000 units; otherwise the
    // first call would already succeed. When the second call asks for 2500 after being offered
    // 2000, there is no third try. In the row with answer 8, "abc" and its terminator take only 4
    // units, and the mismatch counts as failure.
    const Case cases[] = {
        {"fits the room exactly", {10}, room10, 10, room10},
        {"one unit more than the room", {11}, Text(10, u'r'), 10, input},
        {"call fails", {0}, u"", 266240, input},
        {"second call fails", {2000, 0}, Text(1999, u'y'), 266240, input},
        {"grew between the calls", {2000, 2500}, Text(1999, u'y'), 266240, input},
        {"answer disagrees with what was written", {8}, u"abc", 266240, input},
        {"no room at all", {1}, u"", 0, input},
    };
    for (const auto& c : cases) {
        FakeExpand fake(c.answers, c.written);
        EXPECT_EQ(ExpandWithinRoom(input, c.room, fake.Call()), c.expected) << c.what;
    }
}

TEST(VariantNumbers, FloatTexts) {
    struct Case {
        double value;
        int digits;
        TextView expected;
    };
    // Digits is the number of significant digits, 15 for doubles and 7 for floats. 123456789012345
    // just fits, while 1e15 would need 16 digits and gets an exponent. 16777216 has 8, so at 7 it
    // is rounded to 1.677722E7. Small values stay plain down to 0.00001 and switch at 1.2E-6.
    // Negative zero loses its sign.
    const Case cases[] = {
        {0.0, 15, u"0"},
        {-0.0, 15, u"0"},
        {1.0, 15, u"1"},
        {-2.5, 15, u"-2.5"},
        {0.1, 15, u"0.1"},
        {1.0 / 3.0, 15, u"0.333333333333333"},
        {2.0 / 3.0, 15, u"0.666666666666667"},
        {123456789012345.0, 15, u"123456789012345"},
        {1e15, 15, u"1E15"},
        {1.5e20, 15, u"1.5E20"},
        {0.0001, 15, u"0.0001"},
        {0.00001, 15, u"0.00001"},
        {0.000012, 15, u"0.000012"},
        {0.0000012, 15, u"1.2E-6"},
        {1e-7, 15, u"1E-7"},
        {-1e-300, 15, u"-1E-300"},
        {1e100, 15, u"1E100"},
        {1000.0, 15, u"1000"},
        {static_cast<double>(0.1f), 7, u"0.1"},
        {static_cast<double>(16777216.0f), 7, u"1.677722E7"},
        {static_cast<double>(3.25f), 7, u"3.25"},
        {std::numeric_limits<double>::infinity(), 15, u"INF"},
        {-std::numeric_limits<double>::infinity(), 15, u"-INF"},
        {std::nan(""), 15, u"NAN"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToText(c.value, c.digits), c.expected) << c.value;
}

TEST(VariantNumbers, CurrencyDecimalAndUnsignedTexts) {
    // The argument counts ten-thousandths, so 15000 is 1.5; zeros at the end of the fraction are
    // dropped.
    EXPECT_EQ(CurrencyToText(15000), u"1.5");
    EXPECT_EQ(CurrencyToText(10000), u"1");
    EXPECT_EQ(CurrencyToText(1), u"0.0001");
    EXPECT_EQ(CurrencyToText(-12345), u"-1.2345");
    EXPECT_EQ(CurrencyToText(0), u"0");
    // The smallest int64 has no positive counterpart, so its digits cannot be obtained by simply
    // negating the value.
    EXPECT_EQ(CurrencyToText(std::numeric_limits<int64_t>::min()), u"-922337203685477.5808");

    EXPECT_EQ(DecimalToText(false, 0, 0, 42), u"42");
    // The arguments are sign, scale, upper 32 bits and lower 64 bits of the magnitude. Scale 2
    // puts the point before the last two digits of 12345.
    EXPECT_EQ(DecimalToText(true, 2, 0, 12345), u"-123.45");
    EXPECT_EQ(DecimalToText(false, 3, 0, 1500), u"1.5");
    // With fewer digits than the scale, zeros fill the gap after the point.
    EXPECT_EQ(DecimalToText(false, 5, 0, 7), u"0.00007");
    // Zero is written without its sign or any decimals.
    EXPECT_EQ(DecimalToText(true, 4, 0, 0), u"0");
    // 2^96 - 1, the largest magnitude.
    EXPECT_EQ(DecimalToText(false, 0, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull), u"79228162514264337593543950335");
    // The magnitude has 29 digits, so scale 28 leaves one before the point.
    EXPECT_EQ(DecimalToText(false, 28, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull), u"7.9228162514264337593543950335");

    EXPECT_EQ(UnsignedToText(0), u"0");
    // This is 2^64 - 1; passing through a signed 64-bit value would turn it into -1.
    EXPECT_EQ(UnsignedToText(18446744073709551615ull), u"18446744073709551615");
}

}  // namespace
}  // namespace qiv
