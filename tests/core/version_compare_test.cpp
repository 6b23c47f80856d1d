// Dotted version texts: taking the leading number off, and the strict
// "newer" comparison over four parts with its conversion errors.
#include "core/version_compare.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"

namespace qiv {
namespace {

std::string Show(TextView t) { return ToUtf8(t); }

struct NextCase {
    Text text;
    int32_t number;
    Text rest;
};

TEST(NextVersionNumber, TakesTheLeadingNumberAndItsDot) {
    const NextCase cases[] = {
        {u"", 0, u""},
        {u"12", 12, u""},
        {u"12.3.4", 12, u"3.4"},
        {u"7.", 7, u""},
        {u"0.x", 0, u"x"},
        {u"abc", 0, u""},    // a last part that is no integer counts 0
        {u"4b", 0, u""},
        {u"-3.1", -3, u"1"},  // read as StrToInt reads it
    };
    for (const NextCase& c : cases) {
        Text text = c.text;
        EXPECT_EQ(NextVersionNumber(text), c.number) << Show(c.text);
        EXPECT_EQ(Show(text), Show(c.rest)) << Show(c.text);
    }
}

TEST(NextVersionNumber, PartBeforeADotThatIsNoIntegerRaisesAndKeepsTheText) {
    for (const Text& bad : {Text(u"1b.2"), Text(u".5"), Text(u"x.y.z")}) {
        Text text = bad;
        EXPECT_THROW(NextVersionNumber(text), EConvertError) << Show(bad);
        EXPECT_EQ(Show(text), Show(bad));
    }
    Text text = u"1b.2";
    try {
        NextVersionNumber(text);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(Show(e.Message()), "'1b' is not a valid integer value");
    }
}

struct NewerCase {
    Text a;
    Text b;
    bool newer;
};

TEST(IsNewerVersion, ComparesFourNumbersFromTheFirst) {
    const NewerCase cases[] = {
        {u"1.2.10", u"1.2.9", true},  // numbers, not texts
        {u"1.2.9", u"1.2.10", false},
        {u"1.2", u"1.2.0.0", false},  // missing parts are 0
        {u"1.2.0.0", u"1.2", false},
        {u"2", u"1.9.9.9", true},
        {u"1.9.9.9", u"2", false},
        {u"1.2.3.4.9", u"1.2.3.4", false},  // a fifth part is not read
        {u"1.2.3.4.x", u"1.2.3.4", false},
        {u"1.2.3.5", u"1.2.3.4.9", true},
        {u"1.2.3.4", u"1.2.3.4", false},  // equal is not newer
        {u"1.2.3.4b", u"1.2.3.0", false},  // a final part with letters counts 0
        {u"1.2.3.1", u"1.2.3.4b", true},
        {u"1.3", u"1.2.99.99", true},  // the first difference decides
        {u"0.0.0.1", u"", true},
        {u"", u"", false},
    };
    for (const NewerCase& c : cases) {
        EXPECT_EQ(IsNewerVersion(c.a, c.b), c.newer) << Show(c.a) << " vs " << Show(c.b);
    }
}

TEST(IsNewerVersion, NonFinalPartThatIsNoIntegerRaisesOnEitherSide) {
    struct Pair {
        Text a;
        Text b;
    };
    const Pair cases[] = {
        {u"1b.2", u"1.0"},
        {u"1..2", u"1"},  // an empty part between two dots
        {u"1", u"1.x.3"},
        {u"1.2.3.4b.9", u"1"},  // the fourth part is followed by a dot
    };
    for (const Pair& c : cases) {
        EXPECT_THROW(IsNewerVersion(c.a, c.b), EConvertError) << Show(c.a) << " vs " << Show(c.b);
    }
}

}  // namespace
}  // namespace qiv
