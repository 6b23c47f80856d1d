/*
 * Exercises the string hash table from single key lookups up to its stream and file forms. Most
 * tests fill a fresh table, act on it and read it back through the Enumerate helper, which drains
 * an enumerator into a list of pairs. Enumeration follows bucket and chain order, so results that
 * may span several buckets are sorted before they are compared. A live enumerator sets a flag in
 * the table that refuses changes until an enumerator is freed, so scopes in these tests decide
 * when a table may be changed again. Growth is followed through the bucket count and the
 * threshold, which together determine when the next add enlarges the array.
 */
#include "core/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"

namespace qiv {
namespace {

using namespace std::string_view_literals;
using Pairs = std::vector<std::pair<Text, Text>>;

// Copies the pairs in the table's own order. The enumerator lives until the function returns, so
// the table refuses changes during the walk and accepts them again afterwards.
Pairs Enumerate(TStringHashTable& table) {
    Pairs out;
    auto e = table.GetEnumerator();
    // MoveNext has to come before the first GetCurrent, because a new enumerator stands in front
    // of the first entry.
    while (e->MoveNext()) {
        const TStringHashTable::TPair p = e->GetCurrent();
        out.emplace_back(p.Key, p.Value);
    }
    return out;
}

// Takes its argument by value, so the caller's list keeps its order. Pairs compare by key first
// and then by value, which gives one fixed order whatever buckets the keys fell into.
Pairs Sorted(Pairs p) {
    std::sort(p.begin(), p.end());
    return p;
}

// Numbered("k", 5) gives "k5". A loop can thus add lower-case names and look them up again with an
// upper-case prefix.
Text Numbered(const char* prefix, int i) { return FromAscii(prefix) + IntToText(i); }

// Runs f and requires an exception of type E, or one derived from it, whose message matches
// exactly. E has to be named by the caller while F is deduced. An exception of another type is not
// caught here and fails the test in the framework.
template <typename E, typename F>
void ExpectRaise(F&& f, TextView message) {
    try {
        f();
        // Records the failure without throwing, so the handler below does not run and the calling
        // test goes on.
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), Text(message));
    }
}

// ---- Keys and values --------------------------------------------------------

TEST(StringHashTable, EmptyKeyIsNeverStoredOrFound) {
    TStringHashTable table(false);
    table.AddOrSetValue(u"", u"value");
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.HasBuckets()) << "an ignored add must not even grow the table";
    EXPECT_FALSE(table.ContainsKey(u""));
    // The old content shows that a failed lookup clears the caller's variable and does not merely
    // leave it alone.
    Text value = u"stale";
    EXPECT_FALSE(table.TryGetValue(u"", value));
    EXPECT_EQ(value, u"");
}

// A miss has two routes, one in a table without a bucket array and one through an existing array.
// Both have to return false and empty the output, so the value is made stale again before the
// second lookup.
TEST(StringHashTable, MissingKeyGivesFalseAndEmptiesTheValue) {
    TStringHashTable table(false);
    Text value = u"stale";
    EXPECT_FALSE(table.TryGetValue(u"absent", value)) << "lookup in a table without buckets";
    EXPECT_EQ(value, u"");
    table.AddOrSetValue(u"present", u"1");
    value = u"stale";
    EXPECT_FALSE(table.TryGetValue(u"absent", value));
    EXPECT_EQ(value, u"");
    EXPECT_FALSE(table.ContainsKey(u"absent"));
    EXPECT_EQ(table.GetItem(u"absent"), u"");
    // Finds the entry in another spelling and overwrites the output, after the misses have shown
    // that the table is still usable.
    EXPECT_TRUE(table.TryGetValue(u"PRESENT", value));
    EXPECT_EQ(value, u"1");
}

// The return value carries the difference: an empty stored value gives true, a missing key gives
// false, and the output is empty in both cases. GetItem returns only the text, so it cannot tell
// the two apart.
TEST(StringHashTable, EmptyValueIsStoredAndTellsFromMissing) {
    TStringHashTable table(false);
    table.AddOrSetValue(u"k", u"");
    Text value = u"stale";
    EXPECT_TRUE(table.ContainsKey(u"k"));
    EXPECT_TRUE(table.TryGetValue(u"k", value));
    EXPECT_EQ(value, u"");
}

// The second write replaces the value but not the key, so the entry reads Name = two. The write
// under an empty key adds nothing, and reading that key gives an empty text.
TEST(StringHashTable, ItemReadsAndWritesLikeTryGetValueAndAddOrSetValue) {
    TStringHashTable table(false);
    table.SetItem(u"Name", u"one");
    table.SetItem(u"NAME", u"two");
    table.SetItem(u"", u"ignored");
    EXPECT_EQ(table.GetItem(u"name"), u"two");
    EXPECT_EQ(table.GetItem(u""), u"");
    EXPECT_EQ(Enumerate(table), (Pairs{{u"Name", u"two"}}));
}

// One pair of spellings added in turn to a new table, with the entries that must remain. One
// remaining pair means that the second add was a replacement, two mean that it was an insertion.
struct CaseRow {
    bool caseSensitive;
    Text first, second;
    Pairs pairs;  // after adding first -> "1" and second -> "2", sorted
};

TEST(StringHashTable, CaseRulesDecideWhetherASecondSpellingReplaces) {
    // The sv suffix carries the full length. Built from a plain pointer, these texts would end at
    // the NUL, and nulLower and nulOther would both become "a".
    const Text nulUpper(u"A\0B"sv), nulLower(u"a\0b"sv), nulOther(u"a\0c"sv);
    const CaseRow rows[] = {
        // Case-insensitive: the value is replaced, the key keeps its first spelling.
        {false, u"ABC", u"abc", {{u"ABC", u"2"}}},
        {false, u"abc", u"ABC", {{u"abc", u"2"}}},
        {false, u"TargetDir", u"TARGETDIR", {{u"TargetDir", u"2"}}},
        {false, u"\u00C4RGER", u"\u00E4rger", {{u"\u00C4RGER", u"2"}}},
        {false, u"\u0414\u041E\u041C", u"\u0434\u043E\u043C", {{u"\u0414\u041E\u041C", u"2"}}},
        {false, nulUpper, nulLower, {{nulUpper, u"2"}}},
        // Different texts stay apart, also when they differ only after a NUL.
        {false, nulLower, nulOther, {{nulLower, u"1"}, {nulOther, u"2"}}},
        {false, u"abc", u"abcd", {{u"abc", u"1"}, {u"abcd", u"2"}}},
        // Case-sensitive: two entries unless the texts are identical.
        {true, u"ABC", u"abc", {{u"ABC", u"1"}, {u"abc", u"2"}}},
        {true, u"abc", u"abc", {{u"abc", u"2"}}},
    };
    for (const CaseRow& r : rows) {
        TStringHashTable table(r.caseSensitive);
        table.AddOrSetValue(r.first, u"1");
        table.AddOrSetValue(r.second, u"2");
        // The row ABC then abc without case sensitivity must give ABC = 2, while the
        // case-sensitive row gives ABC = 1 and abc = 2. Sorting matters for the rows with two
        // entries, which may lie in different buckets.
        EXPECT_EQ(Sorted(Enumerate(table)), r.pairs)
            << ToUtf8(r.first) << " / " << ToUtf8(r.second) << " case-sensitive " << r.caseSensitive;
        EXPECT_EQ(table.Count(), static_cast<int64_t>(r.pairs.size()));
    }
}

// Whenever the platform's comparison calls two names equal, the table must
// hold them as one entry: the hash follows the comparison.
TEST(StringHashTable, NamesThatCompareEqualShareOneEntry) {
    // Pairs such as STRASSE and its sharp-s spelling may or may not compare equal, depending on
    // the platform's rules. The expected count is therefore not written down here but taken from
    // TextEqual in the loop.
    const std::pair<Text, Text> pairs[] = {
        {u"STRASSE", u"stra\u00DFe"},  {u"\u00C9T\u00C9", u"\u00E9t\u00E9"},
        {u"\u03A3\u039F\u03A6", u"\u03C3\u03BF\u03C6"}, {u"\u0401\u0416", u"\u0451\u0436"},
        {u"\u0178", u"\u00FF"},       {Text(u"X\0Y"sv), Text(u"x\0y"sv)},
        {u"Setup", u"SETUP"},
    };
    for (const auto& [a, b] : pairs) {
        TStringHashTable table(false);
        table.AddOrSetValue(a, u"1");
        table.AddOrSetValue(b, u"2");
        // True asks for a comparison that ignores case, matching the table built with false. If
        // the hash told two equal names apart, they could land in different buckets and the second
        // add would create a second entry.
        if (TextEqual(a, b, true)) {
            EXPECT_EQ(table.Count(), 1) << ToUtf8(a) << " / " << ToUtf8(b);
            Text value;
            EXPECT_TRUE(table.TryGetValue(a, value));
            // The lookup goes by the first spelling but must give the value added under the second
            // one, which proves that both reached the same node.
            EXPECT_EQ(value, u"2");
        } else {
            EXPECT_EQ(table.Count(), 2) << ToUtf8(a) << " / " << ToUtf8(b);
        }
    }
}

// ---- Hash level -------------------------------------------------------------

TEST(CustomHashTable, HashLevelOperationsUseTheTablesOwnHash) {
    TStringHashTable table(false);
    // The two flags have opposite senses: false makes the table case-insensitive, while true makes
    // ComparisonHash ignore case. The exact table below shows the reverse pairing.
    EXPECT_EQ(table.HashKey(u"Path"), ComparisonHash(u"Path", true));
    EXPECT_EQ(table.HashKey(u"Path"), table.HashKey(u"PATH"));
    TStringHashTable exact(true);
    EXPECT_EQ(exact.HashKey(u"Path"), ComparisonHash(u"Path", false));

    // One hash serves all spellings of Path below. That works only because this table hashes them
    // alike; the hash-level calls need a hash that belongs to the key under the table's own case
    // rule.
    const uint32_t h = table.HashKey(u"Path");
    EXPECT_EQ(table.FindValue(u"Path", h), nullptr);
    table.DoRemove(u"Path", h);  // no bucket array yet: nothing to do, no error
    // Creates the bucket array itself when there is none, so callers at the hash level need no
    // preparation.
    table.DoAddOrSetValue(u"Path", u"C:\\", h);
    // ASSERT stops the test on a null result, since the next line dereferences the pointer.
    ASSERT_NE(table.FindValue(u"PATH", h), nullptr);
    EXPECT_EQ(*table.FindValue(u"PATH", h), u"C:\\");
    EXPECT_TRUE(table.DoContainsKey(u"path", h));
    Text value;
    EXPECT_TRUE(table.DoTryGetValue(u"path", h, value));
    EXPECT_EQ(value, u"C:\\");

    const uint32_t other = table.HashKey(u"Other");
    table.DoRemove(u"Other", other);  // absent: no error, nothing removed
    EXPECT_EQ(table.Count(), 1);
    // A miss at the hash level also empties the output, which still holds the path from the lookup
    // before.
    EXPECT_FALSE(table.DoTryGetValue(u"Other", other, value));
    EXPECT_EQ(value, u"");

    table.DoRemove(u"pAtH", h);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.FindValue(u"Path", h), nullptr);
}

// A table with one bucket puts every key into one chain.
TEST(CustomHashTable, ChainWalksFindAndUnlinkAnyNode) {
    // Since new nodes go to the head of the chain, e is the head, a is the tail and the others lie
    // between them. Removing each in turn covers unlinking at the head, in the middle and at the
    // end.
    const Text keys[] = {u"a", u"b", u"c", u"d", u"e"};
    for (const Text& gone : keys) {
        // One bucket at load factor 7.0 gives a threshold of 7, so the five adds below do not grow
        // the table.
        TStringHashTable table(true, 1, 7.0);
        for (const Text& k : keys) table.AddOrSetValue(k, k + u"!");
        // Growth would spread the keys over several chains, and the removals would no longer test
        // the links of a single one.
        ASSERT_EQ(table.BucketCount(), 1u);
        // The hash must come from this table, because it selects the bucket in which the node is
        // searched.
        table.DoRemove(gone, table.HashKey(gone));
        EXPECT_EQ(table.Count(), 4);
        for (const Text& k : keys) {
            Text value;
            EXPECT_EQ(table.TryGetValue(k, value), k != gone) << ToUtf8(k) << " after removing " << ToUtf8(gone);
            if (k != gone) EXPECT_EQ(value, k + u"!");
        }
    }
}

TEST(CustomHashTable, EnumerationGoesBucketByBucketNewestFirstInAChain) {
    // The threshold is 7, so the three keys stay in one chain and the exact order can be compared
    // without sorting.
    TStringHashTable table(true, 1, 7.0);
    for (const char16_t* k : {u"first", u"second", u"third"}) table.AddOrSetValue(k, u"v");
    EXPECT_EQ(Enumerate(table), (Pairs{{u"third", u"v"}, {u"second", u"v"}, {u"first", u"v"}}));

    // Several buckets: each key appears once, in ascending bucket order.
    TStringHashTable big(false);
    // The 65th add doubles 32 buckets to 64 and raises the threshold to 128, so the 100 keys end
    // up in 64 buckets.
    for (int i = 0; i < 100; ++i) big.AddOrSetValue(Numbered("key", i), IntToText(i));
    auto e = big.GetEnumerator();
    uint32_t lastBucket = 0;
    int seen = 0;
    while (e->MoveNext()) {
        // The bucket is the stored hash modulo the current bucket count. It has to be computed
        // after all adds, because growth changes the divisor.
        const uint32_t bucket = e->Current()->Hash % big.BucketCount();
        // Equal numbers are allowed because several nodes may share a chain; a smaller number
        // would mean that the walk had gone back.
        EXPECT_GE(bucket, lastBucket);
        // The enumerator already holds the bucket to search once the present chain ends, which is
        // one past the current node's bucket.
        EXPECT_EQ(e->NextBucket(), bucket + 1);
        lastBucket = bucket;
        ++seen;
    }
    EXPECT_EQ(seen, 100);
    EXPECT_EQ(e->Current(), nullptr);
    EXPECT_FALSE(e->MoveNext()) << "an enumerator at its end stays there";
}

// ---- Growth -----------------------------------------------------------------

TEST(CustomHashTable, GrowsFromNothingTo32ThenDoublesAtTheThreshold) {
    // Capacity 0 postpones the allocation of the array until the first add. The threshold is 0
    // until then.
    TStringHashTable table(false, 0, 2.0);
    EXPECT_FALSE(table.HasBuckets());
    EXPECT_EQ(table.BucketCount(), 0u);
    EXPECT_EQ(table.GrowThreshold(), 0);

    table.AddOrSetValue(u"k0", u"0");
    EXPECT_EQ(table.BucketCount(), 32u);
    EXPECT_EQ(table.GrowThreshold(), 64);
    // Adds 63 more keys. The last of them finds a Count of 63, below the threshold of 64, so the
    // array keeps its size.
    for (int i = 1; i < 64; ++i) table.AddOrSetValue(Numbered("k", i), IntToText(i));
    EXPECT_EQ(table.Count(), 64);
    EXPECT_EQ(table.BucketCount(), 32u) << "64 entries fit 32 buckets at load factor 2";

    table.AddOrSetValue(u"k64", u"64");  // the 65th add finds Count 64
    EXPECT_EQ(table.BucketCount(), 64u);
    EXPECT_EQ(table.GrowThreshold(), 128);
    // Growth changes the divisor and so moves entries between buckets. Looking up all 65 keys with
    // a capital K shows that none was lost and that the case rule still holds.
    for (int i = 0; i <= 64; ++i) {
        Text value;
        ASSERT_TRUE(table.TryGetValue(Numbered("K", i), value)) << i;
        EXPECT_EQ(value, IntToText(i));
    }
    // Brings Count from 65 to 128. The last add here finds 127 and does not grow; the next one
    // finds 128 and doubles the array.
    for (int i = 65; i < 128; ++i) table.AddOrSetValue(Numbered("k", i), IntToText(i));
    EXPECT_EQ(table.BucketCount(), 64u);
    table.AddOrSetValue(u"k128", u"128");
    EXPECT_EQ(table.BucketCount(), 128u);
    EXPECT_EQ(table.GrowThreshold(), 256);
}

// The threshold check does not depend on whether the key is new. With Count at 64 even a
// replacement doubles the buckets, although the number of entries stays the same.
TEST(CustomHashTable, ReplacingAValueAtTheThresholdAlsoGrows) {
    TStringHashTable table(false);
    for (int i = 0; i < 64; ++i) table.AddOrSetValue(Numbered("k", i), u"old");
    ASSERT_EQ(table.BucketCount(), 32u);
    table.AddOrSetValue(u"k5", u"new");
    EXPECT_EQ(table.Count(), 64);
    EXPECT_EQ(table.BucketCount(), 64u);
    EXPECT_EQ(table.GetItem(u"k5"), u"new");
}

// Constructor arguments with the threshold they must give, before any entry is added.
struct ThresholdRow {
    int32_t capacity;
    double loadFactor;
    int32_t threshold;
};

TEST(CustomHashTable, ThresholdIsCapacityTimesLoadFactorRoundedHalfToEven) {
    // Halves go to the even neighbour: 5 x 0.5 is 2.5 and gives 2, 7 x 0.5 is 3.5 and gives 4, and
    // 3 x 2.5 is 7.5 and gives 8. Ordinary rounding up would give 3 for the first of these.
    const ThresholdRow rows[] = {
        {0, 2.0, 0},  {10, 2.0, 20}, {5, 0.5, 2},  {7, 0.5, 4},   {3, 2.5, 8},
        {1, 0.5, 0},  {1, 1.5, 2},   {4, 0.1, 0},  {10, 0.25, 2}, {3, 7.0, 21},
    };
    for (const ThresholdRow& r : rows) {
        TStringHashTable table(false, r.capacity, r.loadFactor);
        EXPECT_EQ(table.GrowThreshold(), r.threshold) << r.capacity << " x " << r.loadFactor;
        EXPECT_EQ(table.BucketCount(), static_cast<uint32_t>(r.capacity));
        EXPECT_EQ(table.HasBuckets(), r.capacity != 0);
        EXPECT_EQ(table.InitialCapacity(), r.capacity);
        EXPECT_EQ(table.LoadFactor(), r.loadFactor);
    }
}

TEST(CustomHashTable, SmallThresholdsStillLetEveryAddThrough) {
    // Load factor 0.1 on one bucket: thresholds round to 0 until the table
    // has grown far enough.
    TStringHashTable table(false, 1, 0.1);
    // A threshold of 0 is already reached by an empty table, so growth must not keep the add from
    // being carried out.
    for (int i = 0; i < 50; ++i) table.AddOrSetValue(Numbered("v", i), IntToText(i));
    EXPECT_EQ(table.Count(), 50);
    // At factor 0.1 a threshold of 50 or more takes about 500 buckets: 256 buckets give 26, while
    // 512 give 51.
    EXPECT_GE(table.GrowThreshold(), 50);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(table.GetItem(Numbered("V", i)), IntToText(i));
}

TEST(CustomHashTable, LoadFactorOutsideItsRangeIsRefused) {
    // NaN compares false with both limits, so a check that only asks whether the value is too
    // small or too large would accept it. The other values lie just outside the range or well away
    // from it.
    for (double lf : {0.05, 7.5, 0.0999, 7.0001, -1.0, std::nan("")}) {
        ExpectRaise<EArgumentOutOfRangeException>([&] { TStringHashTable t(false, 0, lf); },
                                                  u"Argument out of range");
    }
    // Both limits, 0.1 and 7.0, belong to the range.
    for (double lf : {0.1, 7.0, 2.0}) {
        EXPECT_NO_THROW(TStringHashTable(false, 0, lf)) << lf;
    }
    // A negative capacity raises the same exception even though the load factor is valid.
    ExpectRaise<EArgumentOutOfRangeException>([] { TStringHashTable t(false, -1, 2.0); },
                                              u"Argument out of range");
}

// Clear removes the entries and also undoes growth. A table created with capacity 0 gives up its
// array and starts again at 32 buckets, while one created with 10 gets 10 buckets and a threshold
// of 20 back.
TEST(CustomHashTable, ClearReturnsToTheCreationCapacity) {
    TStringHashTable none(false, 0, 2.0);
    for (int i = 0; i < 100; ++i) none.AddOrSetValue(Numbered("k", i), u"v");
    ASSERT_EQ(none.BucketCount(), 64u);
    none.Clear();
    EXPECT_EQ(none.Count(), 0);
    EXPECT_FALSE(none.HasBuckets());
    EXPECT_EQ(none.BucketCount(), 0u);
    EXPECT_EQ(none.GrowThreshold(), 0);
    EXPECT_FALSE(none.ContainsKey(u"k1"));
    none.AddOrSetValue(u"again", u"v");
    EXPECT_EQ(none.BucketCount(), 32u);
    EXPECT_EQ(none.GrowThreshold(), 64);

    TStringHashTable some(false, 10, 2.0);
    for (int i = 0; i < 100; ++i) some.AddOrSetValue(Numbered("k", i), u"v");
    // Makes sure the table has grown, since otherwise the bucket count after Clear would prove
    // nothing.
    ASSERT_GT(some.BucketCount(), 10u);
    some.Clear();
    EXPECT_EQ(some.Count(), 0);
    EXPECT_TRUE(some.HasBuckets());
    EXPECT_EQ(some.BucketCount(), 10u);
    EXPECT_EQ(some.GrowThreshold(), 20);
    EXPECT_TRUE(Enumerate(some).empty());
}

// ---- Changes during enumeration ---------------------------------------------

struct Change {
    const char* name;
    // Runs twice on the same table, first under a live enumerator, where it must raise, and then
    // after the enumerator is freed, where it must work.
    std::function<void(TStringHashTable&)> apply;
    // Evaluated only after the second run. It relies on the table having held the single entry
    // keep beforehand.
    std::function<bool(TStringHashTable&)> tookEffect;
};

const std::vector<Change>& Changes() {
    // Every change is refused, even one without a visible result such as removing an absent key,
    // so the refusal does not depend on what the change would do. The list is built on the first
    // call and shared afterwards.
    static const std::vector<Change> changes = {
        {"add", [](TStringHashTable& t) { t.AddOrSetValue(u"new", u"n"); },
         [](TStringHashTable& t) { return t.GetItem(u"new") == u"n"; }},
        {"replace", [](TStringHashTable& t) { t.AddOrSetValue(u"KEEP", u"changed"); },
         [](TStringHashTable& t) { return t.GetItem(u"keep") == u"changed"; }},
        {"remove", [](TStringHashTable& t) { t.DoRemove(u"keep", t.HashKey(u"keep")); },
         [](TStringHashTable& t) { return t.Count() == 0; }},
        {"remove absent", [](TStringHashTable& t) { t.DoRemove(u"none", t.HashKey(u"none")); },
         [](TStringHashTable& t) { return t.Count() == 1; }},
        {"clear", [](TStringHashTable& t) { t.Clear(); },
         [](TStringHashTable& t) { return t.Count() == 0 && !t.HasBuckets(); }},
        {"load",
         [](TStringHashTable& t) {
             // An empty stream holds no items, so an empty table after the load shows that the old
             // entries were cleared.
             std::istringstream empty;
             t.LoadFromStream(empty);
         },
         [](TStringHashTable& t) { return t.Count() == 0; }},
    };
    return changes;
}

TEST(CustomHashTable, ChangesWhileEnumeratingAreRefusedAndChangeNothing) {
    for (const Change& c : Changes()) {
        TStringHashTable table(false);
        table.AddOrSetValue(u"keep", u"k");
        {
            // The enclosing block ends the enumerator's life, which is what reopens the table for
            // the second run.
            auto e = table.GetEnumerator();
            EXPECT_TRUE(table.Iterating());
            ExpectRaise<ENotSupportedException>([&] { c.apply(table); },
                                                u"Can not modify a collection while iterating");
            // Checked by lookups: a second enumerator would reset the flag.
            EXPECT_EQ(table.Count(), 1) << c.name;
            EXPECT_EQ(table.GetItem(u"keep"), u"k") << c.name;
            EXPECT_FALSE(table.ContainsKey(u"new")) << c.name;
            // A refused change must leave the flag set, or the next change would get through
            // during the same enumeration.
            EXPECT_TRUE(table.Iterating());
        }
        EXPECT_FALSE(table.Iterating());
        EXPECT_NO_THROW(c.apply(table)) << c.name;
        EXPECT_TRUE(c.tookEffect(table)) << c.name;
    }
}

// The table keeps one flag and not a count of enumerators. Freeing the inner one clears it, and
// the add succeeds although the outer one still exists.
TEST(CustomHashTable, FreeingEitherOfTwoEnumeratorsReopensTheTable) {
    TStringHashTable table(false);
    table.AddOrSetValue(u"a", u"1");
    auto second = table.GetEnumerator();
    {
        auto first = table.GetEnumerator();
        EXPECT_THROW(table.AddOrSetValue(u"b", u"2"), ENotSupportedException);
    }
    EXPECT_FALSE(table.Iterating());
    table.AddOrSetValue(u"b", u"2");
    EXPECT_EQ(table.Count(), 2);
}

TEST(CustomHashTable, ReadsDuringEnumerationAreAllowed) {
    TStringHashTable table(false);
    table.AddOrSetValue(u"a", u"1");
    auto e = table.GetEnumerator();
    // Stands on an entry while the lookups run, so the reads happen in the middle of a walk and
    // not only before it.
    ASSERT_TRUE(e->MoveNext());
    Text value;
    EXPECT_TRUE(table.TryGetValue(u"A", value));
    EXPECT_TRUE(table.ContainsKey(u"a"));
    EXPECT_NE(table.FindValue(u"a", table.HashKey(u"a")), nullptr);
}

// ---- Notifications ----------------------------------------------------------

class RecordingTable : public TStringHashTable {
public:
    RecordingTable() : TStringHashTable(false) {}
    std::vector<std::string> log;

protected:
    // Writes each notification down as text at once. A later change to the node's value therefore
    // cannot alter lines already in the log.
    void Notify(THashNode& node, THashNotification action) override {
        // Indexed by the numeric value of the action, so the order must match the enumeration;
        // reordering either one would mislabel the log.
        static const char* names[] = {"Added", "Removed", "ValueReplacing", "ValueReplaced"};
        log.push_back(std::string(names[static_cast<int>(action)]) + " " + ToUtf8(node.Key()) + "=" +
                      ToUtf8(node.Value));
    }
};

// A replacement gives two entries around the change, the first with the old value and the second
// with the new one, both under the first spelling of the key. Removing an absent key logs nothing,
// and Clear reports the one entry that is left as removed.
TEST(CustomHashTable, NotifyTellsEachChangeWithTheNodeAsItIsThen) {
    RecordingTable table;
    table.AddOrSetValue(u"Name", u"old");
    table.AddOrSetValue(u"NAME", u"new");
    table.AddOrSetValue(u"Other", u"x");
    table.DoRemove(u"other", table.HashKey(u"other"));
    table.DoRemove(u"absent", table.HashKey(u"absent"));
    table.Clear();
    EXPECT_EQ(table.log, (std::vector<std::string>{"Added Name=old", "ValueReplacing Name=old",
                                                   "ValueReplaced Name=new", "Added Other=x",
                                                   "Removed Other=x", "Removed Name=new"}));
}

// ---- Copying ----------------------------------------------------------------

TEST(StringHashTable, AssignCopiesEveryPairIntoAClearedDestination) {
    TStringHashTable source(true);
    source.AddOrSetValue(u"a", u"lower");
    source.AddOrSetValue(u"B", u"upper");
    TStringHashTable dest(true);
    // This entry must be gone after the assignment, which shows that the destination is emptied
    // before the copy.
    dest.AddOrSetValue(u"stale", u"gone");
    dest.Assign(&source);
    EXPECT_EQ(Sorted(Enumerate(dest)), Sorted(Enumerate(source)));
    EXPECT_EQ(dest.Count(), 2);
    EXPECT_EQ(source.Count(), 2) << "the source is not changed";

    // The destination keeps its own key rules: two case-sensitive keys
    // that differ only in case become one entry in a case-insensitive table.
    TStringHashTable mixed(true);
    mixed.AddOrSetValue(u"k", u"1");
    mixed.AddOrSetValue(u"K", u"2");
    TStringHashTable folded(false);
    mixed.AssignTo(folded);
    EXPECT_EQ(folded.Count(), 1);
    const Pairs order = Enumerate(mixed);  // later pairs of the enumeration replace earlier values
    // If the enumeration gives K = 2 and then k = 1, the first pair sets the key and the second
    // replaces the value, leaving K = 1. Taking front and back from the actual order keeps the
    // test independent of the hash values.
    EXPECT_EQ(Enumerate(folded), (Pairs{{order.front().first, order.back().second}}));

    // Clearing the destination first would also empty the source here, so this case needs separate
    // treatment.
    source.Assign(&source);
    EXPECT_EQ(source.Count(), 2) << "assigning a table to itself keeps it";
}

// The message names the source first and the destination second, whichever of the two objects the
// call was made on. A null source appears as nil.
TEST(StringHashTable, AssignBetweenUnrelatedTablesIsRefusedWithBothClassNames) {
    TStringHashTable strings(false);
    strings.AddOrSetValue(u"a", u"1");
    TCustomStringHashTable plain(false, 0, 2.0);
    ExpectRaise<EConvertError>([&] { strings.AssignTo(plain); },
                               u"Cannot assign a TStringHashTable to a TCustomStringHashTable");
    ExpectRaise<EConvertError>([&] { plain.Assign(&strings); },
                               u"Cannot assign a TStringHashTable to a TCustomStringHashTable");
    ExpectRaise<EConvertError>([&] { strings.Assign(&plain); },
                               u"Cannot assign a TCustomStringHashTable to a TStringHashTable");
    ExpectRaise<EConvertError>([&] { strings.Assign(nullptr); }, u"Cannot assign a nil to a TStringHashTable");
    // The refusal has to come before the destination is cleared, so the original pair is still
    // there.
    EXPECT_EQ(Enumerate(strings), (Pairs{{u"a", u"1"}}));
}

// ---- Stream form ------------------------------------------------------------

std::string Bytes(std::initializer_list<int> bytes) {
    // Built byte by byte because the data contains zeros, at which a string made from a plain
    // literal would end.
    std::string out;
    for (int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

TEST(StringHashTable, StreamFormIsLengthPrefixedUtf16) {
    TStringHashTable table(false);
    table.AddOrSetValue(u"ab", u"\u20AC");
    std::ostringstream out;
    table.SaveToStream(out);
    // The length 2 counts UTF-16 units and takes four bytes, low byte first, followed by the units
    // of ab. The value has length 1, and its unit 20AC is stored as AC 20.
    EXPECT_EQ(out.str(), Bytes({2, 0, 0, 0, 'a', 0, 'b', 0, 1, 0, 0, 0, 0xAC, 0x20}));

    TStringHashTable read(false);
    std::istringstream in(Bytes({1, 0, 0, 0, 'k', 0, 0, 0, 0, 0,                  // k = ""
                                 3, 0, 0, 0, 'x', 0, 0, 0, 'Y', 0, 1, 0, 0, 0, 'v', 0,  // "x\0Y" = v
                                 1, 0, 0, 0, 'K', 0, 2, 0, 0, 0, 'w', 0, 'w', 0}));   // K = ww
    read.LoadFromStream(in);
    EXPECT_EQ(Sorted(Enumerate(read)), (Pairs{{u"k", u"ww"}, {Text(u"x\0Y"sv), u"v"}}))
        << "a later duplicate key replaces the value and keeps the first spelling";
}

TEST(StringHashTable, StreamRoundTripKeepsEveryPair) {
    TStringHashTable table(true);
    const Text longValue(20000, u'\u00E9');  // longer than one read chunk
    table.AddOrSetValue(u"empty", u"");
    table.AddOrSetValue(Text(u"nul\0key"sv), Text(u"nul\0value"sv));
    // The last character takes two UTF-16 units, so this key is four units long.
    table.AddOrSetValue(u"\u0416\u4E2D\U0001F600", u"wide");
    table.AddOrSetValue(u"long", longValue);
    for (int i = 0; i < 200; ++i) table.AddOrSetValue(Numbered("n", i), IntToText(i * i));

    std::stringstream stream;
    table.SaveToStream(stream);
    TStringHashTable copy(true);
    copy.AddOrSetValue(u"stale", u"gone");
    copy.LoadFromStream(stream);
    // Both sides are sorted, because loading inserts the pairs anew and the order within a chain
    // may differ from the source.
    EXPECT_EQ(Sorted(Enumerate(copy)), Sorted(Enumerate(table)));
}

// The form has no header and no count. A stream that ends before an item starts is therefore a
// complete, empty table, and loading it still clears the old entry.
TEST(StringHashTable, EmptyTableWritesNothingAndEmptyStreamGivesEmptyTable) {
    TStringHashTable table(false);
    std::ostringstream out;
    table.SaveToStream(out);
    EXPECT_EQ(out.str(), "");

    table.AddOrSetValue(u"old", u"1");
    std::istringstream in("");
    table.LoadFromStream(in);
    EXPECT_EQ(table.Count(), 0);
}

TEST(StringHashTable, TruncatedOrNegativeItemsRaiseReadErrors) {
    // An end of data is normal only between items. Once the first byte of an item has been read,
    // its rest must follow. The four FF bytes read as -1, and the last row announces 2147483647
    // units with just one present.
    const std::string cases[] = {
        Bytes({1}),                                    // inside a length
        Bytes({2, 0, 0, 0, 'a', 0}),                   // key shorter than its length
        Bytes({1, 0, 0, 0, 'a', 0}),                   // value length missing
        Bytes({1, 0, 0, 0, 'a', 0, 1, 0, 0, 0, 'b'}),  // half a value unit
        Bytes({0xFF, 0xFF, 0xFF, 0xFF}),               // negative length
        Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}),       // a length far beyond the data
    };
    for (const std::string& bytes : cases) {
        TStringHashTable table(false);
        std::istringstream in(bytes);
        ExpectRaise<EInOutError>([&] { table.LoadFromStream(in); }, u"Stream read error");
    }
}

TEST(StringHashTable, FileFormRoundTripsThroughAFileWithAWideName) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qiv-hash-table-test";
    std::filesystem::create_directories(dir);
    // The name has letters from two scripts, and u16string keeps it in UTF-16, so no conversion to
    // a narrow code page is needed.
    const Text file = dir.u16string() + u"/t\u00E4ble-\u0436.bin";

    TStringHashTable table(false);
    table.AddOrSetValue(u"Key", u"Value");
    table.AddOrSetValue(u"\u00C4", u"\u00E4");
    table.SaveToFile(file);
    table.SaveToFile(file);  // truncates, does not append

    TStringHashTable copy(false);
    copy.LoadFromFile(file);
    EXPECT_EQ(Sorted(Enumerate(copy)), Sorted(Enumerate(table)));

    // Removing the folder makes the following load fail at opening, before any entry of the table
    // is touched.
    std::filesystem::remove_all(dir);
    EXPECT_THROW(copy.LoadFromFile(file), EFileStreamError);
    EXPECT_EQ(copy.Count(), 2) << "a file that cannot be opened leaves the table alone";
    // Saving does not create missing folders, so the file cannot be opened here either.
    EXPECT_THROW(copy.SaveToFile(dir.u16string() + u"/missing/folder/x.bin"), EFileStreamError);
}

}  // namespace
}  // namespace qiv
