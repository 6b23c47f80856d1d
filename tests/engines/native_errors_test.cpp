// The native engine's error and overwrite processing: the policies read
// from their variables, what each policy and each answer of the two
// questions does (retry, ignore, abort, write, keep, remember), the log
// record of a failure, the question texts, and the version and date
// comparison of the files. File facts and answers come from test tables.
#include "engines/native_errors.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/setter_tags.h"
#include "core/variable_access.h"
#include "core/worker_thread.h"
#include "tests/support/log_lines.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using test::ScopedValue;

std::string Show(TextView t) { return ToUtf8(t); }

// A file as the file-facts table reports it.
struct FakeFile {
    // Left at its defaults this stands for a file without version information, which the
    // comparison then handles by date.
    FileVersionNumbers Version;
    // The same -1 comes back from the fake FileAge for a path that is not in the table, so a
    // missing file and an unreadable date look alike to the code under test.
    int64_t Age = -1;
};

// DOS date and time: 2021-03-04 and hh:mm:ss (seconds even).
int64_t Age(int day, int hour, int minute, int second) {
    // Year, month and day sit above the time bits, so a later moment is always a larger number.
    // Age(4, 9, 0, 0) gives 21092 for the date and 18432 for the time, together 1382303744.
    const int64_t date = ((2021 - 1980) << 9) | (3 << 5) | day;
    return (date << 16) | (hour << 11) | (minute << 5) | (second / 2);
}

// What the hook saw of one question, copied while the question runs, together with the thread that
// it ran on.
struct Asked {
    NativeQuestionKind Kind;
    Text Message, Caption;
    bool OnMainThread;
};

// Replaces process-wide state with tables of the test: the log name, the silent flag, the file
// facts and the question hook. A test fills files_ and answers_, calls the code, and then reads
// asked_, the variables and the log. TearDown does not reset those four by hand; that is left to
// the ScopedValue members, which are constructed before SetUp changes anything.
class NativeErrors : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        std::random_device rd;
        // Two random numbers in the name keep test processes that run at the same time out of each
        // other's log.
        dir_ = fs::temp_directory_path() / ("qiv-native-errors-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        log_ = dir_ / "setup.log";
        // Only the process's first log write creates the file: a test run
        // after another that wrote the log needs it to exist.
        std::ofstream(log_, std::ios::binary);
        qiv::Run().LogFileName = log_.u16string();
        qiv::Run().SilentMode = false;

        NativeFileFactsFunctions& facts = NativeFileFacts();
        // The look-up is by exact text, so a test has to spell a path just as Files() enters it,
        // including the case.
        facts.FileExists = [this](const Text& f) { return files_.count(f) != 0; };
        facts.FileVersion = [this](const Text& f) {
            const auto it = files_.find(f);
            return it == files_.end() ? FileVersionNumbers{} : it->second.Version;
        };
        facts.FileAge = [this](const Text& f) {
            const auto it = files_.find(f);
            return it == files_.end() ? int64_t{-1} : it->second.Age;
        };
        // The five bits above the time are the day, so Age(6, 13, 30, 0) reads as "day 6". Fixed
        // texts like this keep the expectations free of the machine's locale.
        facts.ShortDateText = [](int64_t age) { return u"day " + IntToText((age >> 16) & 31); };
        // Bits 11 to 15 are the hour: 13:30 reads as "at 13h", and the minutes are dropped.
        facts.LongTimeText = [](int64_t age) { return u"at " + IntToText((age >> 11) & 31) + u"h"; };
        NativeQuestionHook() = [this](const NativeQuestion& q) {
            // The question is recorded before it is answered, so an unexpected one shows up in
            // asked_ as well.
            asked_.push_back({q.Kind, q.Message, q.Caption, IsMainThread()});
            // This failure does not end the test. The code under test still needs a return value
            // and gets Cancel, while the empty queue is neither read nor popped.
            if (answers_.empty()) ADD_FAILURE() << "unexpected question: " << Show(q.Message);
            const NativeAnswer answer = answers_.empty() ? NativeAnswer::Cancel : answers_.front();
            if (!answers_.empty()) answers_.pop_front();
            return answer;
        };
    }

    void TearDown() override {
        ClearVariables();
        std::error_code ec;
        // The error_code form does not throw for an ordinary file system error, so a folder that
        // cannot be removed does not fail the test.
        fs::remove_all(dir_, ec);
    }

    std::vector<Text> LogLines() const { return test::ReadLogFile(log_); }

    // Old and new files of the overwrite tests.
    void Files(std::optional<FakeFile> source, std::optional<FakeFile> target) {
        // Starts from an empty table, so that a file of the previous case cannot remain. An empty
        // optional means that the file does not exist.
        files_.clear();
        if (source) files_[u"C:\\src\\a.dll"] = *source;
        if (target) files_[u"C:\\app\\a.dll"] = *target;
    }

    // The guards hold references or copies of process-wide values, so they must stay members of
    // the fixture and not move into SetUp, where they would end before the test body runs.
    ScopedValue<Text> logName_{qiv::Run().LogFileName};
    ScopedValue<bool> silent_{qiv::Run().SilentMode};
    ScopedValue<NativeFileFactsFunctions> facts_{NativeFileFacts()};
    ScopedValue<NativeQuestionAsker> hook_{NativeQuestionHook()};
    fs::path dir_, log_;
    std::map<Text, FakeFile> files_;
    std::deque<NativeAnswer> answers_;
    std::vector<Asked> asked_;
    // Shared by all the calls of one test; ProcessError and ProcessOverwrite leave the text of
    // their question here.
    NativeQuestionFields thread_;
};

TEST_F(NativeErrors, PoliciesAreReadIgnoringCase) {
    struct ErrorCase {
        std::optional<Text> value;
        ErrorPolicy expected;
    };
    // Whole words count, not beginnings: "IGNORED" falls back to asking, as do an empty value and
    // a variable that is not defined.
    const ErrorCase errorCases[] = {
        {u"ABORT", {.Abort = true}},   {u"abort", {.Abort = true}},  {u"Retry", {.Retry = true}},
        {u"ignore", {.Ignore = true}}, {u"PROMPT", {.Ask = true}},   {u"", {.Ask = true}},
        {u"IGNORED", {.Ask = true}},   {std::nullopt, {.Ask = true}},
    };
    for (const ErrorCase& c : errorCases) {
        SCOPED_TRACE(c.value ? Show(*c.value) : "(undefined)");
        // The undefined case needs a real deletion, because the variable still holds the value of
        // the row before it.
        if (c.value) SetVariable(u"NATIVE_ERROR", *c.value, u"Test");
        else DeleteVariable(u"NATIVE_ERROR");
        const ErrorPolicy p = GetErrorPolicy();
        // The four flags are compared one by one, so a policy that sets a second flag beside the
        // right one fails too.
        EXPECT_EQ(p.Abort, c.expected.Abort);
        EXPECT_EQ(p.Retry, c.expected.Retry);
        EXPECT_EQ(p.Ignore, c.expected.Ignore);
        EXPECT_EQ(p.Ask, c.expected.Ask);
    }

    struct OverwriteCase {
        Text value, older;
        OverwritePolicy expected;
    };
    // The older flag comes from its own variable and combines with any of the other three. "YES"
    // is no known policy and so asks, while "True" beside it still sets Older.
    const OverwriteCase overwriteCases[] = {
        {u"ALWAYS", u"FALSE", {.Always = true}},
        {u"always", u"TRUE", {.Older = true, .Always = true}},
        {u"Never", u"true", {.Older = true, .Never = true}},
        {u"PROMPT", u"", {.Ask = true}},
        {u"", u"-1", {.Ask = true}},  // only the word TRUE sets the older flag
        {u"YES", u"True", {.Older = true, .Ask = true}},
    };
    for (const OverwriteCase& c : overwriteCases) {
        SCOPED_TRACE(Show(c.value) + " / " + Show(c.older));
        SetVariable(u"NATIVE_OVERWRITE", c.value, u"Test");
        SetVariable(u"NATIVE_OVERWRITE_OLDER", c.older, u"Test");
        const OverwritePolicy p = GetOverwritePolicy();
        EXPECT_EQ(p.Older, c.expected.Older);
        EXPECT_EQ(p.Never, c.expected.Never);
        EXPECT_EQ(p.Always, c.expected.Always);
        EXPECT_EQ(p.Ask, c.expected.Ask);
    }
}

TEST_F(NativeErrors, FailuresFollowThePolicyOrTheAnswer) {
    struct Case {
        const char* what;
        Text policy;
        int32_t code;
        bool silent;
        Text abortedOnError;
        std::optional<NativeAnswer> answer;  // asked, and answered so
        bool retry, abort;
        Text policyAfter, cancelledAfter;
    };
    // A policy of RETRY, IGNORE or ABORT settles the failure without a question. Under PROMPT a
    // silent run, or ABORTEDONERROR set to true in any case, lets the failure pass with neither
    // retry nor abort. Otherwise the answer decides, and the two "to all" answers also replace the
    // policy: an empty policy answered with No to All ends as IGNORE.
    const Case cases[] = {
        {"retry policy", u"RETRY", 5, false, u"", std::nullopt, true, false, u"RETRY", u""},
        {"ignore policy", u"ignore", 5, false, u"", std::nullopt, false, false, u"ignore", u""},
        {"abort policy", u"Abort", -1, false, u"", std::nullopt, false, true, u"Abort", u"TRUE"},
        {"silent run", u"PROMPT", 5, true, u"", std::nullopt, false, false, u"PROMPT", u""},
        {"cancel under way", u"PROMPT", 5, false, u"true", std::nullopt, false, false, u"PROMPT", u""},
        {"yes retries", u"PROMPT", 1603, false, u"FALSE", NativeAnswer::Yes, true, false, u"PROMPT", u""},
        {"no ignores", u"PROMPT", 5, false, u"", NativeAnswer::No, false, false, u"PROMPT", u""},
        {"cancel aborts", u"PROMPT", 5, false, u"", NativeAnswer::Cancel, false, true, u"PROMPT", u"TRUE"},
        {"yes to all", u"PROMPT", 5, false, u"", NativeAnswer::YesToAll, true, false, u"RETRY", u""},
        {"no to all", u"", 5, false, u"", NativeAnswer::NoToAll, false, false, u"IGNORE", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the cancel mark of "cancel aborts" would still be TRUE in "yes to all",
        // which expects it empty.
        ClearVariables();
        SetVariable(u"NATIVE_ERROR", c.policy, u"Test");
        SetVariable(u"ABORTEDONERROR", c.abortedOnError, u"Test");
        qiv::Run().SilentMode = c.silent;
        asked_.clear();
        answers_.clear();
        if (c.answer) answers_.push_back(*c.answer);
        // The log grows over the cases and is not emptied between them. The fourth case starts
        // with the 9 lines of the first three and must end with 12.
        const std::vector<Text> logBefore = LogLines();

        // Starting from the opposite of the expected value proves that ProcessError sets retry
        // both ways and does not just leave it alone.
        bool retry = !c.retry;
        const bool abort = ProcessError(thread_, u"Access is denied.\r\rkey HKCU\\x", retry, c.code);
        EXPECT_EQ(retry, c.retry);
        EXPECT_EQ(abort, c.abort);
        EXPECT_EQ(Show(GetVariable(u"NATIVE_ERROR")), Show(c.policyAfter));
        EXPECT_EQ(Show(GetVariable(u"QUAV_IsCancelled")), Show(c.cancelledAfter));

        // Has to stop the test on a mismatch, since the lines below read asked_[0].
        ASSERT_EQ(asked_.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(asked_[0].Kind, NativeQuestionKind::Error);
            EXPECT_EQ(Show(asked_[0].Message), "Access is denied.\r\rkey HKCU\\x\r\rWould you like to try again?");
            EXPECT_EQ(Show(asked_[0].Caption), "Error");
            // The stored text is the bare failure; the closing question is added only to the
            // message that is shown.
            EXPECT_EQ(Show(thread_.ErrorQuestion), "Access is denied.\r\rkey HKCU\\x");
        }
        // Every failure is logged, asked or not.
        std::vector<Text> logged = LogLines();
        // The carriage returns inside the message do not split the record, so a failure takes
        // exactly three lines. The check must come before the erase, which relies on the log not
        // having become shorter.
        ASSERT_EQ(logged.size(), logBefore.size() + 3);
        logged.erase(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(logBefore.size()));
        EXPECT_EQ(Show(logged[0]), "        <NATIVE ERROR>");
        EXPECT_EQ(Show(logged[1]), "          < Access is denied.\r\rkey HKCU\\x >");
        EXPECT_EQ(Show(logged[2]), "        </NATIVE ERROR>");
    }
}

// Even under ABORT and RETRY a code of zero stops before the policy, the log and the question, and
// clears a retry flag that was still set.
TEST_F(NativeErrors, CodeZeroIsNoFailure) {
    for (const Text policy : {u"ABORT", u"RETRY", u"PROMPT"}) {
        SCOPED_TRACE(Show(policy));
        SetVariable(u"NATIVE_ERROR", policy, u"Test");
        bool retry = true;
        EXPECT_FALSE(ProcessError(thread_, u"The operation completed successfully.", retry, 0));
        EXPECT_FALSE(retry);
    }
    EXPECT_TRUE(asked_.empty());
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(IsVariableDefined(u"QUAV_IsCancelled"));
}

TEST_F(NativeErrors, RememberedAnswersBecomeThePolicy) {
    // Yes to All: the next failure is retried without a question.
    SetVariable(u"NATIVE_ERROR", u"PROMPT", u"Test");
    // One answer for two failures: if the second one asked again, the hook would find its queue
    // empty and report it.
    answers_ = {NativeAnswer::YesToAll};
    bool retry = false;
    EXPECT_FALSE(ProcessError(thread_, u"first", retry, 5));
    EXPECT_FALSE(ProcessError(thread_, u"second", retry, 5));
    EXPECT_TRUE(retry);
    EXPECT_EQ(asked_.size(), 1u);

    // No to All for a file: later existing files are kept silently.
    SetVariable(u"NATIVE_OVERWRITE", u"PROMPT", u"Test");
    // The source has the higher version, so the file qualifies for overwriting and the question is
    // reached. With equal versions and no older flag it would be kept without asking, and nothing
    // would be remembered.
    Files(FakeFile{{2, 0, 0, 0}, Age(4, 10, 0, 0)}, FakeFile{{1, 0, 0, 0}, Age(4, 9, 0, 0)});
    answers_ = {NativeAnswer::NoToAll};
    bool write = true;
    EXPECT_FALSE(ProcessOverwrite(thread_, u"C:\\src\\a.dll", u"C:\\app\\a.dll", write));
    EXPECT_FALSE(write);
    // Set again so that the false below comes from the second call, which now reads NEVER, and not
    // from the first.
    write = true;
    EXPECT_FALSE(ProcessOverwrite(thread_, u"C:\\src\\a.dll", u"C:\\app\\a.dll", write));
    EXPECT_FALSE(write);
    // The count runs over both halves of the test: one question for the failures and one for the
    // files.
    EXPECT_EQ(asked_.size(), 2u);
    EXPECT_EQ(Show(GetVariable(u"NATIVE_OVERWRITE")), "NEVER");
}

TEST_F(NativeErrors, APolicyFixedOnTheCommandLineIsNotOverwritten) {
    // NAME:VALUE on the command line holds in every run; remembering an
    // answer is an ordinary tagged write and is refused.
    ScopedValue<TStringList> fixed(qiv::Run().CmdLineOverridesEx);
    // The list holds name and value as consecutive entries, so the two Add calls below must stay
    // in this order.
    qiv::Run().CmdLineOverridesEx.Clear();
    qiv::Run().CmdLineOverridesEx.Add(u"NATIVE_ERROR");
    qiv::Run().CmdLineOverridesEx.Add(u"PROMPT");
    // The tag of the command line gets this write accepted although the name is already fixed; the
    // later write of "IGNORE" lacks it.
    SetVariable(u"NATIVE_ERROR", u"PROMPT", kTagInjectOverrideEx);
    answers_ = {NativeAnswer::NoToAll};
    bool retry = true;
    EXPECT_FALSE(ProcessError(thread_, u"failed", retry, 5));
    // The answer still settles this one failure as ignored, even though it cannot be stored for
    // the next.
    EXPECT_FALSE(retry);
    EXPECT_EQ(Show(GetVariable(u"NATIVE_ERROR")), "PROMPT");
}

TEST_F(NativeErrors, QuestionsOfAWorkerRunOnTheMainThread) {
    // Runs both kinds of processing off the main thread and keeps the results in fields, which the
    // test reads only after WaitFor has returned.
    class Worker : public TThread {
    public:
        explicit Worker(NativeQuestionFields& fields) : fields_(fields) {}
        // Retry, Write and OverwriteAbort start at the opposite of what the test expects, so a
        // worker that never ran would be noticed.
        bool Abort = false, Retry = false, Write = false, OverwriteAbort = true;

    protected:
        void Execute() override {
            Abort = ProcessError(fields_, u"failed", Retry, 5);
            OverwriteAbort = ProcessOverwrite(fields_, u"C:\\src\\a.dll", u"C:\\app\\a.dll", Write);
        }

    private:
        NativeQuestionFields& fields_;
    };
    SetVariable(u"NATIVE_ERROR", u"PROMPT", u"Test");
    SetVariable(u"NATIVE_OVERWRITE", u"PROMPT", u"Test");
    Files(FakeFile{{1, 0, 0, 1}, 0}, FakeFile{{1, 0, 0, 0}, 0});
    answers_ = {NativeAnswer::Yes, NativeAnswer::Yes};
    ASSERT_TRUE(IsMainThread());
    Worker worker(thread_);
    worker.Start();
    // The main thread is waiting here while the worker asks, so the questions have to be carried
    // out from within this wait. A plain blocking join would leave both threads waiting for each
    // other.
    worker.WaitFor();
    ASSERT_EQ(asked_.size(), 2u);
    EXPECT_TRUE(asked_[0].OnMainThread);
    EXPECT_TRUE(asked_[1].OnMainThread);
    EXPECT_FALSE(worker.Abort);
    EXPECT_TRUE(worker.Retry);
    EXPECT_TRUE(worker.Write);
    EXPECT_FALSE(worker.OverwriteAbort);
}

// Uses no fixture on purpose of reaching the hook as the program starts with it; the fixture would
// have put its own asker there.
TEST(NativeQuestionHook, TheBuiltInAskerAnswersCancel) {
    EXPECT_EQ(NativeQuestionHook()(NativeQuestion{NativeQuestionKind::Error, u"text", u"caption"}),
              NativeAnswer::Cancel);
}

TEST_F(NativeErrors, WithoutAQuestionFormEveryQuestionIsCancelled) {
    // Calling an empty std::function throws, so ProcessError has to check for one. The result
    // equals a Cancel answer: abort, no retry, and the cancel mark set.
    NativeQuestionHook() = nullptr;
    SetVariable(u"NATIVE_ERROR", u"PROMPT", u"Test");
    bool retry = true;
    EXPECT_TRUE(ProcessError(thread_, u"failed", retry, 5));
    EXPECT_FALSE(retry);
    EXPECT_EQ(Show(GetVariable(u"QUAV_IsCancelled")), "TRUE");
}

TEST_F(NativeErrors, ExistingFilesAreWrittenKeptOrAskedFor) {
    const FileVersionNumbers v1{1, 0, 0, 0}, v2{2, 0, 0, 0}, none{};
    const int64_t early = Age(4, 9, 0, 0), late = Age(4, 10, 0, 0);
    struct Case {
        const char* what;
        Text policy, older;
        std::optional<FakeFile> target;
        FakeFile source;
        std::optional<NativeAnswer> answer;  // asked, and answered so
        bool write, abort;
        Text policyAfter, cancelledAfter;
    };
    const Case cases[] = {
        {"no target", u"NEVER", u"TRUE", std::nullopt, {v1, late}, std::nullopt, true, false, u"NEVER", u""},
        {"never", u"never", u"TRUE", FakeFile{v1, early}, {v2, late}, std::nullopt, false, false, u"never", u""},
        {"always with older", u"ALWAYS", u"TRUE", FakeFile{v2, late}, {v1, early}, std::nullopt, true, false,
         u"ALWAYS", u""},
        {"always, newer", u"Always", u"", FakeFile{v1, late}, {v2, early}, std::nullopt, true, false, u"Always", u""},
        {"always, same version", u"ALWAYS", u"FALSE", FakeFile{v1, early}, {v1, late}, std::nullopt, false, false,
         u"ALWAYS", u""},
        {"same version kept silently", u"PROMPT", u"", FakeFile{v1, early}, {v1, late}, std::nullopt, false, false,
         u"PROMPT", u""},
        {"same version asked with older", u"PROMPT", u"true", FakeFile{v1, early}, {v1, late}, NativeAnswer::Yes,
         true, false, u"PROMPT", u""},
        {"older source asked with older", u"PROMPT", u"TRUE", FakeFile{v2, early}, {v1, late}, NativeAnswer::No,
         false, false, u"PROMPT", u""},
        {"newer asked: no", u"PROMPT", u"", FakeFile{v1, early}, {v2, late}, NativeAnswer::No, false, false,
         u"PROMPT", u""},
        {"newer asked: cancel", u"PROMPT", u"", FakeFile{v1, early}, {v2, late}, NativeAnswer::Cancel, false, true,
         u"PROMPT", u"TRUE"},
        {"newer asked: yes to all", u"", u"", FakeFile{v1, early}, {v2, late}, NativeAnswer::YesToAll, true, false,
         u"ALWAYS", u""},
        {"newer asked: no to all", u"PROMPT", u"", FakeFile{v1, early}, {v2, late}, NativeAnswer::NoToAll, false,
         false, u"NEVER", u""},
        {"unversioned target, later source", u"ALWAYS", u"", FakeFile{none, early}, {v1, late}, std::nullopt, true,
         false, u"ALWAYS", u""},
        {"unversioned target, earlier source", u"ALWAYS", u"", FakeFile{none, late}, {v2, early}, std::nullopt, false,
         false, u"ALWAYS", u""},
        {"unversioned target, same date", u"ALWAYS", u"", FakeFile{none, late}, {none, late}, std::nullopt, false,
         false, u"ALWAYS", u""},
        {"unversioned source never newer", u"ALWAYS", u"", FakeFile{v1, early}, {none, late}, std::nullopt, false,
         false, u"ALWAYS", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearVariables();
        SetVariable(u"NATIVE_OVERWRITE", c.policy, u"Test");
        SetVariable(u"NATIVE_OVERWRITE_OLDER", c.older, u"Test");
        Files(c.source, c.target);
        asked_.clear();
        answers_.clear();
        if (c.answer) answers_.push_back(*c.answer);

        // Begins with the wrong value, so a path that forgets to set write is caught.
        bool write = !c.write;
        const bool abort = ProcessOverwrite(thread_, u"C:\\src\\a.dll", u"C:\\app\\a.dll", write);
        EXPECT_EQ(write, c.write);
        EXPECT_EQ(abort, c.abort);
        EXPECT_EQ(asked_.size(), c.answer ? 1u : 0u);
        EXPECT_EQ(Show(GetVariable(u"NATIVE_OVERWRITE")), Show(c.policyAfter));
        EXPECT_EQ(Show(GetVariable(u"QUAV_IsCancelled")), Show(c.cancelledAfter));
    }
    // Overwrite decisions are no failures: nothing is logged.
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(NativeErrors, ASilentRunTakesTheQuestionsDefaultButton) {
    // Nobody can answer in a silent run: where the question would show,
    // its default button (Yes) writes the file, and nothing is remembered.
    const FileVersionNumbers v1{1, 0, 0, 0}, v2{2, 0, 0, 0};
    const int64_t early = Age(4, 9, 0, 0), late = Age(4, 10, 0, 0);
    struct Case {
        const char* what;
        Text older;
        FakeFile target, source;
    };
    // Each of these pairs reaches the question in a run that is not silent, so the silent flag is
    // what makes the difference.
    const Case cases[] = {
        {"newer source", u"", {v1, early}, {v2, late}},
        {"same version with older", u"TRUE", {v1, early}, {v1, late}},
        {"older source with older", u"TRUE", {v2, early}, {v1, late}},
    };
    qiv::Run().SilentMode = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearVariables();
        SetVariable(u"NATIVE_OVERWRITE", u"PROMPT", u"Test");
        SetVariable(u"NATIVE_OVERWRITE_OLDER", c.older, u"Test");
        Files(c.source, c.target);
        asked_.clear();
        // A Cancel lies ready so that a question asked by mistake would also change the outcome:
        // the call would abort and the file would not be written.
        answers_ = {NativeAnswer::Cancel};
        bool write = false;
        EXPECT_FALSE(ProcessOverwrite(thread_, u"C:\\src\\a.dll", u"C:\\app\\a.dll", write));
        EXPECT_TRUE(write);
        EXPECT_TRUE(asked_.empty());
        EXPECT_EQ(Show(GetVariable(u"NATIVE_OVERWRITE")), "PROMPT");
        EXPECT_EQ(Show(GetVariable(u"QUAV_IsCancelled")), "");
    }
}

TEST_F(NativeErrors, OverwriteQuestionShowsBothFiles) {
    SetVariable(u"NATIVE_OVERWRITE", u"PROMPT", u"Test");
    // The target has no version information and a date the table cannot
    // give; the source was written at midnight, shown without a time.
    Files(FakeFile{{1, 2, 3, 40000}, Age(5, 0, 0, 0)}, FakeFile{{}, -1});
    answers_ = {NativeAnswer::Yes};
    bool write = false;
    EXPECT_FALSE(ProcessOverwrite(thread_, u"C:\\src\\a.dll", u"C:\\app\\a.dll", write));
    EXPECT_TRUE(write);
    ASSERT_EQ(asked_.size(), 1u);
    // The old file is the target and comes first, the new one is the source. Single carriage
    // returns part the lines, double ones the blocks. The 40000 does not fit a signed 16-bit
    // number and must still be shown as it is.
    const std::string question =
        "C:\\app\\a.dll\r\r"
        "Old file version: <no version information>\r"
        "Old file date: <unknown date>\r\r"
        "New file version: 1.2.3.40000\r"
        "New file date: day 5";
    // As with failures, the stored text lacks the closing question that the shown message carries.
    EXPECT_EQ(Show(thread_.OverwriteQuestion), question);
    EXPECT_EQ(asked_[0].Kind, NativeQuestionKind::Confirmation);
    EXPECT_EQ(Show(asked_[0].Message), question + "\r\rWould you like to overwrite this file?");
    EXPECT_EQ(Show(asked_[0].Caption), "Overwrite");
}

TEST_F(NativeErrors, VersionsCompareNumberByNumberMajorFirst) {
    struct Case {
        FileVersionNumbers source, target;
        bool newer;
        const char* sourceText;
    };
    // The numbers compare as numbers: 10 beats 4 in the last place, where a comparison of texts
    // would say the reverse. The first difference decides, so 65535.0.0.0 is above
    // 1.65535.65535.65535.
    const Case cases[] = {
        {{2, 0, 0, 0}, {1, 9, 9, 9}, true, "2.0.0.0"},
        {{1, 2, 3, 10}, {1, 2, 3, 4}, true, "1.2.3.10"},
        {{1, 2, 3, 4}, {1, 2, 3, 10}, false, "1.2.3.4"},
        {{1, 2, 3, 4}, {1, 2, 3, 4}, false, "1.2.3.4"},
        {{65535, 0, 0, 0}, {1, 65535, 65535, 65535}, true, "65535.0.0.0"},
        {{0, 0, 0, 1}, {0, 0, 0, 0}, false, "0.0.0.1"},  // compared by date: same date
        {{0, 0, 0, 0}, {0, 0, 0, 1}, false, "<no version information>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceText);
        // Equal dates on both sides leave the version as the only thing that can make the source
        // newer.
        Files(FakeFile{c.source, Age(4, 9, 0, 0)}, FakeFile{c.target, Age(4, 9, 0, 0)});
        const FileComparison result = IsSourceNewer(u"C:\\src\\a.dll", u"C:\\app\\a.dll");
        EXPECT_EQ(result.Newer, c.newer);
        EXPECT_EQ(Show(result.SourceVersion), c.sourceText);
        EXPECT_EQ(Show(result.SourceDate), "day 4 at 9h");
    }
}

TEST_F(NativeErrors, FileDateTextNeedsADateAndATime) {
    Files(FakeFile{{}, Age(6, 13, 30, 0)}, std::nullopt);
    EXPECT_EQ(Show(FileDateText(u"C:\\src\\a.dll")), "day 6 at 13h");
    // This path is not in the table, so its age is -1 and neither text function can help.
    EXPECT_EQ(Show(FileDateText(u"C:\\app\\a.dll")), "<unknown date>");

    // For 13:30 a time text is required, and an empty one makes the whole date unknown instead of
    // showing the day alone.
    NativeFileFacts().LongTimeText = [](int64_t) { return Text(); };
    EXPECT_EQ(Show(FileDateText(u"C:\\src\\a.dll")), "<unknown date>");
    NativeFileFacts().ShortDateText = [](int64_t) { return Text(); };
    // Midnight needs no time text, so the result here depends on the empty date text alone.
    Files(FakeFile{{}, Age(6, 0, 0, 0)}, std::nullopt);
    EXPECT_EQ(Show(FileDateText(u"C:\\src\\a.dll")), "<unknown date>");
}

}  // namespace
}  // namespace qiv
