// The archive workers through their creators, with the archive calls of
// the platform table replaced by doubles that report progress as the
// library would: the percentage rule, the file-list rules, what each
// worker hands to its call and publishes, the cancel answer of the
// progress report, and the deferred extraction's choices. The real library
// runs under Wine (tests/executor/win/archive_workers_win_test.cpp).
#include "executor/archive_workers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/variable_access.h"
#include "executor/executor_platform.h"
#include "executor/start_section.h"
#include "media/web_media.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// The product is formed before the division: 1 of 3 gives 100 / 3 = 33, plus one 34. 100 of 100
// would give 101 and is cut to 100. A total of 0 must be answered before the division and counts
// as finished.
TEST(ArchiveProgressPercent, DoneTimesHundredDivTotalPlusOneAtMostHundred) {
    const struct {
        int64_t done, total;
        int32_t percent;
    } rows[] = {
        {0, 100, 1},      {50, 100, 51},   {98, 100, 99},   {99, 100, 100},
        {100, 100, 100},  // the last report of a 100-byte item
        {1, 3, 34},       {2, 3, 67},      {3, 3, 100},
        // Past 2^31 bytes the product needs 64 bits.
        {int64_t{3} << 32, int64_t{4} << 32, 76},
        {int64_t{1} << 40, int64_t{1} << 40, 100},
        {0, 0, 100},  // no total: nothing left to do
    };
    for (const auto& r : rows) EXPECT_EQ(ArchiveProgressPercent(r.done, r.total), r.percent) << r.done << "/" << r.total;
}

// Without quotes, "C:\My Files\b.txt" falls apart at its blank into "C:\My" and "Files\b.txt".
// Inside quotes a blank or bar is kept and a doubled quote becomes a single one. An empty text
// gives no entry at all, not one empty entry.
TEST(ParseArchiveFileList, BarsAndBlanksSeparateOutsideQuotes) {
    const struct {
        Text text;
        std::vector<Text> entries;
    } rows[] = {
        {u"C:\\in\\a.txt|\"C:\\My Files\\b.txt\"", {u"C:\\in\\a.txt", u"C:\\My Files\\b.txt"}},
        {u"C:\\in\\a.txt|C:\\My Files\\b.txt", {u"C:\\in\\a.txt", u"C:\\My", u"Files\\b.txt"}},
        {u"\"C:\\a \"\"q\"\" b\\*.*\"", {u"C:\\a \"q\" b\\*.*"}},
        {u"one", {u"one"}},
        {u"", {}},
    };
    for (const auto& r : rows) {
        TStringList list;
        // The entry put in beforehand has to vanish, also for an empty text: the parser replaces
        // the content of the list and does not append to it.
        list.Add(u"left from before");
        ParseArchiveFileList(r.text, list);
        std::vector<Text> entries;
        for (int i = 0; i < list.Count(); ++i) entries.push_back(list[i]);
        EXPECT_EQ(entries, r.entries) << ToUtf8(r.text);
    }
}

// Copies the entries, so the fixture holds no reference to a list it was handed only for the
// length of a call.
std::vector<Text> Lines(const TStringList& list) {
    std::vector<Text> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

class ArchiveWorkersTest : public ::testing::Test {
protected:
    // Cancel flags and script values are shared by the whole program, so both are put into a known
    // state before the doubles go in. A cancel left behind would stop every job at its first
    // report.
    void SetUp() override {
        ClearVariables();
        StoreCancel(u"FALSE");
        Script().WebMediaValues.Clear();
        ArchiveWorkerFunctions& table = ArchiveWorkerSystem();
        // Every call the doubles see, in order, on any thread.
        table.ForceDirectories = [this](const Text& folder) {
            Note("make " + ToUtf8(folder));
            return true;
        };
        // No folder exists unless a test names it in folders_, so by default the deferred
        // extraction finds nothing beside the engine.
        table.DirectoryExists = [this](const Text& folder) { return folders_.count(folder) != 0; };
        table.RedirectionOff = [this](bool force) { Note(force ? "worker off" : "off"); };
        table.RedirectionBack = [this](bool force) { Note(force ? "worker back" : "back"); };
        table.WakeWindow = [](intptr_t) {};
        // The password is noted without brackets, so an empty one leaves a trailing blank in the
        // expected text.
        table.Test = [this](const Text& archive, const Text& password, Text& errorText,
                            const ArchiveProgressCall& progress) {
            Note("test " + ToUtf8(archive) + " " + ToUtf8(password));
            return Report(progress, errorText);
        };
        // The two switches show up only when they are true: a note ending in " all" without "
        // flag" means flag was false.
        table.Extract = [this](const Text& archive, const Text& password, const Text& target, bool flag,
                               bool overwriteAll, Text& errorText, const ArchiveProgressCall& progress) {
            Note("extract " + ToUtf8(archive) + " " + ToUtf8(password) + " " + ToUtf8(target) +
                 (flag ? " flag" : "") + (overwriteAll ? " all" : ""));
            return Report(progress, errorText);
        };
        // The lists arrive second before first; they are kept apart in two fields so that a test
        // can tell whether they were swapped.
        table.Create = [this](const Text& archive, const Text& password, const Text& switches, int32_t format,
                              int32_t mode, Text& errorText, TStringList& second, TStringList& first,
                              const ArchiveProgressCall& progress) {
            Note("create " + ToUtf8(archive) + " " + ToUtf8(password) + " " + ToUtf8(switches) + " " +
                 std::to_string(format) + " " + std::to_string(mode));
            first_ = Lines(first);
            second_ = Lines(second);
            return Report(progress, errorText);
        };
        table.Delete = [this](const Text& archive, const Text& password, Text& errorText, const TStringList& files,
                              const ArchiveProgressCall& progress) {
            Note("delete " + ToUtf8(archive) + " " + ToUtf8(password));
            // The files to delete share first_ with the compression's first list, so a test that
            // runs both sees only the later one.
            first_ = Lines(files);
            return Report(progress, errorText);
        };
    }
    void TearDown() override {
        ClearVariables();
        Script().WebMediaValues.Clear();
    }

    // Both variables are set together, so a test does not depend on which of them the progress
    // report looks at.
    static void StoreCancel(const Text& value) {
        SetVariable(u"QUAV_IsCancelled", value, u"Test");
        SetVariable(u"QUAV_thCancelled", value, u"Test");
    }

    // Notes come from the test's thread and from the worker's, hence the lock. The tests read
    // calls_ without it, and only after the creator has returned.
    void Note(const std::string& call) {
        std::lock_guard<std::mutex> hold(callsLock_);
        calls_.push_back(call);
    }

    // The library's reports for one item of 100 bytes, stopping where an
    // answer says so; fails with error 255 when stopped or told to.
    bool Report(const ArchiveProgressCall& progress, Text& errorText) {
        // The three reports amount to 1, 41 and 100 percent. Each answer is recorded before it is
        // judged, so a cancelled job leaves the 0 as its last entry.
        for (int64_t done : {int64_t{0}, int64_t{40}, int64_t{100}}) {
            answers_.push_back(progress(u"C:\\work\\sub\\item.bin", done, 100));
            if (answers_.back() == 0) {
                errorText = u"#255";
                return false;
            }
        }
        // fail_ takes effect only after all reports were made, so a failed job has still published
        // its full progress. A stopped job never gets here.
        if (fail_) errorText = u"#255";
        return !fail_;
    }

    std::vector<std::string> calls_;
    std::mutex callsLock_;
    std::vector<int32_t> answers_;
    std::vector<Text> first_, second_;
    // Paths are compared as plain text, so an entry must be written exactly as the code asks for
    // it, without a closing backslash.
    std::set<Text> folders_;
    bool fail_ = false;
    ScopedValue<ArchiveWorkerFunctions> table_{ArchiveWorkerSystem()};
    ScopedValue<ExecutorPlatformFunctions> platform_{ExecutorPlatform()};
    ScopedValue<StartSectionValues> start_{StartValues()};
    // The folder ends in a backslash and is handed on like that, as the expected "make" and
    // "extract" notes show.
    ScopedValue<Text> exeFolder_{qiv::Run().ExeFolder, u"C:\\setup\\"};
    ScopedValue<Text> sfxPath_{qiv::Run().SfxPath, u"C:\\setup\\package.exe"};
    // Not silent, so the box that a cancel brings up can be observed.
    ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
};

// The job is shared with the worker, which fills in its results; they are read once the creator
// has returned.
TEST_F(ArchiveWorkersTest, ExtractMakesTheTargetAndPublishesTheLastPercent) {
    auto job = std::make_shared<DirectExtractJob>();
    job->Archive = u"C:\\in\\a.7z";
    job->Password = u"pw";
    job->TargetFolder = u"C:\\out\\deep\\";
    job->Flag = false;
    job->OverwriteAll = true;
    EXPECT_TRUE(RunDirectExtract(job));
    // The order matters: the worker switches redirection off before it makes the folder, and back
    // on before the caller restores its own.
    EXPECT_EQ(calls_, (std::vector<std::string>{"off", "worker off", "make C:\\out\\deep\\",
                                                "extract C:\\in\\a.7z pw C:\\out\\deep\\ all", "worker back",
                                                "back"}));
    EXPECT_TRUE(job->Finished());
    EXPECT_EQ(job->ErrorText, u"");
    EXPECT_EQ(job->Percent, 100);
    // Only the file name of the reported path appears, without "C:\work\sub\". The last report's
    // 101 was cut to 100.
    EXPECT_EQ(job->ProgressText, u"item.bin, 100% complete");
    // An answer of 1 lets the call go on.
    EXPECT_EQ(answers_, (std::vector<int32_t>{1, 1, 1}));
    // The report reached the worker mailbox.
    EXPECT_EQ(GetVariable(u"PROGRESSTEXT"), u"item.bin, 100% complete");
    EXPECT_EQ(GetVariable(u"QUAV_thProgress"), u"100");
}

TEST_F(ArchiveWorkersTest, TestOnlyNeverMakesTheTargetFolder) {
    auto job = std::make_shared<DirectExtractJob>();
    job->Archive = u"C:\\in\\a.7z";
    // The folder is set on purpose: a missing "make" note then shows that testing ignores it.
    job->TargetFolder = u"C:\\never\\";
    job->TestOnly = true;
    EXPECT_TRUE(RunDirectExtract(job));
    EXPECT_EQ(calls_, (std::vector<std::string>{"off", "worker off", "test C:\\in\\a.7z ", "worker back", "back"}));
}

TEST_F(ArchiveWorkersTest, AFailureGivesTheLibraryErrorText) {
    fail_ = true;
    auto extract = std::make_shared<DirectExtractJob>();
    // The job's fields can stay empty, because the double looks only at fail_.
    EXPECT_FALSE(RunDirectExtract(extract));
    EXPECT_EQ(extract->ErrorText, u"#255");
    auto remove = std::make_shared<DirectDeleteJob>();
    EXPECT_FALSE(RunDirectDelete(remove));
    EXPECT_EQ(remove->ErrorText, u"#255");
}

// The exception starts inside the worker. Its message must reach the job, and the job must still
// count as finished, or whoever waits for it would go on waiting.
TEST_F(ArchiveWorkersTest, AnExceptionInTheWorkBecomesTheErrorText) {
    ArchiveWorkerSystem().ForceDirectories = [](const Text&) -> bool { throw EInOutError(u"no disk"); };
    auto job = std::make_shared<DirectExtractJob>();
    EXPECT_FALSE(RunDirectExtract(job));
    EXPECT_EQ(job->ErrorText, u"no disk");
    EXPECT_TRUE(job->Finished());
}

TEST_F(ArchiveWorkersTest, CompressHandsBothListsParsed) {
    auto job = std::make_shared<DirectCompressJob>();
    job->Archive = u"C:\\out\\b.7z";
    job->Password = u"pw";
    job->Switches = u"-ssw";
    job->FirstFiles = u"C:\\a.txt|\"C:\\My Files\\b.txt\"";
    job->SecondFiles = u"C:\\x\\*.*";
    // These are codes already, not the format numbers of a script, and the worker hands them on
    // unchanged.
    job->FormatCode = 130;
    job->ModeCode = 1;
    EXPECT_TRUE(RunDirectCompress(job));
    // Two notes stand before this one, the caller's "off" and the worker's "worker off"; a
    // compression makes no folder first.
    EXPECT_EQ(calls_[2], "create C:\\out\\b.7z pw -ssw 130 1");
    EXPECT_EQ(first_, (std::vector<Text>{u"C:\\a.txt", u"C:\\My Files\\b.txt"}));
    EXPECT_EQ(second_, (std::vector<Text>{u"C:\\x\\*.*"}));
    EXPECT_EQ(job->ProgressText, u"item.bin, 100% complete");
}

TEST_F(ArchiveWorkersTest, DeleteShowsThePercentAlone) {
    auto job = std::make_shared<DirectDeleteJob>();
    job->Archive = u"C:\\out\\b.7z";
    job->Files = u"old.txt|\"docs\\read me.txt\"";
    EXPECT_TRUE(RunDirectDelete(job));
    EXPECT_EQ(first_, (std::vector<Text>{u"old.txt", u"docs\\read me.txt"}));
    // Unlike extraction and compression, a deletion leaves the file name out of its progress text.
    EXPECT_EQ(job->ProgressText, u"100% complete");
}

TEST_F(ArchiveWorkersTest, ACancelStopsTheCallAtItsNextReport) {
    // The cancel is stored before the job starts, so the very first report, at 0 bytes, already
    // answers 0.
    StoreCancel(u"TRUE");
    auto job = std::make_shared<DirectExtractJob>();
    EXPECT_FALSE(RunDirectExtract(job));
    EXPECT_EQ(answers_, (std::vector<int32_t>{0}));
    EXPECT_EQ(job->ErrorText, u"#255");
    // The job ended because its call gave up, so the watchdog had no part in it.
    EXPECT_FALSE(job->EndedByWatchdog());
}

TEST_F(ArchiveWorkersTest, DeferredExtractionUnpacksBesideTheEngineOnce) {
    // The extraction is pending only while it is wanted and not yet done, so both values are set
    // explicitly.
    StartValues().MinimalExtraction = true;
    StartValues().DeferredExtractionDone = false;
    Script().WebMediaValues.Add(u"offline");
    // The second entry is stored scrambled, yet the call receives "se cret": the worker has to
    // turn it back before using it as the password.
    Script().WebMediaValues.Add(ScrambleWebMediaValue(u"se cret"));
    EXPECT_TRUE(DeferredExtractionPending());
    EXPECT_TRUE(WaitDeferredExtraction(true, true));
    // The package itself is the archive and the engine's folder the target. The note has " flag"
    // but no " all", so existing files are not all overwritten.
    EXPECT_EQ(calls_, (std::vector<std::string>{"off", "worker off", "make C:\\setup\\",
                                                "extract C:\\setup\\package.exe se cret C:\\setup\\ flag",
                                                "worker back", "back"}));
    EXPECT_TRUE(StartValues().DeferredExtractionDone);
    EXPECT_FALSE(DeferredExtractionPending());
    calls_.clear();
    // A second request succeeds without a single call, not even a redirection switch, because the
    // first one recorded its success.
    EXPECT_TRUE(WaitDeferredExtraction(true, true));
    EXPECT_TRUE(calls_.empty());
}

TEST_F(ArchiveWorkersTest, DeferredExtractionIsNotNeededBesideMediaFolders) {
    for (const Text folder : {u"C:\\setup\\data", u"C:\\setup\\offline"}) {
        // The assignment replaces the set, so each pass sees exactly one of the two folders;
        // either is enough on its own.
        folders_ = {folder};
        StartValues().DeferredExtractionDone = false;
        EXPECT_TRUE(WaitDeferredExtraction(true, true)) << ToUtf8(folder);
        EXPECT_TRUE(calls_.empty()) << ToUtf8(folder);
        // An extraction that was not needed counts as success but is not recorded as done.
        EXPECT_FALSE(StartValues().DeferredExtractionDone);
    }
}

// The second argument decides whether a failure is written to ABORTEDONERROR. The call returns
// false either way and leaves the extraction open, so a later request tries again.
TEST_F(ArchiveWorkersTest, DeferredExtractionFailureHonoursAbortOnError) {
    fail_ = true;
    std::vector<Text> boxes;
    ExecutorPlatform().ShowErrorBox = [&boxes](const Text& text, bool) { boxes.push_back(text); };
    // The taskbar call is replaced by one that does nothing, so the test does not touch the real
    // taskbar.
    ExecutorPlatform().SetTaskbarProgressState = [](bool, bool, bool) {};
    const struct {
        bool honour;
        const char16_t* abortedAfter;
    } rows[] = {{false, u""}, {true, u"TRUE"}};
    for (const auto& r : rows) {
        SetVariable(u"ABORTEDONERROR", u"", u"Test");
        StartValues().DeferredExtractionDone = false;
        EXPECT_FALSE(WaitDeferredExtraction(true, r.honour));
        EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), r.abortedAfter) << r.honour;
        EXPECT_FALSE(StartValues().DeferredExtractionDone);
    }
    // No cancel: no box.
    EXPECT_TRUE(boxes.empty());

    // A cancel shows the box once, with the cancel message.
    StoreCancel(u"TRUE");
    SetVariable(u"ABORTEDONERROR", u"", u"Test");
    EXPECT_FALSE(WaitDeferredExtraction(true, false));
    // The second cancelled request adds no box of its own, so the expected list below has a single
    // entry.
    EXPECT_FALSE(WaitDeferredExtraction(false, false));
    EXPECT_EQ(boxes, (std::vector<Text>{u"Setup cancelled"}));
}

}  // namespace
}  // namespace qiv
