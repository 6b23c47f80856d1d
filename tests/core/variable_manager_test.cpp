/*
 * Exercises the variable store from single reads and writes up to eight threads working on it at
 * once. Values go in by name or through a slot bound to one store, and come back through reads,
 * listings and the expansion of references in a text. Apart from the check of the shared script
 * store, tests build stores of their own, so nothing carries over between them. Expansion is
 * checked up to its two limits, on the number of substitutions and on the amount of inserted text.
 * The locking tests rely on paired Lock and Unlock calls, and the last test uses values with a
 * checksum to notice torn reads.
 */
#include "core/variable_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/string_list.h"

namespace qiv {
namespace {

using Vars = std::vector<std::pair<Text, Text>>;

// Returns a copy, so the result can be compared as a whole with an expected vector.
std::vector<Text> LinesOf(const TStringList& list) { return list.Lines(); }

// Writes in the order given; a name that occurs twice ends up with its later value.
void Fill(TVariableManager& store, const Vars& vars) {
    for (const auto& [name, value] : vars) store.SetItem(name, value);
}

// ---- Reading and writing ----------------------------------------------------

TEST(VariableManager, MissingEmptyAndUnnamedVariablesAreTold) {
    // The first argument selects case-sensitive names, the second whether Lock(false) really
    // locks.
    TVariableManager store(false, true);
    store.SetItem(u"EMPTY", u"");
    // Reading cannot tell an empty variable from a missing one, as both give an empty text.
    // VariableExists is the call that makes the difference, and it answers false for the empty
    // name.
    EXPECT_EQ(store.GetItem(u""), u"");
    EXPECT_EQ(store.GetItem(u"NEVER"), u"");
    EXPECT_EQ(store.GetItem(u"EMPTY"), u"");
    EXPECT_FALSE(store.VariableExists(u"NEVER"));
    EXPECT_TRUE(store.VariableExists(u"EMPTY"));
    EXPECT_TRUE(store.VariableExists(u"empty"));
    EXPECT_FALSE(store.VariableExists(u""));
}

TEST(VariableManager, AnEmptyNameIsNeverStored) {
    TVariableManager store(false, true);
    store.SetItem(u"", u"a");
    store.StoreVariable(u"", u"b");
    store.RemoveVariable(u"");
    TStringList names;
    EXPECT_EQ(store.ListVariableNames(names), 0);
    // The table is counted as well as the listing, so an entry that the listing merely left out
    // would still be noticed.
    EXPECT_EQ(store.Table().Count(), 0);
}

TEST(VariableManager, ANameKeepsItsFirstSpellingWhenWrittenInAnother) {
    TVariableManager store(false, true);
    store.SetItem(u"TARGETDIR", u"C:\\One");
    // The table finds the existing entry by a comparison that ignores case and replaces only its
    // value; the key stays as first written. StoreVariable follows the same rule as SetItem.
    store.SetItem(u"targetdir", u"C:\\Two");
    store.StoreVariable(u"TargetDir", u"C:\\Three");
    EXPECT_EQ(store.GetItem(u"TARGETDIR"), u"C:\\Three");
    TStringList names;
    EXPECT_EQ(store.ListVariableNames(names), 1);
    EXPECT_EQ(LinesOf(names), std::vector<Text>{u"TARGETDIR"});
}

TEST(VariableManager, CaseSensitiveStoreKeepsSpellingsApart) {
    TVariableManager store(true, false);
    store.SetItem(u"Name", u"1");
    store.StoreVariable(u"NAME", u"2");
    EXPECT_EQ(store.GetItem(u"Name"), u"1");
    EXPECT_EQ(store.GetItem(u"NAME"), u"2");
    EXPECT_EQ(store.GetItem(u"name"), u"");
    EXPECT_FALSE(store.VariableExists(u"name"));
    // In this store "name" matches neither entry, so nothing is removed and the count stays at
    // two.
    store.RemoveVariable(u"name");
    EXPECT_EQ(store.Table().Count(), 2);
    // The first two references give 1 and 2. The third names no variable in exactly that spelling
    // and stays in the text.
    EXPECT_EQ(store.Expand(u"$Name$$NAME$$name$"), u"12$name$");
}

TEST(VariableManager, RemoveDeletesInAnySpellingAndIgnoresMissingNames) {
    TVariableManager store(false, true);
    Fill(store, {{u"KEEP", u"1"}, {u"Gone", u"2"}});
    store.RemoveVariable(u"GONE");
    // Removing an unknown name does not fail and leaves the other entries alone.
    store.RemoveVariable(u"NEVER");
    EXPECT_FALSE(store.VariableExists(u"Gone"));
    EXPECT_EQ(store.GetItem(u"keep"), u"1");
    EXPECT_EQ(store.Table().Count(), 1);
}

TEST(VariableManager, ListingsClearTheListAndFollowTableOrder) {
    TVariableManager store(false, true);
    Fill(store, {{u"A", u"1"}, {u"B", u""}, {u"C", u"three"}});

    TStringList list;
    list.Add(u"stale");
    // The result is the number of lines, not of variables: three variables give a name line and a
    // value line each. The stale line must be gone, or the count would not match.
    EXPECT_EQ(store.ListVariables(list), 6);
    TStringList names;
    names.Add(u"stale");
    EXPECT_EQ(store.ListVariableNames(names), 3);

    // Table order, the same in both listings: each name followed by its value.
    std::vector<Text> expected;
    std::vector<Text> expectedNames;
    // Walks the table itself to get the reference order, since the order of insertion is not what
    // the listings are held to.
    auto e = store.Table().GetEnumerator();
    while (e->MoveNext()) {
        expected.emplace_back(e->Current()->Key());
        expected.push_back(e->Current()->Value);
        expectedNames.emplace_back(e->Current()->Key());
    }
    e.reset();
    EXPECT_EQ(LinesOf(list), expected);
    EXPECT_EQ(LinesOf(names), expectedNames);
    // Sorting a copy checks that the right names are there without assuming an order.
    std::vector<Text> sorted = expectedNames;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<Text>{u"A", u"B", u"C"}));

    TVariableManager empty(false, true);
    // The list still holds six lines from above; an empty store has to clear it and not just add
    // nothing.
    EXPECT_EQ(empty.ListVariables(list), 0);
    EXPECT_TRUE(list.Empty());
}

// ---- Slots ------------------------------------------------------------------

TEST(VariableManager, ASlotFindsItsVariableThroughRemovalAndReAdding) {
    TVariableManager store(false, true);
    // The slot is made before its variable exists. It has to find the variable once it is added
    // and must not remember that it was missing.
    const TVariableSlot slot(store, u"Target");
    Text value;
    EXPECT_FALSE(store.VariableExists(slot));
    EXPECT_FALSE(store.TryGetItem(slot, value));
    // Zero is the stamp of a missing variable.
    EXPECT_EQ(store.Stamp(slot), 0u);

    store.SetItem(u"TARGET", u"1");  // added under another spelling
    EXPECT_TRUE(store.TryGetItem(slot, value));
    EXPECT_EQ(value, u"1");
    // The slot is called Target and the entry TARGET. The write has to land on the existing entry
    // and must not add a second one.
    store.SetItem(slot, u"2");
    EXPECT_EQ(store.GetItem(u"target"), u"2");
    EXPECT_EQ(store.Table().Count(), 1) << "written through the slot, the variable stays one";

    // Others come and go; the slot follows only its own variable.
    store.SetItem(u"OTHER", u"x");
    store.RemoveVariable(u"OTHER");
    EXPECT_EQ(store.GetItem(slot), u"2");
    store.RemoveVariable(u"target");
    EXPECT_FALSE(store.VariableExists(slot));
    EXPECT_EQ(store.GetItem(slot), u"");
    // The variable is a new entry after its removal, so a slot that held on to the old one would
    // miss this value.
    store.SetItem(u"Target", u"3");
    EXPECT_EQ(store.GetItem(slot), u"3");
    // Empties the table directly, without going through the store's own removal, and the slot has
    // to notice that too.
    store.Table().Clear();
    EXPECT_FALSE(store.VariableExists(slot));

    // A slot writes its variable under its own name when it is missing.
    store.SetItem(slot, u"4");
    TStringList names;
    store.ListVariableNames(names);
    EXPECT_EQ(LinesOf(names), (std::vector<Text>{u"Target"}));

    // A slot without a name obeys the same rule as an empty name: the write is dropped and the
    // count stays at one.
    const TVariableSlot empty(store, u"");
    store.SetItem(empty, u"x");
    EXPECT_FALSE(store.VariableExists(empty));
    EXPECT_EQ(store.Table().Count(), 1);

    // A slot belongs to the store it was made for. Using it with another one throws and does not
    // look its name up there.
    TVariableManager other(false, true);
    EXPECT_THROW(other.GetItem(slot), EArgumentException);
}

TEST(VariableManager, AStampChangesWithEveryWriteAndIsZeroWhileTheVariableIsMissing) {
    TVariableManager store(false, true);
    const TVariableSlot slot(store, u"A");
    // Filled in order, so the checks below go by index: 0 missing, 1 added, 2 after a write of B,
    // 3 after the same value again, 4 after the write through the slot, 5 removed, 6 added again.
    std::vector<uint64_t> stamps;
    auto stamp = [&] { stamps.push_back(store.Stamp(slot)); };
    stamp();                     // missing
    store.SetItem(u"A", u"1");   // added
    stamp();
    store.SetItem(u"B", u"1");   // another variable
    stamp();
    store.SetItem(u"a", u"1");   // the same value again
    stamp();
    store.SetItem(slot, u"2");
    stamp();
    store.RemoveVariable(u"A");  // missing again
    stamp();
    store.SetItem(u"A", u"2");   // back with the value it had
    stamp();
    EXPECT_EQ(stamps[0], 0u);
    EXPECT_EQ(stamps[5], 0u);
    EXPECT_EQ(stamps[1], stamps[2]) << "a write of another variable leaves the stamp";
    // Indexes 3, 4 and 6 each follow a write of A and must differ from every stamp before them.
    // Number 6 matters most: the value is "2" again as at number 4, yet an equal stamp would make
    // the removal in between invisible to someone comparing stamps.
    for (size_t i : {size_t{3}, size_t{4}, size_t{6}}) {
        EXPECT_NE(stamps[i], 0u);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(stamps[i], stamps[j]) << i << " " << j;
    }
}

TEST(VariableManager, WatchedChangesMoveForWatchedVariablesNewVariablesAndClears) {
    TVariableManager store(false, true);
    Fill(store, {{u"A", u"1"}, {u"B", u"1"}, {u"C", u"1"}});
    // D does not exist yet, so its slot stands for a variable that may appear later.
    const TVariableSlot a(store, u"A"), b(store, u"B"), missing(store, u"D");
    const TVariableSlot* watched[] = {&a, &b, &missing};
    uint64_t stamps[3];
    // Fills stamps in the order of the slots and starts the watch on them; the zero at index 2
    // belongs to the missing D.
    store.WatchStamps(watched, stamps);
    EXPECT_EQ(stamps[0], store.Stamp(a));
    EXPECT_EQ(stamps[2], 0u);
    // The steps run in this order on one store and build on each other. B, for example, is written
    // through its slot before it is removed, and the removal still moves the counter although the
    // watch was not set again.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool moves;
    } steps[] = {
        {"a write of an unwatched variable", [&] { store.SetItem(u"C", u"2"); }, false},
        {"a removal of an unwatched variable", [&] { store.RemoveVariable(u"C"); }, false},
        {"a read", [&] { store.GetItem(a); }, false},
        {"a write of a watched variable", [&] { store.SetItem(u"a", u"2"); }, true},
        {"a write through a slot", [&] { store.SetItem(b, u"2"); }, true},
        {"a new variable (it may be a watched one)", [&] { store.SetItem(u"D", u"1"); }, true},
        {"a removal of a watched variable", [&] { store.RemoveVariable(u"B"); }, true},
        {"a clear", [&] { store.Table().Clear(); }, true},
    };
    for (const Step& step : steps) {
        const uint64_t before = store.WatchedChanges();
        step.change();
        // Only whether the counter moved is checked, not by how much, so one change may count for
        // more than one step.
        EXPECT_EQ(store.WatchedChanges() != before, step.moves) << step.what;
    }
}

TEST(VariableManager, ALeftOutRewriteGrowsTheTableAsTheRewriteWould) {
    // Two stores reach the growth threshold alike; one rewrites a value, the
    // other leaves the rewrite out: both enumerate in one order afterwards.
    TVariableManager rewritten(false, true), leftOut(false, true);
    for (int i = 0; i < 64; ++i) {
        rewritten.SetItem(u"V" + IntToText(i), u"x");
        leftOut.SetItem(u"V" + IntToText(i), u"x");
    }
    // Without growth being due, neither call below would enlarge the table and the comparison
    // would prove nothing.
    ASSERT_TRUE(rewritten.Table().GrowthDue());
    const uint32_t buckets = rewritten.Table().BucketCount();
    rewritten.SetItem(u"V0", u"x");
    // Does the growth a write would have caused without writing. The enumeration order depends on
    // the buckets, so a skipped rewrite without this call could leave the two listings in
    // different orders.
    leftOut.GrowLikeAWrite();
    EXPECT_GT(leftOut.Table().BucketCount(), buckets);
    EXPECT_EQ(leftOut.Table().BucketCount(), rewritten.Table().BucketCount());
    TStringList a, b;
    rewritten.ListVariableNames(a);
    leftOut.ListVariableNames(b);
    EXPECT_EQ(LinesOf(a), LinesOf(b));
}

// ---- Expansion --------------------------------------------------------------

struct ExpandRow {
    // Written to a fresh store in this order before the input is expanded.
    Vars vars;
    Text input;
    Text expanded;
    Text quoted;
};

TEST(VariableManager, ExpandReplacesReferencesToExistingVariables) {
    // Two rows show the rescan. In "$$X$" the first pair has no name, so the scan moves on by one
    // and finds $X$, giving "$1". With X holding "5$", "$X$Y$" first becomes "5$Y$", and the
    // dollar sign from the value then opens $Y$, giving 52. With quoting, a quote stands between
    // that dollar sign and the Y, so no variable matches and the text stays.
    const ExpandRow rows[] = {
        {{{u"X", u"1"}}, u"a$X$b", u"a1b", u"a\"1\"b"},
        {{}, u"a$X$b", u"a$X$b", u"a$X$b"},
        {{{u"X", u"1"}}, u"a$x$b", u"a1b", u"a\"1\"b"},
        {{{u"X", u"$Y$"}, {u"Y", u"2"}}, u"$X$", u"2", u"\"\"2\"\""},
        {{{u"B", u"z"}}, u"$A$B$", u"$Az", u"$A\"z\""},
        {{}, u"$A$B$", u"$A$B$", u"$A$B$"},
        {{{u"P", u"x y"}}, u"run $P$", u"run x y", u"run \"x y\""},
        {{{u"X", u"1"}}, u"no references here", u"no references here", u"no references here"},
        {{{u"X", u"1"}}, u"", u"", u""},
        {{{u"X", u"1"}}, u"$$", u"$$", u"$$"},
        {{{u"X", u"1"}}, u"$$X$", u"$1", u"$\"1\""},
        {{{u"X", u"1"}}, u"$X$$X$", u"11", u"\"1\"\"1\""},
        {{{u"X", u"1"}}, u"cost 5$", u"cost 5$", u"cost 5$"},
        {{{u"X", u"1"}}, u"a$X", u"a$X", u"a$X"},
        {{{u"X", u""}}, u"a$X$b", u"ab", u"a\"\"b"},
        // The rescan runs across the end of an inserted value.
        {{{u"X", u"5$"}, {u"Y", u"2"}}, u"$X$Y$", u"52", u"\"5$\"Y$"},
        // A value that names a missing variable is inserted as it is.
        {{{u"X", u"$NOPE$"}}, u"[$X$]", u"[$NOPE$]", u"[\"$NOPE$\"]"},
        {{{u"A", u"1"}, {u"B", u"22"}, {u"C", u"333"}}, u"$A$-$B$-$C$-$D$", u"1-22-333-$D$",
         u"\"1\"-\"22\"-\"333\"-$D$"},
        // Quotes inside a value are doubled only by ExpandQuoted.
        {{{u"P", u"x\"y"}}, u"if $P$ = 1", u"if x\"y = 1", u"if \"x\"\"y\" = 1"},
        {{{u"P", u"\""}}, u"$P$", u"\"", u"\"\"\"\""},
        {{{u"NEWLINE", u"\r\n"}}, u"one$NEWLINE$two", u"one\r\ntwo", u"one\"\r\n\"two"},
    };
    for (const ExpandRow& r : rows) {
        // A new store for each row, since several rows depend on a variable being missing that
        // another row defines.
        TVariableManager store(false, true);
        Fill(store, r.vars);
        EXPECT_EQ(store.Expand(r.input), r.expanded) << ToUtf8(r.input);
        EXPECT_EQ(store.ExpandQuoted(r.input), r.quoted) << ToUtf8(r.input);
    }
}

TEST(VariableManager, ATextWhoseReferencesWereFoundOnceExpandsAsItsScanDoes) {
    // The same texts expanded pass after pass while their variables change:
    // missing, empty, holding references, quotes or a lone "$".
    const Text texts[] = {u"a$X$b",  u"$X$$Y$", u"$$X$",    u"$X$Y$", u"[$X$]",     u"$A$B$",
                          u"cost 5$", u"$X",     u"",        u"none",  u"\"$Y$\"", u"$X$-$Y$-$Z$-$X$",
                          u"$$",      u"$x$",    u"$NEWLINE$"};
    // One set of variables per pass. Values come, go and change their kind from pass to pass, and
    // the last set repeats the third, so a prepared text has to find its way back after several
    // others.
    const std::vector<Vars> passes = {
        {},
        {{u"X", u"1"}},
        {{u"X", u"1"}, {u"Y", u"22"}, {u"Z", u"333"}},
        {{u"X", u"$Y$"}, {u"Y", u"2"}},
        {{u"X", u"5$"}, {u"Y", u"2"}},
        {{u"X", u"q\"q"}, {u"Y", u"\""}},
        {{u"X", u""}, {u"Z", u"z"}},
        {{u"B", u"b"}, {u"A", u"a"}},
        {{u"X", u"$NOPE$"}, {u"NEWLINE", u"\r\n"}},
        {{u"X", u"1"}, {u"Y", u"22"}, {u"Z", u"333"}},
    };
    TVariableManager store(false, true);
    std::vector<TExpansion> found;
    // Prepared once, while the store is still empty. Each reference is missing at this point, and
    // the later passes must pick up the variables all the same.
    for (const Text& text : texts) found.emplace_back(store, text);
    for (size_t pass = 0; pass < passes.size(); ++pass) {
        store.Table().Clear();
        Fill(store, passes[pass]);
        for (size_t i = 0; i < found.size(); ++i) {
            // The plain text is scanned anew in each call and serves as the reference for the
            // prepared one.
            EXPECT_EQ(store.Expand(found[i]), store.Expand(texts[i])) << "pass " << pass << ": " << ToUtf8(texts[i]);
            EXPECT_EQ(store.ExpandQuoted(found[i]), store.ExpandQuoted(texts[i]))
                << "pass " << pass << ": " << ToUtf8(texts[i]);
        }
    }

    // Within and beyond the limits of the scan.
    Text encoded, decoded;
    // Fifty thousand references in one text, which is still within the substitution limit.
    for (int i = 0; i < 50'000; ++i) {
        encoded += u"$NL$";
        decoded += u"\r\n";
    }
    store.SetItem(u"NL", u"\r\n");
    EXPECT_EQ(store.Expand(TExpansion(store, encoded)), decoded);
    // One copy fits the limit on inserted text but two do not: twice half the limit plus one is
    // always above it. The second reference is therefore where the expansion stops, and both ways
    // have to stop there alike.
    store.SetItem(u"HALF", Text(TVariableManager::kExpandInsertedUnitsLimit / 2 + 1, u'h'));
    const Text overLimit = u"<$HALF$|$HALF$>";
    EXPECT_EQ(store.Expand(TExpansion(store, overLimit)), store.Expand(overLimit));
}

TEST(VariableManager, ManyLegitimateReferencesExpandCompletely) {
    TVariableManager store(false, true);
    Text encoded;
    Text decoded;
    for (int i = 0; i < 50'000; ++i) {
        encoded += u"$NL$";
        decoded += u"\r\n";
    }
    store.SetItem(u"NL", u"\r\n");
    // Puts the whole text into one variable. Expanding $TEXT$ takes one substitution for TEXT and
    // 50,000 for the line breaks, 50,001 in all, so the limit must not be lower than that.
    store.SetItem(u"TEXT", encoded);
    EXPECT_EQ(store.Expand(u"$TEXT$"), decoded);
    EXPECT_EQ(store.Expand(encoded), decoded);
    // The limit on inserted text has to leave room for this as well: three million units arrive in
    // a single step.
    const Text big(3'000'000, u'b');  // one large value is no runaway
    store.SetItem(u"BIG", big);
    EXPECT_EQ(store.Expand(u"<$BIG$>"), u"<" + big + u">");
}

TEST(VariableManager, SelfReferringValuesStopAtTheSubstitutionLimit) {
    constexpr size_t kLimit = TVariableManager::kExpandSubstitutionLimit;
    TVariableManager store(false, true);

    store.SetItem(u"A", u"x$A$");
    // Each step turns the reference into an x and the same reference again, so after kLimit steps
    // there are kLimit times x and one reference left over.
    EXPECT_EQ(store.Expand(u"$A$"), Text(kLimit, u'x') + u"$A$");

    // A -> B -> A: the limit leaves the text as it is after kLimit steps.
    store.SetItem(u"A", u"a$B$");
    store.SetItem(u"B", u"b$A$");
    // The letters alternate: $A$ gives a$B$, and that gives ab$A$. After an even number of steps
    // the text therefore ends with $A$, after an odd number with $B$.
    Text steps;
    for (size_t i = 0; i < kLimit; ++i) steps.push_back(i % 2 == 0 ? u'a' : u'b');
    EXPECT_EQ(store.Expand(u"<$A$>"), u"<" + steps + (kLimit % 2 == 0 ? u"$A$>" : u"$B$>"));

    // A value that is nothing but its own reference never grows.
    store.SetItem(u"C", u"$C$");
    EXPECT_EQ(store.Expand(u"$C$"), u"$C$");
    // The text stays the same length when expanded plainly, but quoting adds one quote on either
    // side in each step, so the number of quotes shows how many steps were made.
    const Text quotes(kLimit, u'"');
    EXPECT_EQ(store.ExpandQuoted(u"$C$"), quotes + u"$C$" + quotes);
}

TEST(VariableManager, SelfReferringLargeValuesStopAtTheInsertedTextLimit) {
    constexpr size_t kLimit = TVariableManager::kExpandInsertedUnitsLimit;
    TVariableManager store(false, true);
    const Text value = Text(1'000'000, u'y') + u"$A$";
    store.SetItem(u"A", value);
    // The number of whole insertions the limit allows; one more would exceed it and is not made.
    const size_t fits = kLimit / value.size();
    // Makes sure that the limit on inserted text is reached first, or the test would measure the
    // other limit.
    ASSERT_LT(fits, TVariableManager::kExpandSubstitutionLimit);
    const Text result = store.Expand(u"$A$");
    // Each insertion replaces the three units of $A$ by 1,000,003, a gain of one million, and the
    // final three are the reference left over. The size is asserted first, so that a wrong length
    // ends the test before texts of many megabytes are compared and printed.
    ASSERT_EQ(result.size(), fits * 1'000'000 + 3);
    EXPECT_EQ(result, Text(fits * 1'000'000, u'y') + u"$A$");
}

// ---- Locking ----------------------------------------------------------------

// Runs `write` on another thread while this thread holds Lock(mode) and
// tells whether the write had to wait for Unlock.
bool WriterWaitsForLock(TVariableManager& store, bool lockForWrite) {
    store.Lock(lockForWrite);
    // Atomic because the writer sets it while this thread reads it without a common lock.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        store.SetItem(u"FROM_WRITER", u"1");
        done = true;
    });
    // Long enough for an unblocked writer to finish many times over.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool waited = !done;
    // Looked up before Unlock: a writer that waited must not have changed the table, and one that
    // did not wait must have.
    EXPECT_EQ(store.Table().ContainsKey(u"FROM_WRITER"), !waited);
    // The lock has to go before the join, or a waiting writer could never finish and the join
    // would hang.
    store.Unlock(lockForWrite);
    writer.join();
    // Whether it waited or not, the write must not be lost.
    EXPECT_EQ(store.GetItem(u"FROM_WRITER"), u"1");
    return waited;
}

TEST(VariableManager, ReadLockGuardsOnlyWhenReadsAreThreadSafe) {
    TVariableManager safe(false, true);
    // Even a lock for reading holds the writer back here, so a thread can make several reads that
    // belong together.
    EXPECT_TRUE(WriterWaitsForLock(safe, false));
    TVariableManager unsafe(false, false);
    EXPECT_FALSE(WriterWaitsForLock(unsafe, false)) << "Lock(false) is a no-op without thread-safe reads";
}

TEST(VariableManager, WriteLockAlwaysGuards) {
    TVariableManager safe(false, true);
    // The second constructor argument affects Lock(false) only; Lock(true) holds back a writer in
    // both kinds of store.
    EXPECT_TRUE(WriterWaitsForLock(safe, true));
    TVariableManager unsafe(false, false);
    EXPECT_TRUE(WriterWaitsForLock(unsafe, true));
}

TEST(VariableManager, TheLockIsReentrant) {
    TVariableManager store(false, true);
    store.Lock(true);
    // Nests both modes on one thread. The calls that follow take the lock themselves, so a lock
    // that did not count its owner's entries would hang here.
    store.Lock(false);
    store.SetItem(u"A", u"$B$");
    store.StoreVariable(u"B", u"2");
    EXPECT_EQ(store.Expand(u"$A$"), u"2");
    EXPECT_EQ(store.GetItem(u"a"), u"$B$");
    TStringList list;
    // Two variables give four lines: A, $B$, B and 2 in some order.
    EXPECT_EQ(store.ListVariables(list), 4);
    store.RemoveVariable(u"A");
    // One Unlock for each Lock, with the matching mode and in reverse order; a missing one would
    // leave the new thread below waiting.
    store.Unlock(false);
    store.Unlock(true);
    // Fully released: another thread can write.
    std::thread([&] { store.SetItem(u"C", u"3"); }).join();
    EXPECT_EQ(store.GetItem(u"C"), u"3");
}

TEST(VariableManager, ScriptVariablesIsOneCaseInsensitiveStoreWithLockedReads) {
    // The store is shared by the whole process, so the test uses a name of its own and removes
    // what it added.
    TVariableManager& store = ScriptVariables();
    EXPECT_EQ(&store, &ScriptVariables());
    store.SetItem(u"QIV_TEST_Probe", u"1");
    EXPECT_EQ(store.GetItem(u"qiv_test_probe"), u"1");
    // Shows from the outside that this store was made with locking reads.
    EXPECT_TRUE(WriterWaitsForLock(store, false));
    store.RemoveVariable(u"QIV_TEST_PROBE");
    // The helper leaves its variable behind, which does not matter in a local store but would be
    // visible to other tests here.
    store.RemoveVariable(u"FROM_WRITER");
    EXPECT_FALSE(store.VariableExists(u"QIV_TEST_Probe"));
}

// ---- Many threads at once ---------------------------------------------------

constexpr int kThreads = 8;
// A multiple of eight, so each branch of the switch below runs exactly 500 times in each thread;
// the final counter check depends on that.
constexpr int kIterations = 4000;
// Few names for eight threads, so that they often meet on the same variable.
constexpr int kNames = 16;

// "<writer>:<n>:<payload>:<checksum>", so that a torn or mixed value shows.
Text MakeValue(int writer, int n) {
    Text body = IntToText(writer) + u":" + IntToText(n) + u":";
    // The length runs from 1 to 61 and the letter changes with writer and n, so neighbouring
    // values differ in size and content. Writer 2 with n = 5 gives "2:5:hhhhhh" before the
    // checksum: six letters, the seventh after a.
    body.append(static_cast<size_t>(n % 61 + 1), static_cast<char16_t>(u'a' + (writer + n) % 26));
    uint32_t sum = 0;
    // Unsigned arithmetic wraps around by definition, so an overflow gives the same sum in each
    // thread.
    for (char16_t c : body) sum = sum * 31 + c;
    return body + u":" + IntToText(sum);
}

// Reads writer and n from the first two fields, builds the value they stand for and compares the
// whole. A mixture of two values fails even if each part looks right on its own.
bool IsWrittenValue(TextView value) {
    const size_t a = value.find(u':');
    if (a == TextView::npos) return false;
    const size_t b = value.find(u':', a + 1);
    if (b == TextView::npos) return false;
    int writer = 0;
    int n = 0;
    for (char16_t c : value.substr(0, a)) writer = writer * 10 + (c - u'0');
    for (char16_t c : value.substr(a + 1, b - a - 1)) n = n * 10 + (c - u'0');
    // Numbers outside the ranges used by the threads cannot come from a real write, whatever the
    // rest looks like.
    if (writer < 0 || writer >= kThreads || n < 0 || n >= kIterations) return false;
    return value == MakeValue(writer, n);
}

Text NameOf(int i) { return u"Var" + IntToText(i % kNames); }

// Ignores case because a variable may have been created by the branch that writes its name in
// lower case, and then keeps that spelling.
bool IsKnownName(TextView name) {
    for (int i = 0; i < kNames; ++i) {
        if (TextEqual(name, NameOf(i), true)) return true;
    }
    return TextEqual(name, u"COUNTER", true) || TextEqual(name, u"REF", true);
}

TEST(VariableManager, ManyThreadsSeeOnlyWholeValuesAndNeverDeadlock) {
    TVariableManager store(false, true);
    // REF is never written again, so its expansion always leads to Var3, which the threads write
    // and remove all the time.
    store.SetItem(u"REF", u"$Var3$");
    store.SetItem(u"COUNTER", u"0");
    std::mutex failureLock;
    std::vector<std::string> failures;
    // Failures are collected under a mutex of their own and reported after the join; the cap keeps
    // one fault from flooding the output.
    auto fail = [&](std::string what) {
        std::lock_guard<std::mutex> g(failureLock);
        if (failures.size() < 20) failures.push_back(std::move(what));
    };

    auto work = [&](int w) {
        TStringList list;
        // An exception that leaves a thread function ends the whole process, so it is caught here
        // and recorded as a failure.
        try {
            for (int i = 0; i < kIterations; ++i) {
                // Spreads the threads over the names. In branch 0, thread 3 takes Var3 for i = 0
                // and Var11 for i = 8, since 59 modulo 16 is 11, and then alternates between the
                // two; the eight threads together reach all sixteen.
                const Text name = NameOf(i * 7 + w);
                switch (i % 8) {
                case 0:
                case 1:
                    store.SetItem(name, MakeValue(w, i));
                    break;
                case 2:
                    // Creates or overwrites under the lower-case spelling, so both spellings
                    // compete for one entry.
                    store.StoreVariable(LowerCase(name), MakeValue(w, i));
                    break;
                case 3: {
                    const Text v = store.GetItem(name);
                    // Empty is allowed, since another thread may have removed the variable; no
                    // thread ever writes an empty value.
                    if (!v.empty() && !IsWrittenValue(v)) fail("read " + ToUtf8(v));
                    break;
                }
                case 4:
                    // Removes on every second visit only, at i = 4, 20 and so on; the visits
                    // between them, such as i = 12, check and read.
                    if (i % 16 == 4) {
                        store.RemoveVariable(name);
                    } else if (store.VariableExists(name)) {
                        const Text v = store.GetItem(name);  // may be gone again: then empty
                        if (!v.empty() && !IsWrittenValue(v)) fail("read " + ToUtf8(v));
                    }
                    break;
                case 5: {
                    const Text ref = u"$" + name + u"$";
                    const Text e = store.Expand(u"[" + ref + u"]");
                    // Cuts off the two brackets, which the expansion never touches, so the text
                    // has at least two units.
                    const TextView inner = TextView(e).substr(1, e.size() - 2);
                    // Either the variable was missing and the reference stayed, or a complete
                    // value took its place. Written values hold no dollar sign, so nothing in them
                    // is expanded further.
                    if (inner != ref && !IsWrittenValue(inner)) fail("expanded " + ToUtf8(e));
                    const Text q = store.ExpandQuoted(u"$REF$");
                    const bool missing = q == u"\"$Var3$\"";
                    // REF and Var3 each bring a pair of quotes, so a whole value stands between
                    // two quotes on either side. The size is checked first because the later
                    // substr calls subtract from it, and an unsigned result below zero would wrap
                    // around.
                    const bool whole = q.size() > 4 && q.substr(0, 2) == u"\"\"" &&
                                       q.substr(q.size() - 2) == u"\"\"" &&
                                       IsWrittenValue(TextView(q).substr(2, q.size() - 4));
                    if (!missing && !whole) fail("quoted " + ToUtf8(q));
                    break;
                }
                case 6: {
                    const int lines = store.ListVariables(list);
                    // The count returned has to fit the list, and an odd number would mean that a
                    // name and its value were separated.
                    if (lines % 2 != 0 || lines != list.Count()) fail("odd listing");
                    for (int k = 0; k + 1 < list.Count(); k += 2) {
                        const Text& n = list[k];
                        const Text& v = list[k + 1];
                        if (!IsKnownName(n)) fail("listed name " + ToUtf8(n));
                        const bool special = TextEqual(n, u"COUNTER", true) || TextEqual(n, u"REF", true);
                        // Stricter than the single reads: a listed variable exists, so its value
                        // must be a written one and may not be empty.
                        if (!special && !IsWrittenValue(v)) fail("listed value " + ToUtf8(v));
                    }
                    break;
                }
                case 7: {
                    // A read-modify-write made one step by holding the lock.
                    store.Lock(true);
                    // These two calls lock again inside the lock already held, which works because
                    // it is reentrant. Without the outer lock two threads could read the same
                    // number and one increment would be lost.
                    const Text c = store.GetItem(u"COUNTER");
                    int64_t n = 0;
                    for (char16_t ch : c) n = n * 10 + (ch - u'0');
                    store.SetItem(u"counter", IntToText(n + 1));
                    store.Unlock(true);
                    break;
                }
                }
            }
        } catch (const std::exception& e) {
            fail(std::string("exception: ") + e.what());
        }
    };

    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w) threads.emplace_back(work, w);
    // After the joins no other thread is left, so the failures can be read without the mutex.
    for (auto& t : threads) t.join();

    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
    // Eight threads with 500 increments each make 4000; any lost update would give a smaller
    // number.
    EXPECT_EQ(store.GetItem(u"COUNTER"), IntToText(kThreads * (kIterations / 8)));
    TStringList names;
    store.ListVariableNames(names);
    // Checks that no damaged or unexpected name has ended up in the table.
    for (const Text& n : names.Lines()) EXPECT_TRUE(IsKnownName(n)) << ToUtf8(n);
}

}  // namespace
}  // namespace qiv
