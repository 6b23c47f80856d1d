// Undoing the journal's elements other than "Delete Registry": files (also
// one in use), shared-file counts, registrations, assemblies, services,
// ODBC drivers and data sources, environment values, INI entries and
// folders; each from a journal built in the test's folder, run by the
// native thread as an uninstall or a rollback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "core/case_map.h"
#include "core/run_state.h"
#include "core/text_helpers.h"
#include "engines/native_journal.h"
#include "engines/native_thread.h"
#include "engines/native_undo.h"
#include "system/registry.h"
#include "tests/engines/native_undo_fixture.h"

namespace qiv {
namespace {

using test::Comma;
using test::NativeUndoFixture;
using test::ScopedValue;

// Checks the undo of each element type by recording what a forward action would have journaled,
// running Undo over it and comparing the run's result with the files, registry, log lines and
// progress reports left behind. Most tests are tables whose rows call Fresh first, because rows
// share one journal, one log and one set of recorded reports. Where the undo would reach into the
// system, such as services, regsvr32, the assembly cache or the ODBC installer, a test swaps
// entries of NativeUndoSystem for lambdas that note their calls. In most tests result 1 stands for
// a finished run, 0 for a stopped one and -1 for one that raised.
constexpr TextView kSharedDlls = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
// Ends in a backslash because the driver's name is appended directly.
constexpr TextView kOdbcInst = u"SOFTWARE\\ODBC\\ODBCINST.INI\\";
constexpr TextView kOdbcDrivers = u"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";

// Some tests write under HKEY_LOCAL_MACHINE, outside the test's folder. The names they use are
// collected in the two lists, and TearDown removes them even when a check has failed halfway.
class NativeUndoTest : public NativeUndoFixture {
protected:
    void SetUp() override {
        NativeUndoFixture::SetUp();
        // The assembly test expects this code back as the reference under which the assembly is
        // uninstalled.
        ScriptVariables().SetItem(u"PRODUCTCODE", u"{5E1F0C7A-0000-4000-8000-00000000UNDO}");
    }
    void TearDown() override {
        // The error code is ignored on purpose: a successful undo has usually removed these
        // entries already.
        uint32_t error = 0;
        for (const Text& name : sharedNames_) RegRemoveValue(kHkeyLocalMachine, Text(kSharedDlls), name, u"", error);
        for (const Text& driver : drivers_) {
            RegRemoveKeyTree(kHkeyLocalMachine, Text(kOdbcInst) + driver, u"", error);
            RegRemoveValue(kHkeyLocalMachine, Text(kOdbcDrivers), driver, u"", error);
        }
        NativeUndoFixture::TearDown();
    }

    // A journal of its own for each case of a table, and a new log.
    void Fresh() {
        // An element left over from the row before would be undone again by the next run, so all
        // four journal files go together before a new journal is made.
        const NativeLogFiles files = NativeLogFileNames(base_);
        for (const Text& file : {files.Elements, files.Data, files.Weights, files.Bitness})
            NativeJournalSystem().DeleteFile(file);
        ASSERT_TRUE(NativeLogsExist(base_, true));
        // Opening with trunc empties the log, so that Logged and Count see the lines of the
        // current row alone.
        std::ofstream(logPath_, std::ios::binary | std::ios::trunc).flush();
        // A row that ends in a cancel must not pass that state on to the next one.
        ScriptVariables().SetItem(u"QUAV_IsCancelled", u"FALSE");
        std::lock_guard<std::mutex> hold(mutex_);
        progress_.clear();
        questions_.clear();
    }

    // Writes the file at once and returns its full path in the form the journal records. Binary
    // mode keeps the line ends as given, which the INI test relies on. Folders in the name must
    // exist already.
    Text File(const Text& name, const std::string& content = "x") const {
        const Text path = folderText_ + name;
        std::ofstream(std::filesystem::path(folder_) / std::filesystem::path(name), std::ios::binary) << content;
        return path;
    }
    bool Exists(const Text& name) const { return std::filesystem::exists(folder_ / std::filesystem::path(name)); }
    // The element's data line, and its own line of what it undid when
    // `undone`: both read "        < " + item + " >" for a one-item element.
    int ItemLines(bool undone) const { return undone ? 2 : 1; }
    std::vector<Text> ProgressTexts() {
        std::vector<Text> texts;
        for (const test::ProgressReport& report : Progress()) texts.push_back(report.text);
        return texts;
    }
    // Notes the path for TearDown and hands it back, since the count's value name under SharedDlls
    // is the file's full path. Noting the same path once per row does no harm.
    Text Shared(const Text& file) {
        sharedNames_.push_back(file);
        return file;
    }

    std::vector<Text> sharedNames_;
    std::vector<Text> drivers_;
    // Holds the table of system functions for the life of the fixture, so the lambdas a test puts
    // into it do not reach the next test.
    ScopedValue<NativeUndoFunctions> undo_{NativeUndoSystem()};
};

TEST_F(NativeUndoTest, AnEmptyJournalSucceedsAndLeavesTheProgressAlone) {
    // A mark that a run with nothing to undo must leave untouched. It also reports no step, so the
    // bar does not move.
    ScriptVariables().SetItem(u"NATIVE_PROGRESS", u"77");
    EXPECT_EQ(Undo(), 1);
    EXPECT_EQ(GetVariable(u"NATIVE_PROGRESS"), u"77");
    EXPECT_TRUE(Progress().empty());
}

TEST_F(NativeUndoTest, DeleteFileRemovesTheFileNewestFirstAndStopsOnCancelOnlyInAnUninstall) {
    struct Case {
        const char* what;
        TextView kind;
        bool terminated;
        int32_t result;
        bool olderLeft;
    };
    // The stop request is made before the thread starts. An uninstall still undoes the newest
    // element, then ends with 0 and leaves the older one. A rollback ignores the request, since
    // stopping halfway would leave a partly installed state.
    const Case cases[] = {
        {"an uninstall", kNativeUninstall, false, 1, false},
        {"a rollback asked to stop still undoes all", kNativeRollback, true, 1, false},
        {"an uninstall asked to stop ends after the first", kNativeUninstall, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const Text older = File(u"older file.txt");
        const Text newer = File(u"newer.txt");
        // The order of the two records matters: the journal is undone from its end, so the file
        // recorded last goes first.
        Record(u"Create File", older);
        Record(u"Create File", newer);
        EXPECT_EQ(Undo(c.kind, c.terminated), c.result);
        EXPECT_FALSE(Exists(u"newer.txt"));
        EXPECT_EQ(Exists(u"older file.txt"), c.olderLeft);
        EXPECT_TRUE(Logged(u"          < " + newer + u" >"));
        // The close line also of the element the run stopped in.
        EXPECT_TRUE(Logged(u"        </Delete File>"));
        // The third row leaves this file behind. Where it is already gone, the call just returns
        // false.
        std::filesystem::remove(folder_ / "older file.txt");
    }
}

TEST_F(NativeUndoTest, AFileInUseIsDeletedAtRestartOrTheFailureIsReported) {
    struct Case {
        const char* what;
        bool scheduled;
        int32_t result;
        bool reboot, logged;
    };
    const Case cases[] = {
        {"scheduled at restart", true, 1, true, true},
        {"the scheduling fails", false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const Text locked = File(u"locked.dll");
        Record(u"Create File", locked);
        NativeJob().RebootRequired = false;
        std::vector<std::pair<Text, Text>> restartMoves;
        // Restores the journal's file functions at the end of each row. It is declared after
        // restartMoves and so destroyed before it, which means the lambda holding a reference to
        // that vector is gone first.
        const ScopedValue<NativeJournalFunctions> held(NativeJournalSystem());
        NativeJournalFunctions& files = NativeJournalSystem();
        // True for any path but the locked one, so that the journal's own files keep working
        // through the real functions.
        const auto other = [locked](const Text& path) { return !TextEqual(path, locked, true); };
        // Held open by someone else: it neither opens alone, nor goes, nor moves.
        files.OpenExclusive = [other, open = files.OpenExclusive](const Text& path) { return other(path) && open(path); };
        files.DeleteFile = [other, remove = files.DeleteFile](const Text& path) { return other(path) && remove(path); };
        // Moving the file aside fails too, which leaves the restart as the last way.
        files.MoveFile = [](const Text&, const Text&) { return false; };
        files.MoveAtRestart = [&restartMoves, &c](const Text& from, const Text& to) {
            restartMoves.emplace_back(from, to);
            return c.scheduled;
        };
        // ASK together with a run that is not silent brings a failure up as a question, and the
        // preset Cancel answers it.
        ScriptVariables().SetItem(u"NATIVE_ERROR", u"ASK");
        qiv::Run().SilentMode = false;
        answer_ = NativeAnswer::Cancel;

        EXPECT_EQ(Undo(), c.result);
        EXPECT_TRUE(Exists(u"locked.dll"));
        // An empty target stands for deletion at restart. The attempt is made once in both rows
        // and differs just in its outcome.
        EXPECT_EQ(restartMoves, (std::vector<std::pair<Text, Text>>{{locked, Text()}}));
        // A restart is asked for when the deletion was really scheduled. The failed scheduling
        // must leave the flag down.
        EXPECT_EQ(NativeJob().RebootRequired, c.reboot);
        EXPECT_EQ(Logged(u"          < " + locked + u" >"), c.logged);
        // Scheduling counts as success and asks nothing. Its failure asks once, and Cancel makes
        // the result 0.
        const std::vector<Text> questions = Questions();
        if (c.scheduled) {
            EXPECT_TRUE(questions.empty());
        } else {
            ASSERT_EQ(questions.size(), 1u);
            // The system's text, then the file.
            EXPECT_NE(questions[0].find(u"\r\r" + locked + u"\r\r"), Text::npos) << ToUtf8(questions[0]);
        }
        EXPECT_TRUE(Logged(u"        </Delete File>"));
    }
}


TEST_F(NativeUndoTest, UnshareCountsTheReferenceDownAndRemovesTheFileWithTheLast) {
    struct Case {
        const char* what;
        TextView action;
        std::optional<uint32_t> count, after;
        bool fileLeft, unregistered;
    };
    // A count of 3 becomes 2 and the file stays. A count of 1 takes the value and the file away,
    // and a self-registering file is unregistered as well. A missing count is not read as a last
    // reference: the file stays, because nothing shows that it is unused.
    const Case cases[] = {
        {"a count of 3 becomes 2", u"Share File", 3, 2, true, false},
        {"the last reference", u"Share File", 1, std::nullopt, false, false},
        {"no count at all", u"Share File", std::nullopt, std::nullopt, true, false},
        {"a self-registering file's count of 3", u"Share Self Registering File", 3, 2, true, false},
        {"a self-registering file's last reference", u"Share Self Registering File", 1, std::nullopt, false, true},
    };
    const Text key(kSharedDlls);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const Text file = Shared(File(u"shared.dll"));
        uint32_t error = 0;
        // The rows reuse the same path, so a count left from the row before has to go before the
        // new one is set. A value that is not there is no problem here.
        RegRemoveValue(kHkeyLocalMachine, key, file, u"", error);
        if (c.count) {
            ASSERT_TRUE(RegWriteDWord(kHkeyLocalMachine, key, file, u"", error, *c.count));
        }
        std::vector<Text> runs;
        NativeUndoFunctions& system = NativeUndoSystem();
        // Answering false sends the unregistration to the narrow system folder, whatever the dummy
        // file contains.
        system.IsNonX86Executable = [](const Text&) { return false; };
        system.SystemFolder = [](bool wide) { return Text(wide ? u"C:\\wide\\" : u"C:\\narrow\\"); };
        system.RunAndWait = [&runs](const Text& program, const Text& parameters, const Text& folder) {
            // Joined into one text, so that program, parameters and working folder are compared in
            // a single check.
            runs.push_back(program + u"|" + parameters + u"|" + folder);
            return int32_t{0};
        };
        Record(c.action, file);

        EXPECT_EQ(Undo(), 1);
        uint32_t after = 0;
        // The read fails once the value has been removed, which is how the last reference shows.
        const bool counted = RegReadDWord(kHkeyLocalMachine, key, file, error, after);
        EXPECT_EQ(counted, c.after.has_value());
        if (c.after && counted) {
            EXPECT_EQ(after, *c.after);
        }
        EXPECT_EQ(Exists(u"shared.dll"), c.fileLeft);
        // The path is quoted because it may contain spaces. /u unregisters and /s suppresses the
        // tool's message boxes, and the working folder is the file's own.
        EXPECT_EQ(runs, c.unregistered ? std::vector<Text>{u"C:\\narrow\\regsvr32.exe|\"" + file + u"\" /u /s|" +
                                                           folderText_}
                                       : std::vector<Text>{});
        // The step for the count is reported even when no count is found. The unregistration adds
        // its step after it, in the order of the work.
        std::vector<Text> steps = {u"HKEY_LOCAL_MACHINE\\" + key + u"\\" + file};
        if (c.unregistered) steps.push_back(u"unregsvr32 " + file);
        EXPECT_EQ(ProgressTexts(), steps);
        // Without a count just the recorded data line is there: 1 instead of 2.
        EXPECT_EQ(Count(u"        < " + file + u" >"), ItemLines(c.count.has_value()));
    }
}

TEST_F(NativeUndoTest, UnregisterFileUsesTheToolOfTheFilesBitnessOrTheServersOwnSwitch) {
    struct Case {
        const char* what;
        TextView name;
        bool wide;
        TextView run;  // the folder, the platform during the run; empty: no run
        bool exeServer;
        int redirectionOff;
    };
    // The run column joins the expected folder and platform with a bar. A 64-bit library needs the
    // wide folder, x64 during the run and file redirection switched off once. An executable server
    // is called with its own switch instead, and its extension is recognised in capitals too.
    const Case cases[] = {
        {"a 32-bit library", u"lib.dll", false, u"C:\\narrow\\|Win32", false, 0},
        {"a 64-bit library", u"lib64.dll", true, u"C:\\wide\\|x64", false, 1},
        {"an executable server", u"server.EXE", false, u"", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const Text file = File(Text(c.name));
        std::vector<Text> runs;
        std::vector<Text> servers;
        int redirectionOff = 0;
        // Counts the calls and ignores the argument, so the test fixes how often redirection is
        // switched off, not how.
        NativeEngineHost().DisableFsRedirection = [&redirectionOff](bool) { ++redirectionOff; };
        NativeUndoFunctions& system = NativeUndoSystem();
        system.IsNonX86Executable = [&c, file](const Text& path) { return path == file && c.wide; };
        system.SystemFolder = [](bool wide) { return Text(wide ? u"C:\\wide\\" : u"C:\\narrow\\"); };
        system.RunAndWait = [&runs](const Text& program, const Text& parameters, const Text& folder) {
            // The platform is read while the tool runs, because it is Win32 again by the time Undo
            // returns.
            runs.push_back(program + u"|" + qiv::Run().PlatformName + u"|" + parameters + u"|" + folder);
            return int32_t{0};
        };
        system.RegisterExeServer = [&servers](const Text& path, bool doRegister) {
            servers.push_back(path + (doRegister ? u" register" : u" unregister"));
            return true;
        };
        Record(u"Register File", file);

        EXPECT_EQ(Undo(), 1);
        // Splits the column at its bar: "C:\narrow\|Win32" becomes the program
        // C:\narrow\regsvr32.exe, then Win32, then the parameters and the folder.
        const std::vector<Text> expectedRuns =
            c.run.empty() ? std::vector<Text>{}
                          : std::vector<Text>{Text(c.run.substr(0, c.run.find(u'|'))) + u"regsvr32.exe|" +
                                              Text(c.run.substr(c.run.find(u'|') + 1)) + u"|\"" + file +
                                              u"\" /u /s|" + folderText_};
        EXPECT_EQ(runs, expectedRuns);
        EXPECT_EQ(servers, c.exeServer ? std::vector<Text>{file + u" unregister"} : std::vector<Text>{});
        EXPECT_EQ(redirectionOff, c.redirectionOff);
        // The switch to x64 lasts for the tool's run and no longer.
        EXPECT_EQ(qiv::Run().PlatformName, u"Win32");
        EXPECT_EQ(ProgressTexts(), std::vector<Text>{u"unregsvr32 " + file});
        EXPECT_EQ(Count(u"        < " + file + u" >"), ItemLines(true));
    }
}

TEST_F(NativeUndoTest, RemoveIniEntryTakesOutWhatTheEditAdded) {
    struct Case {
        const char* what;
        TextView entry, added;
        std::optional<TextView> after;  // none: the key is gone
        bool undone;
    };
    // The separator goes with the piece, so A, B, C without B is A, C and not A, , C. The
    // comparison minds case, so b leaves B alone. An empty added text means that the edit wrote
    // the whole key, which then goes whatever it holds now.
    const Case cases[] = {
        {"B of A, B, C", u"A, B, C", u"B", u"A, C", true},
        {"C of A, B, C", u"A, B, C", u"C", u"A, B", true},
        {"A of A, B, C", u"A, B, C", u"A", u"B, C", true},
        {"b is not B", u"B", u"b", u"B", false},
        {"the whole entry", u"B", u"B", std::nullopt, true},
        {"the key the edit wrote", u"A, B", u"", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // The same key name in another section shows that the undo stays inside the recorded one.
        const Text ini = File(u"test.ini", "[Other]\r\nKey=keep\r\n[Section]\r\nKey=" + ToUtf8(c.entry) + "\r\n");
        Record(u"Edit INI File", Comma({ini, u"Section", u"Key", Text(c.added)}));

        EXPECT_EQ(Undo(), 1);
        NativeUndoFunctions& system = NativeUndoSystem();
        EXPECT_EQ(system.ReadIniString(ini, u"Section", u"Key"), c.after ? Text(*c.after) : Text());
        EXPECT_EQ(system.ReadIniString(ini, u"Other", u"Key"), u"keep");
        // Reading gives an empty text both for a missing key and for a key without a value. The
        // raw file tells them apart: when the first and the last "Key=" are the same place, just
        // the one in [Other] is left.
        if (!c.after) {
            std::ifstream in(folder_ / "test.ini", std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text.find("Key=") , text.rfind("Key=")) << text;
        }
        // The text shows what remains after the undo, so nothing follows the equals sign when the
        // key is gone.
        const Text shown = ini + u": [Section] Key=" + (c.undone && c.after ? Text(*c.after) : Text());
        EXPECT_EQ(Logged(u"        < " + shown + u" >"), c.undone);
        // An entry that no longer holds the added text takes no progress step and writes no line,
        // yet the run still succeeds.
        EXPECT_EQ(ProgressTexts(), c.undone ? std::vector<Text>{shown} : std::vector<Text>{});
    }
}

TEST_F(NativeUndoTest, DeleteEnvironmentTakesOutTheAddedTextOrTheWholeValue) {
    struct Case {
        const char* what;
        TextView before, added, type, whole;
        std::optional<TextView> after;  // none: the value is gone
        bool undone;
    };
    // The added text includes its leading semicolon, so x;C:\added;y becomes x;y. If nothing
    // remains, the value is removed and not left empty. If the text is no longer there, the value
    // keeps what it holds, as someone else has edited it since.
    const Case cases[] = {
        {"the added folder", u"C:\\a;C:\\added", u";C:\\added", u"2", u"FALSE", u"C:\\a", true},
        {"in a plain string", u"x;C:\\added;y", u";C:\\added", u"1", u"FALSE", u"x;y", true},
        {"no longer there", u"C:\\a", u";C:\\added", u"2", u"FALSE", u"C:\\a", false},
        {"nothing remains", u";C:\\added", u";C:\\added", u"2", u"FALSE", std::nullopt, true},
        {"the whole value", u"C:\\a;C:\\added", u"C:\\a;C:\\added", u"1", u"TRUE", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const Text key = Key(u"Environment");
        uint32_t error = 0;
        // Types 1 and 2 are the registry's plain and expandable strings. The value is written in
        // the recorded type and read back in the same one below, so an undo that changed the type
        // would show.
        ASSERT_TRUE(c.type == u"1" ? RegWriteString(kHkeyCurrentUser, key, u"QIV_PATH", u"", error, Text(c.before))
                                   : RegWriteExpandString(kHkeyCurrentUser, key, u"QIV_PATH", u"", error,
                                                          Text(c.before)));
        int broadcasts = 0;
        NativeEngineHost().BroadcastEnvironmentChange = [&broadcasts] { ++broadcasts; };
        // The data's order is root key, key, value name, added text, type and the whole-value
        // flag. The root key travels as a signed 32-bit number in text form.
        Record(u"Set Environment", Comma({IntToText(static_cast<int32_t>(kHkeyCurrentUser)), key, u"QIV_PATH",
                                          Text(c.added), Text(c.type), Text(c.whole)}));

        EXPECT_EQ(Undo(), 1);
        Text value;
        const bool present = c.type == u"1" ? RegReadString(kHkeyCurrentUser, key, u"QIV_PATH", error, value)
                                            : RegReadExpandString(kHkeyCurrentUser, key, u"QIV_PATH", error, value);
        EXPECT_EQ(present, c.after.has_value());
        if (c.after) {
            EXPECT_EQ(value, *c.after);
        }
        const Text shown = u"QIV_PATH=" + (c.after ? Text(*c.after) : Text());
        EXPECT_EQ(Logged(u"        < " + shown + u" >"), c.undone);
        // Running programs are told of the change once, and not at all when the value stayed as it
        // was.
        EXPECT_EQ(broadcasts, c.undone ? 1 : 0);
        // An element with nothing to undo takes no progress step.
        EXPECT_EQ(ProgressTexts(), c.undone ? std::vector<Text>{shown} : std::vector<Text>{});
    }
}

TEST_F(NativeUndoTest, DeleteFolderStopsAtTheFirstFolderThatHoldsAnything) {
    namespace fs = std::filesystem;
    const Text deepest = folderText_ + u"a\\b\\c";
    Record(u"Create Folder", deepest);
    fs::create_directories(folder_ / "a" / "b" / "c");
    // Makes a\b non-empty. The undo removes c, climbs to b, finds the file there and stops,
    // without treating that as a failure.
    File(u"a/b/kept.txt");
    EXPECT_EQ(Undo(), 1);
    EXPECT_FALSE(fs::exists(folder_ / "a" / "b" / "c"));
    EXPECT_TRUE(fs::exists(folder_ / "a" / "b" / "kept.txt"));
    EXPECT_TRUE(Logged(u"          < " + deepest + u" >"));
    EXPECT_FALSE(Logged(u"          < " + folderText_ + u"a\\b >"));
    // One step for the element, named after its deepest folder, however many parents are tried.
    EXPECT_EQ(ProgressTexts(), std::vector<Text>{deepest});
}

TEST_F(NativeUndoTest, AFailureAnsweredWithCancelStopsTheRunAfterClosingTheElement) {
    namespace fs = std::filesystem;
    const Text file = File(u"older.txt");
    Record(u"Create File", file);
    // The folder is recorded last: it is undone first.
    const Text folder = folderText_ + u"stays";
    Record(u"Create Folder", folder);
    fs::create_directories(folder_ / "stays");
    // Code 5 is the system's "access denied". The folder on disk is real and empty, so the failure
    // comes from this function alone.
    NativeUndoSystem().RemoveFolder = [](const Text&, uint32_t& code) {
        code = 5;
        return false;
    };
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"ASK");
    qiv::Run().SilentMode = false;
    answer_ = NativeAnswer::Cancel;
    EXPECT_EQ(Undo(), 0);
    EXPECT_TRUE(fs::exists(folder_ / "stays"));
    // Cancel ends the run before the older element is reached, which is why its file is still
    // there and its opening line is missing from the log.
    EXPECT_TRUE(Exists(u"older.txt"));
    ASSERT_EQ(Questions().size(), 1u);
    // The question starts with the system's text for the code and then names the item, so the user
    // sees both the reason and the folder.
    EXPECT_TRUE(Questions()[0].starts_with(NativeEngineHost().SystemErrorMessage(5) + u"\r\r" + folder + u"\r\r"));
    EXPECT_TRUE(Logged(u"        </Delete Folder>"));
    EXPECT_FALSE(Logged(u"        <Delete File>"));
}

TEST_F(NativeUndoTest, DeleteServiceOpensTheManagerAndTheServiceAndDeletesIt) {
    struct Case {
        const char* what;
        uint32_t openCode, deleteCode;  // 0: the call works
        NativeAnswer answer;
        int32_t result;
        TextView calls;
        bool logged;
    };
    // A service that is already gone or already marked for deletion counts as undone and asks
    // nothing. Any other code asks: No passes over the element and the run still ends with 1,
    // Cancel ends it with 0. When opening fails, the delete call is not made.
    const Case cases[] = {
        {"deleted", 0, 0, NativeAnswer::Cancel, 1, u"manager service delete", true},
        {"already gone", kServiceDoesNotExist, 0, NativeAnswer::Cancel, 1, u"manager service", true},
        {"already marked for deletion", 0, kServiceMarkedForDelete, NativeAnswer::Cancel, 1,
         u"manager service delete", true},
        {"not deleted, ignored", 0, 5, NativeAnswer::No, 1, u"manager service delete", false},
        {"not opened, cancelled", 5, 0, NativeAnswer::Cancel, 0, u"manager service", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Text calls;
        // Watches the fake service handle without keeping it alive, so it expires as soon as the
        // undo lets go of its own copy.
        std::weak_ptr<void> opened;
        NativeUndoFunctions& system = NativeUndoSystem();
        system.OpenServiceManager = [&calls](uint32_t&) {
            calls += u"manager";
            // The handles are shared pointers, so a plain int can stand behind them. The undo
            // passes them on and tests them for null.
            return ServiceHandle(std::make_shared<int>(1));
        };
        system.OpenService = [&](const ServiceHandle& manager, const Text& name, uint32_t& code) {
            calls += u" service";
            EXPECT_NE(manager, nullptr);
            EXPECT_EQ(name, u"QivUndoService");
            code = c.openCode;
            ServiceHandle service = c.openCode == 0 ? ServiceHandle(std::make_shared<int>(2)) : nullptr;
            opened = service;
            return service;
        };
        system.DeleteService = [&](const ServiceHandle& service, uint32_t& code) {
            calls += u" delete";
            EXPECT_NE(service, nullptr);
            code = c.deleteCode;
            return c.deleteCode == 0;
        };
        ScriptVariables().SetItem(u"NATIVE_ERROR", u"ASK");
        qiv::Run().SilentMode = false;
        answer_ = c.answer;
        Record(u"Create Service", u"QivUndoService");

        EXPECT_EQ(Undo(), c.result);
        EXPECT_EQ(calls, c.calls);
        // Both handles are closed.
        EXPECT_TRUE(opened.expired());
        EXPECT_EQ(Count(u"        < QivUndoService >"), ItemLines(c.logged));
        EXPECT_TRUE(Logged(u"        </Delete Service>"));
        // The two tolerated codes are left out here, and the remaining ones have to bring up
        // exactly one question.
        const bool failed = (c.openCode != 0 && c.openCode != kServiceDoesNotExist) ||
                            (c.deleteCode != 0 && c.deleteCode != kServiceMarkedForDelete);
        EXPECT_EQ(Questions().size(), failed ? 1u : 0u);
        // An ignored failure still takes its progress step, so the bar reaches its end. A
        // cancelled one does not.
        EXPECT_EQ(ProgressTexts(), c.result == 1 ? std::vector<Text>{u"QivUndoService"} : std::vector<Text>{});
    }
}

TEST_F(NativeUndoTest, RemoveAssemblyUninstallsWithTheProductsReference) {
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed);
        Fresh();
        std::vector<Text> calls;
        // Notes whether the call passes a reference, since an uninstall without one would not be
        // tied to this product.
        NativeUndoSystem().UninstallAssembly = [&](const Text& name, const Text& identifier, bool withoutReference) {
            calls.push_back(name + u"|" + identifier + (withoutReference ? u"|none" : u"|reference"));
            return removed;
        };
        const Text assembly = u"Qiv.Sample, Version=1.0.0.0, Culture=neutral, PublicKeyToken=0123456789abcdef";
        Record(u"Install Assembly", assembly);

        // An assembly that could not be removed does not fail the run. It is merely missing from
        // the undone lines, while its step is taken all the same.
        EXPECT_EQ(Undo(), 1);
        EXPECT_EQ(calls, std::vector<Text>{assembly + u"|" + GetVariable(u"PRODUCTCODE") + u"|reference"});
        EXPECT_EQ(Logged(u"        < GAC: " + assembly + u" >"), removed);
        EXPECT_EQ(ProgressTexts(), std::vector<Text>{u"GAC: " + assembly});
    }
}

TEST_F(NativeUndoTest, DeleteOdbcDriverCountsItsUsersDownAndRemovesItWithTheLast) {
    struct Case {
        const char* what;
        bool keyPresent;
        std::optional<uint32_t> usage, after;
        bool removed;
    };
    // Two users become one and everything stays. A count of 1 removes the driver's key, its entry
    // in the driver list and both files. A missing count is read as one user, unlike a missing
    // shared-file count, which leaves the file alone.
    const Case cases[] = {
        {"two users", true, 2, 1, false},
        {"the last user", true, 1, std::nullopt, true},
        {"no count: one user", true, std::nullopt, std::nullopt, true},
        // Nothing is left to count down, and no key is made for a count.
        {"the driver's key is gone", false, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // The folder's name makes the driver's name the test's own, so a real driver on the
        // machine is not touched.
        const Text driver = u"Qiv Undo Driver " + folder_.filename().u16string();
        drivers_.push_back(driver);
        const Text key = Text(kOdbcInst) + driver;
        const Text library = File(u"driver.dll");
        const Text setup = File(u"setup.dll");
        uint32_t error = 0;
        if (c.keyPresent) {
            ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, key, u"Driver", u"", error, library));
            if (c.usage) {
                ASSERT_TRUE(RegWriteDWord(kHkeyLocalMachine, key, u"UsageCount", u"", error, *c.usage));
            }
            ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, Text(kOdbcDrivers), driver, u"", error, u"Installed"));
        }
        Record(u"Install ODBC Driver", Comma({driver, library, setup}));

        EXPECT_EQ(Undo(), 1);
        // In the row without a key this also shows that the undo does not create one while looking
        // for the count.
        EXPECT_EQ(RegKeyExists(kHkeyLocalMachine, key, u""), c.keyPresent && !c.removed);
        EXPECT_EQ(RegValueExists(kHkeyLocalMachine, Text(kOdbcDrivers), driver, u""), c.keyPresent && !c.removed);
        // The files stay in the last row too: without the driver's key nothing shows that this was
        // the last user.
        EXPECT_EQ(Exists(u"driver.dll"), !c.removed);
        EXPECT_EQ(Exists(u"setup.dll"), !c.removed);
        if (c.after) {
            uint32_t usage = 0;
            EXPECT_TRUE(RegReadDWord(kHkeyLocalMachine, key, u"UsageCount", error, usage));
            EXPECT_EQ(usage, *c.after);
            // The lowered count is logged as key, value name and new number, here ending in
            // \UsageCount\1.
            EXPECT_TRUE(Logged(u"          < " + key + u"\\UsageCount\\" + IntToText(*c.after) + u" >"));
        }
        for (const Text& line : {library, setup, driver})
            EXPECT_EQ(Logged(u"          < " + line + u" >"), c.removed) << ToUtf8(line);
        // The element takes one step in each row, even when there was nothing to count down.
        EXPECT_EQ(ProgressTexts(), std::vector<Text>{driver});
    }
}

TEST_F(NativeUndoTest, RemoveOdbcDsnAsksTheInstallerToRemoveTheUserOrSystemSource) {
    struct Case {
        TextView system;
        uint16_t request;
        bool removed;
    };
    // The recorded flag chooses between the request for a system source and the one for a user
    // source. The third row has the installer refuse: the run still ends with 1, but the source is
    // not logged as removed.
    const Case cases[] = {{u"TRUE", kOdbcRemoveSysDsn, true}, {u"FALSE", kOdbcRemoveDsn, true},
                          {u"TRUE", kOdbcRemoveSysDsn, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.system) + (c.removed ? " removed" : " failed"));
        Fresh();
        std::vector<std::u16string> calls;
        NativeUndoSystem().SqlConfigDataSource = [&](uint16_t request, const Text& driver,
                                                     const std::u16string& attributes) {
            calls.push_back(IntToText(request) + u"|" + driver + u"|" + attributes);
            return c.removed;
        };
        Record(u"Create ODBC DSN", Comma({u"Qiv Source", u"Qiv Driver", Text(c.system)}));

        EXPECT_EQ(Undo(), 1);
        std::u16string expected = IntToText(c.request) + u"|Qiv Driver|DSN=Qiv Source";
        // The installer takes a list of texts, each closed by a null and the list by one more.
        // They are appended by count because a literal would be cut off at its first null.
        expected.append(2, u'\0');
        EXPECT_EQ(calls, std::vector<std::u16string>{expected});
        EXPECT_EQ(Logged(u"        < Qiv Source >"), c.removed);
        EXPECT_EQ(ProgressTexts(), std::vector<Text>{u"Qiv Source"});
    }
}

TEST_F(NativeUndoTest, AnElementThatRaisesIsClosedAndTheProgressComesBack) {
    // Without a bitness test the registration cannot be undone: the run
    // fails instead of passing the element for undone.
    NativeUndoSystem().IsNonX86Executable = nullptr;
    const Text file = File(u"unbound.dll");
    Record(u"Register File", file);
    // Marks for the count and the total, both of which must come back although the run leaves
    // through an exception.
    ScriptVariables().SetItem(u"NATIVE_PROGRESS", u"5");
    Script().NativeProgressTotal = 9;
    qiv::Run().PlatformName = u"Win32";
    EXPECT_EQ(Undo(), -1);
    EXPECT_TRUE(Logged(u"        </Unregister File>"));
    // One line and not two: the element's data was logged, but nothing was reported as undone.
    EXPECT_EQ(Count(u"        < " + file + u" >"), ItemLines(false));
    EXPECT_EQ(GetVariable(u"NATIVE_PROGRESS"), u"5");
    EXPECT_EQ(Script().NativeProgressTotal, 9);
}

// Needs no fixture, because the function works on texts alone and touches neither files nor the
// journal.
TEST(NativeUndoIniEntry, TheCommaPieceOrTheWholeEntryGoes) {
    struct Case {
        TextView entry, added;
        std::optional<TextView> left;
    };
    // No value means that the text was not found, while an empty text means that nothing is left,
    // on which the undo removes the key. Pieces are compared whole, so B is not found in AB.
    // Blanks around a piece do not count, and the remaining pieces keep their own separator style:
    // A,B,C gives A,C and A, B, C gives A, C.
    const Case cases[] = {
        {u"A, B, C", u"B", u"A, C"},   {u"A,B,C", u"B", u"A,C"},    {u"A, B", u"B", u"A"},
        {u"A,B", u"B", u"A"},          {u"B", u"B", u""},            {u"  b ", u"b", u""},
        {u"B", u"b", std::nullopt},    {u"AB", u"B", std::nullopt}, {u"A, B, C", u"X", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Text> left = IniEntryWithout(Text(c.entry), Text(c.added));
        SCOPED_TRACE(ToUtf8(c.entry) + " - " + ToUtf8(c.added));
        // Ends the test on a mismatch, so the expected text below is not read when there is none.
        ASSERT_EQ(left.has_value(), c.left.has_value());
        if (left) {
            EXPECT_EQ(*left, *c.left);
        }
    }
}

}  // namespace
}  // namespace qiv
