// The Restart Manager work of one "Restart Applications" run over a fake
// library: the calls of a shutdown and of a restart, what each failure
// leaves (the answer "ERROR", a failed shutdown's restart), the
// "sysnative" names of a 64-bit run, the unsigned session numbers, and
// the counted binding.
#include "engines/restart_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/number_text.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

struct FakeRestartManager {
    std::vector<Text> calls;
    // As a signed 32-bit number this would print as -559038737. The tests expect 3735928559, so
    // any step that treats the session as signed shows up in the recorded calls and in the answer.
    uint32_t session = 0xDEADBEEF;
    uint32_t startError = 0, registerError = 0, shutdownError = 0;
    std::vector<Text> registered;
    bool wow64 = false;

    // The lambdas keep a pointer to this object, so the table may be used only while the fake
    // lives. They read the error fields when called, which lets a test change them between runs
    // without installing again.
    void Install(RestartManagerCallsTable& t) {
        t.WindowsMajor = [] { return 6; };
        t.Load = [this] {
            calls.push_back(u"load");
            return true;
        };
        t.Free = [this] { calls.push_back(u"free"); };
        // The session number is written even when startError is set, so the "no session" case also
        // shows that the number is not used after a failed start.
        t.StartSession = [this](uint32_t& s) {
            calls.push_back(u"start");
            s = session;
            return startError;
        };
        t.RegisterResources = [this](uint32_t s, const std::vector<Text>& files) {
            calls.push_back(u"register " + IntToText(s));
            registered = files;
            return registerError;
        };
        t.Shutdown = [this](uint32_t s, uint32_t flags, const RestartProgress& progress) {
            calls.push_back(u"shutdown " + IntToText(s) + u" " + IntToText(flags));
            // Reports progress before returning, failed shutdown or not, as the callback is only
            // of use during the call.
            progress(50);
            return shutdownError;
        };
        t.Restart = [this](uint32_t s, const RestartProgress&) {
            calls.push_back(u"restart " + IntToText(s));
            return uint32_t{0};
        };
        t.EndSession = [this](uint32_t s) {
            calls.push_back(u"end " + IntToText(s));
            return uint32_t{0};
        };
        t.IsWow64 = [this] { return wow64; };
        t.WindowsFolder = [] { return Text(u"C:\\Windows\\"); };
    }
};

class RestartManagerTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so saved_ has taken the real table before the fake's
    // entries replace it.
    void SetUp() override { fake_.Install(RestartManagerCalls()); }

    Text Run(const RestartRequest& request) {
        return RunRestartRequest(request, [this](uint32_t percent) { percents_.push_back(percent); });
    }

    ScopedValue<RestartManagerCallsTable> saved_{RestartManagerCalls()};
    FakeRestartManager fake_;
    std::vector<uint32_t> percents_;
};

TEST_F(RestartManagerTest, ShutdownCallsAndTheirFailures) {
    const Text s = u"3735928559";
    struct Case {
        const char* what;
        bool force;
        uint32_t startError, registerError, shutdownError;
        Text answer;
        std::vector<Text> calls;
    };
    // A shutdown that works leaves the session open, with no "end" call, because the answer is the
    // session number that a later restart needs. The failures after a successful start must close
    // it themselves, or it would leak. A failed shutdown first restarts what had already been
    // closed, then ends the session. The flags are 1 for a forced shutdown and 16 for one limited
    // to applications registered for restart.
    const std::vector<Case> cases = {
        {"by force", true, 0, 0, 0, s, {u"start", u"register " + s, u"shutdown " + s + u" 1"}},
        {"registered only", false, 0, 0, 0, s, {u"start", u"register " + s, u"shutdown " + s + u" 16"}},
        {"no session", false, 5, 0, 0, u"ERROR", {u"start"}},
        {"paths refused", false, 0, 87, 0, u"ERROR", {u"start", u"register " + s, u"end " + s}},
        {"shutdown failed", true, 0, 0, 5, u"ERROR",
         {u"start", u"register " + s, u"shutdown " + s + u" 1", u"restart " + s, u"end " + s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_.calls.clear();
        fake_.startError = c.startError;
        fake_.registerError = c.registerError;
        fake_.shutdownError = c.shutdownError;
        RestartRequest request;
        request.Shutdown = true;
        request.Force = c.force;
        request.Files = u"C:\\app\\a.exe\r\nC:\\app\\b.dll";
        request.Platform = u"Win32";
        EXPECT_EQ(Run(request), c.answer);
        EXPECT_EQ(fake_.calls, c.calls);
        // When no session was started nothing is registered, and `registered` would still hold the
        // list of the case before.
        if (c.startError == 0) {
            EXPECT_EQ(fake_.registered, (std::vector<Text>{u"C:\\app\\a.exe", u"C:\\app\\b.dll"}));
        }
    }
    // The status callback reaches the job's progress.
    EXPECT_FALSE(percents_.empty());
    // 50 is the figure the fake's Shutdown reports. percents_ gathers over all the cases, so the
    // first entry comes from the first case.
    EXPECT_EQ(percents_.front(), 50u);
}

TEST_F(RestartManagerTest, RestartTakesOnlyAWholeSessionNumber) {
    struct Case {
        Text value;
        std::vector<Text> calls;
    };
    // The number must fill the whole text and fit 32 unsigned bits: 4294967296 is 2^32, one too
    // many, while 0 is a valid session. "ERROR" is what a failed shutdown answers, so passing that
    // answer on to a restart makes no calls at all.
    const std::vector<Case> cases = {
        {u"3735928559", {u"restart 3735928559", u"end 3735928559"}},
        {u"0", {u"restart 0", u"end 0"}},
        {u"ERROR", {}},
        {u"", {}},
        {u"-1", {}},
        {u"4294967296", {}},
        {u"12x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.value));
        fake_.calls.clear();
        RestartRequest request;
        request.SessionText = c.value;
        // The answer of a restart is empty whether or not the session text was usable; only the
        // recorded calls tell the two apart.
        EXPECT_EQ(Run(request), u"");
        EXPECT_EQ(fake_.calls, c.calls);
    }
}

TEST_F(RestartManagerTest, SixtyFourBitSystemFilesAreNamedThroughSysnative) {
    // The first name differs in case from the Windows folder of the fake, the second holds the
    // system folder twice, and the third has a system32 that lies outside the Windows folder.
    const Text files = u"c:\\windows\\SYSTEM32\\a.dll\r\nC:\\Windows\\System32\\x\\C:\\Windows\\system32\\b.dll\r\n"
                       u"C:\\app\\system32\\c.dll";
    struct Case {
        bool wow64;
        Text platform;
        std::vector<Text> names;
    };
    // Names change only when both hold: the process runs under WOW64 and the platform is x64. Then
    // every occurrence is replaced, whatever its case, and the new text takes its spelling from
    // WindowsFolder, so c:\windows\SYSTEM32\a.dll becomes C:\Windows\sysnative\a.dll. In the other
    // two cases the names are registered exactly as written.
    const std::vector<Case> cases = {
        {true, u"x64",
         {u"C:\\Windows\\sysnative\\a.dll", u"C:\\Windows\\sysnative\\x\\C:\\Windows\\sysnative\\b.dll",
          u"C:\\app\\system32\\c.dll"}},
        {true, u"Win32",
         {u"c:\\windows\\SYSTEM32\\a.dll", u"C:\\Windows\\System32\\x\\C:\\Windows\\system32\\b.dll",
          u"C:\\app\\system32\\c.dll"}},
        {false, u"x64",
         {u"c:\\windows\\SYSTEM32\\a.dll", u"C:\\Windows\\System32\\x\\C:\\Windows\\system32\\b.dll",
          u"C:\\app\\system32\\c.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.platform));
        fake_.wow64 = c.wow64;
        RestartRequest request;
        request.Shutdown = true;
        request.Files = files;
        request.Platform = c.platform;
        Run(request);
        EXPECT_EQ(fake_.registered, c.names);
    }
}

TEST_F(RestartManagerTest, TheBindingIsCountedAndLoadsOnlyAfterVersionFive) {
    while (RmUseCount() > 0) RmRelease();
    // The use count outlives a single test, so it is brought down to 0 first; clearing afterwards
    // drops any "free" which that caused.
    fake_.calls.clear();
    EXPECT_TRUE(RmLoad());
    EXPECT_TRUE(RmLoad());
    // The second RmLoad only raises the count to 2. The library therefore survives the first
    // release below and is freed by the second.
    EXPECT_EQ(fake_.calls, std::vector<Text>{u"load"});
    RmRelease();
    EXPECT_TRUE(RmLoaded());
    RmRelease();
    RmRelease();  // never below 0
    EXPECT_EQ(RmUseCount(), 0);
    EXPECT_FALSE(RmLoaded());
    EXPECT_EQ(fake_.calls, (std::vector<Text>{u"load", u"free"}));

    RestartManagerCalls().WindowsMajor = [] { return 5; };
    EXPECT_FALSE(RmLoad());
    // A refused load still counts as a use, so a caller must pair RmLoad with RmRelease whatever
    // it answered. That release frees nothing, since nothing was loaded.
    EXPECT_EQ(RmUseCount(), 1);
    RmRelease();
    EXPECT_EQ(fake_.calls, (std::vector<Text>{u"load", u"free"}));
}

}  // namespace
}  // namespace qiv
