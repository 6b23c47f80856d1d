// The regular-expression match: the compile options (UTF, any line break,
// nothing else), empty matches not counting, and the error text of a
// pattern that does not compile.
#include "core/regex_match.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"

namespace qiv {
namespace {

std::string Show(TextView t) { return ToUtf8(t); }

TEST(RegexMatch, Cases) {
    struct Case {
        Text subject, pattern;
        bool match;
    };
    const Case cases[] = {
        {u"abc", u"b", true},
        {u"abc", u"^b", false},
        {u"ABC", u"b", false},            // case-sensitive
        {u"", u"^$", false},              // an empty match does not count
        {u"xyz", u"a*", false},
        {u"xyz", u"a*|y", true},          // ... so the search goes on to a longer one
        {u"a\r\nb", u"a$", false},        // no multi-line mode
        {u"a\r\nb", u"^b", false},
        {u"a\r\nb", u"(?m)a$", true},     // CR LF ends a line when asked for
        // Any line break ends the line: "$" matches before a final one.
        {u"a\r", u"a$", true},
        {u"a\n", u"a$", true},
        {u"a\u0085", u"a$", true},
        {u"a\u2028", u"a$", true},
        {u"ab", u"a$", false},
        // "." matches no line break of any kind.
        {u"a\rb", u"a.b", false},
        {u"a\u2029b", u"a.b", false},
        {u"a-b", u"a.b", true},
        // UTF mode: one character per code point, surrogate pairs included.
        {u"\u00e9", u"^.$", true},
        {u"\U0001F600", u"^.$", true},
        {u"\U0001F600", u"^..$", false},
        {u"x\U0001F600y", u"x\\x{1F600}y", true},
        {u"caf\u00e9", u"\u00e9$", true},
        // Blanks and "#" are part of the pattern (no extended syntax).
        {u"ab", u"a b", false},
        {u"a b", u"a b", true},
        {u"a#b", u"a#b", true},
        // An unpaired surrogate reads as U+FFFD.
        {u"b\xD800", u"b\\x{FFFD}$", true},
        {u"\xDC00" u"b", u"b", true},
        {u"x", u"\xD800|x", true},
        {u"\xD800", u"^\xDFFF$", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegexMatch(c.subject, c.pattern), c.match) << Show(c.subject) << " ~ " << Show(c.pattern);
    }
}

TEST(RegexMatch, PatternThatDoesNotCompileRaisesWithOffsetAndMessage) {
    struct Case {
        Text pattern, message;
    };
    const Case cases[] = {
        {u"a(", u"Error in regular expression at offset 2: missing closing parenthesis"},
        {u"*a", u"Error in regular expression at offset 0: quantifier does not follow a repeatable item"},
        // The offset counts UTF-16 units: the pair before "(" is two.
        {u"\U0001F600(", u"Error in regular expression at offset 3: missing closing parenthesis"},
    };
    for (const auto& c : cases) {
        try {
            RegexMatch(u"subject", c.pattern);
            ADD_FAILURE() << "no exception for " << Show(c.pattern);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << Show(c.pattern);
        }
    }
}

// Each call builds its own tables and pattern: calls on several threads at
// once give the answers they give alone (and race on nothing).
TEST(RegexMatch, ConcurrentCallsAreIndependent) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 200; ++i) {
                const bool odd = (i + t) % 2 == 1;
                if (RegexMatch(odd ? u"key=41" : u"key=x", u"^key=\\d+$") != odd) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qiv
