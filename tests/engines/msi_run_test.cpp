// The Windows Installer run through a fake installer table: the result
// codes and the busy retry, the property line of every road, the hand-off
// file and its removal on every way out, the setup-log block and its
// masked values.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/host_path.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "core/worker_thread.h"
#include "engines/msi_api.h"
#include "engines/msi_run.h"
#include "engines/msi_ui.h"

namespace qiv {
namespace {

// Serves twice: it is the product code given to the run, and SetUp also builds the path of the
// expected hand-off file from it, as the file name in the temp folder.
constexpr char16_t kProduct[] = u"{5E3A9C1B-7D24-4F80-B1C6-3A9E0D2F7B45}";

// Takes names and values in turn and joins them as comma text, the form in which RunMsiOperation
// gets its variables and properties. A value with a comma or blank, such as "one, two", stays one
// item because CommaText does the quoting.
Text Pairs(std::initializer_list<Text> items) {
    TStringList list;
    for (const Text& item : items) list.Add(item);
    return list.CommaText();
}

// Puts fakes into the process-wide function tables and notes their calls in calls_, in order, so a
// test can check sequence as well as result. The lambdas capture this, so the saved tables have to
// be back before the fixture dies. Tests steer a run through codes_, installed_, failHandOff_ and
// the two hooks, which the fakes read at call time.
class MsiRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps two test processes on one machine from sharing, and later
        // deleting, the same folder.
        root_ = std::filesystem::temp_directory_path() / ("qiv-msirun-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(root_ / "temp");
        std::filesystem::create_directories(root_ / "setup" / "data");
        // The platform's own separator: under the long-path prefix Windows
        // takes no "/" for a "\\".
        rootText_ = root_.u16string() + static_cast<char16_t>(std::filesystem::path::preferred_separator);
        // Variables live for the whole process, so values left by an earlier test would otherwise
        // leak into the property line and the cancel checks.
        ClearVariables();
        savedApi_ = MsiApi();
        savedRun_ = MsiRunSystem();
        savedUi_ = MsiUiSystem();
        for (const auto& [name, value] : std::initializer_list<std::pair<TextView, Text>>{
                 {u"QUAV_IsCancelled", u"FALSE"}, {u"ALLUSERS", u"TRUE"}, {u"TITLE", u"Qiv Product"}})
            ScriptVariables().SetItem(name, value);
        qiv::Run().LogFileName.clear();
        qiv::Run().MediaFolder = rootText_ + u"setup/data/";
        MsiSourceFolder() = rootText_ + u"setup/data/";
        Globals().PinJobs.Clear();
        Globals().InstalledPinJobs.Clear();
        // One job of the installed product, so that a failed removal has something to pin again. A
        // test sees it after "new=" in the noted call.
        Globals().InstalledPinJobs.Add(u"C:\\old.lnk|7|");
        MsiUi().Silent = false;

        MsiApiFunctions& msi = MsiApi();
        msi = MsiApiFunctions();
        // The value -1 is the installer's answer for an unknown product. Because installed_ is
        // read at the time of the call, a test may set it after SetUp.
        msi.QueryProductState = [this](const Text&) { return installed_ ? kMsiInstallStateDefault : -1; };
        msi.EnableLog = [this](uint32_t, const Text& file, uint32_t) {
            calls_.push_back(u"log " + file);
            return 0u;
        };
        msi.SetInternalUI = [](uint32_t) { return 0u; };
        // The filter is kept only when a handler comes with it, so a call with an empty handler
        // does not overwrite the filter of the run. The check stands before the move, since a
        // moved-from function can no longer be tested reliably.
        msi.SetExternalUI = [this](uint32_t filter, MsiStringHandler strings, MsiRecordHandler) {
            if (strings) filter_ = filter;
            handler_ = std::move(strings);
        };
        // The hand-off file is looked for first, while the package would be running, because it is
        // gone once the run returns. The hook comes next and may send messages through handler_.
        // Then one code is taken from the queue; an empty queue means success (0).
        msi.InstallProduct = [this](const Text& package, const Text& line) {
            calls_.push_back(u"install " + package);
            lines_.push_back(line);
            handOffSeen_ = std::filesystem::exists(HostPath(handOffFile_));
            if (onInstall_) onInstall_();
            const uint32_t code = codes_.empty() ? 0u : codes_.front();
            if (!codes_.empty()) codes_.erase(codes_.begin());
            return code;
        };
        // Unlike the install fake this one leaves the code in the queue, so a repeated call would
        // get the same code again.
        msi.ApplyPatch = [this](const Text& package, const Text& line) {
            calls_.push_back(u"patch " + package);
            lines_.push_back(line);
            if (onInstall_) onInstall_();
            return codes_.empty() ? 0u : codes_.front();
        };
        // An empty user leaves two blanks in a row in the noted text, which is how a test tells
        // the machine's source from a user's.
        msi.SourceListAddSource = [this](const Text&, const Text& user, const Text& source) {
            calls_.push_back(u"source " + user + u" " + source);
            return 0u;
        };

        MsiRunFunctions& system = MsiRunSystem();
        system.ShortPathName = [](const Text&) { return Text(); };
        system.UserTempFolder = [this] { return rootText_ + u"temp/"; };
        handOffFile_ = rootText_ + u"temp/" + kProduct;
        // The bytes are kept in memory as well as on disk, since the run deletes the file before
        // the test can read it. On a planned failure the throw comes before the stream is opened,
        // so no file is left behind.
        system.WriteOwnerOnlyFile = [this](const Text& path, const std::string& bytes) {
            if (failHandOff_) throw Exception(u"The temporary folder is not writable");
            std::ofstream(HostPath(path), std::ios::binary) << bytes;
            handOff_ = bytes;
        };
        system.DeleteFile = [](const Text& path) { return std::filesystem::remove(HostPath(path)); };
        system.FileExists = [](const Text& path) { return std::filesystem::is_regular_file(HostPath(path)); };
        system.FolderExists = [](const Text& path) { return std::filesystem::is_directory(HostPath(path)); };
        system.ForceFolders = [](const Text&) { return true; };
        system.WindowsVersion = [] { return 1000u; };
        system.UserName = [] { return Text(u"DOMAIN\\user"); };
        // The texts end like real system messages, with a period and a line break or blanks, so
        // the trimming of the error text is tested too. An empty text for other codes leads the
        // run to its fallback texts.
        system.SystemErrorText = [](uint32_t code) {
            if (code == kMsiInstallFailure) return Text(u"Fatal error during installation.\r\n");
            if (code == kMsiInstallAlreadyRunning) return Text(u"Another installation is already in progress.  ");
            return Text();
        };
        // No time passes here. The hook lets a test change the state between two attempts, for
        // example set the cancel variable.
        system.Sleep = [this](uint32_t ms) {
            calls_.push_back(u"sleep " + IntToText(ms));
            if (onSleep_) onSleep_();
        };
        // A fixed time makes the heading of the log block comparable as plain text.
        system.NowText = [] { return Text(u"28.12.2026 04:00"); };
        system.EngineCacheFolder = [this](bool) { return rootText_ + u"cache/"; };
        system.SetProgress = [](const Text&, int64_t, int64_t, int64_t) {};
        // CheckSynchronize runs the calls that a worker has queued for this thread; without it a
        // worker waiting for such a call would hang. The short sleep keeps the wait from spinning
        // at full load.
        system.PumpStep = [](TThread*) {
            CheckSynchronize();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        system.SetWorkerBusy = nullptr;
        // An arbitrary but recognizable window, which the result-code test expects to find again
        // in MsiJob().ParentWindow.
        system.CurrentDialogWindow = [] { return uintptr_t{0x42}; };
        system.CurrentFolder = nullptr;
        system.SetCurrentFolder = nullptr;
        // Both lists go into the text, the earlier jobs after "old=" and the jobs to pin after
        // "new=", so one string comparison checks the moment and the content.
        system.ShortcutJobs = [this](bool afterRun, const TStringList& earlier, const TStringList& pins) {
            calls_.push_back(Text(afterRun ? u"pin after" : u"pin before") + u" old=" + earlier.CommaText() +
                             u" new=" + pins.CommaText());
        };
        // Answers at once with OK, so a message sent while the run is not silent cannot stop the
        // test with a real window.
        MsiUiSystem().MessageBox = [](uintptr_t, const Text&, const Text&, uint32_t) { return kIdOk; };
    }
    void TearDown() override {
        MsiApi() = savedApi_;
        MsiRunSystem() = savedRun_;
        MsiUiSystem() = savedUi_;
        ClearVariables();
        qiv::Run().LogFileName.clear();
        std::error_code ignored;
        // The overload with an error code does not throw, so a file that is still held open cannot
        // turn the cleanup into a failure.
        std::filesystem::remove_all(root_, ignored);
    }

    // The first argument false selects the package road instead of the patch road; install false
    // then means removal. The error text comes back in error_, so a second run in the same test
    // writes to the same member.
    int8_t RunInstall(bool install, bool advertise, const Text& variables = Text(), const Text& properties = Text(),
                      const Text& location = u"C:\\Program Files\\Qiv") {
        return RunMsiOperation(false, rootText_ + u"setup/qivsetup.msi", Text(), variables, properties, kProduct,
                               install, advertise, error_, location);
    }
    int8_t RunPatch() {
        return RunMsiOperation(true, rootText_ + u"setup/qivsetup.msp", Text(), Text(), Text(), kProduct, false,
                               false, error_, Text());
    }
    // With start position 0, rfind matches only at the beginning of the call, so this is a prefix
    // test. Count(u"pin ") therefore covers both "pin before" and "pin after", while the longer
    // prefixes separate them.
    size_t Count(const Text& prefix) const {
        size_t n = 0;
        for (const Text& call : calls_) n += call.rfind(prefix, 0) == 0;
        return n;
    }

    std::filesystem::path root_;
    Text rootText_;
    MsiApiFunctions savedApi_;
    MsiRunFunctions savedRun_;
    MsiUiFunctions savedUi_;
    bool installed_ = false;
    bool failHandOff_ = false;
    bool handOffSeen_ = false;
    std::vector<uint32_t> codes_;
    // Both hooks are optional: the fakes test them before the call, and an empty one does nothing.
    std::function<void()> onInstall_, onSleep_;
    std::vector<Text> calls_, lines_;
    std::string handOff_;
    Text handOffFile_;
    Text error_;
    uint32_t filter_ = 0;
    MsiStringHandler handler_;
};

// Three results are told apart here: 1 for success, 2 for success with a restart, -1 for failure.
// The new pins follow for 1 and 2 only, while the step before the package runs for all codes. The
// failure text loses its final period and line break.
TEST_F(MsiRunTest, ResultCodesBecomeTheRunsResult) {
    struct Case {
        uint32_t code;
        int8_t result;
        Text error;
        bool pinsAfter;
    } cases[] = {
        {0, 1, u"", true},
        {kMsiRebootRequired, 2, u"", true},
        {kMsiRebootInitiated, 2, u"", true},
        {kMsiInstallFailure, -1, u"Fatal error during installation", false},
        // No system text: the general failure text.
        {1624, -1, u"General setup failure", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        calls_.clear();
        codes_ = {c.code};
        EXPECT_EQ(RunInstall(true, false), c.result);
        EXPECT_EQ(error_, c.error);
        EXPECT_EQ(Count(u"pin before"), 1u);
        EXPECT_EQ(Count(u"pin after"), c.pinsAfter ? 1u : 0u);
        // Set after failures too: whoever waits for the end of the run looks at this variable and
        // would otherwise wait on.
        EXPECT_EQ(GetVariable(u"QUAV_thFinished"), u"TRUE");
        EXPECT_EQ(MsiJob().ParentWindow, 0x42u);
    }
}

TEST_F(MsiRunTest, TheLastInstallerMessageStandsInForAMissingSystemText) {
    codes_ = {1624};
    // The message can be sent only from inside the install call, because the run hands over its
    // handler just before. The handler remembers the text, and the run falls back on it since the
    // fake system has no text for 1624.
    onInstall_ = [this] { handler_(kMsiMessageError, u"Error 2350. Bad package."); };
    MsiUi().Silent = true;
    EXPECT_EQ(RunInstall(true, false), -1);
    // The first period is not the last character: all periods stay.
    EXPECT_EQ(error_, u"Error 2350. Bad package.");
    // Here the only period is also the last character, so it is cut off, unlike in the text with
    // two periods above.
    onInstall_ = [this] { handler_(kMsiMessageFatalExit, u"Installation failed."); };
    codes_ = {1624};
    EXPECT_EQ(RunInstall(true, false), -1);
    EXPECT_EQ(error_, u"Installation failed");
}

TEST_F(MsiRunTest, ABusyInstallerIsRetriedUntilItIsFreeOrTheRunIsCancelled) {
    // Three busy answers and then a success give four install calls with three sleeps between
    // them, and one dot for each sleep.
    codes_ = {kMsiInstallAlreadyRunning, kMsiInstallAlreadyRunning, kMsiInstallAlreadyRunning, 0};
    EXPECT_EQ(RunInstall(true, false), 1);
    EXPECT_EQ(Count(u"install "), 4u);
    EXPECT_EQ(Count(u"sleep 3141"), 3u);
    EXPECT_EQ(MsiJob().Dots, u"...");

    calls_.clear();
    // More busy codes than the run may use up: if the cancel were overlooked, the count of install
    // calls would rise above three.
    codes_ = std::vector<uint32_t>(10, kMsiInstallAlreadyRunning);
    int sleeps = 0;
    onSleep_ = [&] {
        if (++sleeps == 3) ScriptVariables().SetItem(u"QUAV_thCancelled", u"TRUE");
    };
    // The third sleep sets the cancel, and no fourth attempt follows. The result is 0 for a
    // cancel, not -1, yet the error text still names the busy installer, without its period and
    // trailing blanks.
    EXPECT_EQ(RunInstall(true, false), 0);
    EXPECT_EQ(Count(u"install "), 3u);
    EXPECT_EQ(error_, u"Another installation is already in progress");
}

// The function answers false for "try again" and true for "stop", whether the code is a success or
// a failure. The dots grow to three and then start over with one, so the fourth busy code shows
// "." again.
TEST_F(MsiRunTest, TheDotsCycleAndOtherCodesStopAtOnce) {
    // The dots are part of the shared job state and may still hold what an earlier run left there.
    MsiJob().Dots.clear();
    std::vector<Text> dots;
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(RetryWhileInstallerBusy(kMsiInstallAlreadyRunning));
        dots.push_back(MsiJob().Dots);
    }
    EXPECT_EQ(dots, (std::vector<Text>{u".", u"..", u"...", u"."}));
    for (uint32_t code : {0u, 1603u, 3010u}) EXPECT_TRUE(RetryWhileInstallerBusy(code));
}

TEST_F(MsiRunTest, ACancelBeforeThePackageRanIsACancelAndChangesNothing) {
    onSleep_ = nullptr;
    // The product query comes before the install call, so a cancel set here falls into the gap
    // between the start of the run and the package. The run has to look at the variable again
    // after the query.
    MsiApi().QueryProductState = [](const Text&) {
        ScriptVariables().SetItem(u"QUAV_thCancelled", u"TRUE");
        return -1;
    };
    EXPECT_EQ(RunInstall(true, false), 0);
    EXPECT_EQ(Count(u"install "), 0u);
    EXPECT_EQ(Count(u"pin "), 0u);
    EXPECT_FALSE(std::filesystem::exists(HostPath(handOffFile_)));
}

TEST_F(MsiRunTest, ACancelDuringTheRunIsAnsweredAndReportedAsACancel) {
    codes_ = {kMsiInstallUserExit};
    int32_t answer = 0;
    // The cancel arrives while the package runs. The handler must answer kIdCancel even to a plain
    // info message, as that answer is what makes the installer stop; the user-exit code that
    // follows is then reported as 0 and not as a failure.
    onInstall_ = [&] {
        ScriptVariables().SetItem(u"QUAV_thCancelled", u"TRUE");
        answer = handler_(kMsiMessageInfo, u"x");
    };
    EXPECT_EQ(RunInstall(true, false), 0);
    EXPECT_EQ(answer, kIdCancel);
}

// Calls the builder directly, without a run. The whole line is compared, so the order of the
// properties, repeated ones and the blank after the last one all count.
TEST_F(MsiRunTest, ThePropertyLineOfEachRoad) {
    MsiJobState job;
    job.MediaFolder = u"C:\\Setup\\data\\";
    job.PackageFolder = u"C:\\Temp\\qiv1\\";
    job.MediaPackagePath = u"\\Setup\\";
    job.InstallLocation = u"C:\\Program Files\\Qiv";
    job.PatchSourceFolder = u"C:\\Setup\\data\\";
    const Text tail = u"SRCDIR=C:\\Setup\\data\\ SOURCELIST=C:\\Setup\\data\\;C:\\Temp\\qiv1\\ "
                      u"MEDIAPACKAGEPATH=\\Setup\\ REBOOT=R ";
    // This block belongs to the roads that install, advertise or repair; the removal and patch
    // lines below do without it. The install location is in quotes even though no quoting flag is
    // set in the job.
    const Text arp = u"ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 "
                     u"ARPINSTALLLOCATION=\"C:\\Program Files\\Qiv\" ";
    ScriptVariables().SetItem(u"ALLUSERS", u"TRUE");
    // An installed product normally turns the install into a repair with REINSTALL. An advertised
    // instance is the exception: it gets ADDLOCAL=ALL, and ADVERTISE is emptied so that the
    // features really are installed.
    struct Case {
        const char* road;
        bool install, advertise, patch, installed, advertisedInstance;
        Text line;
    } cases[] = {
        {"first install", true, false, false, false, false, u"ADDLOCAL=ALL ALLUSERS=1 " + arp + tail},
        {"advertise", true, true, false, false, false, u"ADVERTISE=ALL ALLUSERS=1 " + arp + tail},
        {"repair", true, false, false, true, false, u"REINSTALL=ALL REINSTALLMODE=vomus ALLUSERS=1 " + arp + tail},
        {"advertised instance", true, false, false, true, true,
         u"ADDLOCAL=ALL ADVERTISE=\"\" ALLUSERS=1 " + arp + tail},
        {"removal", false, false, false, true, false, u"REMOVE=ALL ALLUSERS=1 ALLUSERS=1 REMOVE=ALL " + tail},
        {"patch", false, false, true, true, false,
         u"ADDLOCAL=ALL ALLUSERS=1 SRCDIR=C:\\Setup\\data\\ SRCDIREX=C:\\Setup\\data\\ "},
    };
    // The job is shared by all cases, so all three flags are set anew each time and nothing
    // carries over from the case before.
    for (const Case& c : cases) {
        job.Install = c.install;
        job.Advertise = c.advertise;
        job.Patch = c.patch;
        EXPECT_EQ(BuildMsiPropertyLine(job, c.installed, c.advertisedInstance, 10), c.line) << c.road;
    }
}

TEST_F(MsiRunTest, OnlyExactlyTrueSwitchesTheOptionsAndQuotesStayInside) {
    MsiJobState job;
    job.Install = true;
    job.MediaFolder = u"C:\\My Setup\\data\\";
    job.PackageFolder = u"C:\\Temp\\qiv1\\";
    job.MediaPackagePath = u"\\My Setup\\";
    job.NeedsQuotes2 = true;
    // A typed folder that tries to add a property of its own.
    job.InstallLocation = u"C:\\x\" REMOVE=ALL \"";
    // Three spellings of the same word: "true" leaves ALLUSERS empty, "True" adds no restart
    // manager property, and only "TRUE" switches its option on.
    for (const auto& [name, value] : std::initializer_list<std::pair<TextView, Text>>{
             {u"ALLUSERS", u"true"}, {u"QUAV_DISABLE_ROLLBACK", u"TRUE"},
             {u"QUAV_DISABLE_VISTA_RESTART_MANAGER", u"True"}})
        ScriptVariables().SetItem(name, value);
    // A quote inside a value is doubled, so C:\x" REMOVE=ALL " becomes "C:\x"" REMOVE=ALL """: the
    // last three are the doubled inner quote and the closing one. The installer reads it all as
    // one value and no second property arises. NeedsQuotes2 puts the folder values with blanks in
    // quotes.
    EXPECT_EQ(BuildMsiPropertyLine(job, false, false, 10),
              u"ADDLOCAL=ALL ALLUSERS=\"\" DISABLEROLLBACK=1 ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 "
              u"ARPNOREPAIR=1 ARPINSTALLLOCATION=\"C:\\x\"\" REMOVE=ALL \"\"\" SRCDIR=\"C:\\My Setup\\data\\\" "
              u"SOURCELIST=\"C:\\My Setup\\data\\;C:\\Temp\\qiv1\\\" MEDIAPACKAGEPATH=\"\\My Setup\\\" REBOOT=R ");
    ScriptVariables().SetItem(u"QUAV_DISABLE_VISTA_RESTART_MANAGER", u"TRUE");
    EXPECT_NE(BuildMsiPropertyLine(job, false, false, 10).find(u"MSIRESTARTMANAGERCONTROL=Disable "), Text::npos);

    // The patch quoting: on version 5 by the blank, elsewhere by the flag.
    MsiJobState patch;
    patch.Patch = true;
    patch.PatchSourceFolder = u"C:\\A B\\";
    // The same folder with a blank gets quotes for version 5 but none for version 6, since the
    // job's flag was left at its default.
    EXPECT_NE(BuildMsiPropertyLine(patch, true, false, 5).find(u"SRCDIR=\"C:\\A B\\\" SRCDIREX=\"C:\\A B\\\" "),
              Text::npos);
    EXPECT_NE(BuildMsiPropertyLine(patch, true, false, 6).find(u"SRCDIR=C:\\A B\\ "), Text::npos);
    EXPECT_EQ(MsiValueToken(u"P", u"a\"b", true), u"P=\"a\"\"b\" ");
}

// One variable has two effects, and they must agree: the filter leaves out the files-in-use
// messages, and the line switches the restart manager off.
TEST_F(MsiRunTest, TheRunUsesTheFilterAndTheRemovalRoad) {
    ScriptVariables().SetItem(u"QUAV_DISABLE_VISTA_RESTART_MANAGER", u"TRUE");
    installed_ = true;
    codes_ = {kMsiInstallFailure};
    EXPECT_EQ(RunInstall(false, false), -1);
    EXPECT_EQ(filter_, kMsiFilterNoFilesInUse);
    ASSERT_EQ(lines_.size(), 1u);
    // Only the start of the line is compared, because the rest holds folders with a random name.
    EXPECT_EQ(lines_[0].rfind(u"REMOVE=ALL ALLUSERS=1 MSIRESTARTMANAGERCONTROL=Disable ALLUSERS=1 REMOVE=ALL ", 0),
              0u);
    // A failed removal pins the installed product's jobs again.
    EXPECT_EQ(calls_.back(), u"pin after old= new=C:\\old.lnk|7|");

    calls_.clear();
    codes_ = {0};
    ScriptVariables().SetItem(u"QUAV_DISABLE_VISTA_RESTART_MANAGER", u"FALSE");
    // After a successful removal the product is gone, so its jobs must not be pinned again.
    EXPECT_EQ(RunInstall(false, false), 1);
    EXPECT_EQ(filter_, kMsiFilterNormal);
    EXPECT_EQ(Count(u"pin after"), 0u);
}

// The first source goes in with an empty user, meaning the machine, the second for the named user,
// and both before the patch is applied. A patch pins afterwards even though its install flag is
// false, which sets it apart from a removal.
TEST_F(MsiRunTest, ThePatchRoadAddsTheSourceForMachineAndUser) {
    codes_ = {kMsiRebootRequired};
    EXPECT_EQ(RunPatch(), 2);
    const Text source = rootText_ + u"setup/data/";
    ASSERT_GE(calls_.size(), 3u);
    EXPECT_EQ(calls_[0], u"source  " + source);
    EXPECT_EQ(calls_[1], u"source DOMAIN\\user " + source);
    EXPECT_EQ(Count(u"patch " + rootText_ + u"setup/qivsetup.msp"), 1u);
    EXPECT_EQ(Count(u"pin after"), 1u);
}

TEST_F(MsiRunTest, TheHandOffFileHoldsTheSourcesPropertiesAndUnreservedVariables) {
    std::filesystem::create_directories(root_ / "existing");
    // Three kinds of value: one with a variable reference and a doubled backslash, a path on a
    // drive that does not exist, and plain text that is no path.
    const Text properties = Pairs({u"INSTALLDIR", u"$TARGET$\\\\sub", u"MISSING", u"C:\\nowhere\\file.txt",
                                   u"PLAIN", u"text"});
    const Text variables = Pairs({u"TARGET", u"D:\\apps", u"ALLUSERS", u"TRUE", u"SourceDir", u"X:\\",
                                  u"SILENT", u"true", u"TITLE", u"Qiv Caption", u"MYVAR", u"one, two"});
    ScriptVariables().SetItem(u"TARGET", u"D:\\apps");
    EXPECT_EQ(RunInstall(true, false, variables, properties), 1);
    EXPECT_TRUE(handOffSeen_);
    const Text media = rootText_ + u"setup/data/";
    const std::vector<Text> expected = {
        u"SourceDir", media, u"$ex", u"MEDIAPACKAGEPATH", MsiJob().MediaPackagePath, u"$ex",
        u"INSTALLDIR", u"D:\\apps\\sub", u"$ex", u"MISSING", u"C:\\nowhere\\file.txt", u"$ex",
        u"PLAIN", u"text", u"$ex", u"TARGET", u"D:\\apps", u"$ex", u"SILENT", u"true", u"$ex",
        u"TITLE", u"Qiv Caption", u"$ex", u"MYVAR", u"one, two", u"$ex"};
    Text joined;
    for (const Text& line : expected) joined += line + u"\r\n";
    // An exact comparison, so an extra entry or another order fails as well.
    EXPECT_EQ(FromUtf8(handOff_), joined);
    // SILENT and TITLE are not only passed on to the package; they also set up the message boxes
    // of this run.
    EXPECT_TRUE(MsiUi().Silent);
    EXPECT_EQ(MsiUi().Title, u"Qiv Caption");
    // Deleted after the run.
    EXPECT_FALSE(std::filesystem::exists(HostPath(handOffFile_)));

    // A removal puts the media folder for a missing path on a drive.
    EXPECT_EQ(RunInstall(false, false, Text(), properties), 1);
    EXPECT_NE(FromUtf8(handOff_).find(u"MISSING\r\n" + media + u"\r\n$ex"), Text::npos);
    EXPECT_NE(FromUtf8(handOff_).find(u"PLAIN\r\ntext\r\n$ex"), Text::npos);
}

TEST_F(MsiRunTest, TheHandOffFileGoesOnEveryWayOutAndTheWaitEnds) {
    // The install call raises: the run fails and the file is gone.
    MsiApi().InstallProduct = [this](const Text&, const Text&) -> uint32_t {
        EXPECT_TRUE(std::filesystem::exists(HostPath(handOffFile_)));
        // The exception must not leave the run: it becomes the result -1 with its own text as the
        // error.
        throw Exception(u"installer crashed");
    };
    EXPECT_EQ(RunInstall(true, false), -1);
    EXPECT_EQ(error_, u"installer crashed");
    EXPECT_FALSE(std::filesystem::exists(HostPath(handOffFile_)));
    EXPECT_EQ(GetVariable(u"QUAV_thFinished"), u"TRUE");

    // The file cannot be written: the run fails, the wait still ends.
    failHandOff_ = true;
    EXPECT_EQ(RunInstall(true, false), -1);
    // The install fake from above would still throw its own text, so this text proves that the run
    // stopped before it called the installer.
    EXPECT_EQ(error_, u"The temporary folder is not writable");
    EXPECT_EQ(GetVariable(u"QUAV_thFinished"), u"TRUE");
}

TEST_F(MsiRunTest, TheLogBlockMasksHiddenValues) {
    const Text log = rootText_ + u"setup.log";
    qiv::Run().LogFileName = log;
    // The run's log exists from its first line on (a log that vanished is
    // not made again, and an earlier test of this process may have done
    // the first write).
    std::ofstream(HostPath(log), std::ios::binary).flush();
    // The names belong to the shared job state. Emptied here, the list can only be filled by what
    // the run reads from the package below.
    MsiJob().HiddenNames.Clear();
    // The package hides DBKEY (read from its Property table).
    Text query;
    // The fakes hand out the handles 1, 2 and 3 for database, view and record, not 0, which the
    // installer uses for "no handle".
    MsiApi().OpenDatabase = [](const Text&, uint32_t, MsiHandle& database) {
        database = 1;
        return 0u;
    };
    MsiApi().DatabaseOpenView = [&query](MsiHandle, const Text& text, MsiHandle& view) {
        query = text;
        view = 2;
        return 0u;
    };
    MsiApi().ViewExecute = [](MsiHandle, MsiHandle) { return 0u; };
    // Gives a row on each call and no end of data, so this fake suits a reader that takes a single
    // row.
    MsiApi().ViewFetch = [](MsiHandle, MsiHandle& record) {
        record = 3;
        return 0u;
    };
    MsiApi().RecordGetString = [](MsiHandle, uint32_t, Text& value) {
        // One value holds several names, separated by semicolons. DBKEY has to mask the property
        // "dbkey" too, so the comparison ignores case.
        value = u"LICENSEKEY;DBKEY";
        return 0u;
    };
    // USERPASSWORD here and DB_Password below are not in the package's list and are masked by
    // their names alone. Plain and OTHER have to stay readable.
    const Text variables = Pairs({u"USERPASSWORD", u"s3cret", u"Plain", u"visible"});
    const Text properties = Pairs({u"dbkey", u"k3y", u"DB_Password", u"pw", u"OTHER", u"shown"});
    EXPECT_EQ(RunInstall(true, false, variables, properties), 1);
    std::ifstream in(HostPath(log), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    Text text;
    // The log is UTF-16 with the low byte first: the bytes 41 00 give 0x0041, an "A". Without the
    // casts to uint8_t a byte from 0x80 up could be negative and spoil the high half. A single
    // byte at the end is left out.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    EXPECT_EQ(text.find(u"s3cret"), Text::npos);
    EXPECT_EQ(text.find(u"k3y"), Text::npos);
    // The comma belongs to the search, since two letters alone could turn up in other text of the
    // log.
    EXPECT_EQ(text.find(u",pw"), Text::npos);
    EXPECT_NE(text.find(u"USERPASSWORD,********,Plain,visible"), Text::npos);
    EXPECT_NE(text.find(u"dbkey,********,DB_Password,********,OTHER,shown"), Text::npos);
    EXPECT_NE(text.find(u"Applying Changes @28.12.2026 04:00 ==="), Text::npos);
    EXPECT_NE(text.find(u"*** GUID ***\r\n" + Text(kProduct) + u"\r\n\r\n*** Data Directory ***"), Text::npos);
    // The installer's own log is sent to the same file as the block of the run, and switched on
    // once.
    EXPECT_EQ(Count(u"log " + log), 1u);
    EXPECT_NE(query.find(u"'MsiHiddenProperties'"), Text::npos);
    // The hand-off file keeps the values: the package's actions need them.
    EXPECT_NE(FromUtf8(handOff_).find(u"USERPASSWORD\r\ns3cret"), Text::npos);
}

TEST(MsiReservedTest, TheReservedListIgnoresCase) {
    // The fixed count notices an entry that is lost or added by accident; a deliberate change of
    // the list has to change it too.
    EXPECT_EQ(ReservedMsiProperties().Count(), 204);
    for (const Text name : {u"ALLUSERS", u"allusers", u"SourceDir", u"SOURCEDIR", u"MsiLogging", u"SOURCEDIRPRODUCT"})
        EXPECT_TRUE(IsReservedMsiProperty(name)) << ToUtf8(name);
    // ALLUSER shows that the whole name is compared and not just its beginning. SILENT and TITLE
    // are free names, which is why they reach the hand-off file.
    for (const Text name : {u"SILENT", u"TITLE", u"MYVAR", u"ALLUSER"}) EXPECT_FALSE(IsReservedMsiProperty(name));
}

}  // namespace
}  // namespace qiv
