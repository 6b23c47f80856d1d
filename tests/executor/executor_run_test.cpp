// The executor's run around the statements: the stepping over disabled and
// "Ignore" statements, the loop head (message pump, cache override, date
// and time, language), the prologue's progress, the exception report, the
// callback's stop and the command-line overrides written before the first
// statement. Statements are doubles of the in-process runner; variables
// that a statement would set are set by actions run before a statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "executor/date_time_format.h"
#include "executor/executor_platform.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// A double that records the index of each statement it runs.
StatementDispatcher Recorder(std::vector<int>& ran) {
    return [&ran](ExecutorRun& run) {
        ran.push_back(run.StatementIndex);
        return StatementOutcome::Next;
    };
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The folder with a trailing separator of the platform, as the engine
// keeps its folders.
Text FolderText(const fs::path& folder) { return (folder / "").u16string(); }

TEST(ExecutorRunTest, DisabledAndIgnoreStatementsAreNeitherAskedNorDispatched) {
    struct Case {
        const char* what;
        std::string script;
        std::vector<int> asked;  // the statements whose prologue ran
        std::vector<int> ran;    // the statements named "A" that were dispatched
    } cases[] = {
        {"between two", "> A\n> [disabled] A\n> Ignore\n> A\n", {1, 4}, {1, 4}},
        {"disabled as the last statement", "> A\n> [disabled] A\n", {1}, {1}},
        {"Ignore as the last statement reaches the prologue", "> A\n> [disabled] A\n> Ignore\n", {1, 3}, {1}},
        {"disabled first", "> [disabled] A\n> A\n", {2}, {2}},
        {"Ignore first", "> Ignore\n> A\n", {2}, {2}},
    };
    for (const Case& c : cases) {
        ExecutorRunner runner(c.script);
        std::vector<int> ran;
        runner.Double(u"A", Recorder(ran));
        EXPECT_TRUE(runner.Run()) << c.what;
        EXPECT_EQ(runner.Order(), c.asked) << c.what;
        EXPECT_EQ(ran, c.ran) << c.what;
    }
}

class LanguageReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_ = runner_.Folder() / "support";
        fs::create_directories(support_);
        qiv::Run().SupportDir = FolderText(support_);
        WriteFile(support_ / "translations.Map", "map 1\r\nmap 2\r\n");
        WriteFile(support_ / "translations.Original", "Close\r\n");
        WriteFile(support_ / "translations.German", "\xEF\xBB\xBFSchlie\xC3\x9F" "en\r\n");
        WriteFile(support_ / "translations.French", "Fermer\r\n");
        WriteFile(support_ / "Demo.mtx", "setup text\r\n");
    }
    void TearDown() override {
        RunState& state = qiv::Run();
        for (TStringList* list : {&state.TranslationMapList, &state.TranslationLanguageList,
                                  &state.TranslationOriginalList, &state.TranslationSetupList})
            list->Clear();
        state.CurrentLanguage.clear();
    }

    // The four lists, emptied after they are read so that the next read
    // shows only what was loaded in between.
    struct Loaded {
        std::vector<Text> map, language, original, setup;
    };
    static Loaded TakeLists() {
        RunState& state = qiv::Run();
        Loaded loaded{state.TranslationMapList.Lines(), state.TranslationLanguageList.Lines(),
                      state.TranslationOriginalList.Lines(), state.TranslationSetupList.Lines()};
        for (TStringList* list : {&state.TranslationMapList, &state.TranslationLanguageList,
                                  &state.TranslationOriginalList, &state.TranslationSetupList})
            list->Clear();
        return loaded;
    }

    ExecutorRunner runner_{"title = Demo\n> X\n> X\n> X\n> X\n> X\n> X\n> X\n"};
    fs::path support_;
};

TEST_F(LanguageReloadTest, AnotherLanguageLoadsItsListsBeforeTheNextStatement) {
    std::vector<Loaded> seen(8);
    std::vector<Text> language(8);
    auto see = [&](int index) {
        runner_.Before(index, [&, index] {
            seen[index] = TakeLists();
            language[index] = GetVariable(u"LANGUAGE");
        });
    };
    for (int i = 1; i <= 7; ++i) see(i);
    runner_.Before(1, [] { SetVariable(u"LANGUAGE", u"German", u"test"); });
    runner_.Before(2, [] { SetVariable(u"LANGUAGE", u"German", u"test"); });
    runner_.Before(3, [] { SetVariable(u"LANGUAGE", u"", u"test"); });
    runner_.Before(4, [] { SetVariable(u"LANGUAGE", u"French", u"test"); });
    // A language without its file: the load fails and the run has no
    // language; the same name again counts as loaded and is not retried.
    runner_.Before(5, [] { SetVariable(u"LANGUAGE", u"Klingon", u"test"); });
    runner_.Before(6, [] { SetVariable(u"LANGUAGE", u"Klingon", u"test"); });
    ASSERT_TRUE(runner_.Run());

    EXPECT_TRUE(seen[1].language.empty());
    // Statement 2: German loaded, as UTF-8 without its byte-order mark.
    EXPECT_EQ(seen[2].map, (std::vector<Text>{u"map 1", u"map 2"}));
    EXPECT_EQ(seen[2].language, (std::vector<Text>{u"Schlie\u00DFen"}));
    EXPECT_EQ(seen[2].original, (std::vector<Text>{u"Close"}));
    EXPECT_EQ(seen[2].setup, (std::vector<Text>{u"setup text"}));
    EXPECT_EQ(language[2], u"German");
    // Statement 3: the same language again loads nothing; statement 4: an
    // empty one neither.
    EXPECT_TRUE(seen[3].map.empty() && seen[3].language.empty() && seen[3].setup.empty());
    EXPECT_EQ(language[3], u"German");
    EXPECT_TRUE(seen[4].map.empty() && seen[4].language.empty() && seen[4].setup.empty());
    EXPECT_EQ(language[4], u"");
    // Statement 5: French.
    EXPECT_EQ(seen[5].language, (std::vector<Text>{u"Fermer"}));
    EXPECT_EQ(seen[5].map, (std::vector<Text>{u"map 1", u"map 2"}));
    EXPECT_EQ(language[5], u"French");
    // Statement 6: the failed load emptied LANGUAGE; statement 7: the name
    // given again stays without a load.
    EXPECT_EQ(language[6], u"");
    EXPECT_TRUE(seen[6].language.empty());
    EXPECT_TRUE(seen[7].map.empty() && seen[7].language.empty());
    EXPECT_EQ(language[7], u"Klingon");
}

// Every folder below `folder`, as paths relative to it.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_directory()) folders.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(folders.begin(), folders.end());
    return folders;
}

class CacheOverrideTest : public ::testing::Test {
protected:
    // OVERRIDECACHE as the loop head leaves it for statement 2 after an
    // action of statement 1 set it to `value`.
    Text OverrideAfter(const Text& value) {
        ExecutorRunner runner("> X\n> X\n> X\n");
        base_ = FolderText(runner.Folder());
        Text seen2, seen3;
        runner.Before(1, [&] { SetVariable(u"OVERRIDECACHE", base_ + value, u"test"); });
        runner.Before(2, [&] {
            seen2 = GetVariable(u"OVERRIDECACHE");
            left_ = Listing(runner.Folder());
        });
        runner.Before(3, [&] { seen3 = GetVariable(u"OVERRIDECACHE"); });
        EXPECT_TRUE(runner.Run());
        // Once applied, the value stays as it is.
        EXPECT_EQ(seen3, seen2);
        return seen2;
    }

    Text base_;
    std::vector<std::string> left_;
};

TEST_F(CacheOverrideTest, CreatableChainIsRewrittenWithBackslashAndLeavesNoNewFolders) {
    const Text seen = OverrideAfter(u"cache\\a\\b");
    EXPECT_EQ(seen, base_ + u"cache\\a\\b\\");
    EXPECT_TRUE(left_.empty()) << left_.front();
}

TEST_F(CacheOverrideTest, FolderThatExistedBeforeStays) {
    ExecutorRunner runner("> X\n> X\n");
    const Text base = FolderText(runner.Folder());
    fs::create_directories(runner.Folder() / "cache");
    Text seen;
    std::vector<std::string> left;
    runner.Before(1, [&] { SetVariable(u"OVERRIDECACHE", base + u"cache\\new\\deeper", u"test"); });
    runner.Before(2, [&] {
        seen = GetVariable(u"OVERRIDECACHE");
        left = Listing(runner.Folder());
    });
    ASSERT_TRUE(runner.Run());
    EXPECT_EQ(seen, base + u"cache\\new\\deeper\\");
    EXPECT_EQ(left, (std::vector<std::string>{"cache"}));
}

TEST_F(CacheOverrideTest, ImpossiblePathEmptiesTheVariable) {
    // A folder cannot be made below a file.
    Text seen2, seen3;
    ExecutorRunner runner("> X\n> X\n> X\n");
    const Text base = FolderText(runner.Folder());
    WriteFile(runner.Folder() / "plain.txt", "x");
    runner.Before(1, [&] { SetVariable(u"OVERRIDECACHE", base + u"plain.txt\\cache", u"test"); });
    runner.Before(2, [&] { seen2 = GetVariable(u"OVERRIDECACHE"); });
    // After a failure the next value is tried again.
    runner.Before(2, [&] { SetVariable(u"OVERRIDECACHE", base + u"cache", u"test"); });
    runner.Before(3, [&] { seen3 = GetVariable(u"OVERRIDECACHE"); });
    ASSERT_TRUE(runner.Run());
    EXPECT_EQ(seen2, u"");
    EXPECT_EQ(seen3, base + u"cache\\");
    EXPECT_FALSE(fs::exists(runner.Folder() / "cache"));
}

// The box text of a failed statement.
Text RuntimeErrorBox(const Text& fileTitle, int line, const Text& message) {
    return Messages().MsgRuntimeErrorInScript + u"\r\rSource File: " + fileTitle + u"\rLine Number: " +
           IntToText(line) + u"\r\r" + message;
}

TEST(ExecutorExceptionTest, BoxNamesTheFileTitleAndTheLineOneGreater) {
    struct Case {
        const char* what;
        std::function<void()> raise;
        Text message;
    } cases[] = {
        {"an engine exception", [] { throw EConvertError(u"'x' is not a valid integer value"); },
         u"'x' is not a valid integer value"},
        {"a standard exception", [] { throw std::runtime_error("out of order"); }, u"out of order"},
    };
    for (const Case& c : cases) {
        // "Boom" stands on the 0-based line 2 of parts\more.txt.
        ExecutorRunner runner("# main\n> X\ninclude \"parts\\more.txt\"\n> X\n",
                              {{"parts\\more.txt", "> X\n\n> Boom\n> X\n"}});
        std::vector<int> ran;
        runner.Double(u"Boom", [&](ExecutorRun&) -> StatementOutcome { c.raise(); return StatementOutcome::Next; });
        runner.Double(u"X", Recorder(ran));
        runner.Before(1, [] { Globals().InstallParameters.Add(u"AFEATURE"); });
        EXPECT_TRUE(runner.Run()) << c.what;
        ASSERT_EQ(runner.Boxes().size(), 1u) << c.what;
        EXPECT_EQ(ToUtf8(runner.Boxes()[0]), ToUtf8(RuntimeErrorBox(u"more", 3, c.message))) << c.what;
        // The run is over: nothing after the failed statement ran, and the
        // clean-up ran without the end section.
        EXPECT_EQ(ran, (std::vector<int>{1, 2})) << c.what;
        EXPECT_EQ(Globals().InstallParameters.Count(), 0) << c.what;
        // The log ends with the box's text, line by line, after the
        // statement loop's opening line.
        const std::vector<Text> log = runner.LogLines();
        const auto loop = std::find(log.rbegin(), log.rend(), u"    <quav>");
        ASSERT_NE(loop, log.rend()) << c.what;
        std::vector<Text> expected(1);
        for (char16_t ch : RuntimeErrorBox(u"more", 3, c.message)) {
            if (ch == u'\r') expected.emplace_back();
            else expected.back().push_back(ch);
        }
        EXPECT_EQ(std::vector<Text>(loop.base(), log.end()), expected) << c.what;
    }
}

TEST(ExecutorExceptionTest, MainScriptLineAndSilentRun) {
    {
        ExecutorRunner runner("> X\n> Boom\n");
        runner.Double(u"Boom", [](ExecutorRun&) -> StatementOutcome { throw Exception(u"broken"); });
        test::ScopedValue<int> exitCode(qiv::Run().ExitCode, 0);
        EXPECT_TRUE(runner.Run());
        ASSERT_EQ(runner.Boxes().size(), 1u);
        EXPECT_EQ(runner.Boxes()[0], RuntimeErrorBox(u"script", 2, u"broken"));
        // The process reports the failed run.
        EXPECT_EQ(qiv::Run().ExitCode, 11);
    }
    {
        ExecutorRunner runner("> X\n> Boom\n> X\n");
        runner.Double(u"Boom", [](ExecutorRun&) -> StatementOutcome { throw Exception(u"broken"); });
        qiv::Run().SilentMode = true;
        test::ScopedValue<int> exitCode(qiv::Run().ExitCode, 0);
        EXPECT_TRUE(runner.Run());
        EXPECT_TRUE(runner.Boxes().empty());
        EXPECT_EQ(runner.Order(), (std::vector<int>{1, 2}));
        EXPECT_EQ(qiv::Run().ExitCode, 11);
    }
}

// 2009-03-07, a Saturday, 15:04:05.
CivilDateTime SaturdayAfternoon() {
    CivilDateTime when;
    when.Year = 2009;
    when.Month = 3;
    when.Day = 7;
    when.DayOfWeek = 7;
    when.Hour = 15;
    when.Minute = 4;
    when.Second = 5;
    return when;
}

TEST(ExecutorLoopHeadTest, DateFollowsDateFormatFromTheNextStatementOn) {
    ExecutorRunner runner("> X\n> X\n> X\n");
    const CivilDateTime now = SaturdayAfternoon();
    ExecutorPlatform().Now = [now] { return now; };
    const DateTimeFormats process = ProcessDateTimeFormats();
    Text date1, date2, date3, time3;
    runner.Before(1, [&] {
        date1 = GetVariable(u"DATE");
        SetVariable(u"DATEFORMAT", u"yyyy/mm/dd", u"test");
        SetVariable(u"DATESEPARATOR", u".x", u"test");
    });
    runner.Before(2, [&] {
        date2 = GetVariable(u"DATE");
        SetVariable(u"TIMEFORMAT", u"hh:nn", u"test");
        SetVariable(u"TIMESEPARATOR", u"h", u"test");
    });
    runner.Before(3, [&] {
        date3 = GetVariable(u"DATE");
        time3 = GetVariable(u"TIME");
    });
    ASSERT_TRUE(runner.Run());
    EXPECT_EQ(date1, FormatDateTimeText(process.ShortDateFormat, now, process));
    EXPECT_EQ(date2, u"2009.03.07");
    EXPECT_EQ(date3, u"2009.03.07");
    EXPECT_EQ(time3, u"15h04");
    // The process's own formats are back after each loop head.
    const DateTimeFormats after = ProcessDateTimeFormats();
    EXPECT_EQ(after.ShortDateFormat, process.ShortDateFormat);
    EXPECT_EQ(after.LongTimeFormat, process.LongTimeFormat);
    EXPECT_EQ(after.DateSeparator, process.DateSeparator);
    EXPECT_EQ(after.TimeSeparator, process.TimeSeparator);
}

// Within one second TIME still follows the clock when its format shows the
// milliseconds.
TEST(ExecutorLoopHeadTest, TimeShowsTheMillisecondsOfEachStatement) {
    ExecutorRunner runner("> X\n> X\n> X\n");
    CivilDateTime now = SaturdayAfternoon();
    ExecutorPlatform().Now = [&now] { return now; };
    Text time2, time3;
    runner.Before(1, [&] {
        SetVariable(u"TIMEFORMAT", u"hh:nn:ss.zzz", u"test");
        SetVariable(u"TIMESEPARATOR", u".", u"test");
        now.Millisecond = 5;
    });
    runner.Before(2, [&] {
        time2 = GetVariable(u"TIME");
        now.Millisecond = 250;
    });
    runner.Before(3, [&] { time3 = GetVariable(u"TIME"); });
    ASSERT_TRUE(runner.Run());
    EXPECT_EQ(ToUtf8(time2), "15.04.05.005");
    EXPECT_EQ(ToUtf8(time3), "15.04.05.250");
}

TEST(ExecutorLoopHeadTest, UninstallLinkIsLookedUpAgainOnlyAfterASystemStatementOrAChangedInput) {
    ExecutorRunner runner(
        "> Comment\n> Comment\n> Write Registry\n> Comment\n> Comment\n> Comment\n> Comment\n> Comment\n");
    runner.Double(u"Write Registry", [](ExecutorRun&) { return StatementOutcome::Next; });
    int lookups = 0;
    ExecutorPlatform().UninstallLink = [&lookups](Text& link, Text& cache) {
        ++lookups;
        cache = u"C:\\Cache" + IntToText(lookups) + u"\\";
        link = cache + u"setup.exe";
    };
    std::vector<Text> links;
    std::vector<int> counts;
    for (int i = 1; i <= 8; ++i)
        runner.Before(i, [&, i] {
            links.push_back(GetVariable(u"UNINSTALLLINK"));
            counts.push_back(lookups);
            if (i == 4) SetVariable(u"ALLUSERS", GetVariable(u"ALLUSERS") == u"1" ? u"0" : u"1", u"test");
            if (i == 6) SetVariable(u"TITLE", u"Other", u"test");
        });
    ASSERT_TRUE(runner.Run());
    // Looked up before the first statement, after "Write Registry", after
    // ALLUSERS changed and after TITLE changed; the Comments change nothing.
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 2, 3, 3, 4, 4}));
    EXPECT_EQ(links[2], u"C:\\Cache1\\setup.exe");
    EXPECT_EQ(links[3], u"C:\\Cache2\\setup.exe");
    EXPECT_EQ(links[7], u"C:\\Cache4\\setup.exe");
    EXPECT_EQ(GetVariable(u"ENGINECACHE"), u"C:\\Cache4\\");
}

// A fixed moment (year, month, day, day of the week, hour, minute,
// second), for runs whose DATE and TIME must not move.
CivilDateTime FixedMoment() { return CivilDateTime{2011, 10, 9, 1, 8, 7, 6}; }

TEST(ExecutorLoopHeadTest, ItsVariablesAreWrittenAgainAfterAStatementChangedOrRemovedThem) {
    const Text names[] = {u"DATE", u"TIME", u"LANGUAGE", u"UNINSTALLLINK", u"ENGINECACHE", u"ABORT"};
    for (const Text& name : names) {
        ExecutorRunner runner("> X\n> X\n> X\n> X\n");
        const CivilDateTime now = FixedMoment();
        ExecutorPlatform().Now = [now] { return now; };
        ExecutorPlatform().UninstallLink = [](Text& link, Text& cache) {
            cache = u"C:\\Cache\\";
            link = cache + u"setup.exe";
        };
        std::vector<Text> seen;
        std::vector<bool> defined;
        auto look = [&] {
            seen.push_back(GetVariable(name));
            defined.push_back(IsVariableDefined(name));
        };
        runner.Before(1, [&] {
            look();
            SetVariable(name, u"changed", u"test");
        });
        runner.Before(2, [&] {
            look();
            DeleteVariable(name);
        });
        // An unchanged statement between: the value stays.
        runner.Before(3, look);
        runner.Before(4, look);
        ASSERT_TRUE(runner.Run()) << ToUtf8(name);
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_NE(seen[0], u"changed") << ToUtf8(name);
        EXPECT_EQ(seen, std::vector<Text>(4, seen[0])) << ToUtf8(name);
        EXPECT_EQ(defined, std::vector<bool>(4, true)) << ToUtf8(name);
    }
}

TEST(ExecutorLoopHeadTest, FieldsFollowTheirVariablesFromTheNextStatement) {
    struct Case {
        const char* what;
        Text variable;
        Text first, second;  // values set before statements 1 and 2
        std::function<Text()> field;
        Text expectFirst, expectSecond;  // the field at statements 2 and 3
    };
    const Case cases[] = {
        {"SILENT", u"SILENT", u"TRUE", u"FALSE", [] { return BoolToText(qiv::Run().SilentMode); }, u"TRUE", u"FALSE"},
        {"TITLE", u"TITLE", u"Other", u"Third", [] { return Language().CaptionTitle; }, u"Other", u"Third"},
        {"QUAVLOGO", u"QUAVLOGO", u"true", u"no", [] { return BoolToText(Language().CaptionTitleOnly); }, u"TRUE",
         u"FALSE"},
        {"LANGUAGE", u"LANGUAGE", u"", u"", [] { return qiv::Run().CurrentLanguage; }, u"", u""},
    };
    for (const Case& c : cases) {
        ExecutorRunner runner("> X\n> X\n> X\n");
        test::ScopedValue<Text> title(Language().CaptionTitle);
        test::ScopedValue<bool> titleOnly(Language().CaptionTitleOnly);
        Text atSecond, atThird;
        runner.Before(1, [&] { SetVariable(c.variable, c.first, u"test"); });
        runner.Before(2, [&] {
            atSecond = c.field();
            SetVariable(c.variable, c.second, u"test");
        });
        runner.Before(3, [&] { atThird = c.field(); });
        ASSERT_TRUE(runner.Run()) << c.what;
        EXPECT_EQ(atSecond, c.expectFirst) << c.what;
        EXPECT_EQ(atThird, c.expectSecond) << c.what;
    }
    // The log goes where LOGGED names, from the next statement on.
    ExecutorRunner runner("> X\n> X\n");
    const Text log = (runner.Folder() / "other.log").u16string();
    Text atSecond;
    runner.Before(1, [&] { SetVariable(u"LOGGED", log, u"test"); });
    runner.Before(2, [&] { atSecond = qiv::Run().LogFileName; });
    ASSERT_TRUE(runner.Run());
    EXPECT_EQ(atSecond, log);
}

TEST(ExecutorLoopHeadTest, AWriteTheOverridesRefusedGoesThroughOnceTheyNoLongerRefuseIt) {
    // DATE=... holds in a silent run only: once SILENT is FALSE the loop
    // head's DATE goes through.
    ExecutorRunner runner("> X\n> X\n> X\n");
    const CivilDateTime now = FixedMoment();
    ExecutorPlatform().Now = [now] { return now; };
    test::ScopedValue<bool> silent(qiv::Run().SilentMode, true);
    TStringList overrides;
    overrides.Add(u"DATE");
    overrides.Add(u"fixed");
    test::ScopedValue<TStringList> fixed(qiv::Run().CmdLineOverrides, overrides);
    Text atFirst, atSecond, atThird;
    runner.Before(1, [&] { atFirst = GetVariable(u"DATE"); });
    runner.Before(2, [&] {
        atSecond = GetVariable(u"DATE");
        SetVariable(u"SILENT", u"FALSE", u"test");
    });
    runner.Before(3, [&] { atThird = GetVariable(u"DATE"); });
    ASSERT_TRUE(runner.Run());
    EXPECT_EQ(atFirst, u"fixed");
    EXPECT_EQ(atSecond, u"fixed");
    const DateTimeFormats& formats = ProcessDateTimeFormats();
    EXPECT_EQ(atThird, FormatDateTimeText(formats.ShortDateFormat, now, formats));
}

TEST(ExecutorLoopHeadTest, TimeIsMadeAgainFromTheStatementAfterItsSecondTurned) {
    // The tick count moves 300 ms a statement, the clock with it; TIME seen
    // by each statement is the clock's time at its loop head.
    constexpr int kStatements = 14;
    std::string script;
    for (int i = 0; i < kStatements; ++i) script += "> X\n";
    ExecutorRunner runner(script);
    uint32_t tick = 5000;
    int clockReads = 0;
    const CivilDateTime start = FixedMoment();
    auto clockAt = [start](uint32_t t) {
        CivilDateTime when = start;
        const uint32_t ms = t - 5000 + 450;  // the run starts 450 ms into a second
        when.Second = start.Second + static_cast<int>(ms / 1000);
        when.Millisecond = static_cast<int>(ms % 1000);
        return when;
    };
    ExecutorPlatform().TickCount = [&tick] { return tick; };
    ExecutorPlatform().Now = [&] {
        ++clockReads;
        return clockAt(tick);
    };
    ExecutorPlatform().ProcessMessages = [] {};
    const DateTimeFormats& formats = ProcessDateTimeFormats();
    std::vector<Text> seen, expected;
    for (int i = 1; i <= kStatements; ++i) {
        runner.Before(i, [&] {
            seen.push_back(GetVariable(u"TIME"));
            expected.push_back(FormatDateTimeText(formats.LongTimeFormat, clockAt(tick), formats));
            tick += 300;
        });
    }
    ASSERT_TRUE(runner.Run());
    EXPECT_EQ(seen, expected);
    // The clock was read when its second may have turned, not before every
    // statement.
    EXPECT_LT(clockReads, kStatements);
}

TEST(ExecutorLoopHeadTest, PumpRunsOnlyAfterMoreThan314MsAlsoAcrossTheTickWrap) {
    ExecutorRunner runner("> X\n> X\n> X\n> X\n> X\n> X\n> X\n> X\n");
    uint32_t tick = 0;
    std::vector<uint32_t> pumpedAt;
    ExecutorPlatform().TickCount = [&tick] { return tick; };
    ExecutorPlatform().ProcessMessages = [&] { pumpedAt.push_back(tick); };
    // The tick each loop head after statement k sees.
    const std::pair<int, uint32_t> ticks[] = {
        {1, 200},         {2, 315},        {3, 629},         {4, 630},
        {5, 0xFFFFFF00u}, {6, 0x10},       {7, 0x100},
    };
    for (const auto& [index, value] : ticks) runner.Before(index, [&tick, value = value] { tick = value; });
    ASSERT_TRUE(runner.Run());
    // 200 and 314 since the last pump are not enough; 272 across the wrap
    // neither; 512 across the wrap is.
    EXPECT_EQ(pumpedAt, (std::vector<uint32_t>{315, 630, 0xFFFFFF00u, 0x100}));
}

TEST(ExecutorPrologueTest, ProgressIsPushedOnlyWhenChangedWhileAWizardIsOnScreen) {
    ExecutorRunner runner("> X\n> X\n> X\n> X\n> X\n> X\n> X\n> X\n");
    bool wizard = false;
    std::vector<std::pair<Text, int64_t>> pushed;
    ExecutorPlatform().WizardOnScreen = [&wizard] { return wizard; };
    ExecutorPlatform().PushDialogProgress = [&](const Text& text, int64_t position) {
        pushed.emplace_back(text, position);
    };
    runner.Before(1, [] { SetVariable(u"PROGRESS", u"10", u"test"); });
    runner.Before(2, [&] { wizard = true; });
    runner.Before(4, [] { SetVariable(u"PROGRESSTEXT", u"Copying", u"test"); });
    // The same integer value written differently is no change.
    runner.Before(5, [] { SetVariable(u"PROGRESS", u"010", u"test"); });
    runner.Before(6, [&] {
        wizard = false;
        SetVariable(u"PROGRESS", u"50", u"test");
    });
    runner.Before(7, [&] { wizard = true; });
    ASSERT_TRUE(runner.Run());
    EXPECT_EQ(pushed, (std::vector<std::pair<Text, int64_t>>{{u"", 10}, {u"Copying", 10}, {u"Copying", 50}}));
}

TEST(ExecutorCallbackTest, FalseReturnsTrueAfterTheCleanUp) {
    ExecutorRunner runner("setting SINGLEINSTANCE = true\n> X\n> X\n> X\n");
    int markerDeleted = 0;
    ExecutorPlatform().DeleteSingleInstanceMarker = [&] { ++markerDeleted; };
    std::vector<int> ran;
    runner.Double(u"X", Recorder(ran));
    runner.Before(1, [] { Globals().InstallParameters.Add(u"AFEATURE"); });
    runner.StopAt(2);
    EXPECT_TRUE(runner.Run());
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_EQ(markerDeleted, 1);
    EXPECT_EQ(Globals().InstallParameters.Count(), 0);
    EXPECT_EQ(runner.LogLines().back(), u"    <quav>");
}

class OverrideInjectionTest : public ::testing::Test {
protected:
    void TearDown() override {
        qiv::Run().CmdLineOverrides.Clear();
        qiv::Run().CmdLineOverridesEx.Clear();
    }
    static void Pairs(TStringList& list, std::initializer_list<const char16_t*> lines) {
        list.Clear();
        for (const char16_t* line : lines) list.Add(line);
    }
};

// Each pair reaches its variable before the first statement, also a
// variable the script check defined, and then holds against the script's
// writes as its list says: NAME=VALUE in a silent run, NAME:VALUE always.
// The writes of the script come from "Set Variable" (a name the check
// declares) or from "Put" (a double the check does not know).
TEST_F(OverrideInjectionTest, PairsAreWrittenBeforeTheFirstStatementWithTheirTags) {
    struct Case {
        const char* what;
        bool silent;
        bool ex;
        bool declared;      // the script check defines the variable
        Text afterScript;   // after the script wrote "script"
    } cases[] = {
        {"= silent, new", true, false, false, u"given"},
        {"= silent, declared", true, false, true, u"given"},
        {"= interactive, new", false, false, false, u"script"},
        {"= interactive, declared", false, false, true, u"script"},
        {": interactive, new", false, true, false, u"given"},
        {": interactive, declared", false, true, true, u"given"},
        {": silent, declared", true, true, true, u"given"},
    };
    for (const Case& c : cases) {
        Pairs(c.ex ? qiv::Run().CmdLineOverridesEx : qiv::Run().CmdLineOverrides, {u"Fixed", u"given"});
        ExecutorRunner runner(std::string(c.declared ? "> Set Variable \"FIXED\" \"script\"\n" : "> Put\n") +
                              "> X\n");
        runner.DoubleSetVariable();
        runner.Double(u"Put", [](ExecutorRun& run) {
            SetVariableChecked(u"FIXED", u"script", StatementTag(run));
            return StatementOutcome::Next;
        });
        Text atFirst, afterScript;
        runner.Before(1, [&] { atFirst = GetVariable(u"FIXED"); });
        runner.Before(2, [&] { afterScript = GetVariable(u"FIXED"); });
        qiv::Run().SilentMode = c.silent;
        EXPECT_TRUE(runner.Run()) << c.what;
        EXPECT_EQ(atFirst, u"given") << c.what;
        EXPECT_EQ(afterScript, c.afterScript) << c.what;
        TearDown();
    }
}

// The name is upper-cased; a name on both lists ends with its NAME:VALUE,
// written last; several pairs each reach their variable.
TEST_F(OverrideInjectionTest, NamesAreUpperCasedAndTheExListIsWrittenLast) {
    Pairs(qiv::Run().CmdLineOverrides, {u"first", u"1", u"Both", u"from ="});
    Pairs(qiv::Run().CmdLineOverridesEx, {u"both", u"from :", u"third", u"3"});
    ExecutorRunner runner("> X\n");
    std::vector<std::pair<Text, Text>> seen;
    runner.Before(1, [&] {
        TStringList names;
        ScriptVariables().ListVariableNames(names);
        // The names as stored, letter case included.
        for (const Text& name : names.Lines())
            if (TextEqual(name, u"first", true) || TextEqual(name, u"both", true) || TextEqual(name, u"third", true))
                seen.emplace_back(name, GetVariable(name));
    });
    EXPECT_TRUE(runner.Run());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<Text, Text>>{{u"BOTH", u"from :"}, {u"FIRST", u"1"}, {u"THIRD", u"3"}}));
}

}  // namespace
}  // namespace qiv
