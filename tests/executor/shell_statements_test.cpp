// "Copy/Move Local Files", "Edit INI File", "Set Environment", "Create File
// Type", "Advertised File Type", "Create Shortcut" and "Advertised
// Shortcut" through the executor: what the Windows Installer road queues
// and renames, the records the native road hands over (with the values of
// NativeStatementExtras first), the shortcut job lists by switch and
// Windows version, and the native road run to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/executor_globals.h"
#include "core/no_pin_queue.h"
#include "core/run_state.h"
#include "dialogs/dialog_runtime.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "engines/native_shell_operations.h"
#include "engines/native_undo.h"
#include "executor/shell_statements.h"
#include "executor/start_section.h"
#include "system/registry.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// Builds the expected text with TStringList's own CommaText, so items that hold blanks or are
// empty, such as Hello World, take whatever quoting that class gives them and no quoting rule is
// repeated here.
Text Comma(std::initializer_list<Text> items) {
    TStringList list;
    for (const Text& item : items) list.Add(item);
    return list.CommaText();
}

// One statement of each kind, each with a header.
const char kStatements[] =
    "> Set Variable \"DIR\" \"C:\\app\"\n"
    "> [header=C1] Copy/Move Local Files \"$DIR$\\src\" \"*.txt\" \"$DIR$\\dst\" \"\" \"TRUE\" \"|TRUE\"\n"
    "> [header=E1] Edit INI File \"$DIR$\" \"app.ini\" \"3\" \"Main\" \"Key\" \"$DIR$\"\n"
    "> [header=S1] Set Environment \"PATH\" \";$DIR$\" \"0\" \"1\" \"TRUE\" \"FALSE\"\n"
    "> [header=T1] Create File Type \"Qiv.Doc|TRUE\" \"$DIR$\\app.exe\" \"Doc|\" \"$DIR$\\app.ico\" \"1|TRUE\" "
    "\".qiv\" \"open,%1\"\n"
    "> [header=A1] Advertised File Type \"Qiv.Adv|x\" \"\" \"Adv Doc\"\n"
    "> [header=L1] Create Shortcut \"$DIR$\\app.exe\" \"Hello World\" \"$DIR$\\menu\" \"The app\" \"-x\" \"$DIR$\" "
    "\"$DIR$\\app.ico\" \"2\" \"1\"\n"
    "> [header=L2] Advertised Shortcut \"$DIR$\\tool.exe\" \"Tool\" \"$DIR$\\menu\" \"\" \"\" \"\" \"\" \"\" \"\"\n"
    "> Comment \"end\"\n";
// Same order as the statements in kStatements. The installer test builds the start of its expected
// list from this array, so a statement with a header that is added, removed or moved above needs
// the same change here.
const TextView kHeaders[] = {u"C1", u"E1", u"S1", u"T1", u"A1", u"L1", u"L2"};

class ShellStatementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps runs that overlap apart. The prefix "qiv-shell-" is ten
        // characters long, and the last test relies on that when it cuts the number out with
        // substr(10).
        folder_ = std::filesystem::temp_directory_path() / ("qiv-shell-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        // The spool, the job lists and the rename lists are process-wide and outlive a test, so
        // leftovers of an earlier one would break the exact list comparisons below.
        NativeSpoolList().Clear();
        ClearJobs();
        Globals().ShortcutRenameList.Clear();
        Globals().ProgIdRenameList.Clear();
        // The fake only counts, so no real timer starts, and a test can tell one call from none or
        // from several.
        ShellStatementSystem().EnableNoPinTimer = [this] { ++timerEnabled_; };
        // Version 6.1 is the default for the tests here. The version test replaces it in each pass
        // of its loop.
        DialogSystem().Version = [] { return DialogOsVersion{6, 1, 7601}; };
    }
    void TearDown() override {
        NativeSpoolList().Clear();
        ClearJobs();
        std::error_code ignored;
        // The overload with an error code does not throw, so a file that is still held open cannot
        // turn the cleanup into a test failure.
        std::filesystem::remove_all(folder_, ignored);
    }
    static void ClearJobs() {
        ExecutorGlobals& g = Globals();
        for (TStringList* list : {&g.PinJobs, &g.AppUserModelIdJobs, &g.ExcludeFromNewInstallJobs,
                                  &g.PreventPinningJobs, &g.RunAsAdministratorJobs})
            list->Clear();
        // This queue is emptied by removing what a snapshot of it holds, unlike the plain lists
        // above, which are cleared directly.
        NoPinOnInstallJobs().Remove(NoPinOnInstallJobs().Snapshot());
    }
    // The native engine on, its journals in the test's folder.
    std::string NativeStart() const {
        const Text base = folder_.u16string() + u"\\journal";
        // The journals under this base have to be there before a script names it in
        // NATIVE_LOGGING, hence the check at this point. The two lines returned below count as
        // statements and shift the numbers passed to Before by two.
        EXPECT_TRUE(NativeLogsExist(base, true));
        return "> Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n> Set Variable \"NATIVE_LOGGING\" \"" + ToUtf8(base) +
               "\"\n";
    }

    std::filesystem::path folder_;
    int timerEnabled_ = 0;
    // googletest builds these members before it calls SetUp, so they take hold of the function
    // tables before the fakes go in and give them back when the fixture is destroyed.
    ScopedValue<NativeEngineHostFunctions> host_{NativeEngineHost()};
    ScopedValue<ShellStatementFunctions> shellStatements_{ShellStatementSystem()};
    ScopedValue<std::function<DialogOsVersion()>> version_{DialogSystem().Version};
};

// NATIVE_ENGINE is not set in this script, so the statements queue name and value pairs for the
// Windows Installer and leave the native spool empty.
TEST_F(ShellStatementsTest, TheInstallerRoadQueuesTheRunTimeValuesAndTheRenames) {
    ExecutorRunner runner(kStatements);
    TStringList queued, flags;
    // Statements count from one, so 9 is the closing Comment: the seven statements with a header
    // have run by then and the run has not ended. The lists are copied inside the hook for that
    // reason.
    runner.Before(9, [&] {
        queued = QueuedInstallProperties();
        flags = qiv::Run().InstallStatementFlags;
    });
    ASSERT_TRUE(runner.Run());
    EXPECT_TRUE(runner.Boxes().empty());
    std::vector<Text> expected;
    // The queue opens with a pair for each header, its name after an "A" and the value FALSE: AC1,
    // FALSE, AE1, FALSE and so on to AL2, seven pairs in all. The TRUE of a statement that runs
    // comes later as a pair of its own and does not replace the first one.
    for (TextView header : kHeaders)
        for (const Text& line : {u"A" + Text(header), Text(u"FALSE")}) expected.push_back(line);
    // Each statement then adds its "A" name with TRUE, followed by numbered "P" names for its
    // run-time values. Not all parameters are queued: the copy gives its two folders but not
    // "*.txt", and the INI edit leaves out "app.ini". The numbers follow the queue and not the
    // script, so PL1_1 is the shortcut's folder, its third parameter. Empty values still get their
    // pair, as PL2_3 and PL2_4 show.
    for (const Text& line : std::initializer_list<Text>{
             u"AC1", u"TRUE", u"PC1_1", u"C:\\app\\src", u"PC1_2", u"C:\\app\\dst",
             u"AE1", u"TRUE", u"PE1_1", u"C:\\app", u"PE1_2", u"Main", u"PE1_3", u"Key", u"PE1_4", u"C:\\app",
             u"AS1", u"TRUE", u"PS1_1", u";C:\\app",
             // The values of the file type without their switches.
             u"AT1", u"TRUE", u"PT1_1", u"Qiv.Doc", u"PT1_2", u"C:\\app\\app.exe", u"PT1_3", u"Doc", u"PT1_4",
             u"C:\\app\\app.ico", u"PT1_5", u"1",
             // An advertised file type queues no values.
             u"AA1", u"TRUE",
             u"AL1", u"TRUE", u"PL1_1", u"C:\\app\\menu", u"PL1_2", u"C:\\app\\app.exe", u"PL1_3", u"-x", u"PL1_4",
             u"C:\\app",
             u"AL2", u"TRUE", u"PL2_1", u"C:\\app\\menu", u"PL2_2", u"C:\\app\\tool.exe", u"PL2_3", u"", u"PL2_4",
             u""})
        expected.push_back(line);
    EXPECT_EQ(queued.Lines(), expected);
    // One flag for each of the nine statements: SKIP for Set Variable at the start and Comment at
    // the end, TRUE for the seven with a header between them.
    EXPECT_EQ(flags.Lines(), (std::vector<Text>{u"SKIP", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE",
                                                u"TRUE", u"SKIP"}));
    // The name's first six characters lose their blank before "~1|".
    EXPECT_EQ(Globals().ShortcutRenameList.Lines(),
              (std::vector<Text>{u"PL1_1", u"Hello~1|Hello World", u"The app", u"PL2_1", u"Tool~1|Tool", u""}));
    // Three lines for each advertised type: the identifier twice, then its description. The "|x"
    // of the script is cut off, and Create File Type adds nothing here.
    EXPECT_EQ(Globals().ProgIdRenameList.Lines(), (std::vector<Text>{u"Qiv.Adv", u"Qiv.Adv", u"Adv Doc"}));
    // An empty spool shows that no statement took the native road as well.
    EXPECT_EQ(NativeSpoolList().Count(), 0);
}

TEST_F(ShellStatementsTest, TheNativeRoadHandsOverTheRecordsWithTheirExtrasFirst) {
    // DELAYUNTIL_APPLYCHANGES keeps the records in the spool, where they can be read after the
    // run. The last test leaves the variable out and its statements take effect at once.
    ExecutorRunner runner(NativeStart() + "> Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n" + kStatements);
    TStringList queued;
    // The closing Comment again: two lines from NativeStart and the one Set Variable line come
    // before kStatements, so statement 9 becomes 3 + 9 = 12.
    runner.Before(12, [&] { queued = QueuedInstallProperties(); });
    ASSERT_TRUE(runner.Run());
    EXPECT_TRUE(runner.Boxes().empty());
    struct Case {
        Text kind;
        Text parameters;
    };
    // The records do not keep the script's order. The INI edit joins folder and file name to
    // C:\app\app.ini and moves its "3" to the end, and a shortcut puts its name and description
    // before its folder and target.
    const Case cases[] = {
        // The sub-folder switch is the part after the bar.
        {u"Copy/Move Local Files", Comma({u"C:\\app\\src", u"*.txt", u"C:\\app\\dst", u"TRUE", u"TRUE", u""})},
        {u"Edit INI File", Comma({u"C:\\app\\app.ini", u"Main", u"Key", u"C:\\app", u"3"})},
        {u"Set Environment", Comma({u"PATH", u";C:\\app", u"0", u"1", u"TRUE", u"FALSE"})},
        // The five values, the five switches with their defaults, then the
        // raw extension and verb lists.
        {u"Create File Type", Comma({u"Qiv.Doc", u"C:\\app\\app.exe", u"Doc", u"C:\\app\\app.ico", u"1", u"TRUE",
                                     u"FALSE", u"TRUE", u"FALSE", u"TRUE", u".qiv", u"open,%1"})},
        {u"Create Shortcut", Comma({u"Hello World", u"The app", u"C:\\app\\menu", u"C:\\app\\app.exe", u"-x",
                                    u"C:\\app", u"C:\\app\\app.ico", u"2", u"1"})},
        // The native engine makes an advertised shortcut as a plain one.
        {u"Create Shortcut", Comma({u"Tool", u"", u"C:\\app\\menu", u"C:\\app\\tool.exe", u"", u"", u"", u"", u""})},
    };
    // A record takes four lines of the spool, so the six records fill 24. Seven statements have a
    // header, but the advertised file type adds no record.
    ASSERT_EQ(NativeSpoolList().Count(), 4 * static_cast<int>(std::size(cases)));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(ToUtf8(cases[i].kind));
        // The index counts records and not lines, so i is passed without the factor of four.
        const NativeSpoolRecord record = NativeSpoolRecordAt(NativeSpoolList(), i);
        EXPECT_EQ(record.Kind, cases[i].kind);
        // Compared as UTF-8 so that a failure prints readable text instead of a row of UTF-16 code
        // units.
        EXPECT_EQ(ToUtf8(record.Parameters), ToUtf8(cases[i].parameters));
    }
    // No run-time values went to the Windows Installer; the advertised
    // file type, which has no native road, still gave its renames.
    for (const Text& line : queued.Lines()) EXPECT_NE(line.substr(0, 1), u"P") << ToUtf8(line);
    EXPECT_EQ(Globals().ProgIdRenameList.Lines(), (std::vector<Text>{u"Qiv.Adv", u"Qiv.Adv", u"Adv Doc"}));
}

// The same shortcut runs once as Vista and once as Windows 7. Four of the lists fill in both
// passes; the application identifiers and the exclusion from newly installed programs need 6.1.
TEST_F(ShellStatementsTest, ShortcutSwitchesQueueTheirJobsByWindowsVersion) {
    struct Case {
        const char* what;
        DialogOsVersion version;
        bool seven;
    };
    const Case cases[] = {{"Vista", {6, 0, 6002}, false}, {"7", {6, 1, 7601}, true}};
    // The jobs name the finished link: the folder without its "|TRUE", a backslash, the shortcut's
    // name and ".lnk".
    const Text link = u"C:\\menu\\Qiv.lnk";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the second pass would find the links of the first beside its own.
        ClearJobs();
        timerEnabled_ = 0;
        // The captured element belongs to the cases array, which lives until the test ends. The
        // function therefore still works after the loop, and the plain run below also sees Windows
        // 7, where all of these lists could grow.
        DialogSystem().Version = [&c] { return c.version; };
        // Six of the nine values carry a switch after a bar. Qiv.App from the eighth turns up in
        // the identifier list and the 7 of "1|7" in the pin job.
        ExecutorRunner runner(
            "> [header=L1] Create Shortcut \"C:\\app.exe|TRUE\" \"Qiv\" \"C:\\menu|TRUE\" \"\" \"\" \"C:\\|TRUE\" "
            "\"icon|TRUE\" \"0|Qiv.App\" \"1|7\"\n");
        ASSERT_TRUE(runner.Run());
        const ExecutorGlobals& g = Globals();
        EXPECT_EQ(NoPinOnInstallJobs().Snapshot(), std::vector<Text>{link});
        EXPECT_EQ(timerEnabled_, 1);
        EXPECT_EQ(g.PreventPinningJobs.Lines(), std::vector<Text>{link});
        EXPECT_EQ(g.RunAsAdministratorJobs.Lines(), std::vector<Text>{link});
        // A pin job is a single line of link, switch and target, here
        // C:\menu\Qiv.lnk|7|C:\app.exe. The target has lost its own "|TRUE", which would otherwise
        // add a fourth part.
        EXPECT_EQ(g.PinJobs.Lines(), std::vector<Text>{link + u"|7|C:\\app.exe"});
        // An identifier job takes two lines, the link and then the identifier, so the lines of
        // this list have to be read in pairs.
        EXPECT_EQ(g.AppUserModelIdJobs.Lines(), c.seven ? (std::vector<Text>{link, u"Qiv.App"}) : std::vector<Text>{});
        EXPECT_EQ(g.ExcludeFromNewInstallJobs.Lines(), c.seven ? std::vector<Text>{link} : std::vector<Text>{});
    }
    // Without switches no list grows.
    ClearJobs();
    ExecutorRunner plain("> [header=L1] Create Shortcut \"C:\\app.exe\" \"Qiv\" \"C:\\menu\" \"\" \"\" \"\" \"\" \"\" \"\"\n");
    ASSERT_TRUE(plain.Run());
    EXPECT_TRUE(NoPinOnInstallJobs().Snapshot().empty());
    for (const TStringList* list : {&Globals().PinJobs, &Globals().PreventPinningJobs,
                                    &Globals().RunAsAdministratorJobs, &Globals().AppUserModelIdJobs,
                                    &Globals().ExcludeFromNewInstallJobs})
        EXPECT_TRUE(list->Empty());
}

// Nothing delays the records here, so the results are looked for where they end up: the user's
// environment key, the INI file in the test's folder and the calls for shell links.
TEST_F(ShellStatementsTest, TheNativeRoadRunsTheStatementsAtOnce) {
    ScopedValue<NativeShellCallsTable> shell{NativeShellCalls()};
    std::vector<Text> links;
    // Stands in for the creation of the link and notes link, target and working folder in one
    // line. The answer true lets the statement pass as done, so no error box appears.
    NativeShellCalls().CreateShellLink = [&](const ShellLinkFields& fields, const Text& link, Text&) {
        links.push_back(link + u"|" + fields.Target + u"|" + fields.WorkingFolder);
        return true;
    };
    const std::string dir = folder_.string();
    // Leaves out the ten characters of "qiv-shell-" and keeps the random number, so a folder
    // qiv-shell-123 gives QIV_SHELL_123. A name of its own keeps the test away from variables the
    // user really has.
    const Text name = u"QIV_SHELL_" + FromUtf8(folder_.filename().string().substr(10));
    ExecutorRunner runner(NativeStart() + "> Set Variable \"DIR\" \"" + dir + "\"\n" +
                          "> Set Environment \"" + ToUtf8(name) + "\" \"set\" \"0\" \"2\" \"TRUE\" \"FALSE\"\n" +
                          "> Edit INI File \"$DIR$\" \"app.ini\" \"0\" \"Main\" \"Key\" \"value\"\n" +
                          "> Create Shortcut \"$DIR$\\app.exe\" \"App\" \"$DIR$\" \"\" \"\" \"$DIR$\" \"\" \"\" \"\"\n");
    ASSERT_TRUE(runner.Run());
    EXPECT_TRUE(runner.Boxes().empty());
    Text value;
    uint32_t error = 0;
    EXPECT_TRUE(RegReadString(kHkeyCurrentUser, Text(kUserEnvironmentKey), name, error, value));
    EXPECT_EQ(value, u"set");
    // Removing the test's folder does not reach the registry, so the value is taken out here,
    // after it has been read.
    RegRemoveValue(kHkeyCurrentUser, Text(kUserEnvironmentKey), name, u"", error);
    const Text folder = FromUtf8(dir);
    EXPECT_EQ(NativeUndoSystem().ReadIniString(folder + u"\\app.ini", u"Main", u"Key"), u"value");
    // The working folder arrives with a backslash at its end although the script gives it without
    // one, while the target stays as written.
    EXPECT_EQ(links, std::vector<Text>{folder + u"\\App.lnk|" + folder + u"\\app.exe|" + folder + u"\\"});
}

}  // namespace
}  // namespace qiv
