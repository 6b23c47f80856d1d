// The archive statements over doubles of the archive calls (the workers
// themselves are real): what each statement hands to its call from its
// parameters, its result, the format table and the creation settings that
// carry over between compressions, the listing's quoting, the cancel
// protocol after a cancelled job, and that the waits run on the executor's
// thread. The real library runs under Wine
// (tests/executor/win/archive_statements_win_test.cpp).
#include "executor/archive_statements.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/worker_thread.h"
#include "executor/archive_workers.h"
#include "executor/command_table.h"
#include "executor/worker_wait.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

// The separator goes in front of every entry but the first, so an empty list gives an empty text
// and {a, b} gives "a,b". Entries are not quoted, so one with a comma would read as two in an
// expected call.
std::string Joined(const TStringList& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i) out += (i ? "," : "") + ToUtf8(list[i]);
    return out;
}

class ArchiveStatementsTest : public ::testing::Test {
protected:
    // The variables are cleared first, because every value set below would otherwise be wiped
    // again. The doubles capture this fixture, so the table is filled anew for each test.
    void SetUp() override {
        ClearVariables();
        SetVariable(u"QUAV_IsCancelled", u"FALSE", u"Test");
        SetVariable(u"QUAV_thCancelled", u"FALSE", u"Test");
        SetVariable(u"DIR", u"C:\\work", u"Test");
        // The stored text is "se", two backslashes, "cret word". The doubled backslash shows
        // whether a value was treated as a path: a path would keep only one of the two.
        SetVariable(u"PW", u"se\\\\cret word", u"Test");
        // These settings live outside the script variables, so ClearVariables does not reach them.
        // Without the reset, the first compression of a test would start from the codes of an
        // earlier test.
        LastArchiveCreationSettings() = {};
        // A silent run keeps the cancel message box away, so the cancel test needs no double for
        // it.
        qiv::Run().SilentMode = true;
        ArchiveWorkerFunctions& table = ArchiveWorkerSystem();
        // The force argument tells the two callers apart in the notes: the statement's own switch
        // is noted as "off", the worker's as "worker off".
        table.RedirectionOff = [this](bool force) { Note(force ? "worker off" : "off"); };
        table.RedirectionBack = [this](bool force) { Note(force ? "worker back" : "back"); };
        // Folder creation succeeds without a note, so a statement that makes its target folder
        // still shows a single work call.
        table.ForceDirectories = [](const Text&) { return true; };
        table.WakeWindow = [](intptr_t) {};
        // The call is noted before Answer decides on the outcome, so a failed or cancelled job
        // leaves its note too.
        table.Test = [this](const Text& archive, const Text& password, Text& error, const ArchiveProgressCall& p) {
            Note("test " + ToUtf8(archive) + " [" + ToUtf8(password) + "]");
            return Answer(p, error);
        };
        table.Extract = [this](const Text& archive, const Text& password, const Text& target, bool flag, bool all,
                               Text& error, const ArchiveProgressCall& p) {
            Note("extract " + ToUtf8(archive) + " [" + ToUtf8(password) + "] " + ToUtf8(target) +
                 (flag ? " flag" : "") + (all ? " all" : ""));
            return Answer(p, error);
        };
        // The second list comes before the first in this signature, and both have the same type,
        // so a swap would compile. The note names each list to make such a swap visible.
        table.Create = [this](const Text& archive, const Text& password, const Text& switches, int32_t format,
                              int32_t mode, Text& error, TStringList& second, TStringList& first,
                              const ArchiveProgressCall& p) {
            Note("create " + ToUtf8(archive) + " [" + ToUtf8(password) + "] " + ToUtf8(switches) + " format " +
                 std::to_string(format) + " mode " + std::to_string(mode) + " first " + Joined(first) +
                 " second " + Joined(second));
            return Answer(p, error);
        };
        table.Delete = [this](const Text& archive, const Text& password, Text& error, const TStringList& files,
                              const ArchiveProgressCall& p) {
            Note("delete " + ToUtf8(archive) + " [" + ToUtf8(password) + "] " + Joined(files));
            return Answer(p, error);
        };
        // This call has no progress parameter, so it bypasses Answer: cancelDuringCall_ has no
        // effect on it, and it looks at error_ itself.
        table.List = [this](const Text& archive, const Text& password, Text& error, TStringList& names) {
            Note("list " + ToUtf8(archive) + " [" + ToUtf8(password) + "]");
            if (!error_.empty()) {
                error = error_;
                return false;
            }
            for (const Text& name : names_) names.Add(name);
            return true;
        };
    }
    void TearDown() override { ClearVariables(); }

    // Both the executor's thread and the worker's thread add notes, hence the lock. RunOne and
    // WorkCalls touch the vector without it, so they may run only while no worker is active.
    void Note(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(call);
    }

    // One progress report; a cancel during it, when asked for, or a
    // failure text makes the call fail.
    bool Answer(const ArchiveProgressCall& progress, Text& error) {
        // The cancel is stored before the report is made, so that same report already meets it and
        // answers 0.
        if (cancelDuringCall_) {
            SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
            SetVariable(u"QUAV_thCancelled", u"TRUE", u"Test");
        }
        // An answer of 0 asks the call to stop. It fails with "#255" here whatever error_ holds.
        if (progress(u"C:\\work\\item.bin", 50, 100) == 0) {
            error = u"#255";
            return false;
        }
        // One field steers both results: an empty error_ means success, and a text is handed out
        // together with a false return.
        error = error_;
        return error_.empty();
    }

    // Only the notes are cleared between runs; variables and creation settings stay as the
    // previous statement left them. The expected outcome is Next even for a failed or cancelled
    // job, because such a job reports through its result variable.
    Text RunOne(const Text& command, std::initializer_list<Text> params, const Text& result) {
        calls_.clear();
        OneStatement statement(command, params);
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next) << ToUtf8(command);
        return GetVariable(result);
    }

    // The calls between the statement's own redirection switch.
    std::vector<std::string> WorkCalls() const {
        // "worker off" and "worker back" are found by the blank before their last word, the
        // statement's own notes by comparing the whole text. A test path or password containing "
        // off" or " back" would therefore drop out of the result as well.
        std::vector<std::string> work;
        for (const std::string& call : calls_)
            if (call.find(" off") == std::string::npos && call.find(" back") == std::string::npos && call != "off" &&
                call != "back")
                work.push_back(call);
        return work;
    }

    ScopedValue<ArchiveWorkerFunctions> table_{ArchiveWorkerSystem()};
    ScopedValue<bool> silent_{qiv::Run().SilentMode};
    std::mutex lock_;
    std::vector<std::string> calls_;
    // Empty lets the job succeed; any other text makes it fail with that text.
    Text error_;
    bool cancelDuringCall_ = false;
    std::vector<Text> names_;
};

// In the first row "$DIR$" followed by two backslashes and "in" expands to "C:\work", both
// backslashes and "in", and then collapses to "C:\work\in". In the compression row format number 1
// becomes code 5, three FALSE flags give mode 0, and "-mx$PW$" keeps both backslashes of the
// password.
TEST_F(ArchiveStatementsTest, EachStatementHandsItsParametersToItsCall) {
    // Paths are expanded and lose doubled backslashes; a password and the
    // switch text are expanded only.
    const struct {
        Text command;
        // The list's backing array lives as long as rows only because the rows are built by
        // aggregate initialisation. Filling a row through a constructor would leave the list
        // dangling.
        std::initializer_list<Text> params;
        std::string call;
    } rows[] = {
        {u"Extract 7Zip Archive",
         {u"$DIR$\\\\in\\a.7z", u"$DIR$\\\\out\\", u"RESULT", u"$PW$", u"TRUE", u"FALSE"},
         "extract C:\\work\\in\\a.7z [se\\\\cret word] C:\\work\\out\\ flag all"},
        {u"Extract 7Zip Archive",
         {u"$DIR$\\a.7z", u"$DIR$\\out", u"RESULT", u"", u"FALSE", u"TRUE"},
         "extract C:\\work\\a.7z [] C:\\work\\out"},
        {u"Test 7Zip Archive", {u"$DIR$\\\\a.7z", u"$PW$", u"RESULT"}, "test C:\\work\\a.7z [se\\\\cret word]"},
        {u"Compress 7Zip Archive",
         {u"$DIR$\\new.zip", u"$PW$", u"$DIR$\\\\a.txt|\"$DIR$\\b c.txt\"", u"$DIR$\\*.ini", u"1", u"-mx$PW$", u"FALSE",
          u"FALSE", u"FALSE", u"RESULT"},
         "create C:\\work\\new.zip [se\\\\cret word] -mxse\\\\cret word format 5 mode 0 first C:\\work\\a.txt,"
         "C:\\work\\b c.txt second C:\\work\\*.ini"},
        {u"Delete 7Zip Archive", {u"$DIR$\\a.7z", u"$PW$", u"a.txt|\"sub\\b c.txt\"", u"RESULT"},
         "delete C:\\work\\a.7z [se\\\\cret word] a.txt,sub\\b c.txt"},
        {u"List 7Zip Archive", {u"$DIR$\\\\a.7z", u"$PW$", u"RESULT"}, "list C:\\work\\a.7z [se\\\\cret word]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        const Text result = RunOne(row.command, row.params, u"RESULT");
        // The listing writes the names instead of a success word, and names_ is empty here, so its
        // result is not compared.
        if (row.command != u"List 7Zip Archive") {
            EXPECT_EQ(result, u"SUCCESS");
        }
        // Comparing the whole vector also proves that the statement made exactly one work call.
        EXPECT_EQ(WorkCalls(), std::vector<std::string>{row.call});
        // Redirection off for the statement, and on the worker's own thread.
        ASSERT_GE(calls_.size(), 3u);
        // The unforced notes stand first and last, so the statement's own switch encloses
        // everything the worker does.
        EXPECT_EQ(calls_.front(), "off");
        EXPECT_EQ(calls_.back(), "back");
    }
}

// Four statements pass on the library's text as it is. The listing puts "#ERROR\" in front of it,
// which marks it off from a list of names.
TEST_F(ArchiveStatementsTest, AFailedJobWritesItsErrorText) {
    error_ = u"#2";
    const struct {
        Text command;
        std::initializer_list<Text> params;
        Text result;
    } rows[] = {
        {u"Extract 7Zip Archive", {u"a.7z", u"out", u"R", u"", u"", u""}, u"#2"},
        {u"Test 7Zip Archive", {u"a.7z", u"", u"R"}, u"#2"},
        {u"Compress 7Zip Archive", {u"a.7z", u"", u"a.txt", u"", u"0", u"", u"", u"", u"", u"R"}, u"#2"},
        {u"Delete 7Zip Archive", {u"a.7z", u"", u"a.txt", u"R"}, u"#2"},
        {u"List 7Zip Archive", {u"a.7z", u"", u"R"}, u"#ERROR\\#2"},
    };
    for (const auto& row : rows) EXPECT_EQ(RunOne(row.command, row.params, u"R"), row.result) << ToUtf8(row.command);
}

TEST_F(ArchiveStatementsTest, TheFormatTableAndTheModeFlagsCarryOverBetweenCompressions) {
    // Numbers just outside the table, -1 and 7, give -1; a compression with such a number keeps
    // the previous format code.
    EXPECT_EQ(ArchiveFormatCodeOf(-1), -1);
    // The position in this array is the format number a script writes, and the value is the code
    // handed on.
    const int32_t codes[] = {0, 5, 4, 6, 130, 132, 1};
    for (int32_t number = 0; number < 7; ++number) EXPECT_EQ(ArchiveFormatCodeOf(number), codes[number]) << number;
    EXPECT_EQ(ArchiveFormatCodeOf(7), -1);

    // One compression after the other: format number, the three mode flags,
    // and the format and mode codes handed to the library.
    const struct {
        Text format;
        // A TRUE in flag7 gives mode 2, in flag8 mode 0 and in flag9 mode 1; a later TRUE wins,
        // and a row without one keeps the mode. "4" with TRUE, TRUE and an empty flag thus gives
        // code 130 and mode 0. The rows build on each other, so their order matters.
        Text flag7, flag8, flag9;
        std::string codes;
    } rows[] = {
        {u"9", u"", u"", u"", "format 0 mode 0"},              // the start values
        {u"3", u"TRUE", u"", u"", "format 6 mode 2"},
        {u"9", u"", u"", u"", "format 6 mode 2"},              // both carried over
        {u"-1", u"FALSE", u"FALSE", u"TRUE", "format 6 mode 1"},
        {u"4", u"TRUE", u"TRUE", u"", "format 130 mode 0"},    // later flags overwrite
        {u"6", u"", u"", u"", "format 1 mode 0"},
        {u"0", u"TRUE", u"-1", u"TRUE", "format 0 mode 1"},
    };
    for (const auto& row : rows) {
        RunOne(u"Compress 7Zip Archive", {u"a.7z", u"", u"a.txt", u"", row.format, u"", row.flag7, row.flag8, row.flag9,
                                          u"R"},
               u"R");
        const std::vector<std::string> work = WorkCalls();
        ASSERT_EQ(work.size(), 1u);
        EXPECT_NE(work[0].find(row.codes), std::string::npos) << work[0] << " / " << row.codes;
    }
    // A format that is not a number reaches the executor and leaves the
    // settings alone.
    OneStatement statement(u"Compress 7Zip Archive", {u"a.7z", u"", u"a.txt", u"", u"zip", u"", u"TRUE", u"", u"", u"R"});
    // The statement is dispatched directly, because RunOne expects an outcome and not an
    // exception.
    EXPECT_ANY_THROW(DispatchStatement(statement.run));
    EXPECT_EQ(LastArchiveCreationSettings().FormatCode, 0);
    // The last row left mode 1. This statement's first flag is TRUE and would have given mode 2,
    // so the flags are not stored once the format has failed to parse.
    EXPECT_EQ(LastArchiveCreationSettings().ModeCode, 1);
}

// A backslash alone brings no quotes. A quote inside a quoted name is doubled, and an empty
// archive gives an empty text.
TEST_F(ArchiveStatementsTest, TheListingQuotesNamesWithABlankAQuoteOrABar) {
    const struct {
        std::vector<Text> names;
        Text result;
    } rows[] = {
        {{u"with blank.txt", u"plain.txt"}, u"\"with blank.txt\"|plain.txt"},
        {{u"sub\\a.txt", u"say \"hi\".txt", u"a|b"}, u"sub\\a.txt|\"say \"\"hi\"\".txt\"|\"a|b\""},
        {{u"only"}, u"only"},
        {{}, u""},
    };
    for (const auto& row : rows) {
        names_ = row.names;
        EXPECT_EQ(RunOne(u"List 7Zip Archive", {u"a.7z", u"", u"NAMES"}, u"NAMES"), row.result) << ToUtf8(row.result);
        TStringList back;
        // Reading the text back must give as many entries as went in: an unquoted "a|b" would
        // split in two.
        back.SetDelimitedText(row.result, u'|', u'"');
        EXPECT_EQ(back.Count(), static_cast<int>(row.names.size()));
    }
}

// The listing is left out because its call takes no progress report that could answer a cancel.
TEST_F(ArchiveStatementsTest, ACancelDuringTheJobRunsTheCancelProtocolAndStillWritesTheResult) {
    cancelDuringCall_ = true;
    const struct {
        Text command;
        std::initializer_list<Text> params;
    } rows[] = {
        {u"Extract 7Zip Archive", {u"a.7z", u"out", u"R", u"", u"", u""}},
        {u"Test 7Zip Archive", {u"a.7z", u"", u"R"}},
        {u"Compress 7Zip Archive", {u"a.7z", u"", u"a.txt", u"", u"0", u"", u"", u"", u"", u"R"}},
        {u"Delete 7Zip Archive", {u"a.7z", u"", u"a.txt", u"R"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(ToUtf8(row.command));
        // The previous row's call left this at TRUE, which would make the next statement start out
        // cancelled.
        SetVariable(u"QUAV_IsCancelled", u"FALSE", u"Test");
        // Starting from FALSE, the TRUE checked below can only come from this row's cancel.
        SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
        // FALSE here keeps the outcome at Next, which RunOne expects; with TRUE the cancel would
        // end the run.
        SetVariable(u"ABORTONERROR", u"FALSE", u"Test");
        // The worker's report answered the cancel: the job failed.
        EXPECT_EQ(RunOne(row.command, row.params, u"R"), u"#255");
        EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");
    }
}

TEST_F(ArchiveStatementsTest, TheWaitsRunOnTheExecutorsThreadOnly) {
    const ScopedValue<WorkerWaitFunctions> wait(WorkerWaitPlatform());
    // The original step is copied out first. Calling it through the table from inside the
    // replacement would call the replacement again without end.
    const auto step = WorkerWaitPlatform().PumpStep;
    int steps = 0, offThread = 0;
    // The replacement holds references to locals, so it must not be called after the test body
    // returns.
    WorkerWaitPlatform().PumpStep = [&](TThread* thread) {
        ++steps;
        if (!IsMainThread()) ++offThread;
        step(thread);
    };
    RunOne(u"Extract 7Zip Archive", {u"a.7z", u"out", u"R", u"", u"", u""}, u"R");
    RunOne(u"Compress 7Zip Archive", {u"a.7z", u"", u"a.txt", u"", u"0", u"", u"", u"", u"", u"R"}, u"R");
    RunOne(u"Delete 7Zip Archive", {u"a.7z", u"", u"a.txt", u"R"}, u"R");
    // Each of the three statements has to wait at least one step. Without this check the next one
    // would also hold if the replacement had never been called.
    EXPECT_GE(steps, 3);
    EXPECT_EQ(offThread, 0);
}

}  // namespace
}  // namespace qiv
