// Whole numbers read from text: the accepted form, the range of each width,
// the hexadecimal bit patterns, and the conversion error's text.
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/errors.h"

namespace qiv {
namespace {

// Converts the UTF-16 text to UTF-8 for the failure messages, which are narrow streams.
std::string Show(TextView t) { return ToUtf8(t); }

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Each text with its value at both widths; nullopt where it is not valid.
struct Case {
    Text text;
    // Kept apart from the 64-bit value because the same text can be valid at one width only, or
    // stand for different numbers at the two.
    std::optional<int32_t> value32;
    std::optional<int64_t> value64;
};

// Decimal texts must fit the signed range, so 2147483648 is invalid at 32 bits. Hexadecimal texts
// fill the bits instead: $FFFFFFFF is -1 at 32 bits but 4294967295 at 64, and $100000000 needs a
// 33rd bit and is valid only at 64. A minus sign negates the hexadecimal value, so -$10 is -16.
// The last row passes its length explicitly to keep the NUL in the text.
const Case kCases[] = {
    {u"0", 0, 0},
    {u"123", 123, 123},
    {u"-123", -123, -123},
    {u"+7", 7, 7},
    {u"00012", 12, 12},
    {u"-0", 0, 0},
    {u"   42", 42, 42},  // leading blanks are skipped
    {u"  -42", -42, -42},
    {u"2147483647", kMax32, kMax32},
    {u"-2147483648", kMin32, kMin32},
    {u"2147483648", std::nullopt, 2147483648LL},
    {u"-2147483649", std::nullopt, -2147483649LL},
    {u"12345678901", std::nullopt, 12345678901LL},
    {u"9223372036854775807", std::nullopt, kMax64},
    {u"-9223372036854775808", std::nullopt, kMin64},
    {u"9223372036854775808", std::nullopt, std::nullopt},
    {u"-9223372036854775809", std::nullopt, std::nullopt},
    {u"99999999999999999999999", std::nullopt, std::nullopt},
    // Hexadecimal: the bit pattern of the width.
    {u"$FF", 255, 255},
    {u"$ff", 255, 255},
    {u"0x1A", 26, 26},
    {u"0X1a", 26, 26},
    {u"-$10", -16, -16},
    {u"+0x10", 16, 16},
    {u"  $7FFFFFFF", kMax32, kMax32},
    {u"$80000000", kMin32, 0x80000000LL},
    {u"$FFFFFFFF", -1, 0xFFFFFFFFLL},
    {u"$000000000FFFFFFFF", -1, 0xFFFFFFFFLL},  // leading zeros do not count
    {u"$100000000", std::nullopt, 0x100000000LL},
    {u"$FFFFFFFFFFFFFFFF", std::nullopt, -1},
    {u"$10000000000000000", std::nullopt, std::nullopt},
    {u"0", 0, 0},
    // Not numbers.
    {u"", std::nullopt, std::nullopt},
    {u" ", std::nullopt, std::nullopt},
    {u"42 ", std::nullopt, std::nullopt},  // trailing blank
    {u"4 2", std::nullopt, std::nullopt},
    {u"\t5", std::nullopt, std::nullopt},  // a tab is not a blank
    {u"- 5", std::nullopt, std::nullopt},
    {u"+", std::nullopt, std::nullopt},
    {u"-", std::nullopt, std::nullopt},
    {u"--5", std::nullopt, std::nullopt},
    {u"+-5", std::nullopt, std::nullopt},
    {u"5-", std::nullopt, std::nullopt},
    {u"12a", std::nullopt, std::nullopt},
    {u"1e3", std::nullopt, std::nullopt},
    {u"1.0", std::nullopt, std::nullopt},
    {u"$", std::nullopt, std::nullopt},
    {u"0x", std::nullopt, std::nullopt},
    {u"$G", std::nullopt, std::nullopt},
    {u"$-5", std::nullopt, std::nullopt},
    {u"0x 5", std::nullopt, std::nullopt},
    {u"x10", std::nullopt, std::nullopt},
    {u"\u0663", std::nullopt, std::nullopt},  // a non-ASCII digit
    {u"\uFF11", std::nullopt, std::nullopt},
    {Text(u"12\0", 3), std::nullopt, std::nullopt},
};

TEST(NumberText, TryStrToIntAndTryStrToInt64) {
    for (const Case& c : kCases) {
        // No row has the value 99, so finding it afterwards can only mean that the function did
        // not write to the variable.
        int32_t v32 = 99;
        int64_t v64 = 99;
        EXPECT_EQ(TryStrToInt(c.text, v32), c.value32.has_value()) << Show(c.text);
        EXPECT_EQ(v32, c.value32.value_or(99)) << Show(c.text);  // unchanged on failure
        EXPECT_EQ(TryStrToInt64(c.text, v64), c.value64.has_value()) << Show(c.text);
        EXPECT_EQ(v64, c.value64.value_or(99)) << Show(c.text);
    }
}

// The widths are checked separately because one text may convert at one and raise at the other:
// 2147483648 raises in StrToInt and is returned by StrToInt64.
TEST(NumberText, StrToIntRaisesTheConversionError) {
    for (const Case& c : kCases) {
        // The message quotes the text as it was given, with its blanks: the row with a trailing
        // blank expects '42 ' with the blank inside the quotes.
        const Text expected = u"'" + c.text + u"' is not a valid integer value";
        if (c.value32) {
            EXPECT_EQ(StrToInt(c.text), *c.value32) << Show(c.text);
        } else {
            try {
                StrToInt(c.text);
                // Reached only when the call returned normally. It records the failure without
                // throwing, so the remaining rows still run.
                ADD_FAILURE() << "no exception for " << Show(c.text);
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.Message(), expected);
            }
        }
        if (c.value64) {
            EXPECT_EQ(StrToInt64(c.text), *c.value64) << Show(c.text);
        } else {
            try {
                StrToInt64(c.text);
                ADD_FAILURE() << "no exception for " << Show(c.text);
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.Message(), expected);
            }
        }
    }
}

TEST(NumberText, DefaultFormsGiveTheFallbackForInvalidTexts) {
    for (const Case& c : kCases) {
        // No row has the value -7, so this result shows that the fallback was used. A text that is
        // valid only at 64 bits, such as 12345678901, gets the fallback here too.
        EXPECT_EQ(StrToIntDef(c.text, -7), c.value32.value_or(-7)) << Show(c.text);
        // This fallback does not fit 32 bits, so it also shows that the default is passed on at
        // full width.
        EXPECT_EQ(StrToInt64Def(c.text, kMin64), c.value64.value_or(kMin64)) << Show(c.text);
    }
}

}  // namespace
}  // namespace qiv
