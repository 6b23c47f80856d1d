// Switch texts of archive creation: the properties the format handler gets.
#include "archive/switch_text.h"

#include <gtest/gtest.h>

#include "archive/archive_failure.h"
#include "archive/qiv_lib.h"

namespace qiv {
namespace {

using Kind = SwitchProperty::Kind;

// A property as "name=value" with the kind spelled out, so that one string
// compares a whole list.
std::string Show(const SwitchProperty& p) {
    // Each kind prints its own mark, so a number and a text that look alike stay distinct: 64 read
    // as a number prints as "#64", 64m kept as text prints as "'64m'". An unset value is
    // "(empty)", not an empty pair of quotes.
    std::string s = ToUtf8(p.name);
    switch (p.kind) {
    case Kind::Empty: return s + " (empty)";
    case Kind::Boolean: return s + (p.boolean ? " (true)" : " (false)");
    case Kind::Number: return s + " #" + std::to_string(p.number);
    case Kind::Text: return s + " '" + ToUtf8(p.text) + "'";
    }
    return s;
}

// The properties follow in list order, so comparing the strings checks the order as well as the
// values. No shared opening and no properties gives just "-".
std::string Show(const SwitchText& t) {
    std::string s = t.shareForWrite ? "ssw" : "-";
    for (const auto& p : t.properties) s += " | " + Show(p);
    return s;
}

struct Case {
    TextView text;
    const char* expected;
};

// The first case sets 0 twice and expects only 'Copy', at the place of the later one. In the last
// case "-mb0s1:2" has no equals sign, so all of "b0s1:2" is the name and the value is empty.
TEST(ParseSwitchText, LevelTextsGiveTheHandlerProperties) {
    const Case cases[] = {
        {u"-ssw -mhe=on -mmt=off -ms=off -mhc=off -m0=None -m0=Copy ",
         "ssw | he 'on' | mt 'off' | s 'off' | hc 'off' | 0 'Copy'"},
        {u"-ssw -mhe=off -mmt=8 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=hc4 -m1fb=64 ",
         "ssw | he 'off' | mt #8 | s 'on' | hc 'on' | 0 'BCJ2' | 1 'LZMA2' | 1d #23 | 1mf 'hc4' | 1fb #64"},
        {u"-ssw -mhe=on -mmt=2 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=26 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 "
         u"-m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 ",
         "ssw | he 'on' | mt #2 | s 'on' | hc 'on' | 0 'BCJ2' | 1 'LZMA2' | 1d #26 | 1mf 'bt4' | 1fb #64 | "
         "2 'LZMA2' | 2d #20 | 2mf 'bt4' | 2fb #64 | 3 'LZMA2' | 3d #20 | 3mf 'bt4' | 3fb #64 | "
         "b0:1 (empty) | b0s1:2 (empty) | b0s2:3 (empty)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Show(ParseSwitchText(c.text)), c.expected) << ToUtf8(c.text);
}

// The large values mark the edge of the number kind: 4294967296 no longer fits 32 bits but is
// still a number, while 18446744073709551616 is 2^64, one more than 64 unsigned bits hold, and
// stays text. "+9" stays text too. Only the first equals sign splits, so "pass=a=b" keeps "a=b" as
// its value.
TEST(ParseSwitchText, ValueForms) {
    const Case cases[] = {
        {u"", "-"},
        {u"  \t\r\n ", "-"},
        {u"-mx=9", "- | x #9"},
        {u"-mx=0", "- | x #0"},
        {u"-m1d=64m", "- | 1d '64m'"},
        {u"-mx=", "- | x (empty)"},
        {u"-mqs", "- | qs (empty)"},
        {u"-mtm+ -mtc-", "- | tm (true) | tc (false)"},
        {u"-mtm-=x", "- | tm- 'x'"},  // a sign with a value stays in the name
        {u"-m1d=4294967295", "- | 1d #4294967295"},
        {u"-m1d=4294967296", "- | 1d #4294967296"},
        {u"-m1d=18446744073709551616", "- | 1d '18446744073709551616'"},
        {u"-mx=+9", "- | x '+9'"},
        {u"-mpass=a=b", "- | pass 'a=b'"},
        {u"\"-mcp=a b\" -SSW", "ssw | cp 'a b'"},
        {u"-Mhe=ON", "- | he 'ON'"},
    };
    for (const auto& c : cases) EXPECT_EQ(Show(ParseSwitchText(c.text)), c.expected) << ToUtf8(c.text);
}

// Names are matched without regard to case. The replaced property leaves its place and the new one
// goes to the end in its own spelling: he, s, HE ends as s, HE.
TEST(ParseSwitchText, ALaterPropertyOfTheSameNameReplacesTheEarlierOne) {
    const Case cases[] = {
        {u"-m0=None -m0=Copy", "- | 0 'Copy'"},
        {u"-m0=BCJ2 -m1=LZMA2 -m0=Copy", "- | 1 'LZMA2' | 0 'Copy'"},
        {u"-mX=1 -mx=9", "- | x #9"},
        {u"-mhe=on -ms=on -mHE=off", "- | s 'on' | HE 'off'"},
        {u"-mb0:1 -mb0:1", "- | b0:1 (empty)"},
        // Different names stay apart even where the handler relates them.
        {u"-m1d=20 -m1=LZMA2", "- | 1d #20 | 1 'LZMA2'"},
    };
    for (const auto& c : cases) EXPECT_EQ(Show(ParseSwitchText(c.text)), c.expected) << ToUtf8(c.text);
}

// One bad word rejects the whole text, even after a good one as in "-mx=9 -r". An empty property
// name and a quote that is never closed are rejected as well.
TEST(ParseSwitchText, RejectsWhatIsNoPropertyNorSharedOpening) {
    const TextView bad[] = {
        u"-x", u"ssw", u"-sswx", u"-ssc", u"-m", u"-m=on", u"-m+", u"mx=9", u"-mx=9 -r", u"-",
        u"\"-mx=9", u"-mx=9 \"",
    };
    for (TextView text : bad) {
        try {
            ParseSwitchText(text);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted: " << ToUtf8(text);
        } catch (const ArchiveFailure& e) {
            EXPECT_EQ(e.Number(), kArchiveErrorSwitches) << ToUtf8(text);
        }
    }
}

}  // namespace
}  // namespace qiv
