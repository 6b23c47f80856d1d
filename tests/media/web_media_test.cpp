// The web media block's values: the lookup by name and the scramble of the
// stored form in both directions.
#include "media/web_media.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(WebMediaScramble, KnownStoredForm) {
    // Worked out by hand from the rule: the UTF-8 bytes 50 C3 A4 20 31,
    // each mixed with the key bytes A7 E4 21 5E 9B.
    EXPECT_EQ(ScrambleWebMediaValue(u"P\u00E4 1"), u"F727857EAA");
    EXPECT_EQ(UnscrambleWebMediaValue(u"F727857EAA"), u"P\u00E4 1");
    // Lower-case digits are read as well.
    EXPECT_EQ(UnscrambleWebMediaValue(u"f727857eaa"), u"P\u00E4 1");
}

TEST(WebMediaScramble, RoundTripsAndHidesThePlainText) {
    Text longValue;
    for (int i = 0; i < 600; ++i) longValue.push_back(u'x');  // past the key's 256-byte wrap
    const Text values[] = {u"", u"secret", u"with blank and \"quotes\"", u"\u65E5\u672C\U0001F600", longValue};
    for (const Text& plain : values) {
        const Text stored = ScrambleWebMediaValue(plain);
        EXPECT_EQ(stored.size(), ToUtf8(plain).size() * 2);
        if (!plain.empty()) EXPECT_EQ(stored.find(u"secret"), Text::npos);
        EXPECT_EQ(UnscrambleWebMediaValue(stored), plain) << ToUtf8(plain);
    }
    // A run of one character does not give a run of one digit pair.
    const Text run = ScrambleWebMediaValue(u"aaaa");
    EXPECT_NE(run.substr(0, 2), run.substr(2, 2));
}

TEST(WebMediaScramble, MalformedStoredFormsHoldNoValue) {
    for (const Text stored : {u"F", u"F727857EA", u"G7", u"F7 2", u"zz"}) {
        EXPECT_EQ(UnscrambleWebMediaValue(stored), u"") << ToUtf8(stored);
    }
}

TEST(GetWebMediaValue, FindsTheValueLineAfterTheNameIgnoringCase) {
    TStringList values;
    for (const char16_t* line : {u"URL", u"http://x/", u"Offline", u"F727857EAA", u"offline", u"second"})
        values.Add(line);
    EXPECT_EQ(GetWebMediaValue(values, u"offline"), u"F727857EAA");
    EXPECT_EQ(GetWebMediaValue(values, u"url"), u"http://x/");
    // A value line is never taken for a name.
    EXPECT_EQ(GetWebMediaValue(values, u"http://x/"), u"");
    EXPECT_EQ(GetWebMediaValue(values, u"missing"), u"");
    EXPECT_EQ(GetWebMediaValue(TStringList(), u"offline"), u"");
}

}  // namespace
}  // namespace qiv
