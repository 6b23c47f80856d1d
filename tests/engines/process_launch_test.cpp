// The choices of the process starts, with the system calls replaced by a
// recording table: the environment block, the show command of each road,
// the road of each user value, when a de-elevated start borrows the shell's
// token, and the negative results handed back from the calls.
#include "engines/process_launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// A text with inner NULs, from a literal (its own terminating NUL dropped).
template <size_t N>
std::u16string Nuls(const char16_t (&literal)[N]) {
    // N counts the literal's own terminator, so the length N - 1 is passed explicitly; a string
    // built from the bare pointer would stop at the first inner NUL. For u"A=1\0\0", N is 6 and
    // the result has 5 characters, the last two of them NUL.
    return std::u16string(literal, N - 1);
}

TEST(EnvironmentBlock, LinesJoinedByOneNulAndEndedByTwo) {
    struct Case {
        Text environment;
        std::u16string block;
    };
    // An empty environment gives an empty block, not a pair of NULs, so a start can tell "no
    // environment given" from a block with lines. RunDeElevated is checked against the same rule
    // further down.
    const Case cases[] = {
        {u"", std::u16string()},
        {u"A=1", Nuls(u"A=1\0\0")},
        {u"A=1\r\nB=two words", Nuls(u"A=1\0B=two words\0\0")},
        // Only CR LF separates: a lone LF stays in the value.
        {u"A=1\nB=2", Nuls(u"A=1\nB=2\0\0")},
    };
    for (const Case& c : cases) EXPECT_EQ(EnvironmentBlock(c.environment), c.block) << ToUtf8(c.environment);
}

TEST(ShowCommand, WindowStatesAndTheDefaultOfEachRoad) {
    struct Case {
        int showType;
        int plain, logon, deElevated, elevated;
    };
    // Each row is a window state followed by the show command expected on the plain, logon,
    // de-elevated and elevated roads. States 0 to 4 give one command whatever the road. 9 and -1
    // match no state, and there the road decides: 0 for plain, 1 for logon and de-elevated, 5 for
    // elevated.
    const Case cases[] = {
        {0, 5, 5, 5, 5}, {1, 0, 0, 0, 0}, {2, 3, 3, 3, 3}, {3, 2, 2, 2, 2},
        {4, 7, 7, 7, 7}, {9, 0, 1, 1, 5}, {-1, 0, 1, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showType);
        EXPECT_EQ(ShowCommandOf(c.showType, LaunchRoad::Plain), c.plain);
        EXPECT_EQ(ShowCommandOf(c.showType, LaunchRoad::Logon), c.logon);
        EXPECT_EQ(ShowCommandOf(c.showType, LaunchRoad::DeElevated), c.deElevated);
        EXPECT_EQ(ShowCommandOf(c.showType, LaunchRoad::Elevated), c.elevated);
    }
}

TEST(LaunchRoadOfUser, MarkersAccountsAndEmpty) {
    EXPECT_EQ(RoadOfUser(u"$QUAV_UACEX$"), LaunchRoad::Elevated);
    EXPECT_EQ(RoadOfUser(u"$QUAV_UAC$"), LaunchRoad::DeElevated);
    EXPECT_EQ(RoadOfUser(u""), LaunchRoad::Plain);
    EXPECT_EQ(RoadOfUser(u"alice"), LaunchRoad::Logon);
    // The markers are exact: another case is an account name.
    EXPECT_EQ(RoadOfUser(u"$quav_uac$"), LaunchRoad::Logon);
}

// A table that records which call ran with what and answers `answer`.
class RecordingLaunch : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so saved_ already holds the real table
    // when the entries are overwritten, and puts it back when the fixture goes. The lambdas read
    // the members through `this` at the time of the call, so a test may change `vista`, `shell` or
    // `answer` at any point before it starts something.
    RecordingLaunch() {
        ProcessLaunchFunctions& t = ProcessLaunchSystem();
        t.vistaOrLater = [this] { return vista; };
        t.engineIntegrity = [this] { return engine; };
        t.shellIntegrity = [this] { return shell; };
        t.enableDebugPrivilege = [this] { return debug; };
        t.startPlain = [this](const LaunchRequest& r) { return Record("plain", r); };
        t.startWithLogon = [this](const LaunchRequest& r, const Text& user, const Text& domain, const Text& password) {
            logon = user + u"|" + domain + u"|" + password;
            return Record("logon", r);
        };
        t.startWithShellToken = [this](const LaunchRequest& r) { return Record("token", r); };
        // The elevated start has a request type of its own, so it can't go through Record and
        // keeps its copy in `elevated`; `request` is left as it was.
        t.startElevated = [this](const ElevatedRequest& r) {
            calls.push_back("elevated");
            elevated = r;
            return answer;
        };
    }

    // Keeps only the latest request, while `calls` grows until a test clears it. A test that loops
    // over cases must clear `calls` itself.
    int Record(const char* call, const LaunchRequest& r) {
        calls.push_back(call);
        request = r;
        return answer;
    }

    ScopedValue<ProcessLaunchFunctions> saved_{ProcessLaunchSystem()};
    bool vista = true;
    // These defaults are the one combination in which a de-elevated start takes the shell's token:
    // a high engine beside a medium shell, with the debug privilege granted. The tests that use
    // $QUAV_UAC$ without setting them depend on that.
    uint32_t engine = kHighIntegrity;
    uint32_t shell = kMediumIntegrity;
    bool debug = true;
    int answer = 0;
    std::vector<std::string> calls;
    LaunchRequest request;
    ElevatedRequest elevated;
    Text logon;
};

TEST_F(RecordingLaunch, EachUserValueTakesItsRoadWithItsShowCommand) {
    struct Case {
        Text user;
        std::string call;
        int showCommand;  // of window state 9
    };
    const Case cases[] = {
        {u"", "plain", 0}, {u"bob", "logon", 1}, {u"$QUAV_UAC$", "token", 1}, {u"$QUAV_UACEX$", "elevated", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.user));
        calls.clear();
        // A value no road would produce by itself, so a result of 42 shows that the recorded
        // call's answer is handed back unchanged.
        answer = 42;
        RunAsRequest r;
        r.Program = u"C:\\Tools\\child.exe";
        r.Folder = u"C:\\Work";
        r.Parameters = u"/a \"b c\"";
        r.ShowType = 9;
        r.User = c.user;
        r.Domain = u"HOME";
        // The text is p\\a$ss, with two backslashes. It must reach the logon call as it stands,
        // with neither the backslashes nor the dollar sign treated as an escape.
        r.Password = u"p\\\\a$ss";
        r.Environment = u"X=1\r\nY=2";
        r.Wait = true;
        EXPECT_EQ(RunAsByRoad(r), 42);
        // Exactly one start per request. This has to be an ASSERT, because after a wrong call the
        // checks below would read a request left by an earlier case.
        ASSERT_EQ(calls, std::vector<std::string>{c.call});
        if (c.call == "elevated") {
            EXPECT_EQ(elevated.Program, r.Program);
            EXPECT_EQ(elevated.Parameters, r.Parameters);
            EXPECT_EQ(elevated.Folder, r.Folder);
            EXPECT_EQ(elevated.ShowCommand, c.showCommand);
            EXPECT_TRUE(elevated.Wait);
            // On this road program and parameters travel separately and no command line is joined,
            // so the checks on `request` don't apply.
            continue;
        }
        // The program is put in quotes and the parameters follow after one blank, with their own
        // quotes untouched.
        EXPECT_EQ(request.CommandLine, u"\"C:\\Tools\\child.exe\" /a \"b c\"");
        EXPECT_EQ(request.Environment, Nuls(u"X=1\0Y=2\0\0"));
        EXPECT_EQ(request.ShowCommand, c.showCommand);
        EXPECT_TRUE(request.Wait);
        if (c.call == "logon") EXPECT_EQ(logon, u"bob|HOME|p\\\\a$ss");
    }
}

TEST_F(RecordingLaunch, TheShellsTokenOnlyFromAHighEngineBesideAMediumShell) {
    struct Case {
        bool vista;
        uint32_t engine, shell;
        bool debug;
        std::string call;
    };
    // Each row after the first changes a single condition of the first row, so every condition is
    // shown to be enough by itself to refuse the token. The outcome is then a plain start, not an
    // error.
    const Case cases[] = {
        {true, kHighIntegrity, kMediumIntegrity, true, "token"},
        {false, kHighIntegrity, kMediumIntegrity, true, "plain"},  // before Vista
        {true, kMediumIntegrity, kMediumIntegrity, true, "plain"}, // not elevated
        {true, kHighIntegrity, kHighIntegrity, true, "plain"},     // the shell is elevated too
        {true, kHighIntegrity, 0, true, "plain"},                  // no shell window
        {true, kHighIntegrity, kMediumIntegrity, false, "plain"},  // no debug privilege
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call + " " + std::to_string(c.engine) + "/" + std::to_string(c.shell));
        calls.clear();
        vista = c.vista;
        engine = c.engine;
        shell = c.shell;
        debug = c.debug;
        EXPECT_EQ(RunDeElevated(u"\"x.exe\" ", u"", false, 9), 0);
        // A single entry also shows that the token start isn't tried first and then replaced by
        // the plain one.
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        // The plain fallback hides a window state of 9; the token start shows it normally.
        EXPECT_EQ(request.ShowCommand, c.call == "plain" ? 0 : 1);
        EXPECT_TRUE(request.Environment.empty());
    }
}

TEST_F(RecordingLaunch, FailuresOfTheCallsAreTheResults) {
    for (const int failure : {kLaunchNoLogonCall, kLaunchNoShellProcess, kLaunchNoShellToken, kLaunchNoDuplicate,
                              kLaunchNoPrivilegeDrop, kLaunchNoProcess}) {
        SCOPED_TRACE(failure);
        answer = failure;
        // One user value for each of the four roads, so every failure code is seen to pass through
        // every road.
        for (const TextView user : {u"", u"bob", u"$QUAV_UAC$", u"$QUAV_UACEX$"}) {
            RunAsRequest r;
            r.Program = u"missing.exe";
            r.User = Text(user);
            EXPECT_EQ(RunAsByRoad(r), failure) << ToUtf8(user);
        }
    }
}

TEST_F(RecordingLaunch, RunProcessIsALogonStartOnlyWithAUserName) {
    // A domain and a password without a user name are not enough for a logon start; they are
    // simply not used.
    EXPECT_EQ(RunProcess(u"D", u"", u"secret", u"cmd", u"", false, 1), 0);
    EXPECT_EQ(RunProcess(u"D", u"u", u"secret", u"cmd", u"", false, 1), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"plain", "logon"}));
    // Only the second call writes `logon`. The text shows the argument order of RunProcess: the
    // domain comes first, then the user, then the password.
    EXPECT_EQ(logon, u"u|D|secret");
}

}  // namespace
}  // namespace qiv
