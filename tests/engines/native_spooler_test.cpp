// The spooler: the statement file table, the records and costs of
// collected statements (fixed costs, the sizes of a file-installing
// statement's media files and of the files a local copy would copy), and
// the run mode's cancel rules: the box, ABORTONERROR and ABORTEDONERROR,
// the rollback under a pending cancel, the watchdog, the pin requests, and
// a thread whose watchdog gave up on it writing nothing more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/engine_messages.h"
#include "core/text_helpers.h"
#include "engines/native_engine.h"
#include "engines/native_file_table.h"
#include "engines/native_records.h"
#include "engines/native_spooler.h"
#include "engines/native_thread.h"
#include "core/executor_globals.h"
#include "system/registry.h"
#include "system/shell_pinning.h"
#include "tests/engines/native_fixture.h"
#include "tests/support/registry_denial.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using test::NativeEngineTest;
using test::ScopedRegistryDenial;
using test::ScriptLists;

// Empty lines are kept: the file table is read in pairs, and a dropped line would shift all that
// follow.
TStringList Lines(std::initializer_list<TextView> lines) {
    TStringList list;
    for (TextView line : lines) list.Add(Text(line));
    return list;
}

TEST(NativeFileTable, TheEntriesOfAKeyRunToTheNextHeader) {
    // A header is a pair of the key and NEWHEADER; the pairs after it are a source and its extra
    // text. For H1 the entries start at position 2 and end before position 6, where the pair H2,
    // NEWHEADER begins. The key "bin" stands at position 3, the second half of a pair, so its
    // entries start with the next pair at 4.
    const TStringList table = Lines({u"H1", u"NEWHEADER", u"a.dll", u"bin", u"b.dll", u"", u"H2", u"NEWHEADER",
                                     u"c.exe", u"tools", u"odd"});
    struct Case {
        const char* what;
        TextView key;
        std::vector<std::pair<Text, Text>> entries;
    };
    const Case cases[] = {
        {"first header", u"H1", {{u"a.dll", u"bin"}, {u"b.dll", u""}}},
        // A key is found ignoring case; a last line without its pair is left.
        {"last header", u"h2", {{u"c.exe", u"tools"}}},
        // A key on an odd line: the pairs after it.
        {"a source as key", u"bin", {{u"b.dll", u""}}},
        {"missing key", u"H3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<Text, Text>> entries;
        for (const NativeFileEntry& entry : NativeFileTableEntries(table, Text(c.key)))
            entries.emplace_back(entry.Source, entry.Extra);
        EXPECT_EQ(entries, c.entries);
    }
}

// The host functions that would show a box, start a timer or mark the worker busy only leave a
// trace here, so a test can check how often and in which order the spooler used them. No watchdog
// time ever runs.
class NativeSpoolerTest : public NativeEngineTest {
protected:
    void SetUp() override {
        NativeEngineTest::SetUp();
        NativeEngineHostFunctions& host = NativeEngineHost();
        host.ShowCancelledBox = [this] { ++boxes_; };
        // The callback is stored and not called. A test that wants the watchdog to fire calls
        // fire_ itself, at the moment it chooses.
        host.ArmWatchdog = [this](std::function<bool()> fire) {
            ++armed_;
            fire_ = std::move(fire);
        };
        host.DisarmWatchdog = [this] { ++disarmed_; };
        host.SetWorkerBusy = [this](bool busy) { busy_.push_back(busy); };
    }

    // Returns the statement's index, which Spool() needs to find it again. The subkey sets one
    // write apart, so that a test can deny or check it alone.
    int32_t AddWrite(const Text& name, const Text& subkey = Text()) {
        return script_.Add({u"0", u"1|", Key(subkey), name, u"data", u"TRUE", u"FALSE"});
    }
    // With collect the statement only adds its record and cost; without it the statement runs now,
    // on a thread this call waits for.
    bool Spool(const Text& kind, int32_t index, bool collect) {
        return NativeSpool(kind, &script_.lists, &script_.guids, collect, index);
    }
    // A request has no statement behind it, so the lists are null and the index is not used.
    bool Request(TextView kind) { return NativeSpool(Text(kind), nullptr, nullptr, false, 0); }

    void WriteFile(const std::filesystem::path& path, size_t size) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }

    ScriptLists script_;
    int boxes_ = 0, armed_ = 0, disarmed_ = 0;
    std::vector<bool> busy_;
    std::function<bool()> fire_;
};

TEST_F(NativeSpoolerTest, CollectedStatementsAppendTheirRecordsAndCosts) {
    const int32_t write = AddWrite(u"v");
    const int32_t control = script_.Add({u"", u"args", u"1", u"0", u"TRUE"});
    const int32_t unknown = script_.Add({u"x"});
    CommandHeaderList().Clear();
    CommandHeaderList().Add(u"Spooler");
    // The platform is set before collecting, because each record carries the name that held at
    // that time.
    qiv::Run().PlatformName = u"x64";
    ASSERT_TRUE(Spool(u"Write Registry", write, true));
    ASSERT_TRUE(Spool(u"Control Service", control, true));
    EXPECT_EQ(NativeSpoolList().Count(), 8);
    // A registry write costs a fixed 512 and a service control a fixed 2097152; the job holds
    // their sum. The count of 8 above is two records of four lines each.
    EXPECT_EQ(NativeJob().SpoolCost, 512u + 2097152u);
    const NativeSpoolRecord first = NativeSpoolRecordAt(NativeSpoolList(), 0);
    EXPECT_EQ(first.Kind, u"Write Registry");
    EXPECT_EQ(first.StatementIndex, write);
    // The record is not a copy of the script's fields: seven went in and six come out, in the
    // order the operation takes them, with the type written out as STRING.
    EXPECT_EQ(first.Parameters, u"FALSE,1|," + Key() + u",v,data,STRING");
    EXPECT_EQ(first.Platform, u"x64");
    EXPECT_EQ(NativeSpoolRecordAt(NativeSpoolList(), 1).Kind, u"Control Service");
    // An unknown statement costs nothing but is still collected.
    ASSERT_TRUE(Spool(u"Frobnicate", unknown, true));
    EXPECT_EQ(NativeSpoolList().Count(), 12);
    EXPECT_EQ(NativeSpoolRecordAt(NativeSpoolList(), 2).Parameters, u"");
    EXPECT_EQ(NativeJob().SpoolCost, 512u + 2097152u);
    // Nothing ran.
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, Key(), u""));
    EXPECT_TRUE(busy_.empty());
}

TEST_F(NativeSpoolerTest, ALocalCopyCostsTheSizesOfTheFilesItsMaskMatches) {
    WriteFile(folder_ / "src" / "a.txt", 10);
    WriteFile(folder_ / "src" / "b.log", 20);
    WriteFile(folder_ / "src" / "sub" / "c.txt", 30);
    WriteFile(folder_ / "src" / "sub" / "deeper" / "d.TXT", 40);
    const Text source = folderText_ + u"src";
    struct Case {
        const char* what;
        TextView mask, subfolders;
        uint64_t cost;
    };
    // The mask ignores case, so d.TXT counts: 10 + 30 + 40 gives 80, and the 20 of b.log stays
    // out. The sub-folder flag is the part after the bar, so a plain "TRUE" leaves only the 10 of
    // the top folder.
    const Case cases[] = {
        {"the folder only", u"*.txt", u"", 10},
        {"with the subfolders", u"*.txt", u"x|TRUE", 80},
        {"the flag before the bar does not count", u"*.txt", u"TRUE", 10},
        {"no match", u"*.none", u"x|TRUE", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t index =
            script_.Add({source, Text(c.mask), folderText_ + u"target", u"", u"TRUE", Text(c.subfolders)});
        // The job's cost grows from case to case, so each case is measured by what it adds.
        const uint64_t before = NativeJob().SpoolCost;
        ASSERT_TRUE(Spool(u"Copy/Move Local Files", index, true));
        EXPECT_EQ(NativeJob().SpoolCost - before, c.cost);
    }
}

TEST_F(NativeSpoolerTest, AFileInstallingStatementCostsItsMediaFiles) {
    WriteFile(folder_ / "media" / "a.dll", 100);
    WriteFile(folder_ / "media" / "bin" / "b.dll", 200);
    WriteFile(folder_ / "media" / "c.exe", 300);
    qiv::Run().MediaFolder = folderText_ + u"media";
    const TStringList table = Lines({u"H1", u"NEWHEADER", u"a.dll", u"bin", u"bin\\b.dll", u"", u"H2", u"NEWHEADER",
                                     u"c.exe", u"", u"missing.dll", u""});
    for (const Text& line : table.Lines()) Script().NativeFileTable.Add(line);
    struct Case {
        TextView kind, fields;
        uint64_t cost;
    };
    // The first field is the key into the file table. H1 gives 100 + 200. H2 gives 300, because a
    // file missing from the media adds nothing. An unknown key costs 0. A statement that installs
    // no files keeps its fixed cost even when its key is in the table.
    const Case cases[] = {
        {u"Install Files", u"H1,C:\\target", 300},
        {u"Install Assembly", u"H2,C:\\target,TRUE", 300},
        {u"Install Service", u"H2,svc", 300},
        {u"Install ODBC Driver", u"H1,driver", 300},
        {u"Install Files", u"H3,C:\\target", 0},
        {u"Delete Files", u"H1,*.*", 102400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NativeSpoolCost(Text(c.kind), Text(c.fields)), c.cost) << ToUtf8(c.kind) << " " << ToUtf8(c.fields);
    // Through the collection: the key comes from the executor's head fields.
    CommandHeaderList().Clear();
    CommandHeaderList().Add(u"H1");
    const int32_t install =
        script_.Add({u"", u"", u"C:\\target", u"", u"", u"", u"", u"", u"", u"", u"", u""});
    ASSERT_TRUE(Spool(u"Install Files", install, true));
    // NativeSpoolCost only returned its sums above and added nothing to the job, so the total is
    // that of this one statement.
    EXPECT_EQ(NativeJob().SpoolCost, 300u);
}

TEST_F(NativeSpoolerTest, ACancelIsReportedByItsRules) {
    struct Case {
        const char* what;
        bool silent;
        TextView abortedOnError, abortOnError, kind;
        bool box, result;
        TextView abortedAfter;
    };
    // ABORTONERROR, read ignoring case, decides the result: true ends the run with false and
    // leaves ABORTEDONERROR at FALSE; otherwise the run goes on and ABORTEDONERROR becomes TRUE.
    // The box needs a run that is not silent and an ABORTEDONERROR that was not TRUE already, so a
    // second cancel is not reported again.
    const Case cases[] = {
        {"abort on error", false, u"FALSE", u"TRUE", u"Write Registry", true, false, u"FALSE"},
        {"go on", false, u"FALSE", u"FALSE", u"Write Registry", true, true, u"TRUE"},
        {"silent", true, u"FALSE", u"FALSE", u"Write Registry", false, true, u"TRUE"},
        {"reported before", false, u"TRUE", u"FALSE", u"Write Registry", false, true, u"TRUE"},
        {"uninstall, go on", false, u"FALSE", u"false", u"UNINSTALL", true, true, u"TRUE"},
        {"uninstall, abort on error", true, u"FALSE", u"true", u"UNINSTALL", false, false, u"FALSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qiv::Run().SilentMode = c.silent;
        ScriptVariables().SetItem(u"ABORTEDONERROR", c.abortedOnError);
        ScriptVariables().SetItem(u"ABORTONERROR", c.abortOnError);
        // The cancel is raised before the call, so the wait meets it as soon as it looks.
        ScriptVariables().SetItem(u"QUAV_IsCancelled", u"TRUE");
        boxes_ = armed_ = disarmed_ = 0;
        busy_.clear();
        const int32_t index = AddWrite(u"v");
        EXPECT_EQ(Spool(Text(c.kind), index, false), c.result);
        EXPECT_EQ(boxes_, c.box ? 1 : 0);
        EXPECT_EQ(GetVariable(u"ABORTEDONERROR"), c.abortedAfter);
        // The thread was asked to stop and its watchdog armed, once, and
        // disarmed after the wait; WorkerBusy spans the wait.
        EXPECT_EQ(armed_, 1);
        EXPECT_EQ(disarmed_, 1);
        EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
        ASSERT_TRUE(NativeJob().Thread);
        EXPECT_TRUE(NativeJob().Thread->Terminated());
    }
}

TEST_F(NativeSpoolerTest, ARollbackRunsWithTheCancelLoweredAndRaisesItAgain) {
    qiv::Run().SilentMode = false;
    std::vector<Text> seen;
    NativeEngineHostFunctions& host = NativeEngineHost();
    // The capture copies the old step before the new one takes its place, so the wrapper calls the
    // fixture's step and not itself. It notes the cancel variable at every step of the wait.
    host.PumpStep = [&seen, pump = host.PumpStep](TThread* thread) {
        seen.push_back(GetVariable(u"QUAV_IsCancelled"));
        pump(thread);
    };
    TNativeThread writer;
    // This write goes past the spooler, to give the rollback something to undo before the cancel
    // is raised.
    ASSERT_TRUE(RunOperation(writer, kNativeWriteRegistry, WriteFields(u"v", u"1", u"STRING")));
    ScriptVariables().SetItem(u"QUAV_IsCancelled", u"TRUE");
    EXPECT_TRUE(Request(u"ROLLBACK"));
    // Without a single recorded step the loop below would pass without having checked anything.
    ASSERT_FALSE(seen.empty());
    for (const Text& value : seen) EXPECT_EQ(value, u"FALSE");
    EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"TRUE");
    EXPECT_EQ(boxes_, 0);
    // A cancel is pending, yet the rollback must neither show the box nor arm the watchdog, or it
    // could be stopped halfway.
    EXPECT_EQ(armed_, 0);
    EXPECT_EQ(NativeJob().Result, 1);
    // The rollback undid the write.
    EXPECT_FALSE(RegValueExists(kHkeyCurrentUser, Key(), u"v", u""));
}

TEST_F(NativeSpoolerTest, ThePinRequestsLeaveTheErrorTextAndAnswerTrue) {
    NativeJob().ErrorText = u"earlier";
    ScriptVariables().SetItem(u"QUAV_IsCancelled", u"TRUE");
    // The two requests answer true although a cancel is pending, and the busy marks stay empty
    // because no thread is waited for.
    EXPECT_TRUE(Request(u"PIN"));
    EXPECT_TRUE(Request(u"UNPIN"));
    EXPECT_EQ(NativeJob().ErrorText, u"earlier");
    EXPECT_TRUE(busy_.empty());
    // Every other call starts with the text empty.
    ASSERT_TRUE(Spool(u"Write Registry", AddWrite(u"v"), true));
    // Even a call that only collects clears the text.
    EXPECT_EQ(NativeJob().ErrorText, u"");
}

// The taskbar verbs of every file, as a shell of Windows 7 offers them.
class TaskbarVerbs final : public ShellVerbList {
public:
    // The list of invoked verbs is borrowed and shared by every object the test opens, so it has
    // to outlive them all.
    TaskbarVerbs(Text path, std::vector<Text>& invoked) : path_(std::move(path)), invoked_(invoked) {}
    int Count() override { return 2; }
    Text Name(int index) override { return index == 0 ? u"Pin to Taskbar" : u"Unpin from Taskbar"; }
    // The entry joins the verb and the file, as in "Pin to Taskbar C:\new.lnk", so one comparison
    // shows both what was done and to which file.
    void Invoke(int index) override { invoked_.push_back(Name(index) + u" " + path_); }

private:
    Text path_;
    std::vector<Text>& invoked_;
};

TEST_F(NativeSpoolerTest, PinPinsThisRunsJobsAndUnpinUnpinsTheInstalledOnesShowingEachVerb) {
    test::ScopedValue<ShellPinningFunctions> shell(ShellPinningSystem());
    // The globals start out empty, so the two jobs added below are the only ones the requests can
    // find.
    test::ScopedValue<ExecutorGlobals> globals(Globals(), ExecutorGlobals());
    std::vector<Text> invoked, progress;
    ShellPinningFunctions& t = ShellPinningSystem();
    t.Version = [] { return ShellPinVersion{6, 1}; };
    t.FileExists = [](const Text&) { return true; };
    t.FindFilesBelow = [](const Text&, const Text&) {
        TStringList files;
        files.Add(u"C:\\Windows\\system32\\en-US\\shell32.dll.mui");
        return files;
    };
    // The texts are the same words TaskbarVerbs::Name gives; both places have to change together.
    // Any other id gives an empty text.
    t.ReadStringResource = [](const Text&, uint32_t id) {
        return id == 5386 ? Text(u"Pin to Taskbar") : id == 5387 ? Text(u"Unpin from Taskbar") : Text();
    };
    t.OpenVerbs = [&invoked](const Text& path) { return std::make_unique<TaskbarVerbs>(path, invoked); };
    NativeEngineHost().SetProgress = [&progress](const Text& text, int64_t position, int64_t max, int64_t min) {
        progress.push_back(text + u" " + IntToText(position) + u"/" + IntToText(max) + u" " + IntToText(min));
    };
    // Both lists are filled before either request, so a request that read the wrong list would
    // show the other file's name.
    Globals().PinJobs.Add(u"C:\\new.lnk|7|");
    Globals().InstalledPinJobs.Add(u"C:\\old.lnk|7|");
    EXPECT_TRUE(Request(u"PIN"));
    EXPECT_EQ(invoked, std::vector<Text>{u"Pin to Taskbar C:\\new.lnk"});
    // The text is the verb, then the position, the maximum and the minimum.
    EXPECT_EQ(progress, std::vector<Text>{u"Pin to Taskbar 1/2 0"});
    invoked.clear();
    EXPECT_TRUE(Request(u"UNPIN"));
    EXPECT_EQ(invoked, std::vector<Text>{u"Unpin from Taskbar C:\\old.lnk"});
}

TEST_F(NativeSpoolerTest, AFileInstallingStatementFetchesItsMediaOnlyWhenItRunsNow) {
    // A maintenance run whose media are not at hand, and nobody to ask.
    ScriptVariables().SetItem(u"MAINTENANCE", u"TRUE");
    qiv::Run().MediaFolder = folderText_;
    CommandHeaderList().Clear();
    CommandHeaderList().Add(u"H1");
    const int32_t install =
        script_.Add({u"", u"", u"C:\\target", u"", u"", u"", u"", u"", u"", u"", u"", u""});
    // Collected, the statement only adds a record of four lines and needs no media. Run now, it
    // looks for them, finds none, and has to fail with LASTERROR set before a thread is started.
    for (const bool delay : {true, false}) {
        SCOPED_TRACE(delay ? "collected" : "now");
        ScriptVariables().SetItem(u"DELAYUNTIL_APPLYCHANGES", delay ? u"TRUE" : u"FALSE");
        ScriptVariables().SetItem(u"LASTERROR", u"");
        // The record collected in the first pass would otherwise still be counted in the second.
        NativeSpoolList().Clear();
        EXPECT_EQ(RunNativeInstallStatement(u"Install Files", script_.lists, script_.guids, install), delay);
        EXPECT_EQ(NativeSpoolList().Count(), delay ? 4 : 0);
        EXPECT_EQ(GetVariable(u"LASTERROR").empty(), delay);
    }
    // No thread ran for it.
    EXPECT_TRUE(busy_.empty());
}

TEST_F(NativeSpoolerTest, AReplayCancelledByAFailureRollsBack) {
    ScopedRegistryDenial denial(kHkeyCurrentUser, Key(u"denied"));
    // The failure then ends the run without a question.
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"ABORT");
    ASSERT_TRUE(Spool(u"Write Registry", AddWrite(u"first", u"one"), true));
    ASSERT_TRUE(Spool(u"Write Registry", AddWrite(u"second", u"denied"), true));
    ASSERT_TRUE(Spool(u"Write Registry", AddWrite(u"third", u"three"), true));
    EXPECT_FALSE(RunDelayedNativeInstalls(script_.lists, script_.guids));
    // The replay stopped at the second record; the rollback undid the first.
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, Key(u"one"), u""));
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, Key(u"three"), u""));
    EXPECT_EQ(NativeJob().Result, 1);
    // Two waits, each marked busy and then idle: the replay up to the failed record, then the
    // rollback.
    EXPECT_EQ(busy_, (std::vector<bool>{true, false, true, false}));
}

TEST_F(NativeSpoolerTest, AThreadItsWatchdogGaveUpOnWritesNothingMore) {
    ScopedRegistryDenial denial(kHkeyCurrentUser, Key(u"denied"));
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"ABORT");
    qiv::Run().SilentMode = false;
    // The thread hangs in the error message of its failed write, and
    // reports no heartbeat meanwhile.
    std::atomic<bool> hanging{false}, release{false};
    NativeEngineHostFunctions& host = NativeEngineHost();
    // This runs on the worker when its write is denied, and it holds the worker there until the
    // test lets go. The cancel and the watchdog therefore always meet it at the same place.
    host.SystemErrorMessage = [&](uint32_t) {
        hanging = true;
        while (!release) std::this_thread::sleep_for(1ms);
        return Text(u"denied");
    };
    // No window exists to wake a message wait: the steps serve the calls
    // marshalled to this thread.
    host.PumpStep = [&](TThread*) {
        // The cancel waits until the worker hangs, or it could end the thread before the write has
        // failed.
        if (hanging) ScriptVariables().SetItem(u"QUAV_IsCancelled", u"TRUE");
        // The watchdog fires once armed.
        if (fire_) {
            // The exchange empties fire_ before the call, so the watchdog fires once however many
            // steps follow.
            EXPECT_FALSE(std::exchange(fire_, nullptr)());
        }
        // Calls handed over by the worker are served here. The pause applies only when there were
        // none, so the wait does not spin.
        if (!CheckSynchronize()) std::this_thread::sleep_for(1ms);
    };
    // A value no run of this test would set; if the late thread wrote its result, the check at the
    // end would find another number.
    NativeJob().Result = 42;
    EXPECT_FALSE(Spool(u"Write Registry", AddWrite(u"v", u"denied"), false));
    EXPECT_EQ(armed_, 1);
    EXPECT_EQ(boxes_, 1);
    // This copy keeps the thread object alive while the job goes on without it.
    const std::shared_ptr<TNativeThread> thread = NativeJob().Thread;
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->EndedByWatchdog());
    // The spooler has returned, but the thread itself is still in its loop; given up on and
    // finished are two different states.
    EXPECT_FALSE(thread->Finished());

    // The next run has begun when the thread runs out.
    NativeJob().Finished.store(false);
    // Taken before the thread is released, so any progress it reports afterwards shows as a
    // difference.
    const Text progress = GetVariable(u"NATIVE_PROGRESS");
    release = true;
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The thread may still hand calls to this one while it ends, so they have to be served until
    // it has finished. The ten seconds keep a thread that never ends from hanging the whole test
    // run.
    while (!thread->Finished() && std::chrono::steady_clock::now() < until) {
        CheckSynchronize();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(thread->Finished());
    thread->WaitFor();
    EXPECT_EQ(NativeJob().Result, 42);
    // The flag now belongs to the next run. Had the old thread set it, that run would seem done
    // before it had begun.
    EXPECT_FALSE(NativeJob().Finished.load());
    EXPECT_EQ(GetVariable(u"NATIVE_PROGRESS"), progress);
    EXPECT_EQ(Journal().Count(), 0);
    EXPECT_EQ(PendingNativeLog().Elements.Count(), 0);
}

}  // namespace
}  // namespace qiv
