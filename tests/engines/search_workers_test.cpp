// The update and WMI queries over a fake of the automation table: the
// criteria and the online setting each search uses, the enumeration order,
// the case-sensitive title match, and the errors that are swallowed with
// what came before them kept.
#include "engines/search_workers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "system/system_info.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// A search result whose title at `failAt` (and every later one) raises;
// `failAt` -1 never raises. Each title asked for is recorded.
class FakeUpdates : public UpdateCollection {
public:
    // The list of asked titles belongs to the fixture and is held by reference, because the code
    // under test owns this collection and may have destroyed it before the test looks.
    FakeUpdates(std::vector<Text> titles, int failAt, std::vector<int>& asked)
        : titles_(std::move(titles)), failAt_(failAt), asked_(asked) {}
    int Count() override { return static_cast<int>(titles_.size()); }
    Text Title(int index) override {
        // Recorded before the raise, so the index that failed is part of the list: with failAt 1
        // and no match at 0, the list is {0, 1}.
        asked_.push_back(index);
        if (failAt_ >= 0 && index >= failAt_) throw Exception(u"The agent failed");
        return titles_.at(static_cast<size_t>(index));
    }

private:
    std::vector<Text> titles_;
    int failAt_;
    std::vector<int>& asked_;
};

class UpdateQueryTest : public ::testing::Test {
protected:
    // The agent answers `titles`; `searchFails` makes the search raise.
    void Agent(std::vector<Text> titles, int failAt = -1, bool searchFails = false) {
        // The titles and settings are captured by value, as the search runs after Agent has
        // returned. Each call of Agent replaces the previous answer, so a loop can set up one case
        // after another.
        SearchQuerySystem().SearchUpdates = [this, titles, failAt, searchFails](
                                                const Text& criteria,
                                                std::optional<bool> online) -> std::unique_ptr<UpdateCollection> {
            // Both arguments are stored before the possible raise, so their checks hold for a
            // failing search too.
            criteria_ = criteria;
            online_ = online;
            if (searchFails) throw EOSError(u"Not implemented", 0x80004001u);
            return std::make_unique<FakeUpdates>(titles, failAt, asked_);
        };
    }

    ScopedValue<SearchQueryFunctions> saved_{SearchQuerySystem()};
    Text criteria_;
    // Tells three settings apart: online, offline, and none passed. A plain bool could not show
    // that ListMissingUpdates leaves the setting alone.
    std::optional<bool> online_;
    std::vector<int> asked_;
};

TEST_F(UpdateQueryTest, IsHotfixInstalledSearchesOfflineForACaseSensitivePartOfATitle) {
    // KB200 stands in two titles, so a list of {0, 1} proves that the third was never asked for
    // once the second had matched.
    const std::vector<Text> titles = {u"Security Update for Windows (KB100)", u"Update for Runtime (KB200)",
                                      u"Update for Runtime (KB200) v2"};
    struct Case {
        const char16_t* part;
        int failAt;
        bool searchFails;
        bool found;
        std::vector<int> asked;
    };
    // The expected lists trace the loop. For KB200 with failAt 1, title 0 doesn't match and title
    // 1 raises, which gives false; for KB100 with failAt 1, title 0 matches and the raise is never
    // reached. An empty part is contained in any title, so the first one ends the search.
    const Case cases[] = {
        // The first match ends the enumeration.
        {u"KB200", -1, false, true, {0, 1}},
        {u"KB100", -1, false, true, {0}},
        {u"kb200", -1, false, false, {0, 1, 2}},
        {u"KB300", -1, false, false, {0, 1, 2}},
        {u"", -1, false, true, {0}},
        // A failure before a match answers false, after a match true.
        {u"KB200", 1, false, false, {0, 1}},
        {u"KB100", 1, false, true, {0}},
        {u"KB100", -1, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.part) + " fail at " + std::to_string(c.failAt));
        // The fixture keeps this list across the loop, and the indexes of the case before would
        // otherwise be counted again.
        asked_.clear();
        Agent(titles, c.failAt, c.searchFails);
        EXPECT_EQ(IsHotfixInstalled(c.part), c.found);
        EXPECT_EQ(asked_, c.asked);
        EXPECT_EQ(criteria_, u"IsInstalled = 1 and Type='Software'");
        // Offline has to be asked for explicitly here; an unset value would fail this check.
        EXPECT_EQ(online_, std::optional<bool>(false));
    }
}

TEST_F(UpdateQueryTest, ListMissingUpdatesKeepsTheAgentsOrderAndWhatCameBeforeAFailure) {
    // The titles are out of alphabetical order and hold quotes and a bar, so sorting, quoting or
    // splitting them on the way into the list would be noticed.
    const std::vector<Text> titles = {u"Zeta update", u"Alpha \"quoted\" update", u"Mid|bar"};
    struct Case {
        int failAt;
        bool searchFails;
        std::vector<Text> expected;
    };
    // With failAt 2 the first two titles are kept and the raise goes no further; with failAt 0, or
    // when the search itself raises, the list is simply empty.
    const Case cases[] = {
        {-1, false, titles},
        {2, false, {titles[0], titles[1]}},
        {0, false, {}},
        {-1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fail at " + std::to_string(c.failAt));
        Agent(titles, c.failAt, c.searchFails);
        EXPECT_EQ(ListMissingUpdates().Lines(), c.expected);
        EXPECT_EQ(criteria_, u"IsInstalled = 0 and Type='Software'");
        // The searcher's online setting is left at its default.
        EXPECT_FALSE(online_.has_value());
    }
}

struct WmiCall {
    Text commandLine, server, user, password;
};

class WmiQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SearchQueryFunctions& table = SearchQuerySystem();
        // An empty fail_ means success. The call is recorded before the raise, so a failed
        // connection still counts as one attempt. The command line stays empty, which marks the
        // entry as a connection.
        table.ConnectWmi = [this](const Text& server, const Text& user, const Text& password) {
            calls_.push_back({Text(), server, user, password});
            if (!fail_.empty()) throw EOSError(fail_, 0x800706BAu);
        };
        table.CreateWmiProcess = [this](const Text& commandLine, const Text& server, const Text& user,
                                        const Text& password) {
            calls_.push_back({commandLine, server, user, password});
            if (!fail_.empty()) throw EOSError(fail_, 0x80070005u);
        };
    }

    ScopedValue<SearchQueryFunctions> saved_{SearchQuerySystem()};
    std::vector<WmiCall> calls_;
    Text fail_;
};

TEST_F(WmiQueryTest, AConnectionTestTakesNoCredentialsAndAnswersFalseOnAnyFailure) {
    struct Case {
        const char16_t* host;
        const char16_t* fail;
        const char16_t* server;
        bool connected;
    };
    // An empty host becomes ".", the WMI name of the local computer; any other host is passed on
    // as given.
    const Case cases[] = {
        {u"", u"", u".", true},
        {u"server7", u"", u"server7", true},
        {u"nowhere", u"The RPC server is unavailable.", u"nowhere", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.host));
        calls_.clear();
        fail_ = c.fail;
        EXPECT_EQ(WmiConnectionTest(c.host), c.connected);
        // One attempt per test, also after a failure. The ASSERT guards the index below.
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0].server, c.server);
        EXPECT_TRUE(calls_[0].user.empty() && calls_[0].password.empty());
    }
}

TEST_F(WmiQueryTest, CreateProcessAnswersTheFailuresMessageOrNothing) {
    // Starts with a leftover text to show that a success clears it; otherwise a caller who reuses
    // the variable would take an old message for a new failure.
    Text error = u"stale";
    WmiCreateProcess(u"\"a.exe\" /x", u"", u"me", u"secret", error);
    EXPECT_EQ(error, u"");
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].server, u".");
    EXPECT_EQ(calls_[0].user, u"me");
    EXPECT_EQ(calls_[0].password, u"secret");
    EXPECT_EQ(calls_[0].commandLine, u"\"a.exe\" /x");

    fail_ = u"Access is denied.";
    WmiCreateProcess(u"\"a.exe\" /x", u"far", u"me", u"secret", error);
    // The raise doesn't leave WmiCreateProcess; its message is the only sign of the failure.
    EXPECT_EQ(error, u"Access is denied.");
    EXPECT_EQ(calls_.back().server, u"far");
}

TEST(WithoutFirstBackslashPair, RemovesOnlyTheFirstPair) {
    // The pair is removed wherever it first stands, not just at the start: a\\b\\c becomes ab\\c.
    // A single backslash is no pair and stays. Four backslashes before x leave two, so the result
    // is not searched again.
    const std::pair<Text, Text> cases[] = {
        {u"\\\\server", u"server"},     {u"server", u"server"},   {u"a\\\\b\\\\c", u"ab\\\\c"},
        {u"\\server", u"\\server"},     {u"", u""},               {u"\\\\\\\\x", u"\\\\x"},
    };
    for (const auto& [host, expected] : cases) EXPECT_EQ(WithoutFirstBackslashPair(host), expected) << ToUtf8(host);
}

TEST(LocalComputerFullName, JoinsTheNameAndTheUsersDnsDomain) {
    ScopedValue<SearchQueryFunctions> saved(SearchQuerySystem());
    ScopedValue<SystemInfoFunctions> info(SystemInfoSystem());
    SystemInfoSystem().ComputerName = [] { return Text(u"BOX"); };
    Text domain = u"corp.example";
    // The domain is captured by reference, so the clear() below changes the next answer without a
    // new lambda. Any other variable name gives "other", which would show in the joined name.
    SearchQuerySystem().Environment = [&domain](const Text& name) {
        return name == u"USERDNSDOMAIN" ? domain : Text(u"other");
    };
    EXPECT_EQ(LocalComputerFullName(), u"BOX.corp.example");
    domain.clear();
    // The dot is added even when there is no domain, so the name ends in a dot.
    EXPECT_EQ(LocalComputerFullName(), u"BOX.");
}

}  // namespace
}  // namespace qiv
