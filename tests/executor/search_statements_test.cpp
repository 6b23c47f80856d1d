// The search and query statements: "Find All Files" with its worker run
// for real over a fixture tree (its order, progress, redirection and
// cancel) and over the platform's own files (quoted paths), the two update
// statements and "Check Computer" over fakes of the system queries (the
// waits: a bound, none, no wait, a cancel), and "Remote Run Program" with
// a recording fake (the credentials, the host, the command line, and a log
// that never holds a credential).
#include "executor/search_statements.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "core/worker_thread.h"
#include "engines/find_files.h"
#include "engines/search_workers.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "system/system_info.h"
#include "executor/statement_conventions.h"
#include "tests/engines/fake_tree.h"
#include "tests/executor/one_statement.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using test::FakeTree;
using test::FindFilesFixture;
using test::OneStatement;
using test::ScopedValue;

// The statement lives only for this call, so a test reads its results from the variables and the
// recorders afterwards.
StatementOutcome Dispatch(const Text& command, std::initializer_list<Text> params) {
    OneStatement statement(command, params);
    return DispatchStatement(statement.run);
}

// Shared base of the statement tests: it puts recorders in the place of the system and the
// platform, and a test then overrides the entries it needs. A derived SetUp has to call this one
// first, or its own replacements would be overwritten.
class SearchStatementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        // Boxes are collected instead of shown, so a test can count them and nothing waits for a
        // user.
        ExecutorPlatform().ShowErrorBox = [this](const Text& text, bool) { boxes_.push_back(text); };
        ExecutorPlatform().SetTaskbarProgressState = [](bool, bool, bool) {};
        // Takes the place of a message loop: CheckSynchronize runs on the main thread what a
        // worker has handed over to it.
        ExecutorPlatform().ProcessMessages = [] { CheckSynchronize(); };
        SearchQueryFunctions& system = SearchQuerySystem();
        system.EnterApartment = [this] {
            // The thread is part of the event, so a test can tell work done on the worker from
            // work done on the executor's thread.
            Record(IsMainThread() ? "main enter" : "worker enter");
            return true;
        };
        system.LeaveApartment = [this] { Record(IsMainThread() ? "main leave" : "worker leave"); };
        // The force flag is kept in the event text: a forced call from the worker reads "worker
        // off forced", a plain one from the main thread "main off".
        system.RedirectionOff = [this](bool force) {
            Record(std::string(IsMainThread() ? "main" : "worker") + (force ? " off forced" : " off"));
        };
        system.RedirectionBack = [this](bool force) {
            Record(std::string(IsMainThread() ? "main" : "worker") + (force ? " back forced" : " back"));
        };
    }
    void TearDown() override {
        qiv::Run().SilentMode = false;
        ClearVariables();
    }

    // Called from the main thread and from workers, hence the lock.
    void Record(const std::string& event) {
        std::lock_guard<std::mutex> hold(eventsLock_);
        events_.push_back(event);
    }
    // Returns a copy made under the lock, so the caller can compare it while a worker is still
    // recording.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> hold(eventsLock_);
        return events_;
    }

    // The saved values are members so that they are built before SetUp changes the tables; a test
    // may replace entries without putting them back itself.
    ScopedValue<SearchQueryFunctions> savedQueries_{SearchQuerySystem()};
    ScopedValue<FindFilesFunctions> savedFiles_{FindFilesSystem()};
    ScopedValue<ExecutorPlatformFunctions> savedPlatform_{ExecutorPlatform()};
    ScopedValue<WorkerWaitFunctions> savedWait_{WorkerWaitPlatform()};
    ScopedValue<SystemInfoFunctions> savedInfo_{SystemInfoSystem()};
    ScopedValue<bool> savedSilent_{qiv::Run().SilentMode};
    std::mutex eventsLock_;
    std::vector<std::string> events_;
    std::vector<Text> boxes_;
};

// ---- Find All Files ---------------------------------------------------------

TEST_F(SearchStatementsTest, FindAllFilesRunsTheSearchOnItsWorkerAndAnswersTheJoinedPaths) {
    const FakeTree tree = FindFilesFixture();
    FindFilesSystem() = tree.Table();
    SetVariable(u"TOP", u"C:\\\\top", u"Test");
    struct Case {
        const char16_t* mask;
        const char16_t* recurse;
        const char16_t* folders;
        // The output parameter as the script writes it: "$FOUND$" and the bare, lower-case
        // "found2" both name a variable, here FOUND and FOUND2.
        const char16_t* output;
        const char16_t* variable;
        const char16_t* expected;
    };
    // A folder comes after its own contents, and the files of a level after its subfolders: the
    // second case gives deep\y.txt, deep, one\x.txt, one. A mask without a path answers bare
    // names, and one that matches nothing answers an empty text.
    const Case cases[] = {
        // The mask is expanded and its doubled backslashes collapse.
        {u"$TOP$\\*.txt", u"FALSE", u"FALSE", u"$FOUND$", u"FOUND", u"C:\\top\\b.txt|C:\\top\\a.txt"},
        {u"$TOP$\\*.txt", u"TRUE", u"TRUE", u"found2", u"FOUND2",
         u"C:\\top\\one\\deep\\y.txt|C:\\top\\one\\deep|C:\\top\\one\\x.txt|C:\\top\\one|C:\\top\\link|"
         u"C:\\top\\two|C:\\top\\b.txt|C:\\top\\a.txt"},
        {u"C:\\top\\*.none", u"true", u"FALSE", u"NONE", u"NONE", u""},
        {u"*.txt", u"FALSE", u"TRUE", u"$BARE$", u"BARE", u"folder|bare.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.mask));
        EXPECT_EQ(Dispatch(u"Find All Files", {c.mask, c.recurse, c.folders, c.output}), StatementOutcome::Next);
        EXPECT_EQ(GetVariable(c.variable), c.expected);
        // The statement returns only after its worker is done with, so the next case can start one
        // of its own.
        EXPECT_FALSE(WorkerBusy());
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(SearchStatementsTest, FindAllFilesReportsFoldersOnTheBarAndFilesAsTheTextWithRedirectionOffOnBothThreads) {
    const FakeTree tree = FindFilesFixture();
    FindFilesSystem() = tree.Table();
    // The search counts on from this value and does not reset it, so a known start fixes the
    // numbers below: 10 becomes 11 when the top folder is entered and ends at 14 after four
    // folders.
    FindFilesProgressCounter() = 10;
    std::vector<Text> texts;
    // The listing runs on the worker. The checks further down read the texts without the lock
    // because the search is over by then.
    std::mutex textsLock;
    FindFilesFunctions& files = FindFilesSystem();
    // A copy of the fake's own function, taken before the entry is replaced; the wrapper below
    // would otherwise call itself.
    const auto list = files.List;
    files.List = [&](const Text& pattern, std::vector<FoundEntry>& entries) {
        // What the bar and the text showed when each listing began.
        {
            std::lock_guard<std::mutex> hold(textsLock);
            texts.push_back(ScriptVariables().GetItem(u"QUAV_thProgress") + u" " +
                            ScriptVariables().GetItem(u"QUAV_thProgressText"));
        }
        return list(pattern, entries);
    };
    Dispatch(u"Find All Files", {u"C:\\top\\*.txt", u"TRUE", u"FALSE", u"OUT"});
    // Each folder entered moves the bar and keeps the text; each file sets
    // the text and keeps the bar.
    EXPECT_EQ(texts, (std::vector<Text>{u"11 ", u"12 ", u"13 ", u"13 ", u"13 C:\\top\\one\\deep\\y.txt",
                                        u"14 C:\\top\\one\\x.txt", u"14 C:\\top\\one\\x.txt",
                                        u"14 C:\\top\\one\\x.txt"}));
    EXPECT_EQ(ScriptVariables().GetItem(u"QUAV_thProgressText"), u"C:\\top\\a.txt");
    EXPECT_EQ(ScriptVariables().GetItem(u"QUAV_thProgress"), u"14");
    // The two pairs are nested: the main thread switches first and switches back last, and the
    // worker switches by force for itself in between.
    EXPECT_EQ(Events(), (std::vector<std::string>{"main off", "worker off forced", "worker back forced", "main back"}));
}

TEST_F(SearchStatementsTest, ACancelledFindAllFilesAnswersWhatWasFoundAndRunsTheCancelProtocol) {
    const FakeTree tree = FindFilesFixture();
    FindFilesSystem() = tree.Table();
    // Set by the waiting main thread and read by the worker, which makes the point of the stop the
    // same in each run; without it the search could finish before the cancel is noticed.
    std::atomic<bool> stopAsked{false};
    FindFilesFunctions& files = FindFilesSystem();
    const auto list = files.List;
    files.List = [&](const Text& pattern, std::vector<FoundEntry>& entries) {
        // The deep folder's listing ends once the wait has asked the
        // worker to stop.
        if (pattern == u"C:\\top\\one\\deep\\*.*")
            while (!stopAsked) std::this_thread::sleep_for(1ms);
        return list(pattern, entries);
    };
    // The real step is kept and still called, so the wait itself goes on as usual and only the
    // flag is added.
    const auto step = WorkerWaitPlatform().PumpStep;
    WorkerWaitPlatform().PumpStep = [&](TThread* thread) {
        // The wait asks the worker to stop before its first step after the
        // cancel.
        if (IsCancelRequested()) stopAsked = true;
        step(thread);
    };
    struct Case {
        bool silent, abortOnError;
    };
    // The three cases differ in what follows the cancel: one box and Next, no box and Next when
    // silent, and one box and the end of the run when ABORTONERROR is TRUE.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.silent ? "silent" : "not silent") + (c.abortOnError ? ", abort on error" : ""));
        qiv::Run().SilentMode = c.silent;
        boxes_.clear();
        // Has to be false again for each case, or the deep folder's listing would not wait for the
        // stop.
        stopAsked = false;
        ClearVariables();
        SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
        SetVariable(u"ABORTONERROR", c.abortOnError ? u"TRUE" : u"FALSE", u"Test");
        // The cancel stands before the statement starts, so the wait meets it at its first step.
        SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
        EXPECT_EQ(Dispatch(u"Find All Files", {u"C:\\top\\*.txt", u"TRUE", u"TRUE", u"$PART$"}),
                  c.abortOnError ? StatementOutcome::EndOfRun : StatementOutcome::Next);
        // The search stopped after the deep folder's file: its folder, the
        // rest of "one" and the top level are left out.
        EXPECT_EQ(GetVariable(u"PART"), u"C:\\top\\one\\deep\\y.txt");
        // When the run ends because of ABORTONERROR, the variable stays FALSE; it is set to TRUE
        // only in the two cases where the script goes on.
        EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), c.abortOnError ? u"FALSE" : u"TRUE");
        EXPECT_EQ(boxes_.size(), c.silent ? 0u : 1u);
        // The worker ended by itself once asked, so none was given up on.
        EXPECT_EQ(AbandonedWorkerCount(), 0);
    }
}

TEST_F(SearchStatementsTest, FindAllFilesOverTheRealFileSystemQuotesPathsWithBlanks) {
    FindFilesSystem() = PlatformFindFiles();
    SearchQuerySystem().RedirectionOff = [](bool) {};
    SearchQuerySystem().RedirectionBack = [](bool) {};
    namespace fs = std::filesystem;
    // The random suffix keeps test runs that share the temporary folder apart.
    std::random_device random;
    const fs::path root = fs::temp_directory_path() / ("qiv-findall-" + std::to_string(random()));
    fs::create_directories(root / "with blank");
    std::ofstream(root / "with blank" / "one file.txt") << "x";
    std::ofstream(root / "plain.txt") << "x";
    Text base = root.u16string();
    // The search works with backslashes and answers with them, so the separators of the host's
    // path are changed before it becomes both the mask and the expected text.
    for (char16_t& c : base)
        if (c == u'/') c = u'\\';
    Dispatch(u"Find All Files", {base + u"\\*.txt", u"TRUE", u"FALSE", u"REAL"});
    // Only the path with a blank is quoted. This holds as long as the temporary folder's own path
    // has no blank, since plain.txt is expected without quotes.
    EXPECT_EQ(GetVariable(u"REAL"), u"\"" + base + u"\\with blank\\one file.txt\"|" + base + u"\\plain.txt");
    // With an error code, a clean-up that fails does not throw and so does not fail the test.
    std::error_code error;
    fs::remove_all(root, error);
}

// ---- The update statements --------------------------------------------------

class FakeUpdates : public UpdateCollection {
public:
    FakeUpdates(std::vector<Text> titles, bool failAtEnd) : titles_(std::move(titles)), failAtEnd_(failAtEnd) {}
    // With failAtEnd the count is one more than there are titles: three titles give 4, and asking
    // for index 3 throws after the first three were read.
    int Count() override { return static_cast<int>(titles_.size()) + (failAtEnd_ ? 1 : 0); }
    Text Title(int index) override {
        if (index >= static_cast<int>(titles_.size())) throw Exception(u"The agent failed");
        return titles_[static_cast<size_t>(index)];
    }

private:
    std::vector<Text> titles_;
    bool failAtEnd_;
};

TEST_F(SearchStatementsTest, TheUpdateStatementsAnswerTrueOrFalseAndTheJoinedTitles) {
    // The fake below captures these by reference, so each case changes its behaviour without
    // installing it again.
    std::vector<Text> titles = {u"Update for Runtime (KB200)", u"Plain", u"Say \"hi\""};
    bool fails = false;
    bool failAtEnd = false;
    Text criteria;
    SearchQuerySystem().SearchUpdates = [&](const Text& text,
                                            std::optional<bool>) -> std::unique_ptr<UpdateCollection> {
        Record(IsMainThread() ? "main search" : "worker search");
        criteria = text;
        // The whole query fails here, before any title is read: "Is Hotfix Installed" then answers
        // FALSE and "Find All Hotfixes" an empty text. A failure at the end of the titles keeps
        // those already read.
        if (fails) throw EOSError(u"Not implemented", 0x80004001u);
        return std::make_unique<FakeUpdates>(titles, failAtEnd);
    };
    SetVariable(u"KB", u"KB200", u"Test");
    struct Case {
        const char16_t* command;
        const char16_t* first;
        const char16_t* second;  // null: the statement has one parameter
        bool fails, failAtEnd;
        const char16_t* variable;
        const char16_t* expected;
    };
    // The search text is expanded and looked for within the titles, with case: "(KB200)" is found
    // and "(kb200)" is not. A title with a blank or a quote is quoted and its quotes are doubled,
    // while Plain stays bare.
    const Case cases[] = {
        {u"Is Hotfix Installed", u"($KB$)", u"$HOT$", false, false, u"HOT", u"TRUE"},
        {u"Is Hotfix Installed", u"(kb200)", u"hot2", false, false, u"HOT2", u"FALSE"},
        {u"Is Hotfix Installed", u"KB200", u"HOT3", true, false, u"HOT3", u"FALSE"},
        {u"Find All Hotfixes", u"$MISSING$", nullptr, false, false, u"MISSING",
         u"\"Update for Runtime (KB200)\"|Plain|\"Say \"\"hi\"\"\""},
        {u"Find All Hotfixes", u"MISSING2", nullptr, false, true, u"MISSING2",
         u"\"Update for Runtime (KB200)\"|Plain|\"Say \"\"hi\"\"\""},
        {u"Find All Hotfixes", u"MISSING3", nullptr, true, false, u"MISSING3", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.first));
        fails = c.fails;
        failAtEnd = c.failAtEnd;
        events_.clear();
        EXPECT_EQ(c.second ? Dispatch(c.command, {c.first, c.second}) : Dispatch(c.command, {c.first}),
                  StatementOutcome::Next);
        EXPECT_EQ(GetVariable(c.variable), c.expected);
        // Tells an empty answer that was stored from a variable that was not set, which matters
        // for MISSING3.
        EXPECT_TRUE(IsVariableDefined(c.variable));
        // The apartment is entered and left on the worker, around the query, and is left even when
        // the query throws.
        EXPECT_EQ(Events(), (std::vector<std::string>{"worker enter", "worker search", "worker leave"}));
        EXPECT_EQ(criteria, Text(c.command) == u"Is Hotfix Installed" ? u"IsInstalled = 1 and Type='Software'"
                                                                       : u"IsInstalled = 0 and Type='Software'");
    }
}

TEST_F(SearchStatementsTest, ACancelledUpdateQueryIsEndedByItsWatchdog) {
    // A limit of 50 ms keeps the test short; the name checked is the one the statement's kind of
    // worker gives its watchdog.
    WorkerWaitPlatform().MakeWatchdog = [](const WorkerKind& kind) -> std::unique_ptr<WatchdogTimer> {
        EXPECT_EQ(kind.WatchdogName, u"tfahTimer");
        return std::make_unique<ThreadWatchdogTimer>(50ms);
    };
    std::atomic<bool> release{false};
    SearchQuerySystem().SearchUpdates = [&](const Text&, std::optional<bool>) -> std::unique_ptr<UpdateCollection> {
        // An agent that takes its time and ignores every request to stop.
        while (!release) std::this_thread::sleep_for(1ms);
        // This title would match KB1 and answer TRUE, so a late write by the ended worker would
        // show in HOT.
        return std::make_unique<FakeUpdates>(std::vector<Text>{u"KB1"}, false);
    };
    SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
    EXPECT_EQ(Dispatch(u"Is Hotfix Installed", {u"KB1", u"HOT"}), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"HOT"), u"FALSE");
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"TRUE");
    EXPECT_EQ(boxes_.size(), 1u);
    // The worker still sits in the query, so it is counted as abandoned while the statement has
    // already answered FALSE.
    EXPECT_EQ(AbandonedWorkerCount(), 1);
    // The worker uses this local through a reference, so the test has to let it go and wait for
    // its end before returning. The loop allows 2000 rounds of at least 1 ms and runs the
    // handed-over calls in each.
    release = true;
    for (int i = 0; i < 2000 && AbandonedWorkerCount() > 0; ++i) {
        CheckSynchronize();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(AbandonedWorkerCount(), 0);
    // The late answer of the ended worker never reached the variable.
    EXPECT_EQ(GetVariable(u"HOT"), u"FALSE");
}

// ---- Check Computer ---------------------------------------------------------

class CheckComputerTest : public SearchStatementsTest {
protected:
    void SetUp() override {
        SearchStatementsTest::SetUp();
        SearchQuerySystem().ConnectWmi = [this](const Text& server, const Text& user, const Text& password) {
            // Recorded before the probe can hang or be refused, so the attempt shows in the events
            // whatever its end. Credentials are only mentioned when one is passed, and their text
            // is left out.
            Record("connect " + ToUtf8(server) + (user.empty() && password.empty() ? "" : " with credentials"));
            while (hang_ && !release_) std::this_thread::sleep_for(1ms);
            if (refuse_) throw EOSError(u"The RPC server is unavailable.", 0x800706BAu);
        };
        // Counts a pass of 100 ms but sleeps for about 1 ms, so a bound of three seconds takes a
        // fraction of that. With releaseAfter_ above 0, the pass of that number lets the hanging
        // probe go.
        SearchQuerySystem().Pause = [this](int milliseconds) {
            EXPECT_EQ(milliseconds, 100);
            ++passes_;
            if (releaseAfter_ > 0 && passes_ >= releaseAfter_) release_ = true;
            std::this_thread::sleep_for(1ms);
        };
    }
    // A probe left behind still uses the members of this fixture, so it is released and waited for
    // before they go away.
    void TearDown() override {
        release_ = true;
        for (int i = 0; i < 2000 && UnfinishedComputerChecks() > 0; ++i) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(UnfinishedComputerChecks(), 0);
        SearchStatementsTest::TearDown();
    }

    // Atomic, like the flags after it, because the probe reads them on its own thread while the
    // test changes them.
    std::atomic<bool> hang_{false};
    std::atomic<bool> release_{false};
    std::atomic<bool> refuse_{false};
    std::atomic<int> passes_{0};
    int releaseAfter_ = 0;
};

TEST_F(CheckComputerTest, AnswersWhetherTheProbeConnected) {
    SetVariable(u"TARGET", u"server7", u"Test");
    struct Case {
        const char16_t* computer;
        bool refuse;
        const char16_t* connect;
        const char16_t* expected;
    };
    // An empty name probes "." and the part after the bar is cut off before connecting. A refused
    // connection answers FALSE and does not raise.
    const Case cases[] = {
        {u"$TARGET$", false, u"connect server7", u"TRUE"},
        {u"", false, u"connect .", u"TRUE"},
        {u"$TARGET$|5", true, u"connect server7", u"FALSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.computer));
        events_.clear();
        refuse_ = c.refuse;
        EXPECT_EQ(Dispatch(u"Check Computer", {c.computer, u"Reached"}), StatementOutcome::Next);
        // The variable is named as written.
        EXPECT_EQ(GetVariable(u"REACHED"), c.expected);
        EXPECT_EQ(Events(), (std::vector<std::string>{"worker enter", ToUtf8(c.connect), "worker leave"}));
        EXPECT_FALSE(WorkerBusy());
    }
}

TEST_F(CheckComputerTest, WaitsWithinItsBoundOrWithoutOneAndNotAtAllForANegativeBound) {
    hang_ = true;
    struct Case {
        const char16_t* computer;
        int releaseAfter;
        const char16_t* expected;
        // Exact where the bound ends the wait. Where the probe's end does, a few more passes may
        // go by before it is noticed, so only the lower limit is checked.
        int passes;  // -1: at least releaseAfter
    };
    const Case cases[] = {
        // Three seconds are thirty passes of 100 ms.
        {u"far|3", 0, u"FALSE", 30},
        {u"far|-2", 0, u"FALSE", 0},
        // No bound: the wait lasts until the probe ends.
        {u"far|0", 80, u"TRUE", -1},
        {u"far", 60, u"TRUE", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.computer));
        // The case before left this true, and a probe would then end at once instead of hanging.
        release_ = false;
        passes_ = 0;
        releaseAfter_ = c.releaseAfter;
        EXPECT_EQ(Dispatch(u"Check Computer", {c.computer, u"UP"}), StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"UP"), c.expected);
        if (c.passes >= 0) EXPECT_EQ(passes_, c.passes);
        else EXPECT_GE(passes_, c.releaseAfter);
        // A probe given up on runs out by itself once it ends.
        release_ = true;
        // The old probe has to be gone before the next case sets release_ to false, or it could go
        // back to waiting.
        for (int i = 0; i < 2000 && UnfinishedComputerChecks() > 0; ++i) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(UnfinishedComputerChecks(), 0);
    }
}

TEST_F(CheckComputerTest, ACancelEndsTheWaitWithoutTheCancelProtocol) {
    hang_ = true;
    SetVariable(u"ABORTEDONERROR", u"FALSE", u"Test");
    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
    EXPECT_EQ(Dispatch(u"Check Computer", {u"far", u"UP"}), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"UP"), u"FALSE");
    // The cancel is noticed after a single pass. No box is shown and ABORTEDONERROR stays FALSE,
    // unlike a cancelled "Find All Files".
    EXPECT_EQ(passes_, 1);
    EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), u"FALSE");
    EXPECT_TRUE(boxes_.empty());
    // The probe still hangs after the statement has answered; TearDown releases it.
    EXPECT_EQ(UnfinishedComputerChecks(), 1);
}

TEST_F(CheckComputerTest, ATimeOutThatIsNoNumberRaises) {
    // The conversion error leaves the dispatch as it is, and no answer is stored.
    EXPECT_THROW(Dispatch(u"Check Computer", {u"far|soon", u"UP"}), EConvertError);
    EXPECT_FALSE(IsVariableDefined(u"UP"));
}

// ---- Remote Run Program -----------------------------------------------------

struct RemoteCall {
    Text commandLine, server, user, password;
    // Compares all four texts, so a single check covers the command line, the host and both
    // credentials.
    bool operator==(const RemoteCall&) const = default;
};

class RemoteRunProgramTest : public SearchStatementsTest {
protected:
    void SetUp() override {
        SearchStatementsTest::SetUp();
        SearchQueryFunctions& system = SearchQuerySystem();
        // Together with the domain below this makes the computer's full name box.corp.example, the
        // one host for which the credentials are dropped.
        SystemInfoSystem().ComputerName = [] { return Text(u"BOX"); };
        system.Environment = [](const Text& name) {
            return name == u"USERDNSDOMAIN" ? Text(u"corp.example") : Text();
        };
        system.CreateWmiProcess = [this](const Text& commandLine, const Text& server, const Text& user,
                                         const Text& password) {
            // Recorded before the refusal is thrown, so a refused call can be checked too.
            calls_.push_back({commandLine, server, user, password});
            if (!refusal_.empty()) throw EOSError(refusal_, 0x80070005u);
        };
    }

    std::vector<RemoteCall> calls_;
    Text refusal_;
};

TEST_F(RemoteRunProgramTest, DropsTheCredentialsOnlyForThisComputersFullNameAndKeepsThemAsWritten) {
    SetVariable(u"PROGRAM", u"C:\\\\Program Files\\\\tool.exe", u"Test");
    // Two backslashes and a trailing "$" in the value show that an expanded password is neither
    // collapsed nor expanded again.
    SetVariable(u"PW", u"p\\\\q$", u"Test");
    struct Case {
        const char16_t* computer;
        const char16_t* password;
        RemoteCall expected;
    };
    // The expanded program is quoted because of its blank, the parameters follow after one blank,
    // and doubled backslashes are single in both.
    const Text command = u"\"C:\\Program Files\\tool.exe\" /quiet /log=C:\\l.txt";
    // Only the full name, in any case, loses the credentials; "." and the empty name, which
    // becomes ".", keep them. The two backslashes before server9 are taken off.
    const Case cases[] = {
        {u"box.CORP.example", u"secret", {command, u"box.CORP.example", u"", u""}},
        {u".", u"secret", {command, u".", u"CORP\\admin", u"secret"}},
        {u"\\\\server9", u"secret", {command, u"server9", u"CORP\\admin", u"secret"}},
        {u"", u"secret", {command, u".", u"CORP\\admin", u"secret"}},
        // A doubled backslash and a "$" in a password are part of it.
        {u"far", u"a\\\\b$c", {command, u"far", u"CORP\\admin", u"a\\\\b$c"}},
        {u"far", u"$PW$", {command, u"far", u"CORP\\admin", u"p\\\\q$"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.computer));
        calls_.clear();
        events_.clear();
        EXPECT_EQ(Dispatch(u"Remote Run Program", {u"$PROGRAM$", u"/quiet /log=C:\\\\l.txt", u"CORP\\admin",
                                                   c.password, c.computer, u"$ERR$"}),
                  StatementOutcome::Next);
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0], c.expected) << ToUtf8(calls_[0].server) << " " << ToUtf8(calls_[0].user) << " "
                                         << ToUtf8(calls_[0].password);
        // Success answers an empty text, and the variable is defined all the same.
        EXPECT_EQ(GetVariable(u"ERR"), u"");
        EXPECT_TRUE(IsVariableDefined(u"ERR"));
        // The call runs on the executor's thread, in an apartment of its own.
        EXPECT_EQ(Events(), (std::vector<std::string>{"main enter", "main leave"}));
    }
}

TEST_F(RemoteRunProgramTest, AnswersTheFailuresMessageWithoutEverLoggingTheCredentials) {
    // The message of the refused call becomes the statement's answer, and the script goes on to
    // its second statement.
    refusal_ = u"Access is denied.";
    ExecutorRunner runner(
        "> Remote Run Program \"tool.exe\" \"\" \"CORP\\\\operator7\" \"Pa$$w0rd!\" \"far\" \"RESULT\"\n"
        "> Check Computer \"far|1\" \"UP\"\n");
    SearchQuerySystem().ConnectWmi = [](const Text&, const Text&, const Text&) {
        throw EOSError(u"The RPC server is unavailable.", 0x800706BAu);
    };
    SearchQuerySystem().Pause = [](int) { std::this_thread::sleep_for(1ms); };
    ASSERT_TRUE(runner.Run(false));
    EXPECT_EQ(GetVariable(u"RESULT"), u"Access is denied.");
    EXPECT_EQ(GetVariable(u"UP"), u"FALSE");
    ASSERT_EQ(calls_.size(), 1u);
    // Shows that the password did reach the call unchanged, so its absence from the log is not due
    // to its being lost on the way.
    EXPECT_EQ(calls_[0].password, u"Pa$$w0rd!");
    const std::vector<Text> log = runner.LogLines();
    // An empty log would pass the loop below without a single check.
    ASSERT_FALSE(log.empty());
    for (const Text& line : log) {
        EXPECT_EQ(line.find(u"Pa$$w0rd"), Text::npos) << ToUtf8(line);
        // Looks for the user name without its domain, so it is found however the backslash between
        // them is written.
        EXPECT_EQ(line.find(u"operator7"), Text::npos) << ToUtf8(line);
    }
}

}  // namespace
}  // namespace qiv
