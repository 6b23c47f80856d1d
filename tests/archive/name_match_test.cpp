// Selection names of extraction and deletion lists, wildcards of creation.
#include "archive/name_match.h"

#include <gtest/gtest.h>

#include <vector>

namespace qiv {
namespace {

// Shared by both tables below; for ItemSelected, `pattern` holds the selection name and `name` the
// item's path.
struct MatchCase {
    TextView pattern;
    TextView name;
    bool match;
};

TEST(WildcardMatch, StarAndQuestionMarkIgnoringCase) {
    // A star also stands for no characters, a question mark for exactly one. The long run of "a"
    // has no "b" at its end, so a matcher that tries every split between the stars would take very
    // long to say no.
    const MatchCase cases[] = {
        {u"*", u"", true},
        {u"*", u"anything.txt", true},
        {u"*.txt", u"a.TXT", true},
        {u"*.txt", u"a.txt.bak", false},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"*a*b*c", u"xaxbxc", true},
        {u"*a*b*c", u"xaxbx", false},
        {u"**", u"x", true},
        {u"data*", u"DATA1.bin", true},
        {u"a*a*a*a*a*b", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {u"abc", u"abd", false},
        {u"", u"", true},
        {u"", u"a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << ToUtf8(c.pattern) << " ~ " << ToUtf8(c.name);
}

TEST(ItemSelected, NamesSelectItemsAndEverythingBelowThem) {
    // Both separators count as equal and one at the end is ignored. A name selects what lies below
    // it at a part boundary, so "dir" does not reach "dirt". A star stays within its part: "*.txt"
    // misses "dir\a.txt", while "d*" matches the folder "dir" and thereby everything in it. An
    // empty name or a lone separator selects nothing.
    const MatchCase cases[] = {
        {u"dir\\a.txt", u"dir\\a.txt", true},
        {u"DIR/A.TXT", u"dir\\a.txt", true},
        {u"dir", u"dir\\a.txt", true},
        {u"dir\\", u"dir\\sub\\a.txt", true},
        {u"dir", u"dir", true},
        {u"dir", u"dirt\\a.txt", false},
        {u"dir\\a.txt", u"dir", false},
        {u"a.txt", u"dir\\a.txt", false},
        {u"*.txt", u"a.txt", true},
        {u"*.txt", u"dir\\a.txt", false},
        {u"*\\*.txt", u"dir\\a.txt", true},
        {u"d*", u"dir\\sub\\x.bin", true},
        {u"", u"a.txt", false},
        {u"\\", u"a.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemSelected(c.pattern, c.name), c.match) << ToUtf8(c.pattern) << " ~ " << ToUtf8(c.name);
}

TEST(ItemSelection, SelectsByPlainNamesAndWildcardsAndKeepsTheUnused) {
    // The tool is listed twice in different letter case. One matching item must mark both entries
    // as used, or the second would turn up in Unused.
    ItemSelection s({u"docs", u"bin\\tool.exe", u"*.ini", u"missing.txt", u"BIN\\TOOL.EXE", u"nothing*"});
    EXPECT_FALSE(s.Empty());
    const struct {
        TextView item;
        bool selected;
    } items[] = {
        {u"docs", true},
        {u"docs\\readme.txt", true},
        {u"docs\\sub\\deep.txt", true},
        {u"docsx\\a.txt", false},
        {u"bin\\tool.exe", true},
        {u"bin\\other.exe", false},
        {u"setup.ini", true},
        {u"conf\\setup.ini", false},
        {u"bin", false},
    };
    for (const auto& i : items) EXPECT_EQ(s.Select(i.item), i.selected) << ToUtf8(i.item);
    // Asked after the selections, since Select is what marks names as used. The rest keeps the
    // order of the list, and an unmatched wildcard is reported like a plain name.
    EXPECT_EQ(s.Unused(), (std::vector<Text>{u"missing.txt", u"nothing*"}));
}

TEST(ItemSelection, AnEmptyListSelectsNothing) {
    ItemSelection s({});
    EXPECT_TRUE(s.Empty());
    EXPECT_FALSE(s.Select(u"a.txt"));
    EXPECT_TRUE(s.Unused().empty());
}

TEST(ItemSelection, ListAsLongAsTheArchive) {
    // The engine hands in every name of the listing; each item must be
    // found by its own name.
    std::vector<Text> names;
    // The folder number is the file number modulo 50, so file 997 is in dir47.
    for (int i = 0; i < 20000; ++i) names.push_back(u"dir" + IntToText(i % 50) + u"\\file" + IntToText(i) + u".bin");
    ItemSelection s(names);
    for (size_t i = 0; i < names.size(); i += 997) EXPECT_TRUE(s.Select(names[i])) << ToUtf8(names[i]);
    // File 2 was listed under dir2, so this path joins a known folder and a known file name that
    // do not belong together.
    EXPECT_FALSE(s.Select(u"dir1\\file2.bin"));
}

}  // namespace
}  // namespace qiv
