// "Apply Changes" and "Apply Patch" on the native road, on the host: the
// collected statements run and are undone for real (in-memory registry,
// journals in the engine cache of a temporary folder), the engine cache is
// filled and removed, and the Add/Remove Programs entry, the Ident.Cache
// key and instance.dat are written and deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/machine_protection.h"
#include "core/host_path.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/variable_access.h"
#include "engines/msi_api.h"
#include "engines/msi_run.h"
#include "engines/native_engine.h"
#include "core/worker_thread.h"
#include "core/variable_manager.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "engines/native_spooler.h"
#include "executor/apply_changes.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "executor/prompt_statements.h"
#include "executor/start_section.h"
#include "system/registry.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// Runs the statement dispatcher end to end and then inspects what is left behind: registry keys,
// the cache folder, script variables and recorded hook calls. The fixture builds a source folder
// and fills the program-wide script, run, job and variable state. Its Apply helper assembles a
// small script, spools a registry write on request and dispatches the statement. A derived fixture
// switches the engine variable off and puts a recording fake behind the installer calls. Because
// the state is global and the spool list outlives a run, a test that applies more than once must
// clear or restore whatever the next run would pick up.
constexpr char16_t kProduct[] = u"{7D0C1E38-5A3B-4C71-9E0B-2F7A61C0D5A1}";
// Serves both as the script's cache name and as REVISIONCODE, so the engine cache of a test is the
// folder of this name below CacheRoot().
constexpr char16_t kRevision[] = u"{2B9E44F0-18C6-4E2D-A7C3-90D1F5B3E6C2}";
// Names the Add/Remove Programs key: the entry sits under the title, while a second, smaller key
// sits under the product code.
constexpr char16_t kTitle[] = u"Qiv Apply Product";
// The two parent keys end in a backslash so that a title or product code can be appended directly.
// An empty name would therefore address the parent itself, which is the case the tests on unusable
// names cover.
constexpr char16_t kUninstall[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char16_t kIdent[] = u"SOFTWARE\\Tarvenhold\\Quillantrove\\Ident.Cache\\";
// The collected "Write Registry" statements write here, so a value's presence below this key tells
// whether a statement ran or was undone.
constexpr char16_t kValuesKey[] = u"Software\\QivApply";

// A script of collected "Write Registry" statements and one "Apply
// Changes" or "Apply Patch" after them.
struct Statements {
    // `commands` and `guids` run in parallel, one item per statement. `block` is flat: each
    // statement's GUID followed directly by its parameters.
    TStringList commands, guids, flags, media, block;
    // Holds the address of this object's own `block`, so a copied Statements would still point
    // into the one it was copied from. Members are initialised in declaration order, which is why
    // `block` precedes `lists` and `lists` precedes `run`.
    std::vector<const TStringList*> lists{&block};
    ExecutorRun run{ScriptStatements{commands, guids, flags, media, lists}};

    // Appends one statement and returns its index counted from 1. On an empty script the GUID ends
    // in 1 and the result is 1; the next call gives 2. The last GUID group has its twelve digits
    // only while the number is a single digit, so keep a script to nine statements.
    int Add(const Text& command, std::initializer_list<Text> params) {
        const Text guid = u"{0A1B2C3D-0000-4000-8000-00000000000" + IntToText(commands.Count() + 1) + u"}";
        commands.Add(command);
        guids.Add(guid);
        block.Add(guid);
        for (const Text& p : params) block.Add(p);
        return commands.Count();
    }
};

// Reads in binary mode so that "\r\n" is compared exactly on Windows as well. A file that can't be
// opened gives an empty string, so compare with non-empty text where the file must exist.
std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ApplyChangesTest : public ::testing::Test {
protected:
    // Order matters in places: the folder paths set up first feed the run state, the variables and
    // the hooks below, and the old variables are cleared before the new ones are set.
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // folder.
        root_ = std::filesystem::temp_directory_path() / ("qiv-apply-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(root_ / "setup" / "data");
        // Each source file contains its own name, so a copy in the cache can be checked by
        // comparing its content with its file name.
        for (const char* name : {"qivsetup.exe", "qivsetup.msi", "qivsetup.res", "qiv.lib", "setup.bmp"})
            std::ofstream(root_ / "setup" / name, std::ios::binary) << name;
        // An empty file named after the product code marks the "data" folder as this product's
        // media. Without it a run ends with the message that the sources were not found.
        std::ofstream(root_ / "setup" / "data" / ToUtf8(kProduct), std::ios::binary);
        // Paths are kept in Windows form with a trailing backslash, also on the host. HostPath
        // turns them into real paths before the file system is asked.
        rootText_ = root_.u16string() + u"\\";
        // A test process that died earlier may have left keys in a real registry, so they go
        // before the test as well as after it.
        ClearKeys();
        ClearVariables();
        NativeSpoolList().Clear();
        // The job record is global and its marks steer the outcome: a leftover RebootRequired
        // would turn "COMPLETE" into "REBOOT".
        NativeJobState& job = NativeJob();
        job.Result = 0;
        job.ErrorText.clear();
        job.RebootRequired = false;
        job.FileTypesChanged = false;

        ScriptModel& script = qiv::Script();
        script.ProductGuid = kProduct;
        script.SetupCacheName = kRevision;
        script.PublisherText = u"Tarvenhold & Co";
        script.ContactText = u"contact";
        script.HelpLinkText = u"https://help.example";
        script.UpdateInfoText = u"https://update.example";
        script.CommentsText = u"comments";
        script.ProductVersion = u"5.2.1";
        script.MediaKind = 0;
        RunState& run = qiv::Run();
        // Silent by default, so that missing sources end the run instead of opening a folder
        // dialog; the test for the dialog switches this off.
        run.SilentMode = true;
        run.ExeFolder = rootText_ + u"setup\\";
        run.SetupBaseName = u"qivsetup";
        run.MediaFolder = run.ExeFolder + u"data\\";
        run.MaintenanceFolderOverride.clear();
        run.CurrentLanguage.clear();
        // NATIVE_ENGINE selects the native road, and the installer fixture turns it off again.
        // TARGETDIR has a doubled backslash on purpose: the entry's InstallLocation is expected
        // with a single one.
        for (const auto& [name, value] : std::initializer_list<std::pair<TextView, Text>>{
                 {u"NATIVE_ENGINE", u"TRUE"}, {u"DELAYUNTIL_APPLYCHANGES", u"TRUE"}, {u"NATIVE_ROLLBACK", u"TRUE"},
                 {u"NATIVE_ERROR", u"IGNORE"}, {u"ABORTONERROR", u"TRUE"}, {u"ABORTEDONERROR", u"FALSE"},
                 {u"QUAV_IsCancelled", u"FALSE"}, {u"ALLUSERS", u"FALSE"}, {u"TITLE", kTitle},
                 {u"TARGETDIR", rootText_ + u"target\\\\app\\"}, {u"PRODUCTCODE", kProduct},
                 {u"REVISIONCODE", kRevision}, {u"OVERRIDECACHE", CacheRoot()}, {u"RESULT", u""}})
            ScriptVariables().SetItem(name, value);
        // Sends the cache into the temporary folder whatever the flag asks for, so that no test
        // writes to the machine's own engine cache.
        NativeJournalSystem().EngineCacheFolder = [this](bool) { return CacheRoot(); };
        ExecutorPlatform().ProgramPath = [this] { return rootText_ + u"setup\\qivsetup.exe"; };
        // The tag writers only leave a note in `calls_`, which lets a test check both which of
        // them ran and how often.
        ApplyChangesSystem().WriteSwidTags = [this] { calls_.push_back(u"write tags"); };
        ApplyChangesSystem().RemoveSwidTags = [this] { calls_.push_back(u"remove tags"); };
        // Runs may add to this list or set these marks, so each test starts from an empty list and
        // cleared marks.
        Globals().InstallParameters.Clear();
        Globals().ApplyInstallWasCalled = false;
        Globals().EngineCacheRemoved = false;
    }
    // Removing the folder takes an error code, so a file that is still held can't throw out of the
    // clean-up.
    void TearDown() override {
        NativeSpoolList().Clear();
        ClearKeys();
        ClearVariables();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The keys the tests write (the real registry under Wine).
    static void ClearKeys() {
        // Covers the product's own keys, the neighbours "Other" and "{OTHER}" that some tests
        // plant beside them, and the key of the collected values. A new test that writes elsewhere
        // has to add its key here.
        for (const Text& key : {Text(kUninstall) + kTitle, Text(kUninstall) + kProduct, Text(kIdent) + kProduct,
                                Text(kUninstall) + u"Other", Text(kIdent) + u"{OTHER}", Text(kValuesKey)}) {
            // Deliberately not looked at: in most tests several of these keys don't exist.
            uint32_t error = 0;
            RegRemoveKeyTree(kHkeyCurrentUser, key, u"", error);
        }
    }
    Text CacheRoot() const { return rootText_ + u"cache\\"; }
    Text Cache() const { return CacheRoot() + kRevision + u"\\"; }
    std::filesystem::path CachePath() const { return HostPath(Cache()); }
    bool CacheExists() const { return std::filesystem::exists(CachePath()); }
    // Looks at the key under the title only; the key under the product code is compared separately
    // in the test on the entry's values.
    bool EntryExists() const { return RegKeyExists(kHkeyCurrentUser, Text(kUninstall) + kTitle, u""); }
    bool IdentExists() const { return RegKeyExists(kHkeyCurrentUser, Text(kIdent) + kProduct, u""); }
    static bool ValueExists(const Text& name) { return RegValueExists(kHkeyCurrentUser, kValuesKey, name, u""); }
    static Text Var(TextView name) { return GetVariable(name); }

    // Collects a "Write Registry" of `name` and runs "Apply Changes" with
    // the two flags; the dispatch's answer.
    StatementOutcome Apply(bool install, bool uninstall, const Text& collected = Text(),
                           const Text& result = u"RESULT") {
        // Lives until the dispatch has returned, since the run works on the lists held in it.
        Statements s;
        if (!collected.empty()) {
            // The index Add returned ties the spooled work to its place in the script. The value
            // name is the only parameter that varies between tests, and its data is the fixed text
            // "data".
            const int index =
                s.Add(u"Write Registry", {u"0", u"1|", kValuesKey, collected, u"data", u"TRUE", u"FALSE"});
            EXPECT_TRUE(NativeSpool(u"Write Registry", &s.lists, &s.guids, true, index));
        }
        // Without a collected name this is statement 1, otherwise statement 2. The order of the
        // last two parameters is install, then uninstall: true/false installs, false/true
        // uninstalls, false/false advertises, and true/true uninstalls before installing.
        s.run.StatementIndex =
            s.Add(u"Apply Changes", {u"", result, install ? u"TRUE" : u"FALSE", uninstall ? u"TRUE" : u"FALSE"});
        s.run.CurrentCommand = u"Apply Changes";
        return DispatchStatement(s.run);
    }
    // Brings the product to an installed state with the value "first" and then wipes the traces of
    // that run, so later checks see only the next one. A failed ASSERT leaves just this helper,
    // not the calling test.
    void Installed() {
        ASSERT_EQ(Apply(true, false, u"first"), StatementOutcome::Next);
        ASSERT_EQ(Var(u"RESULT"), u"COMPLETE");
        ASSERT_TRUE(ValueExists(u"first"));
        ASSERT_TRUE(EntryExists());
        // A later run collects its own statements.
        NativeSpoolList().Clear();
        ScriptVariables().SetItem(u"RESULT", u"");
        calls_.clear();
    }

    // Root of everything a test puts on disk, in host form; `rootText_` is the same folder in
    // Windows form.
    std::filesystem::path root_;
    Text rootText_;
    std::vector<Text> calls_;
    // The hook tables are program-wide, and the tests store lambdas in them that capture the
    // fixture or local variables. Such a lambda must not be called after its test, hence the
    // scoped holders that live as long as the fixture.
    ScopedValue<ApplyChangesFunctions> system_{ApplyChangesSystem()};
    ScopedValue<NativeJournalFunctions> journals_{NativeJournalSystem()};
    ScopedValue<PromptStatementSystemFunctions> prompts_{PromptStatementSystem()};
    ScopedValue<ExecutorPlatformFunctions> platform_{ExecutorPlatform()};
};

TEST_F(ApplyChangesTest, EachModeRunsItsNativeKindsAndFillsOrRemovesTheCacheAndEntry) {
    // `first` and `second` tell which values must exist afterwards. In "both", the uninstall
    // undoes "first" from the earlier run and the collected "second" is then written, giving false
    // and true.
    const struct {
        const char* mode;
        bool install, uninstall;
        bool first, second, installed;
        const char16_t* tags;
    } cases[] = {
        {"install", true, false, true, true, true, u"write tags"},
        // Nothing collected runs, yet the cache and the entry are written.
        {"advertise", false, false, true, false, true, u"write tags"},
        {"uninstall", false, true, false, false, false, u"remove tags"},
        // The uninstall first, then the collected statements; an install.
        {"both", true, true, false, true, true, u"write tags"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Every mode starts from an installed product, so "install" here is a second install over
        // the first and "advertise" must leave "first" in place.
        Installed();
        EXPECT_EQ(Apply(c.install, c.uninstall, u"second"), StatementOutcome::Next);
        EXPECT_EQ(Var(u"RESULT"), u"COMPLETE");
        EXPECT_EQ(ValueExists(u"first"), c.first);
        EXPECT_EQ(ValueExists(u"second"), c.second);
        EXPECT_EQ(EntryExists(), c.installed);
        EXPECT_EQ(IdentExists(), c.installed);
        EXPECT_EQ(CacheExists(), c.installed);
        // The loop never resets this mark. After "uninstall" has set it, "both" expects it to be
        // false, so the check also shows that an installing run clears it.
        EXPECT_EQ(Globals().EngineCacheRemoved, !c.installed);
        // Compares the whole list: exactly one tag call is allowed, so "both" must write the tags
        // without first reporting a removal.
        EXPECT_EQ(calls_, std::vector<Text>{c.tags});
        // Back to nothing for the next mode.
        NativeSpoolList().Clear();
        // Follows the "uninstall" case too, so an uninstall with nothing left to undo has to get
        // through.
        Apply(false, true);
        ASSERT_FALSE(EntryExists());
        ASSERT_FALSE(CacheExists());
        calls_.clear();
    }
}

TEST_F(ApplyChangesTest, TheLastRegistrationTakesTheEmptiedVendorKeysWithIt) {
    // The key without its closing backslash, since the climb to the vendor key below cuts at the
    // last one.
    const Text identCache = RemoveBackslash(Text(kIdent));
    uint32_t error = 0;
    // Another product's registration keeps them.
    ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, Text(kIdent) + u"{OTHER}", u"", u"", error, u"x"));
    Installed();
    Apply(false, true);
    NativeSpoolList().Clear();
    EXPECT_FALSE(IdentExists());
    EXPECT_TRUE(RegKeyExists(kHkeyCurrentUser, Text(kIdent) + u"{OTHER}", u""));
    // The neighbour has done its work and must go, or it would keep the keys alive in the next
    // part.
    RegRemoveKeyTree(kHkeyCurrentUser, Text(kIdent) + u"{OTHER}", u"", error);
    // A value on a vendor key keeps that key and the ones above it.
    const Text vendor = identCache.substr(0, identCache.rfind(u'\\'));
    ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, vendor, u"Kept", u"", error, u"x"));
    Installed();
    Apply(false, true);
    NativeSpoolList().Clear();
    // Ident.Cache itself is empty and goes, while the key above it survives because of the value
    // "Kept". The removal stops at the first key that still holds something.
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, identCache, u""));
    EXPECT_TRUE(RegValueExists(kHkeyCurrentUser, vendor, u"Kept", u""));
    // Only the value is deleted. The now empty vendor key stays behind, and the next install and
    // uninstall have to take it along.
    RegRemoveValue(kHkeyCurrentUser, vendor, u"Kept", u"", error);
#ifndef _WIN32
    // Alone, the product leaves nothing of them (under Wine other tests of
    // the same prefix may hold registrations of their own there).
    Installed();
    Apply(false, true);
    NativeSpoolList().Clear();
    // The climb removes the empty vendor keys but must end below SOFTWARE, which is shared by
    // everything else.
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, u"SOFTWARE\\Tarvenhold", u""));
    EXPECT_TRUE(RegKeyExists(kHkeyCurrentUser, u"SOFTWARE", u""));
#endif
}

TEST_F(ApplyChangesTest, TheResultTextFollowsTheRunAndACancelWritesNoEntry) {
    // `installed` stands for all traces at once: the value, the entry, the registration, the cache
    // and the mark that an install was applied. A cancel must leave none of them.
    const struct {
        const char* what;
        bool reboot, cancel;
        const char16_t* result;
        const char16_t* lastError;
        const char16_t* rebootComputer;
        bool installed;
    } cases[] = {
        {"complete", false, false, u"COMPLETE", u"", u"", true},
        {"restart replacement", true, false, u"REBOOT", u"", u"TRUE", true},
        // Cancelled before the run: rolled back, and no entry, no cache.
        {"cancel", false, true, u"CANCEL", u"Setup cancelled", u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These variables keep what the previous case left there, for example REBOOTCOMPUTER after
        // the restart case.
        for (TextView name : {u"LASTERROR", u"REBOOTCOMPUTER", u"RESULT"}) ScriptVariables().SetItem(name, u"");
        // Set before the run, as if a file in use had been scheduled for replacement. The run must
        // carry the mark through to its result: true gives "REBOOT" and REBOOTCOMPUTER "TRUE".
        NativeJob().RebootRequired = c.reboot;
        ScriptVariables().SetItem(u"QUAV_IsCancelled", c.cancel ? u"TRUE" : u"FALSE");
        EXPECT_EQ(Apply(true, false, u"value"), StatementOutcome::Next);
        EXPECT_EQ(Var(u"RESULT"), c.result);
        EXPECT_EQ(Var(u"LASTERROR"), c.lastError);
        EXPECT_EQ(Var(u"REBOOTCOMPUTER"), c.rebootComputer);
        EXPECT_EQ(ValueExists(u"value"), c.installed);
        EXPECT_EQ(EntryExists(), c.installed);
        EXPECT_EQ(IdentExists(), c.installed);
        EXPECT_EQ(CacheExists(), c.installed);
        EXPECT_EQ(Globals().ApplyInstallWasCalled, c.installed);
        // The cancel and restart marks must be lifted first, or they would also steer the
        // uninstall that cleans up.
        ScriptVariables().SetItem(u"QUAV_IsCancelled", u"FALSE");
        NativeJob().RebootRequired = false;
        NativeSpoolList().Clear();
        Apply(false, true);
        // SetUp resets this only once per test, so the loop does it for the next case.
        Globals().ApplyInstallWasCalled = false;
    }
}

TEST_F(ApplyChangesTest, AnEmptyResultParameterStillReportsTheError) {
    ScriptVariables().SetItem(u"QUAV_IsCancelled", u"TRUE");
    // The empty fourth argument leaves the statement without a result variable. The error text
    // must arrive all the same, and RESULT keeps the empty value from SetUp.
    Apply(true, false, u"value", u"");
    EXPECT_EQ(Var(u"LASTERROR"), Messages().MsgSetupCancelled);
    EXPECT_EQ(Var(u"RESULT"), u"");
}

TEST_F(ApplyChangesTest, ApplyPatchOnTheNativeRoadAnswersErrorAndTouchesNothing) {
    Statements s;
    // The result variable is written between dollar signs here and as a bare name in the other
    // tests; both forms must end in the variable RESULT.
    s.run.StatementIndex = s.Add(u"Apply Patch", {u"$RESULT$"});
    s.run.CurrentCommand = u"Apply Patch";
    EXPECT_EQ(DispatchStatement(s.run), StatementOutcome::Next);
    EXPECT_EQ(Var(u"RESULT"), u"ERROR");
    EXPECT_FALSE(EntryExists());
    EXPECT_FALSE(CacheExists());
}

// The Windows Installer road through a fake installer table: the run's
// code becomes the result; only a run that did its work fills the cache
// and writes the entry.
class ApplyChangesInstallerTest : public ApplyChangesTest {
protected:
    // The base SetUp comes first because it selects the native road, which is then overridden. The
    // real tables are saved before they are replaced.
    void SetUp() override {
        ApplyChangesTest::SetUp();
        ScriptVariables().SetItem(u"NATIVE_ENGINE", u"FALSE");
        savedApi_ = MsiApi();
        savedRun_ = MsiRunSystem();
        MsiApiFunctions& msi = MsiApi();
        // Starts from an empty table, so an installer function that isn't faked below can't reach
        // the system's own.
        msi = MsiApiFunctions();
        // Runs before the package does, which makes it the place to simulate a user who cancels in
        // between: the thread's cancel variable is set here and InstallProduct must then not be
        // called.
        msi.QueryProductState = [this](const Text&) {
            if (cancelBeforeRun_) ScriptVariables().SetItem(u"QUAV_thCancelled", u"TRUE");
            return -1;
        };
        // Records the package and its command line and answers `code_`, read at the time of the
        // call, so a test can change the outcome between runs.
        msi.InstallProduct = [this](const Text& package, const Text& line) {
            packages_.push_back(package);
            lines_.push_back(line);
            return code_;
        };
        // A copy of the same recorder, so patches land in `packages_` and `lines_` too and also
        // answer `code_`.
        msi.ApplyPatch = msi.InstallProduct;
        MsiRunFunctions& system = MsiRunSystem();
        // The fakes from here on keep file and folder work off the disk and report files and
        // folders as missing, so the run depends only on the installer's answer.
        system.ShortPathName = [](const Text&) { return Text(); };
        system.UserTempFolder = [this] { return rootText_; };
        system.WriteOwnerOnlyFile = [](const Text&, const std::string&) {};
        system.DeleteFile = [](const Text&) { return true; };
        system.FileExists = [](const Text&) { return false; };
        system.FolderExists = [](const Text&) { return false; };
        system.ForceFolders = [](const Text&) { return true; };
        // Only 1603 has a text, and it ends in a full stop. The tests expect LASTERROR without
        // that stop, so the trimming is covered as well.
        system.SystemErrorText = [](uint32_t code) {
            return code == 1603 ? Text(u"Fatal error during installation.") : Text();
        };
        // Waiting costs no time here, and the pump step below only lets calls queued for the main
        // thread run.
        system.Sleep = [](uint32_t) {};
        system.SetProgress = [](const Text&, int64_t, int64_t, int64_t) {};
        system.PumpStep = [](TThread*) { CheckSynchronize(); };
        system.SetWorkerBusy = nullptr;
        system.CurrentDialogWindow = nullptr;
        system.CurrentFolder = nullptr;
        system.SetCurrentFolder = nullptr;
        system.ShortcutJobs = [](bool, const TStringList&, const TStringList&) {};
    }
    void TearDown() override {
        // The fakes capture this fixture, so the saved tables go back before the base class tears
        // down.
        MsiApi() = savedApi_;
        MsiRunSystem() = savedRun_;
        ApplyChangesTest::TearDown();
    }
    StatementOutcome Patch() {
        Statements s;
        // The patch is looked for beside this package: same folder and base name, with the
        // extension ".msp".
        s.run.MsiPath = rootText_ + u"support\\qivsetup.msi";
        s.run.StatementIndex = s.Add(u"Apply Patch", {u"RESULT"});
        s.run.CurrentCommand = u"Apply Patch";
        return DispatchStatement(s.run);
    }
    MsiApiFunctions savedApi_;
    MsiRunFunctions savedRun_;
    uint32_t code_ = 0;
    // Makes the faked state query raise the cancel, after the statement has started but before the
    // package runs.
    bool cancelBeforeRun_ = false;
    std::vector<Text> packages_, lines_;
};

TEST_F(ApplyChangesInstallerTest, TheRunsCodeBecomesTheResultAndOnlySuccessWritesTheCache) {
    // 3010 counts as a success that needs a restart, so it fills the cache like 0 does. 1603 is a
    // failure and leaves neither cache nor entry.
    struct Case {
        uint32_t code;
        bool cancel;
        Text result, lastError, reboot;
        bool cache;
    } cases[] = {
        {0, false, u"COMPLETE", u"", u"", true},
        {3010, false, u"REBOOT", u"", u"TRUE", true},
        {1603, false, u"ERROR", u"Fatal error during installation", u"", false},
        // Cancelled before the package ran: nothing was installed.
        {0, true, u"CANCEL", u"", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.result));
        std::error_code ignored;
        // No uninstall runs between the cases, so the cache, the keys and the variables are
        // cleared by hand. Otherwise the cache from 3010 would still be there when 1603 is
        // checked.
        std::filesystem::remove_all(CachePath(), ignored);
        ClearKeys();
        for (TextView name : {u"RESULT", u"LASTERROR", u"REBOOTCOMPUTER", u"QUAV_thCancelled"})
            ScriptVariables().SetItem(name, u"");
        code_ = c.code;
        cancelBeforeRun_ = c.cancel;
        lines_.clear();
        EXPECT_EQ(Apply(true, false), StatementOutcome::Next);
        EXPECT_EQ(Var(u"RESULT"), c.result);
        // A cancel seen by the installer's thread leaves LASTERROR empty, unlike a cancel on the
        // native road, which reports "Setup cancelled".
        EXPECT_EQ(Var(u"LASTERROR"), c.lastError);
        EXPECT_EQ(Var(u"REBOOTCOMPUTER"), c.reboot);
        EXPECT_EQ(CacheExists(), c.cache);
        EXPECT_EQ(EntryExists(), c.cache);
        EXPECT_EQ(IdentExists(), c.cache);
        // Tells a cancel before the package from one after it: no call at all may have reached the
        // installer.
        EXPECT_EQ(lines_.size(), c.cancel ? 0u : 1u);
    }
    // The installer's temporary folder is kept among the parameters.
    EXPECT_GE(Globals().InstallParameters.Count(), 2);
    EXPECT_EQ(Globals().InstallParameters[0], u"MSINTEMP");
}

// The installer's properties are the saved install parameters; a value kept
// protected there reaches the package in the clear and its name is masked
// in the log like a hidden one.
TEST_F(ApplyChangesInstallerTest, TheSavedParametersAreTheInstallersPropertiesWithProtectedValuesOpened) {
    const Text sealed = ProtectForMachine(u"s3cret");
    // Needed for the checks below: searching for an empty text would succeed at position 0 and
    // prove nothing about the protected form.
    ASSERT_FALSE(sealed.empty());
    // Two pairs of name and value: a plain one, and one whose value is sealed. They must reach the
    // properties as "ASVC,TRUE" and "PSVC_7,s3cret".
    for (const Text& line : {Text(u"ASVC"), Text(u"TRUE"), Text(u"PSVC_7"), sealed}) Globals().InstallParameters.Add(line);
    EXPECT_EQ(Apply(true, false), StatementOutcome::Next);
    const Text& properties = MsiJob().PropertiesText;
    EXPECT_NE(properties.find(u"ASVC,TRUE"), Text::npos) << ToUtf8(properties);
    EXPECT_NE(properties.find(u"PSVC_7,s3cret"), Text::npos) << ToUtf8(properties);
    EXPECT_EQ(properties.find(sealed), Text::npos);
    EXPECT_NE(properties.find(u"MSINTEMP"), Text::npos);
    // IndexOf gives -1 for a missing item, so this asserts that the name is listed for masking.
    EXPECT_NE(MsiJob().HiddenNames.IndexOf(u"PSVC_7"), -1);
    // The saved list itself keeps the protected form.
    EXPECT_NE(Globals().InstallParameters.IndexOf(sealed), -1);
}

TEST_F(ApplyChangesInstallerTest, TheModesChooseTheRoadAndAdvertisingMarksTheCache) {
    ASSERT_EQ(Apply(false, false), StatementOutcome::Next);
    ASSERT_EQ(lines_.size(), 1u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test: the
    // mode's property has to lead the command line.
    EXPECT_EQ(lines_[0].rfind(u"ADVERTISE=ALL ", 0), 0u);
    // The subfolder marks a cache that was only advertised.
    EXPECT_TRUE(std::filesystem::is_directory(CachePath() / "__ad"));
    EXPECT_TRUE(EntryExists());

    ASSERT_EQ(Apply(false, true), StatementOutcome::Next);
    // The lines pile up over both runs, so the uninstall's line is the last one, not index 0.
    EXPECT_EQ(lines_.back().rfind(u"REMOVE=ALL ", 0), 0u);
    EXPECT_EQ(Var(u"RESULT"), u"COMPLETE");
    EXPECT_FALSE(CacheExists());
    EXPECT_FALSE(EntryExists());
}

TEST_F(ApplyChangesInstallerTest, ApplyPatchRunsThePatchBesideThePackageAndLeavesTheCache) {
    // Spelled out because the second half of the test switches to a failing code.
    code_ = 0;
    EXPECT_EQ(Patch(), StatementOutcome::Next);
    EXPECT_EQ(Var(u"RESULT"), u"COMPLETE");
    ASSERT_EQ(packages_.size(), 1u);
    EXPECT_EQ(packages_[0], rootText_ + u"support\\qivsetup.msp");
    EXPECT_EQ(lines_[0].rfind(u"ADDLOCAL=ALL ", 0), 0u);
    // A successful patch reports "COMPLETE" but, unlike an install, fills no cache and writes no
    // entry.
    EXPECT_FALSE(CacheExists());
    EXPECT_FALSE(EntryExists());
    // No uninstall entry exists here, so the media folder stands in as the installed setup's
    // folder.
    EXPECT_EQ(InstalledSetupFolder(), qiv::Run().MediaFolder);

    code_ = 1603;
    EXPECT_EQ(Patch(), StatementOutcome::Next);
    EXPECT_EQ(Var(u"RESULT"), u"ERROR");
    EXPECT_EQ(Var(u"LASTERROR"), u"Fatal error during installation");
}

// The values of a key in the order they were written, each with its text
// (numbers as decimal).
std::vector<std::pair<Text, Text>> ValuesOf(const Text& key) {
    // The names arrive as one text with a name per line, which the string list then splits.
    Text names;
    RegListValueNames(kHkeyCurrentUser, key, names, u"");
    std::vector<std::pair<Text, Text>> values;
    TStringList list;
    list.SetText(names);
    // The default value has an empty name and may or may not be part of the listing. The flag
    // makes sure it is added once, not twice or not at all.
    bool defaultListed = false;
    // Tries the value as text first and as a number second; a value that reads as neither is left
    // out of the result. The default value is shown as "(default)".
    auto add = [&](const Text& name) {
        const Text label = name.empty() ? Text(u"(default)") : name;
        uint32_t error = 0, number = 0;
        Text text;
        if (RegReadString(kHkeyCurrentUser, key, name, error, text))
            values.emplace_back(label, text);
        else if (RegReadDWord(kHkeyCurrentUser, key, name, error, number))
            values.emplace_back(label, IntToText(static_cast<int>(number)));
    };
    for (const Text& name : list.Lines()) {
        defaultListed = defaultListed || name.empty();
        add(name);
    }
    // An unlisted default value goes to the end, which is why the expected registration below
    // names "(default)" last.
    if (!defaultListed && RegDefaultValueExists(kHkeyCurrentUser, key, u"")) add(Text());
#ifdef _WIN32
    // The system's registry lists the values by name; the in-memory one of
    // the host lists them in the order they were written, which shows the
    // order of the writes.
    std::sort(values.begin(), values.end());
#endif
    return values;
}

// The expected values in the order ValuesOf gives them.
std::vector<std::pair<Text, Text>> InListingOrder(std::vector<std::pair<Text, Text>> values) {
#ifdef _WIN32
    // Must sort exactly as ValuesOf does, or the comparison would fail on Windows although the
    // values are right.
    std::sort(values.begin(), values.end());
#endif
    return values;
}

TEST_F(ApplyChangesTest, TheEntryTheRegistrationAndTheInstanceRecordHoldTheirValuesInOrder) {
    using Version = std::tuple<Text, Text, Text>;
    // The major and minor numbers come from the first two parts of the version: "5.2.1" gives 5
    // and 2. An empty version must give 0 and 0 rather than leave the values out.
    for (const auto& [version, major, minor] : {Version{u"5.2.1", u"5", u"2"}, Version{u"", u"0", u"0"}}) {
        SCOPED_TRACE(ToUtf8(version));
        qiv::Script().ProductVersion = version;
        ASSERT_EQ(Apply(true, false), StatementOutcome::Next);
        const Text program = Cache() + u"qivsetup.exe";
        // The order is part of the check on the host, where the registry lists values as they were
        // written; moving a write in the tested code means moving its line here.
        const std::vector<std::pair<Text, Text>> entry = {
            {u"DisplayIcon", program},
            {u"DisplayName", kTitle},
            {u"UninstallString", u"\"" + program + u"\" REMOVE=TRUE MODIFY=FALSE"},
            {u"ModifyPath", u"\"" + program + u"\""},
            {u"Publisher", u"Tarvenhold & Co"},
            {u"Contact", u"contact"},
            {u"HelpLink", u"https://help.example"},
            {u"URLUpdateInfo", u"https://update.example"},
            {u"Comments", u"comments"},
            {u"DisplayVersion", version},
            {u"VersionMajor", major},
            {u"VersionMinor", minor},
            {u"InstallLocation", rootText_ + u"target\\app\\"},
        };
        EXPECT_EQ(ValuesOf(Text(kUninstall) + kTitle), InListingOrder(entry));
        // The key under the product code holds one value, the bare quoted program without the
        // REMOVE and MODIFY settings of the title's entry.
        EXPECT_EQ(ValuesOf(Text(kUninstall) + kProduct),
                  (std::vector<std::pair<Text, Text>>{{u"UninstallString", u"\"" + program + u"\""}}));
        const std::vector<std::pair<Text, Text>> ident = {
            {u"VersionMajor", major}, {u"VersionMinor", minor}, {u"(default)", Cache()}};
        EXPECT_EQ(ValuesOf(Text(kIdent) + kProduct), InListingOrder(ident));
        // Three lines in a fixed order, product code, cache name and title, each closed by "\r\n",
        // the last one included.
        EXPECT_EQ(Bytes(CachePath() / "instance.dat"),
                  ToUtf8(Text(kProduct) + u"\r\n" + kRevision + u"\r\n" + kTitle + u"\r\n"));
        // Removes the keys so that the second version writes into fresh ones and the listing shows
        // its own write order.
        Apply(false, true);
    }
}

TEST_F(ApplyChangesTest, TheCacheHoldsACopyOfEveryItemAndTheParameters) {
    // The parameters are saved one per line, so these two items must become "AW1\r\nTRUE\r\n" in
    // the ".par" file.
    Globals().InstallParameters.Add(u"AW1");
    Globals().InstallParameters.Add(u"TRUE");
    qiv::Run().CurrentLanguage = u"Deutsch";
    ASSERT_EQ(Apply(true, false, u"value"), StatementOutcome::Next);
    for (const char* name : {"qivsetup.exe", "qivsetup.msi", "qivsetup.res", "qiv.lib", "setup.bmp"})
        EXPECT_EQ(Bytes(CachePath() / name), name);
    EXPECT_EQ(Bytes(CachePath() / "qivsetup.par"), "AW1\r\nTRUE\r\n");
    EXPECT_EQ(Bytes(CachePath() / "qivsetup.lan"), "Deutsch\r\n");
    // SetUp creates no such source files, so the run itself has to produce the ".dat" and ".lnk"
    // files.
    EXPECT_TRUE(std::filesystem::exists(CachePath() / "qivsetup.dat"));
    EXPECT_TRUE(std::filesystem::exists(CachePath() / "qivsetup.lnk"));
    // The journals of the run sit in the cache.
    EXPECT_TRUE(NativeLogsExist(Cache() + kProduct, false));
    qiv::Run().CurrentLanguage.clear();
    // Installs over the existing cache without an uninstall in between. With no language set, the
    // ".lan" file of the first run must be deleted, not merely left unwritten.
    ASSERT_EQ(Apply(true, false), StatementOutcome::Next);
    EXPECT_FALSE(std::filesystem::exists(CachePath() / "qivsetup.lan"));
}

TEST_F(ApplyChangesTest, AnUninstallKeepsTheCacheForSaveDataAndForANativeModify) {
    // The differing letter case is deliberate: both "true" and "True" have to count as set.
    for (const auto& [name, value] : {std::pair<TextView, TextView>{u"SAVEDATA", u"true"}, {u"MODIFY", u"True"}}) {
        SCOPED_TRACE(ToUtf8(Text(name)));
        Installed();
        ScriptVariables().SetItem(name, value);
        Apply(false, true);
        EXPECT_EQ(Var(u"RESULT"), u"COMPLETE");
        EXPECT_FALSE(ValueExists(u"first"));
        EXPECT_FALSE(EntryExists());
        EXPECT_FALSE(IdentExists());
        EXPECT_EQ(calls_, std::vector<Text>{u"remove tags"});
        // The installed value, the keys and the tags are gone, yet the cache stays for later use,
        // and so the mark for a removed cache must stay false.
        EXPECT_TRUE(std::filesystem::exists(CachePath() / "qivsetup.exe"));
        EXPECT_FALSE(Globals().EngineCacheRemoved);
        // With the variable emptied, a second uninstall takes the cache that the first one kept.
        ScriptVariables().SetItem(name, u"");
        Apply(false, true);
        EXPECT_FALSE(CacheExists());
    }
}

TEST_F(ApplyChangesTest, ACacheThatCannotBeRemovedMovesToTheFirstFreeNumberAndGoesAtRestart) {
    Installed();
    // Occupies the first candidate name, so the search for a free number has to go on to "~1".
    std::filesystem::create_directories(HostPath(CacheRoot() + u"~0"));
    std::vector<Text> atRestart;
    ApplyChangesFunctions& system = ApplyChangesSystem();
    // The running program lives in the cache: the folder stays.
    system.RemoveFolder = [](const Text&) {};
    // Collects the paths in call order instead of registering them with the system. The local list
    // outlives every call, since Apply returns before the test ends.
    system.DeleteOnReboot = [&](const Text& path) { atRestart.push_back(path); };
    Apply(false, true);
    const Text moved = CacheRoot() + u"~1";
    EXPECT_FALSE(CacheExists());
    EXPECT_TRUE(std::filesystem::is_directory(HostPath(moved)));
    // The order counts: the files inside are scheduled before the folder that contains them.
    EXPECT_EQ(atRestart, (std::vector<Text>{moved + u"\\qivsetup.exe", moved + u"\\qiv.lib", moved}));
    // A cache that was moved aside counts as removed, although its folder still exists under the
    // new name.
    EXPECT_TRUE(Globals().EngineCacheRemoved);
    EXPECT_FALSE(EntryExists());
}

TEST_F(ApplyChangesTest, AnUninstallLeavesKeysAndFoldersAloneWhenTheirNameIsNotOne) {
    // Each case spoils one name and expects just the trace addressed by that name to stay, while
    // the others still go. An empty title, for example, keeps the entry but not the registration
    // or the cache.
    const struct {
        const char* what;
        const char16_t* variable;  // empty: the setup data's field
        Text value;
        const char16_t* lastError;
        bool entryGone, identGone, cacheGone;
    } cases[] = {
        {"empty title", u"TITLE", u"",
         u"Add/Remove Programs entry not removed: Title \"\" is empty or not a single name",
         false, true, true},
        {"title with a backslash", u"TITLE", u"Qiv\\..", u"Add/Remove Programs entry not removed: Title \"Qiv\\..\" is "
         u"empty or not a single name", false, true, true},
        {"empty product code", nullptr, u"", u"Product registration not removed: Product code \"\" is empty or not a "
         u"single name", true, false, true},
        {"cache name with a backslash", nullptr, u"..\\x", u"Engine cache not removed: Cache name \"..\\x\" is empty "
         u"or not a single name", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Installed();
        // A neighbour under each parent that a whole-parent removal would take.
        uint32_t error = 0;
        RegWriteString(kHkeyCurrentUser, Text(kUninstall) + u"Other", u"DisplayName", u"", error, u"other");
        RegWriteString(kHkeyCurrentUser, Text(kIdent) + u"{OTHER}", u"", u"", error, u"other");
        std::filesystem::create_directories(HostPath(CacheRoot() + u"other"));
        // Installed() doesn't touch LASTERROR, so it is emptied here to compare the text of this
        // uninstall only.
        ScriptVariables().SetItem(u"LASTERROR", u"");
        const Text savedTitle = Var(u"TITLE");
        // Where no variable is named, the label of the case decides which script field is spoiled:
        // one containing "product" changes ProductGuid, any other SetupCacheName. Take care when
        // rewording the labels.
        const bool product = std::string(c.what).find("product") != std::string::npos;
        if (c.variable) ScriptVariables().SetItem(c.variable, c.value);
        else if (product) qiv::Script().ProductGuid = c.value;
        else qiv::Script().SetupCacheName = c.value;
        Apply(false, true);
        // A refused removal is reported through LASTERROR only; the statement itself still
        // completes.
        EXPECT_EQ(Var(u"RESULT"), u"COMPLETE");
        EXPECT_EQ(Var(u"LASTERROR"), c.lastError);
        EXPECT_TRUE(RegKeyExists(kHkeyCurrentUser, Text(kUninstall) + u"Other", u""));
        EXPECT_TRUE(RegKeyExists(kHkeyCurrentUser, Text(kIdent) + u"{OTHER}", u""));
        EXPECT_TRUE(std::filesystem::is_directory(HostPath(CacheRoot() + u"other")));
        EXPECT_EQ(!EntryExists(), c.entryGone);
        EXPECT_EQ(!IdentExists(), c.identGone);
        EXPECT_EQ(!CacheExists(), c.cacheGone);
        // Put back and clean up for the next case.
        ScriptVariables().SetItem(u"TITLE", savedTitle);
        // The proper names must be back before the second uninstall, because only with them can it
        // find the trace that was refused before.
        qiv::Script().ProductGuid = kProduct;
        qiv::Script().SetupCacheName = kRevision;
        Apply(false, true);
        ASSERT_FALSE(EntryExists());
        ASSERT_FALSE(CacheExists());
    }
}

TEST_F(ApplyChangesTest, TheInstalledCopyIsTheProgramOfEitherFormOfUninstallString) {
    // From the quoted form the program is the part between the quotes; in the plain form blanks
    // belong to the path. Either way the result is the folder with its closing backslash, and the
    // override "D:\Maintenance" gains one too.
    const struct {
        const char* form;
        Text value;
        Text overrideFolder;
        Text expected;
    } cases[] = {
        {"quoted with settings", u"\"C:\\Cache Root\\{R}\\setup.exe\" REMOVE=TRUE MODIFY=FALSE", u"",
         u"C:\\Cache Root\\{R}\\"},
        {"plain path with blanks", u"C:\\Cache Root\\{R}\\setup.exe", u"", u"C:\\Cache Root\\{R}\\"},
        {"the /p= folder wins", u"\"C:\\A\\setup.exe\"", u"D:\\Maintenance", u"D:\\Maintenance\\"},
        {"no entry", u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        ClearKeys();
        uint32_t error = 0;
        if (!c.value.empty())
            RegWriteString(kHkeyCurrentUser, Text(kUninstall) + kTitle, u"UninstallString", u"", error, c.value);
        // Has to be set before the run, and it wins even though the registry names another folder.
        qiv::Run().MaintenanceFolderOverride = c.overrideFolder;
        // Advertising writes an entry of its own that points to the cache. The expected folders
        // are the earlier ones, so the folder must be settled before that entry is written.
        Apply(false, false);
        EXPECT_EQ(InstalledSetupFolder(), c.expected);
        qiv::Run().MaintenanceFolderOverride.clear();
        Apply(false, true);
    }
}

TEST_F(ApplyChangesTest, MissingSourcesEndTheStatementWithCancelAndNoEntry) {
    // Makes the configured media folder unusable; the marker then exists only below
    // "elsewhere\data".
    std::filesystem::remove(root_ / "setup" / "data" / ToUtf8(kProduct));
    std::filesystem::create_directories(root_ / "elsewhere" / "data");
    std::ofstream(root_ / "elsewhere" / "data" / ToUtf8(kProduct), std::ios::binary);
    ScriptVariables().SetItem(u"MAINTENANCE", u"TRUE");
    std::vector<Text> prompts;
    std::vector<Text> answers;
    // Plays the folder dialog: it hands out the prepared answers one by one and then an empty
    // text. It also records each caption, so the number of prompts can be checked.
    PromptStatementSystem().BrowseForFolder = [&](const Text& caption, const Text&) {
        prompts.push_back(caption);
        const Text answer = answers.empty() ? Text() : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
    };
    // Silent: no dialog, the sources message and "CANCEL".
    Apply(true, false, u"value");
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(Var(u"RESULT"), u"CANCEL");
    EXPECT_EQ(Var(u"LASTERROR"), Messages().MsgSourcesNotFound);
    EXPECT_FALSE(ValueExists(u"value"));
    EXPECT_FALSE(EntryExists());
    EXPECT_FALSE(CacheExists());

    // With the dialog: a folder without the marker is asked again, one
    // whose "data" holds it becomes the media folder.
    qiv::Run().SilentMode = false;
    // The first answer has a "data" folder, but its marker was deleted above, so it is refused.
    // The second one is accepted, and its "data" subfolder becomes the media folder.
    answers = {rootText_ + u"setup", rootText_ + u"elsewhere"};
    Apply(true, false);
    EXPECT_EQ(prompts, std::vector<Text>(2, Messages().MsgLocateSources));
    EXPECT_EQ(qiv::Run().MediaFolder, rootText_ + u"elsewhere\\data\\");
    EXPECT_EQ(Var(u"RESULT"), u"COMPLETE");
    // This run collected nothing itself. The write spooled by the cancelled run is still in the
    // list and is carried out now.
    EXPECT_TRUE(ValueExists(u"value"));
    EXPECT_TRUE(EntryExists());
}

TEST_F(ApplyChangesTest, AFailedDeferredExtractionEndsWithCancel) {
    ScopedValue<bool> minimal(StartValues().MinimalExtraction, true);
    std::vector<std::pair<bool, bool>> waits;
    // Answers that the extraction failed and records how it was asked. One call with both flags
    // true is expected, so the run must not try again.
    ApplyChangesSystem().WaitDeferredExtraction = [&](bool show, bool abort) {
        waits.emplace_back(show, abort);
        return false;
    };
    Apply(true, false);
    EXPECT_EQ(waits, (std::vector<std::pair<bool, bool>>{{true, true}}));
    // The same result and message as for missing sources, since the files the cache needs never
    // arrived.
    EXPECT_EQ(Var(u"RESULT"), u"CANCEL");
    EXPECT_EQ(Var(u"LASTERROR"), Messages().MsgSourcesNotFound);
    EXPECT_FALSE(EntryExists());
}

TEST_F(ApplyChangesTest, ChangedFileTypesAreAnnouncedOnceAndTheMarkCleared) {
    int announced = 0;
    ApplyChangesSystem().AnnounceAssociationChange = [&] { ++announced; };
    NativeJob().FileTypesChanged = true;
    Apply(true, false, u"value");
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(NativeJob().FileTypesChanged);
    // The mark was cleared by the first run, so this one must not announce again and the count
    // stays at 1.
    Apply(true, false);
    EXPECT_EQ(announced, 1);
}

// An uninstall from the journals of another product (NATIVE_LOGGING) uses
// them up and leaves this setup's cache and entry alone.
TEST_F(ApplyChangesTest, AnUninstallFromForeignJournalsRemovesThemAndTouchesNoCacheOrEntry) {
    // Decides whether NATIVE_OLDLOG names the folder of the journals in use. If it does, the
    // emptied folder is removed as well; if it names another one, the folder stays.
    const struct {
        const char* what;
        bool sameFolder;
    } cases[] = {{"old journals elsewhere", false}, {"old journals in the same folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Installed();
        const Text foreign = rootText_ + u"foreign\\";
        std::filesystem::create_directories(HostPath(foreign));
        // With true the call creates the journals that the uninstall is to use up; the later calls
        // with false only ask whether they exist.
        ASSERT_TRUE(NativeLogsExist(foreign + u"other", true));
        ScriptVariables().SetItem(u"NATIVE_LOGGING", foreign + u"other");
        ScriptVariables().SetItem(u"NATIVE_OLDLOG", (c.sameFolder ? foreign : rootText_ + u"old\\") + u"other");
        // Set to a value other than the fixture's, to show that the variable reads the same after
        // the run as before it.
        ScriptVariables().SetItem(u"NATIVE_ERROR", u"ABORT");
        Apply(false, true);
        EXPECT_EQ(Var(u"RESULT"), u"COMPLETE");
        EXPECT_FALSE(NativeLogsExist(foreign + u"other", false));
        EXPECT_EQ(std::filesystem::exists(HostPath(foreign)), !c.sameFolder);
        EXPECT_EQ(Var(u"NATIVE_ERROR"), u"ABORT");
        // This product's own journals were not used, its traces stay.
        EXPECT_TRUE(ValueExists(u"first"));
        EXPECT_TRUE(EntryExists());
        EXPECT_TRUE(CacheExists());
        EXPECT_TRUE(calls_.empty());
        // Without this the clean-up would go to the foreign journals again and leave the product
        // installed.
        ScriptVariables().SetItem(u"NATIVE_LOGGING", u"");
        ScriptVariables().SetItem(u"NATIVE_ERROR", u"IGNORE");
        Apply(false, true);
        ASSERT_FALSE(EntryExists());
        std::error_code ignored;
        std::filesystem::remove_all(HostPath(foreign), ignored);
    }
}

}  // namespace
}  // namespace qiv
