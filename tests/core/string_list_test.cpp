/*
 * Checks string lists table by table: writing and reading comma and delimited text, splitting at
 * line breaks, edits, revision numbers, index errors, names with values, and lookup in the plain
 * and hashed lists. Most tests build a list from literal lines, act on it and compare all its
 * lines or a returned index. The round-trip tests feed the text a list writes back to the reader
 * and expect the same lines. The tests share only constant data and can run in any order, but
 * inside several of them the steps build on one another.
 */
#include "core/string_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"

namespace qiv {
namespace {

using Lines = std::vector<Text>;

// Lines go in through Add one at a time, so no parser touches them and a line may hold delimiters,
// quotes, line breaks or U+0000.
TStringList ListOf(const Lines& lines) {
    TStringList list;
    for (const Text& line : lines) list.Add(line);
    return list;
}

// The angle brackets make empty lines visible in failure messages: no lines print as [], one empty
// line as [<>].
std::string Show(const Lines& lines) {
    std::string out = "[";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ", ";
        out += "<" + ToUtf8(lines[i]) + ">";
    }
    return out + "]";
}

// ---- Comma text, written ----------------------------------------------------

struct WriteCase {
    Lines lines;
    Text text;
};

// An item is quoted when it holds the delimiter, the quote, a blank or a control character such as
// U+0001, and quotes inside it are doubled. A line that is a single quote therefore becomes four:
// the opening one, the doubled one and the closing one. An empty item needs quotes only when it is
// the sole line, because empty text already stands for a list without lines.
TEST(CommaText, WritesItemsQuotedOnlyWhenTheyNeedIt) {
    const WriteCase cases[] = {
        {{}, u""},
        {{u""}, u"\"\""},                       // one empty line differs from no line
        {{u"a"}, u"a"},
        {{u"a", u"b", u"c"}, u"a,b,c"},
        {{u"a b"}, u"\"a b\""},
        {{u"a,b"}, u"\"a,b\""},
        {{u"a\"b"}, u"\"a\"\"b\""},
        {{u"\""}, u"\"\"\"\""},
        {{u"a\tb"}, u"\"a\tb\""},
        {{u"\x01"}, u"\"\x01\""},
        {{u"line\r\nbreak"}, u"\"line\r\nbreak\""},
        {{u" lead", u"trail "}, u"\" lead\",\"trail \""},
        {{u"", u""}, u","},                       // empty items are written as nothing
        {{u"a", u"", u"b"}, u"a,,b"},
        {{u"", u"a"}, u",a"},
        {{u"a", u""}, u"a,"},
        {{u"a|b", u"x=y", u"\u00E9\u20AC", u"\x7F"}, u"a|b,x=y,\u00E9\u20AC,\x7F"},
        {{Text(u"a\0b", 3)}, Text(u"a\0b", 3)},  // U+0000 alone does not quote
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListOf(c.lines).CommaText(), c.text) << Show(c.lines);
    }
}

// ---- Comma text, read -------------------------------------------------------

struct ReadCase {
    // The comma, bar and line-break tests share this type, so how the text is to be read depends
    // on the test.
    Text text;
    Lines lines;
};

// Blanks around a comma belong to the separator. In "a , , b" the first comma ends item a and the
// second ends an empty item, which gives three lines. In "y = 2" the blanks alone separate, so y,
// = and 2 become three items; the equals sign has no meaning here.
TEST(CommaText, ReadsQuotedItemsAndSplitsAtCommasAndBlanks) {
    const ReadCase cases[] = {
        {u"", {}},
        {u"   ", {}},
        {u"\"\"", {u""}},
        {u"a,b", {u"a", u"b"}},
        {u"a b", {u"a", u"b"}},                   // an unquoted blank separates
        {u"a   b", {u"a", u"b"}},                 // a run of blanks is one separator
        {u"a\tb\r\nc\x01" u"d", {u"a", u"b", u"c", u"d"}},
        {u"  a , b  ", {u"a", u"b"}},             // blanks around items are dropped
        {u"a , , b", {u"a", u"", u"b"}},
        {u"a,,b", {u"a", u"", u"b"}},
        {u",a", {u"", u"a"}},
        {u"a,", {u"a", u""}},                     // a comma at the very end: one more item
        {u"a, ", {u"a"}},                         // ... but not when blanks follow it
        {u",", {u"", u""}},
        {u"\"\",\"\"", {u"", u""}},
        {u"\"a b\",c", {u"a b", u"c"}},
        {u"\" a \"", {u" a "}},
        {u"\"a,b\"", {u"a,b"}},
        {u"\"a\"\"b\"", {u"a\"b"}},
        {u"\"\"\"\"", {u"\""}},
        {u"\"abc", {u"abc"}},                     // missing closing quote: the rest
        {u"\"a\"\"", {u"a\""}},
        {u"\"a\"b", {u"a", u"b"}},                // an item may follow a closing quote
        {u"a\"b", {u"a\"b"}},                     // a quote inside an unquoted item stays
        {u"x=1,y = 2", {u"x=1", u"y", u"=", u"2"}},
        {u"\u00E9,\u20AC", {u"\u00E9", u"\u20AC"}},
        {Text(u"a\0b,c", 5), {u"a"}},             // U+0000 ends the text
        {Text(u"\"a\0b\",c", 7), {u"a"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        // Reading must replace the old lines, not append to them. This matters most for the empty
        // and all-blank texts, which must leave no line behind.
        list.Add(u"old line");
        list.SetCommaText(c.text);
        EXPECT_EQ(list.Lines(), c.lines) << ToUtf8(c.text);
    }
}

// ---- Round trips ------------------------------------------------------------

void ExpectRoundTrip(const Lines& lines, char16_t delimiter, char16_t quote) {
    // Both directions must use the same delimiter and quote. Only the lines are compared here; the
    // exact form of the text is pinned by the write tables.
    const Text text = ListOf(lines).DelimitedText(delimiter, quote);
    TStringList back;
    back.SetDelimitedText(text, delimiter, quote);
    EXPECT_EQ(back.Lines(), lines) << Show(lines) << " as " << ToUtf8(text);
}

// Lists that are easy to confuse once written: none, one or several empty lines, lines made only
// of blanks, quotes or delimiters, and a lone surrogate, which must survive as a plain UTF-16
// unit. No line holds U+0000, because the format cannot carry it.
const Lines kRoundTripLists[] = {
    {},
    {u""},
    {u"", u""},
    {u"", u"", u""},
    {u"a", u"", u""},
    {u"", u"a"},
    {u" "},
    {u"  ", u"\t"},
    {u"\"\""},
    {u"\"", u"\"a", u"a\""},
    {u",", u",,", u" , "},
    {u"|", u"a|b", u"'q'"},
    {u"$", u"$DOLLAR$", u"a=b"},
    {u"line\r\nbreak", u"\r", u"\n"},
    {u"\u00E9t\u00E9", u"\U0001D11E", Text(1, char16_t{0xD800})},
    {u"C:\\Program Files\\App\\", u"TRUE", u"-1"},
};

TEST(CommaText, EveryListWithoutNulRoundTrips) {
    for (const auto& lines : kRoundTripLists) ExpectRoundTrip(lines, u',', u'"');
}

TEST(DelimitedText, EveryListWithoutNulRoundTripsWithOtherDelimiters) {
    // Other delimiters change which lines need quotes. With the bar, a|b must be quoted although
    // comma text leaves it bare; with the apostrophe as quote, 'q' is written as '''q'''.
    for (const auto& lines : kRoundTripLists) {
        ExpectRoundTrip(lines, u'|', u'"');
        ExpectRoundTrip(lines, u';', u'\'');
    }
}

TEST(CommaText, GeneratedListsRoundTrip) {
    // Lines drawn from the characters that matter to the format.
    const Text alphabet = u"a, \"|\t\x01\r\n'\u00E9=";
    // A fixed seed gives the same lists on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    // A linear congruential step that relies on unsigned wrap-around. The result comes from the
    // upper 16 bits, because the low bits of such a generator repeat after short periods. The
    // bound must not be zero; results run from 0 to bound - 1.
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int round = 0; round < 500; ++round) {
        // Zero to four lines of zero to four characters each: short enough that empty lists, empty
        // lines and lines made only of special characters turn up often.
        Lines lines(next(5));
        for (auto& line : lines) {
            const uint32_t len = next(5);
            for (uint32_t i = 0; i < len; ++i) line.push_back(alphabet[next(static_cast<uint32_t>(alphabet.size()))]);
        }
        ExpectRoundTrip(lines, u',', u'"');
        ExpectRoundTrip(lines, u'|', u'"');
    }
}

TEST(CommaText, LineHoldingNulIsCutThere) {
    // What the format cannot carry: the text read ends at the first U+0000,
    // so the line is cut there and every later line is lost.
    const TStringList list = ListOf({u"a", Text(u"b\0c", 3), u"d e"});
    TStringList back;
    // The text written is a,b, then U+0000, then c,"d e". The reader stops right after b, so c and
    // the whole third line are gone.
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(back.Lines(), (Lines{u"a", u"b"}));
}

// ---- Delimited text ---------------------------------------------------------

TEST(DelimitedText, BarListsQuoteBlanksQuotesAndBars) {
    const TStringList list = ListOf({u"a b", u"c|d", u"e\"f", u"g,h", u"plain"});
    // The comma in g,h is ordinary text here, so that item stays bare. Without a second argument
    // the quote is the double quote.
    EXPECT_EQ(list.DelimitedText(u'|'), u"\"a b\"|\"c|d\"|\"e\"\"f\"|g,h|plain");
    EXPECT_EQ(ListOf({u"it's", u"x y", u"z"}).DelimitedText(u';', u'\''), u"'it''s';'x y';z");
}

// An unquoted blank splits even when the delimiter is a bar, so a path with a blank in it must be
// quoted to stay one item. A closing bar adds an empty item, and two bars alone give three.
TEST(DelimitedText, BarListsSplitAtBarsAndUnquotedBlanks) {
    const ReadCase cases[] = {
        {u"a|b", {u"a", u"b"}},
        {u"a,b|c", {u"a,b", u"c"}},
        {u"a|b c|\"d|e\"", {u"a", u"b", u"c", u"d|e"}},
        {u"C:\\a.txt|\"C:\\Program Files\\b.txt\"|", {u"C:\\a.txt", u"C:\\Program Files\\b.txt", u""}},
        {u"||", {u"", u"", u""}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetDelimitedText(c.text, u'|');
        EXPECT_EQ(list.Lines(), c.lines) << ToUtf8(c.text);
    }
}

// ---- Text -------------------------------------------------------------------

TEST(StringListText, SplitsAtEveryLineBreakKindAndJoinsWithCrLf) {
    // CR followed by LF counts as one break. In a, CR, CR, LF, b the first CR ends line a and the
    // CR LF pair ends an empty line, which leaves three lines.
    const ReadCase cases[] = {
        {u"", {}},
        {u"a", {u"a"}},
        {u"a\r\n", {u"a"}},                       // a final break adds no empty line
        {u"a\r\nb\rc\nd", {u"a", u"b", u"c", u"d"}},
        {u"\r\n\r\n", {u"", u""}},
        {u"a\n\rb", {u"a", u"", u"b"}},           // LF then CR is two breaks
        {u"a\r\r\nb", {u"a", u"", u"b"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(list.Lines(), c.lines) << ToUtf8(c.text);
    }
    // Every line, the last one too, is written with a closing CR LF. The reader adds no line for a
    // final break, so this text reads back as the same three lines.
    EXPECT_EQ(ListOf({u"a", u"", u"b"}).GetText(), u"a\r\n\r\nb\r\n");
    EXPECT_EQ(TStringList().GetText(), u"");
}

// ---- Editing and index errors ----------------------------------------------

TEST(StringList, EditsKeepOrderAndDuplicates) {
    TStringList list;
    EXPECT_EQ(list.Add(u"b"), 0);
    // Add returns the index of the new line; a duplicate is stored, not refused.
    EXPECT_EQ(list.Add(u"b"), 1);
    list.Insert(0, u"a");
    // The list holds three lines at this point, so index 3 is one past the last and Insert
    // appends.
    list.Insert(3, u"d");
    list.Put(2, u"c");
    EXPECT_EQ(list.Lines(), (Lines{u"a", u"b", u"c", u"d"}));
    list.Delete(1);
    EXPECT_EQ(list.Lines(), (Lines{u"a", u"c", u"d"}));
    EXPECT_EQ(list[2], u"d");
    list.Clear();
    EXPECT_TRUE(list.Empty());
}

// A kept revision number can show later whether a list may have changed. That works only if no
// number comes up twice, even in another list.
TEST(StringList, EveryChangeTakesARevisionNoListHadBefore) {
    TStringList list = ListOf({u"a", u"b"});
    TStringList other = ListOf({u"a", u"b"});
    std::vector<uint64_t> seen{list.Revision(), other.Revision()};
    const TStringList source = ListOf({u"z"});
    // The changes run from top to bottom on one list, and each starts from what the one before
    // left. Writing the same text again and clearing an empty list count as changes too. Put is
    // given a copy of the line, not a reference into the list it is changing.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"Add", [&] { list.Add(u"c"); }},
        {"Insert", [&] { list.Insert(0, u"x"); }},
        {"Put of the same text", [&] { list.Put(0, Text(list[0])); }},
        {"Delete", [&] { list.Delete(0); }},
        {"SetText", [&] { list.SetText(u"a\r\nb"); }},
        {"SetCommaText", [&] { list.SetCommaText(u"a,b"); }},
        {"SetDelimitedText", [&] { list.SetDelimitedText(u"a|b", u'|'); }},
        {"assignment", [&] { list = source; }},
        {"Clear", [&] { list.Clear(); }},
        {"Clear of an empty list", [&] { list.Clear(); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        // The new number is compared with all earlier ones, not just the last, so a return to an
        // old number is noticed.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), list.Revision()), 0) << what;
        seen.push_back(list.Revision());
    }
    // Reading changes nothing; a copy is a list of its own.
    const uint64_t before = list.Revision();
    (void)list.IndexOf(u"a");
    (void)list.CommaText();
    EXPECT_EQ(list.Revision(), before);
    const TStringList copy = list;
    EXPECT_NE(copy.Revision(), list.Revision());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), copy.Revision()), 0);
}

TEST(StringList, IndexOutsideTheListRaisesListError) {
    struct Case {
        const char* what;
        int index;
        std::function<void(TStringList&, int)> op;
    };
    // The list has two lines, so reading, Put and Delete accept 0 and 1. Insert also accepts 2,
    // the place after the last line, which is why its case starts at 3.
    const Case cases[] = {
        {"Get", -1, [](TStringList& l, int i) { (void)l.Get(i); }},
        {"Get", 2, [](TStringList& l, int i) { (void)l.Get(i); }},
        {"operator[]", 2, [](TStringList& l, int i) { (void)l[i]; }},
        {"Put", 2, [](TStringList& l, int i) { l.Put(i, u"x"); }},
        {"Put", -1, [](TStringList& l, int i) { l.Put(i, u"x"); }},
        {"Insert", 3, [](TStringList& l, int i) { l.Insert(i, u"x"); }},
        {"Insert", -1, [](TStringList& l, int i) { l.Insert(i, u"x"); }},
        {"Delete", 2, [](TStringList& l, int i) { l.Delete(i); }},
        {"Name", 5, [](TStringList& l, int i) { (void)l.Name(i); }},
        {"ValueFromIndex", 2, [](TStringList& l, int i) { (void)l.ValueFromIndex(i); }},
    };
    for (const auto& c : cases) {
        TStringList list = ListOf({u"a", u"b"});
        try {
            c.op(list, c.index);
            // This records the failure without leaving the test, so the check below and the
            // remaining cases still run.
            ADD_FAILURE() << c.what << "(" << c.index << ") did not raise";
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), u"List index out of bounds (" + IntToText(c.index) + u")") << c.what;
        }
        // The index must be checked before anything is moved or written, so a refused call leaves
        // both lines as they were.
        EXPECT_EQ(list.Lines(), (Lines{u"a", u"b"})) << c.what << " changed the list";
    }
}

// ---- Names and values --------------------------------------------------------

TEST(StringList, NamesAndValuesSplitAtTheFirstEquals) {
    const TStringList list = ListOf({u"plain", u"Path=C:\\a=b", u"=lead", u"empty=", u"path=second"});
    EXPECT_EQ(list.Name(0), u"");
    EXPECT_EQ(list.ValueFromIndex(0), u"");
    EXPECT_EQ(list.Name(1), u"Path");
    // Only the first equals sign splits the line; later ones belong to the value.
    EXPECT_EQ(list.ValueFromIndex(1), u"C:\\a=b");
    EXPECT_EQ(list.Name(2), u"");
    EXPECT_EQ(list.ValueFromIndex(2), u"lead");
    EXPECT_EQ(list.IndexOfName(u"PATH"), 1);    // first match, any letter case
    EXPECT_EQ(list.IndexOfName(u"plain"), -1);  // a line without "=" has no name
    // The line "=lead" has an empty name and is found at 2. The line "plain" also reports an empty
    // name but has no equals sign, so it is passed over.
    EXPECT_EQ(list.IndexOfName(u""), 2);
    EXPECT_EQ(list.Value(u"path"), u"C:\\a=b");
    EXPECT_EQ(list.Value(u"EMPTY"), u"");
    // Value answers with empty text both for an empty value and for a missing name; IndexOfName
    // tells the two apart.
    EXPECT_EQ(list.Value(u"missing"), u"");
}

// ---- IndexOf, plain and hashed ----------------------------------------------

template <typename List>
class IndexOfTest : public ::testing::Test {};
using ListKinds = ::testing::Types<TStringList, THashedStringList>;
// Each typed test below runs once per list type, so the hashed list must give the same answers as
// the plain one.
TYPED_TEST_SUITE(IndexOfTest, ListKinds);

TYPED_TEST(IndexOfTest, FindsTheFirstWholeLineIgnoringCase) {
    TypeParam list;
    for (const char16_t* line : {u"Alpha", u"beta", u"ALPHA", u"", u"\u00C4rger", u"alpha beta"}) list.Add(line);
    const struct {
        Text query;
        int index;
    } cases[] = {
        {u"alpha", 0}, {u"ALPHA", 0}, {u"Beta", 1}, {u"", 3}, {u"\u00E4RGER", 4},
        {u"alpha beta", 5}, {u"alph", -1}, {u"alpha ", -1}, {u"lpha", -1}, {u"gamma", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(list.IndexOf(c.query), c.index) << ToUtf8(c.query);
}

TYPED_TEST(IndexOfTest, EveryChangeIsSeenByTheNextLookup) {
    struct Step {
        const char* what;
        // The change goes through a plain TStringList reference, so the hashed list must notice
        // edits made through that type as well.
        std::function<void(TStringList&)> change;
        Text query;
        int index;
    };
    // The steps build on one another. After the insert and the added X the list is new, a, x, b,
    // x, X. Putting y over index 2 removes the first match, so the next one is at 4; putting x at
    // 0 brings the answer back to 0.
    const Step steps[] = {
        {"start", [](TStringList&) {}, u"x", 1},
        {"Insert before", [](TStringList& l) { l.Insert(0, u"new"); }, u"x", 2},
        {"Add duplicate", [](TStringList& l) { l.Add(u"X"); }, u"x", 2},
        {"Put over first", [](TStringList& l) { l.Put(2, u"y"); }, u"x", 4},
        {"Put makes match", [](TStringList& l) { l.Put(0, u"x"); }, u"X", 0},
        {"Delete first", [](TStringList& l) { l.Delete(0); }, u"x", 3},
        {"Add new line", [](TStringList& l) { l.Add(u"z"); }, u"Z", 5},
        {"Clear", [](TStringList& l) { l.Clear(); }, u"x", -1},
        {"Add after Clear", [](TStringList& l) { l.Add(u"x"); }, u"x", 0},
        {"SetText", [](TStringList& l) { l.SetText(u"p\r\nX"); }, u"x", 1},
        {"SetCommaText", [](TStringList& l) { l.SetCommaText(u"\"x y\",x"); }, u"x y", 0},
        {"SetDelimitedText", [](TStringList& l) { l.SetDelimitedText(u"a|b", u'|'); }, u"x y", -1},
        {"Delete last", [](TStringList& l) { l.Delete(1); }, u"b", -1},
    };
    TypeParam list;
    for (const char16_t* line : {u"a", u"x", u"b", u"x"}) list.Add(line);
    for (const auto& s : steps) {
        s.change(list);
        // Looking up after every step gives a hashed list the chance to index the current lines
        // before the next change, so an answer from an outdated index would show up here.
        EXPECT_EQ(list.IndexOf(s.query), s.index) << "after " << s.what;
    }
}

TEST(HashedStringList, FindsTheRightLineAmongLinesThatShareAHash) {
    // Every text of one to three letters or digits: under both back-ends'
    // hashes some of them share a hash, so the lookup must compare texts.
    const Text units = u"abcdefghijklmnopqrstuvwxyz0123456789";
    // This makes 36 + 1,296 + 46,656 = 47,988 different lines.
    THashedStringList list;
    for (char16_t a : units) {
        list.Add(Text{a});
        for (char16_t b : units) {
            list.Add(Text{a, b});
            for (char16_t c : units) list.Add(Text{a, b, c});
        }
    }
    std::unordered_map<uint32_t, int> firstWithHash;
    std::vector<std::pair<int, int>> sharing;  // (earlier, later) line indexes
    for (int i = 0; i < list.Count(); ++i) {
        // When the hash is already present, emplace keeps the old entry and returns it, so each
        // pair names the first line with that hash and a later one.
        const auto [it, fresh] = firstWithHash.emplace(ComparisonHash(list[i], true), i);
        if (!fresh) sharing.emplace_back(it->second, i);
    }
    // Without such a pair the test would prove nothing about shared hashes, and taking the front
    // of the empty vector below would be undefined.
    ASSERT_FALSE(sharing.empty()) << "the fixture no longer holds texts that share a hash";

    for (int i = 0; i < list.Count(); ++i) {
        // The upper-case query differs from the stored line, so the lookup has to ignore case in
        // its hash as well as in its comparison. No line occurs twice, so the expected index is
        // the line's own.
        ASSERT_EQ(list.IndexOf(UpperCase(list[i])), i) << ToUtf8(list[i]);
    }
    // Removing one text of a pair leaves the other findable, and only it.
    const auto [earlier, later] = sharing.front();
    // Both texts are copied first, because the deletion shifts the lines and the saved indexes no
    // longer fit.
    const Text gone = list[earlier];
    const Text kept = list[later];
    list.Delete(earlier);
    EXPECT_EQ(list.IndexOf(gone), -1) << ToUtf8(gone);
    // The earlier line of the pair comes first in the list, so removing it moves the later one
    // down by one.
    EXPECT_EQ(list.IndexOf(kept), later - 1) << ToUtf8(kept);
    EXPECT_EQ(list.IndexOf(u"abcd"), -1);
}

TEST(HashedStringList, CopyKeepsItsOwnIndex) {
    THashedStringList original;
    original.Add(u"one");
    original.Add(u"two");
    // This lookup comes before the copy so that any index built by it exists when the list is
    // copied. The deletion below then changes only the copy, and each list must answer from its
    // own lines.
    ASSERT_EQ(original.IndexOf(u"TWO"), 1);
    THashedStringList copy = original;
    copy.Delete(0);
    EXPECT_EQ(copy.IndexOf(u"two"), 0);
    EXPECT_EQ(original.IndexOf(u"two"), 1);
}

}  // namespace
}  // namespace qiv
