// The native thread: its progress accounting, the copy-progress routine,
// the four modes of its run (one statement, the replay of the collection,
// uninstall and rollback) with their results and log lines, the journal
// files holding every operation's elements once it ended, the undo of
// "Delete Registry" elements, and the option readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/text_helpers.h"
#include "dialogs/worker_progress.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "engines/native_thread.h"
#include "system/registry.h"
#include "tests/engines/native_fixture.h"
#include "tests/support/registry_denial.h"

namespace qiv {
namespace {

using test::NativeEngineTest;
using test::ScopedRegistryDenial;

// Exercises the native thread at two levels: some tests call ProgressStep or NativeCopyProgress on
// a thread object that was never started, others let RunThread start a real thread and wait for
// it. Results are read back from the script variables, the job state, the registry, the journal
// and the log. Replay tests fill the spool through Collect before the run, while undo tests first
// write registry values through RunOperation, so that the journal has elements to take back. That
// state lives outside the thread objects, so a test presets what it later compares.
class NativeThreadTest : public NativeEngineTest {
protected:
    // Runs a thread of `kind` to its end.
    void RunThread(const Text& kind, const Text& parameters = Text()) {
        // WaitFor returns before the unique_ptr goes out of scope, so the thread object outlives
        // its own run.
        auto thread = std::make_unique<TNativeThread>();
        thread->Kind = kind;
        thread->Parameters = parameters;
        thread->Start();
        thread->WaitFor();
        EXPECT_TRUE(NativeJob().Finished.load());
        // Cleared so that a second RunThread in the same test cannot pass on the flag the first
        // one left behind.
        NativeJob().Finished.store(false);
    }
    void Collect(const TStringList& fields, const Text& platform = u"Win32") {
        // The platform is stored with each record, which lets one replay mix Win32 and x64
        // records.
        AppendNativeSpoolRecord(NativeSpoolList(), {Text(kNativeWriteRegistry), 1, fields.CommaText(), platform});
    }
    bool Written(const Text& name, const Text& subkey = Text()) const {
        // Asks for the value's presence, not its data. An empty subkey means the test's own key.
        return RegValueExists(kHkeyCurrentUser, Key(subkey), name, u"");
    }
    int Count(const Text& line) const {
        // Lines are compared whole, so the indentation in the expected text has to match too.
        const std::vector<Text> lines = LogLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(NativeThreadTest, ProgressStepAddsTheWeightAndShowsItAgainstTheTotal) {
    struct Case {
        const char* what;
        TextView before;
        TextView kind;
        int64_t total, weight;
        TextView after;
        int64_t shown;
    };
    // The new count is the old one plus the weight. An install shows that count, capped at total -
    // 1: 990 + 50 = 1040 shows as 999 of 1000. A rollback shows what is left: 100 - 30 = 70, and
    // 100 - 150 stops at 0. The last two rows sit at the ends of the 64-bit range, where a plain
    // addition or subtraction would overflow.
    const Case cases[] = {
        {"a number", u"10", u"Write Registry", 1000, 5, u"15", 15},
        {"no number restarts the count", u"abc", u"Write Registry", 1000, 5, u"5", 5},
        {"a rollback counts down", u"0", u"ROLLBACK", 100, 30, u"30", 70},
        {"past the total the bar stays full", u"990", u"Write Registry", 1000, 50, u"1040", 999},
        {"a rollback past the total stays at 0", u"90", u"ROLLBACK", 100, 60, u"150", 0},
        {"no total", u"0", u"Write Registry", 0, 512, u"512", 0},
        {"the count stops at the end of its range", u"9223372036854775807", u"Write Registry", 1000, 5,
         u"9223372036854775807", 999},
        {"a rollback from the lowest count", u"-9223372036854775808", u"ROLLBACK", 1000, 0,
         u"-9223372036854775808", 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TNativeThread thread;
        thread.Kind = Text(c.kind);
        Script().NativeProgressTotal = c.total;
        ScriptVariables().SetItem(u"NATIVE_PROGRESS", c.before);
        // Dropped for each row, because the check below expects exactly one report.
        progress_.clear();
        EXPECT_TRUE(thread.ProgressStep(u"step", c.weight));
        EXPECT_EQ(GetVariable(u"NATIVE_PROGRESS"), c.after);
        ASSERT_EQ(Progress().size(), 1u);
        EXPECT_EQ(Progress()[0].text, u"step");
        EXPECT_EQ(Progress()[0].position, c.shown);
        EXPECT_EQ(Progress()[0].max, c.total);
        EXPECT_EQ(Progress()[0].min, 1);
    }
}

TEST_F(NativeThreadTest, TheMailboxKeepsItsTextsForIgnoreAndIsFullWithoutATotal) {
    // Replaces the fixture's recorder with the dialog's own routine, which puts the step into
    // PROGRESSTEXT and PROGRESS.
    NativeEngineHost().SetProgress = DlgSetProgress;
    TNativeThread thread;
    thread.Kind = Text(kNativeWriteRegistry);
    ScriptVariables().SetItem(u"PROGRESSTEXT", u"before");
    // With the lower bound at 1 this gives a span of 1000, so a count of 500 reads as 50 percent.
    Script().NativeProgressTotal = 1001;
    ASSERT_TRUE(thread.ProgressStep(u"$IGNORE$", 500));
    EXPECT_EQ(GetVariable(u"PROGRESSTEXT"), u"before");
    EXPECT_EQ(GetVariable(u"PROGRESS"), u"50");
    // Without a total the mailbox reads 100, although the thread hands over position 0 in that
    // case, as the table of the previous test shows.
    Script().NativeProgressTotal = 0;
    ASSERT_TRUE(thread.ProgressStep(u"now", 1));
    EXPECT_EQ(GetVariable(u"PROGRESSTEXT"), u"now");
    EXPECT_EQ(GetVariable(u"PROGRESS"), u"100");
}

TEST_F(NativeThreadTest, ProgressStepAnswersFalseOnceTheThreadShouldStop) {
    TNativeThread asked;
    // A stop request does not suppress the step: the weight is still counted and reported, and
    // just the answer turns false.
    asked.Terminate();
    EXPECT_FALSE(asked.ProgressStep(u"x", 5));
    EXPECT_EQ(GetVariable(u"NATIVE_PROGRESS"), u"5");
    // A thread its watchdog gave up on writes nothing more.
    TNativeThread givenUp;
    givenUp.EndByWatchdog();
    EXPECT_FALSE(givenUp.ProgressStep(u"x", 5));
    // Still 5 and not 10, and still the single report of the first thread: the abandoned thread
    // touched neither.
    EXPECT_EQ(GetVariable(u"NATIVE_PROGRESS"), u"5");
    EXPECT_EQ(Progress().size(), 1u);
}

TEST_F(NativeThreadTest, SaveAndRestoreProgress) {
    TNativeThread thread;
    ScriptVariables().SetItem(u"NATIVE_PROGRESS", u"100");
    thread.SaveProgress();
    // Moves the count from 100 to 140, so the restore has something to take back. The backup
    // variable keeps its 100 afterwards.
    thread.ProgressStep(u"copy", 40);
    thread.RestoreProgress();
    EXPECT_EQ(GetVariable(u"NATIVE_PROGRESS"), u"100");
    EXPECT_EQ(GetVariable(u"NATIVE_PROGRESS_BACKUP"), u"100");
}

TEST_F(NativeThreadTest, CopyProgressCountsTheBytesSinceTheLastCall) {
    struct Case {
        bool replaying, byteProgress;
        int64_t expected;  // NATIVE_PROGRESS after 100, 250 and 400 bytes
    };
    // Either flag alone is enough for the bytes to count. With neither, the count stays at 0.
    for (const Case& c : {Case{true, false, 400}, Case{false, true, 400}, Case{false, false, 0}}) {
        TNativeThread thread;
        thread.Replaying = c.replaying;
        thread.ByteProgress = c.byteProgress;
        ScriptVariables().SetItem(u"NATIVE_PROGRESS", u"0");
        // The last byte position is kept in the job and not in the thread, so a new thread object
        // does not reset it.
        NativeJob().CopyLastTransferred = 0;
        NativeJob().CopyDelta = 0;
        // The routine receives running totals and must add differences: 100, then 150, then 150,
        // which makes 400. Adding the totals themselves would give 750.
        for (uint64_t transferred : {100u, 250u, 400u}) EXPECT_EQ(NativeCopyProgress(thread, transferred), 0u);
        EXPECT_EQ(GetVariable(u"NATIVE_PROGRESS"), IntToText(c.expected));
        if (c.expected != 0) EXPECT_EQ(NativeJob().CopyDelta, 150u);
    }
    TNativeThread stopped;
    stopped.Terminate();
    // 0 lets the copy go on and 1 cancels it, the values the Windows copy callback uses.
    EXPECT_EQ(NativeCopyProgress(stopped, 10), 1u);
}

TEST_F(NativeThreadTest, OneStatementKeepsAnEarlierResultOnSuccessAndSetsZeroOnFailure) {
    // A preset of -1 shows that a successful statement leaves the result alone instead of setting
    // it to 1.
    NativeJob().Result = -1;
    RunThread(Text(kNativeWriteRegistry), WriteFields(u"ok", u"1", u"STRING").CommaText());
    EXPECT_TRUE(Written(u"ok"));
    EXPECT_EQ(NativeJob().Result, -1);
    EXPECT_EQ(Count(u"      <NATIVE INSTALL>"), 1);
    EXPECT_EQ(Count(u"      </NATIVE INSTALL>"), 1);

    ScopedRegistryDenial denial(kHkeyCurrentUser, Key(u"denied"));
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"ABORT");
    RunThread(Text(kNativeWriteRegistry), WriteFields(u"v", u"1", u"STRING", u"denied").CommaText());
    EXPECT_EQ(NativeJob().Result, 0);
    // The log now holds the closing lines of both runs, so a failed statement closes its block as
    // well.
    EXPECT_EQ(Count(u"      </NATIVE INSTALL>"), 2);
}

TEST_F(NativeThreadTest, AReplayStopsAtTheFirstRecordThatFails) {
    ScopedRegistryDenial denial(kHkeyCurrentUser, Key(u"denied"));
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"ABORT");
    Collect(WriteFields(u"one", u"1", u"STRING"));
    Collect(WriteFields(u"two", u"2", u"STRING"), u"x64");
    // The failing record is an x64 one, so the platform check at the end also covers a replay that
    // stops while another platform is in force.
    Collect(WriteFields(u"three", u"3", u"STRING", u"denied"), u"x64");
    Collect(WriteFields(u"four", u"4", u"STRING"));
    // The estimate and the earlier total differ on purpose: the reported maximum tells which of
    // them the replay used.
    NativeJob().SpoolCost = 2048;
    Script().NativeProgressTotal = 77;
    RunThread(Text(kNativeDelayedInstall));
    EXPECT_EQ(NativeJob().Result, 0);
    EXPECT_TRUE(Written(u"one"));
    EXPECT_FALSE(Written(u"four"));
    EXPECT_EQ(Count(u"      <NATIVE DELAYEDINSTALL>"), 1);
    // A replay stopped by a failing record leaves out its closing line, unlike a single failed
    // statement and unlike the replay that raises in the next test.
    EXPECT_EQ(Count(u"      </NATIVE DELAYEDINSTALL>"), 0);
    // The replay measured against the spool's estimate, and put the total
    // and the platform back.
    ASSERT_FALSE(Progress().empty());
    EXPECT_EQ(Progress()[0].max, 2048);
    EXPECT_EQ(Script().NativeProgressTotal, 77);
    EXPECT_EQ(qiv::Run().PlatformName, u"Win32");
}

TEST_F(NativeThreadTest, AReplayThatRaisesEndsWithAGeneralFailureAndItsClosingLine) {
    // The exception comes out of the progress report of the second record, on the worker thread.
    // The run has to catch it and turn it into a result.
    NativeEngineHost().SetProgress = [](const Text& text, int64_t, int64_t, int64_t) {
        if (text.find(u"\\two\\") != Text::npos) throw Exception(u"broken");
    };
    Collect(WriteFields(u"one", u"1", u"STRING"));
    Collect(WriteFields(u"two", u"2", u"STRING"));
    Collect(WriteFields(u"three", u"3", u"STRING"));
    // Preset to 1 so that the -1 below must come from the run.
    NativeJob().Result = 1;
    RunThread(Text(kNativeDelayedInstall));
    EXPECT_EQ(NativeJob().Result, -1);
    EXPECT_EQ(NativeJob().ErrorText, Messages().MsgGeneralFailure);
    EXPECT_TRUE(Written(u"one"));
    EXPECT_FALSE(Written(u"three"));
    EXPECT_EQ(Count(u"      </NATIVE DELAYEDINSTALL>"), 1);
}

TEST_F(NativeThreadTest, EveryOperationsElementsAreInTheJournalOnceItEnded) {
    // What the journal holds as each operation starts its work.
    std::vector<int> seen;
    // The callback runs on the worker thread. The vector is read after RunThread has waited for
    // that thread, so it needs no lock.
    NativeEngineHost().SetProgress = [this, &seen](const Text&, int64_t, int64_t, int64_t) {
        seen.push_back(Journal().Count());
    };
    for (const Text& name : {u"a", u"b", u"c"}) Collect(WriteFields(name, u"1", u"STRING"));
    RunThread(Text(kNativeDelayedInstall));
    // Each operation reports before its own element is written, and by then its predecessors are
    // already in the journal. Elements held back until the end of the replay would give 0, 0, 0.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Journal().Count(), 3);
    EXPECT_EQ(PendingNativeLog().Elements.Count(), 0);
}

TEST_F(NativeThreadTest, UninstallUndoesExactlyTheJournalsRegistryChanges) {
    uint32_t error = 0;
    // A value of the parent key that the engine did not write.
    ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, Key(u"a"), u"other", u"", error, u"keep"));
    // This thread is never started: RunOperation uses it to carry out the three writes directly,
    // one journal element for each.
    TNativeThread writer;
    ASSERT_TRUE(RunOperation(writer, kNativeWriteRegistry, WriteFields(u"v1", u"1", u"STRING", u"a\\b")));
    ASSERT_TRUE(RunOperation(writer, kNativeWriteRegistry, WriteFields(u"v2", u"2", u"INTEGER", u"a\\b\\c")));
    ASSERT_TRUE(RunOperation(writer, kNativeWriteRegistry, WriteFields(u"v3", u"3", u"STRING", u"a\\d\\e")));
    // Written after the engine: a value that keeps its key a\d.
    ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, Key(u"a\\d"), u"later", u"", error, u"x"));
    // Both values are arbitrary marks. The uninstall counts with its own total and has to put
    // these back.
    ScriptVariables().SetItem(u"NATIVE_PROGRESS", u"123");
    Script().NativeProgressTotal = 5;

    RunThread(Text(kNativeUninstall));
    EXPECT_EQ(NativeJob().Result, 1);
    // Traced newest first: removing v3 empties a\d\e, but a\d stays because of "later". Removing
    // v2 empties a\b\c, while a\b still holds v1. Removing v1 then empties a\b, and a stays
    // because of "other".
    for (const Text& subkey : {u"a\\b\\c", u"a\\b", u"a\\d\\e"})
        EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, Key(subkey), u"")) << ToUtf8(subkey);
    EXPECT_TRUE(Written(u"other", u"a"));
    EXPECT_TRUE(Written(u"later", u"a\\d"));
    EXPECT_EQ(GetVariable(u"NATIVE_PROGRESS"), u"123");
    EXPECT_EQ(Script().NativeProgressTotal, 5);
    EXPECT_EQ(Count(u"        <Delete Registry>"), 3);
    EXPECT_EQ(Count(u"          < HKEY_CURRENT_USER\\" + Key(u"a\\b\\c") + u"\\v2 >"), 1);
    EXPECT_EQ(Count(u"          < HKEY_CURRENT_USER\\" + Key(u"a\\b") + u" >"), 1);
    EXPECT_EQ(Count(u"      </NATIVE UNINSTALL>"), 1);
    // Newest first: the last value written is the first one removed; the
    // progress counted the weights up to the journal's total.
    const std::vector<test::ProgressReport> progress = Progress();
    ASSERT_FALSE(progress.empty());
    // Three elements give three reports at the end, so the third from last belongs to the element
    // undone first.
    EXPECT_NE(progress[progress.size() - 3].text.find(u"\\v3"), Text::npos);
    // A full count is shown as max - 1, the cap from the progress table.
    EXPECT_EQ(progress.back().position, progress.back().max - 1);
}

TEST_F(NativeThreadTest, EachElementIsUndoneInTheViewItWasRecordedIn) {
    const Text key = u"Software\\QivTest\\" + folder_.filename().u16string();
    // Runs an action in the 64-bit registry view. The platform is set first, then the view is
    // applied, and both are put back afterwards.
    const auto inWideView = [&key](const std::function<void()>& action) {
        qiv::Run().PlatformName = u"x64";
        NativeEngineHost().ApplyRegistryView();
        action();
        NativeEngineHost().ResetRegistryView();
        qiv::Run().PlatformName = u"Win32";
    };
    TNativeThread writer;
    qiv::Run().PlatformName = u"x64";
    ASSERT_TRUE(RunOperation(writer, kNativeWriteRegistry, WriteFields(u"wide", u"1", u"STRING", u"", u"2|")));
    // Back to Win32 before the rollback, so that the wide view can come from nowhere but the
    // element's recorded bitness.
    qiv::Run().PlatformName = u"Win32";
    EXPECT_EQ(PendingNativeLog().Bitness[0], u"x64");
    // Both start at the value that fails the test, so a check that never ran cannot pass.
    bool before = false, after = true;
    inWideView([&] { before = RegValueExists(kHkeyLocalMachine, key, u"wide", u""); });
    ASSERT_TRUE(before);
    RunThread(Text(kNativeRollback));
    inWideView([&] { after = RegKeyExists(kHkeyLocalMachine, key, u""); });
    EXPECT_FALSE(after);
    // The run's platform is its own again.
    EXPECT_EQ(qiv::Run().PlatformName, u"Win32");
    inWideView([&key] {
        uint32_t error = 0;
        RegRemoveKeyTree(kHkeyLocalMachine, key, u"", error);
    });
}

TEST_F(NativeThreadTest, ARollbackAlwaysEndsWithResultOne) {
    TNativeThread writer;
    ASSERT_TRUE(RunOperation(writer, kNativeWriteRegistry, WriteFields(u"v", u"1", u"STRING", u"locked")));
    // Denied after the write: the value exists and is journaled, but cannot be removed.
    ScopedRegistryDenial denial(kHkeyCurrentUser, Key(u"locked"));
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"ABORT");
    RunThread(Text(kNativeUninstall));
    EXPECT_EQ(NativeJob().Result, 0);
    // Reset between the runs, so that the rollback does not start out as cancelled by the failed
    // uninstall.
    ScriptVariables().SetItem(u"QUAV_IsCancelled", u"FALSE");
    RunThread(Text(kNativeRollback));
    EXPECT_EQ(NativeJob().Result, 1);
    // Result 1 does not mean that the rollback undid the element: the denied value is still there.
    EXPECT_TRUE(Written(u"v", u"locked"));
}

TEST_F(NativeThreadTest, TheOptionReaders) {
    struct Case {
        TextView rollback;
        bool applyInstall;
        TextView delay;
        bool rollbackEnabled, delayed;
    };
    // Rollback is on unless the variable says false, so an empty text enables it, but a call of
    // ApplyInstall turns it off even with TRUE. The delay works the other way round: it needs the
    // word true, in either case, and "yes" does not count.
    const Case cases[] = {
        {u"TRUE", false, u"true", true, true},    {u"false", false, u"FALSE", false, false},
        {u"", false, u"yes", true, false},        {u"TRUE", true, u"TRUE", false, true},
    };
    for (const Case& c : cases) {
        ScriptVariables().SetItem(u"NATIVE_ROLLBACK", c.rollback);
        ScriptVariables().SetItem(u"DELAYUNTIL_APPLYCHANGES", c.delay);
        Globals().ApplyInstallWasCalled = c.applyInstall;
        EXPECT_EQ(IsNativeRollbackEnabled(), c.rollbackEnabled) << ToUtf8(c.rollback) << c.applyInstall;
        EXPECT_EQ(IsDelayUntilApplyChanges(), c.delayed) << ToUtf8(c.delay);
    }
}

}  // namespace
}  // namespace qiv
