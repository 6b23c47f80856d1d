// The executor's start section: the predefined run values, the
// self-extractor and group-policy references in SETUPPATH, the instance
// bootstrap's answers (instance record, installed product, upgrade, first
// installation, web media), the single-instance marker, the resume values,
// the language taken without a dialog and the command-line overrides
// written last. Runs in-process through the runner; the machine's answers
// of the bootstrap are replaced through the platform table where a case
// needs an installed product or a standard user. The cases that read the
// installed product's files are Windows tests (win/start_section_files_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "engines/msi_api.h"
#include "engines/msi_package.h"
#include "engines/native_journal.h"
#include "executor/bootstrap.h"
#include "executor/executor_platform.h"
#include "executor/start_section.h"
#include "tests/executor/start_section_machine.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using test::FolderText;
using test::Machine;
using test::UseMachine;
using test::ValuesAtFirstStatement;
using test::WriteFile;

// The expected table is built before the run, so entries taken from Run(), such as LOGGED and
// TEMPDIR, are the values from before the start section and would show a run that changed them.
// Both SFXPATH and GPOPATH are empty here, which is why SETUPPATH is the reference "$EXEDIR$".
TEST(StartSectionTest, PredefinedVariablesHaveTheirRunValues) {
    ExecutorRunner runner("title = Demo\nversion = 2.5\npublisher = Acme\n> A\n");
    test::ScopedValue<Text> exe(qiv::Run().ExeFolder, FolderText(runner.Folder()));
    const std::map<Text, Text> expected = {
        {u"QUAV_TIMEOUT", u"10"},
        {u"QUAV_COMPRESS_INSTALLER_CACHE", u"FALSE"},
        {u"QUAV_DISABLE_ROLLBACK", u"FALSE"},
        {u"QUAV_DISABLE_VISTA_RESTART_MANAGER", u"FALSE"},
        {u"CHARSET_OVERRIDE", u""},
        {u"NATIVE_LOGGING", u""},
        {u"NATIVE_ENGINE", u"FALSE"},
        {u"NATIVE_ROLLBACK", u"TRUE"},
        {u"NATIVE_HARDLINK", u"TRUE"},
        {u"NATIVE_ERROR", u"PROMPT"},
        {u"NATIVE_OVERWRITE", u"PROMPT"},
        {u"NATIVE_OVERWRITE_OLDER", u"FALSE"},
        {u"DELAYUNTIL_APPLYCHANGES", u"FALSE"},
        {u"NATIVE_OVERRIDE_PERMISSIONS", u"FALSE"},
        {u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", u"FALSE"},
        {u"NATIVE_PROGRESS", u"0"},
        {u"IISHOST", u"localhost"},
        {u"OVERRIDECACHE", u""},
        {u"QUAVLOGO", u""},
        {u"PROGRESSTEXT", u""},
        {u"PROGRESSMODE", u""},
        {u"LASTERROR", u""},
        {u"COPYWEBLOCK", u""},
        {u"SELECTED", u"0"},
        {u"WINDOWHANDLE", u"0"},
        {u"CUSTOM_TASKBAR_PROGRESS_PERCENT", u"0"},
        {u"PROGRESS", u"0"},
        {u"CUSTOM_TASKBAR_PROGRESS_ENABLED", u"FALSE"},
        {u"ABORT", u"FALSE"},
        {u"LICENSE", u"FALSE"},
        {u"REBOOTCOMPUTER", u"FALSE"},
        {u"CUSTOM_TASKBAR_PROGRESS_MAX", u"100"},
        {u"RUNAPP", u"TRUE"},
        {u"COMPLETE", u"TRUE"},
        {u"MODIFY", u"TRUE"},
        {u"ABORTONERROR", u"TRUE"},
        {u"WIZARD", u"NEXT"},
        {u"FX", u"SLIDE"},
        {u"FXGROUND", u"BACKGROUND"},
        {u"FXTIME", u"1000"},
        {u"VERSION", u"2.5"},
        {u"SILENT", u"FALSE"},
        {u"REBOOTNOW", u"OK"},
        {u"SFXPATH", u""},
        {u"SFXFILE", u""},
        {u"GPOPATH", u""},
        {u"SETUPPATH", u"$EXEDIR$"},
        {u"NEWLINE", u"\r\n"},
        {u"MINIMUM", u"FALSE"},
        {u"PERSONALIZED", u"FALSE"},
        {u"REPAIR", u"FALSE"},
        {u"REMOVE", u"FALSE"},
        {u"ADVERTISE", u"FALSE"},
        {u"ABORTEDONERROR", u"FALSE"},
        {u"SAVEDATA", u"FALSE"},
        {u"TITLE", u"Demo"},
        {u"COMPANY", u"Acme"},
        {u"QZ_VERSION", u"32.10"},
        {u"MSIFILE", u"C:\\support\\setup.msi"},
        {u"LOGGED", qiv::Run().LogFileName},
        {u"TEMPDIR", qiv::Run().TempBaseDir},
        {u"SUPPORTDIR", qiv::Run().SupportDir},
        {u"EXEFILE", ExecutorPlatform().ProgramPath()},
        {u"GLASS", ExecutorPlatform().GlassEnabled() ? u"TRUE" : u"FALSE"},
        {u"DARK", ExecutorPlatform().DarkTheme() ? u"TRUE" : u"FALSE"},
        {u"MICA", ExecutorPlatform().Windows11() ? u"TRUE" : u"FALSE"},
        // The thread values are stored without a setter.
        {u"QUAV_thProgress", u"0"},
        {u"QUAV_thMax", u"100"},
        {u"QUAV_thMin", u"0"},
        {u"QUAV_thProgressText", u""},
        {u"QUAV_thFinished", u"FALSE"},
        {u"QUAV_thCancelled", u"FALSE"},
        {u"QUAV_IsCancelled", u"FALSE"},
    };
    // The names added by hand have values that depend on the machine or the clock. They cannot
    // stand in the table and are checked more loosely after the run.
    std::vector<Text> names;
    for (const auto& [name, value] : expected) names.push_back(name);
    for (const Text& name : {u"USERCOMPANY", u"EXEDIR", u"DATE", u"TIME", u"DATEFORMAT", u"DATESEPARATOR",
                             u"QUAV_LastActiveTick", u"ENGINECACHE", u"UNINSTALLLINK"})
        names.push_back(name);
    std::map<Text, Text> seen = ValuesAtFirstStatement(runner, names);
    for (const auto& [name, value] : expected) {
        // The check for being defined runs after the run has ended, so a variable has to outlive
        // it. A variable that is not defined passes only where the table expects an empty value.
        EXPECT_TRUE(IsVariableDefined(name) || value.empty()) << ToUtf8(name);
        EXPECT_EQ(seen[name], value) << ToUtf8(name);
    }
    // An empty organization is a single blank, never empty.
    EXPECT_FALSE(seen[u"USERCOMPANY"].empty());
#ifdef _WIN32
    // The program's folder with its backslash (the host's paths have none).
    ASSERT_FALSE(seen[u"EXEDIR"].empty());
    // The next check relies on this backslash. With EXEDIR "C:\app\" (7 characters) and EXEFILE
    // "C:\app\setup.exe", the substr leaves "setup.exe"; without the backslash it would leave
    // "\setup.exe", and the link would not match.
    EXPECT_EQ(seen[u"EXEDIR"].back(), u'\\');
    // The uninstall link is the program's name in the engine cache.
    EXPECT_EQ(seen[u"UNINSTALLLINK"], seen[u"ENGINECACHE"] + seen[u"EXEFILE"].substr(seen[u"EXEDIR"].size()));
#endif
    // Clock values differ from run to run, so presence is all that can be asserted. The separator
    // is held to exactly one character.
    EXPECT_FALSE(seen[u"DATE"].empty());
    EXPECT_FALSE(seen[u"TIME"].empty());
    EXPECT_EQ(seen[u"DATESEPARATOR"].size(), 1u);
    EXPECT_FALSE(seen[u"QUAV_LastActiveTick"].empty());
}

// SETUPPATH holds a reference, not a folder, so each row checks both the stored text and its
// expansion. The second row sets both sources and shows that the group-policy path wins. The
// expansion is the folder without the file name: "D:\media\setup.exe" gives "D:\media\".
TEST(StartSectionTest, SetupPathRefersToTheGroupPolicySourceThenTheSelfExtractorThenTheProgram) {
    struct Case {
        Text sfx, gpo, setupPath, expanded;
    } cases[] = {
        {u"D:\\media\\setup.exe", u"", u"$SFXPATH$", u"D:\\media\\"},
        {u"D:\\media\\setup.exe", u"\\\\srv\\share\\setup.exe", u"$GPOPATH$", u"\\\\srv\\share\\"},
        {u"", u"\\\\srv\\share\\setup.exe", u"$GPOPATH$", u"\\\\srv\\share\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.sfx + u" | " + c.gpo));
        test::ScopedValue<Text> sfx(qiv::Run().SfxPath, c.sfx);
        test::ScopedValue<Text> gpo(qiv::Run().GpoPath, c.gpo);
        ExecutorRunner runner("> A\n");
        Text expanded;
        // ValuesAtFirstStatement registers a second hook for the same statement, and both have to
        // run. The expansion is taken inside the run, while the variables it refers to hold their
        // start values.
        runner.Before(1, [&] { expanded = ExpandVariables(u"$SETUPPATH$"); });
        std::map<Text, Text> seen = ValuesAtFirstStatement(runner, {u"SETUPPATH", u"SFXFILE"});
        EXPECT_EQ(seen[u"SETUPPATH"], c.setupPath);
        EXPECT_EQ(expanded, c.expanded);
        // The file name comes from the self-extractor path alone. In the third row only the
        // group-policy path is set, and SFXFILE stays empty although that path also ends in
        // "setup.exe".
        EXPECT_EQ(seen[u"SFXFILE"], c.sfx.empty() ? Text() : Text(u"setup.exe"));
    }
}

// Extraction is pending only when two conditions meet: the setting is auto and a file exists at
// the self-extractor path. The first row has both; each other row lacks one of them, and the last
// shows that no setting at all means not pending.
TEST(StartSectionTest, TheNativeEngineWaitsForTheDeferredExtractionOfAnExistingPackageUnderMinExtractAuto) {
    const struct {
        const char* settings;
        bool packageThere;
        bool pending;
    } cases[] = {
        {"setting MIN_EXTRACT = auto\n", true, true},
        {"setting MIN_EXTRACT = AUTO\n", false, false},
        {"setting MIN_EXTRACT = FULL\n", true, false},
        {"", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + (c.packageThere ? "package" : "no package"));
        // The query asked in the hook goes through this global function table, so it is scoped to
        // the row and one row's answer cannot stand in for the next.
        test::ScopedValue<NativeJournalFunctions> journals(NativeJournalSystem());
        ExecutorRunner runner(std::string(c.settings) + "> A\n");
        // The self-extractor path names this file in every row, written or not. Only its existence
        // differs between the first two rows, and two bytes of content are enough for that.
        const fs::path package = runner.Folder() / "package.7z";
        if (c.packageThere) WriteFile(package, "7z");
        test::ScopedValue<Text> sfx(qiv::Run().SfxPath, package.u16string());
        // Starts as the opposite of the expected answer, so a hook that never runs fails the check
        // instead of passing by chance.
        bool pending = !c.pending;
        runner.Before(1, [&] { pending = NativeJournalSystem().DeferredExtractionPending(); });
        ValuesAtFirstStatement(runner, {});
        EXPECT_EQ(pending, c.pending);
        // The done flag is the exact complement of pending: where nothing has to be waited for,
        // the extraction counts as done from the start.
        EXPECT_EQ(StartValues().DeferredExtractionDone, !c.pending);
    }
}

// FX is "SLIDE" among the predefined values, so reading "FADE" proves that the override is written
// after them. If the order were turned round, the command line would have no effect on a
// predefined variable.
TEST(StartSectionTest, VariablesOfAnEarlierRunAreGoneAndTheOverridesWinOverThePredefinedValues) {
    test::ScopedValue<TStringList> overrides(qiv::Run().CmdLineOverrides, TStringList());
    // Overrides are a flat list in which a name is followed by its value, so entries must be added
    // in pairs. The lower-case "fx" has to reach the variable FX.
    qiv::Run().CmdLineOverrides.Add(u"fx");
    qiv::Run().CmdLineOverrides.Add(u"FADE");
    ExecutorRunner runner("> A\n");
    // Set after the runner is constructed, so it is the run itself that has to remove it, not the
    // runner's preparation.
    SetVariable(u"LEFT_OVER", u"x", u"Test");
    std::map<Text, Text> seen = ValuesAtFirstStatement(runner, {u"FX", u"LEFT_OVER"});
    EXPECT_EQ(seen[u"FX"], u"FADE");
    EXPECT_FALSE(IsVariableDefined(u"LEFT_OVER"));
}

// The machine values are, in order, administrator, product state, same package and Windows
// Installer state. The last two rows differ only in the final one: 5 makes another revision an
// upgrade, while 2 makes it maintenance. NEWINSTANCE is TRUE in each row with an installed
// product, because no instance record lies beside the program.
TEST(StartSectionTest, BootstrapTellsFirstInstallationMaintenanceAndUpgradeApart_ViaSeam) {
    struct Case {
        const char* what;
        Machine machine;
        Text needsUpgrade, maintenance, newInstance, targetDir, allUsers;
    } cases[] = {
        {"first installation by an administrator", {true, -1, true, -1}, u"FALSE", u"FALSE", u"FALSE",
         u"C:\\Program Files\\Boot\\", u"TRUE"},
        {"first installation by a standard user", {false, -1, true, -1}, u"FALSE", u"FALSE", u"FALSE",
         u"C:\\Users\\me\\Boot\\", u"FALSE"},
        {"the same revision is installed", {true, 5, true, 5}, u"FALSE", u"TRUE", u"TRUE", u"", u""},
        {"another revision is installed", {true, 5, false, 5}, u"TRUE", u"FALSE", u"TRUE", u"C:\\Program Files\\Boot\\",
         u"TRUE"},
        {"Windows Installer does not know it", {true, 5, false, 2}, u"FALSE", u"TRUE", u"TRUE", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExecutorRunner runner("title = Boot\nproduct code = {11111111-2222-3333-4444-555555555555}\n"
                              "revision code = {AAAAAAAA-2222-3333-4444-555555555555}\n> A\n");
        test::ScopedValue<Text> exe(qiv::Run().ExeFolder, FolderText(runner.Folder()));
        // The engine cache is rooted in the case's own folder, so nothing an earlier row or a real
        // installation left behind can be found there.
        UseMachine(c.machine, FolderText(runner.Folder()));
        std::map<Text, Text> seen = ValuesAtFirstStatement(
            runner, {u"NEEDSUPGRADE", u"MAINTENANCE", u"NEWINSTANCE", u"TARGETDIR", u"ALLUSERS", u"PRODUCTCODE",
                     u"REVISIONCODE", u"RECOMMENDEDUPGRADE", u"NATIVE_OLDLOG", u"STARTMENU"});
        EXPECT_EQ(seen[u"NEEDSUPGRADE"], c.needsUpgrade);
        EXPECT_EQ(seen[u"MAINTENANCE"], c.maintenance);
        EXPECT_EQ(seen[u"NEWINSTANCE"], c.newInstance);
        EXPECT_EQ(seen[u"PRODUCTCODE"], u"{11111111-2222-3333-4444-555555555555}");
        EXPECT_EQ(seen[u"REVISIONCODE"], u"{AAAAAAAA-2222-3333-4444-555555555555}");
        EXPECT_EQ(seen[u"RECOMMENDEDUPGRADE"], u"FALSE");
        EXPECT_EQ(seen[u"NATIVE_OLDLOG"], u"");
        // Maintenance rows leave the folder and ALLUSERS blank in the table because those are not
        // compared. An upgrade gets the same defaults as a first installation: the root
        // "C:\Program Files\" plus the title "Boot" gives "C:\Program Files\Boot\".
        if (c.maintenance == u"FALSE") {
            // The pre-initialization values and the bootstrap's agree.
            EXPECT_EQ(seen[u"TARGETDIR"], c.targetDir);
            EXPECT_EQ(seen[u"ALLUSERS"], c.allUsers);
            EXPECT_EQ(seen[u"STARTMENU"], u"Boot");
        }
    }
}

// The record has three lines: product code, revision code and title. The script gives no codes of
// its own, so both must come from the record, and the title "Second Copy" has to replace "Boot" in
// the script model.
TEST(StartSectionTest, InstanceRecordBesideTheProgramNamesTheProductAndKeepsNewInstanceFalse_ViaSeam) {
    ExecutorRunner runner("title = Boot\n> A\n");
    test::ScopedValue<Text> exe(qiv::Run().ExeFolder, FolderText(runner.Folder()));
    // With a byte-order mark: the record is read with or without one.
    WriteFile(runner.Folder() / "instance.dat",
              "\xEF\xBB\xBF{11111111-0000-0000-0000-000000000001}\r\n{22222222-0000-0000-0000-000000000002}\r\n"
              "Second Copy\r\n");
    // These are the answers of the "same revision is installed" row above, where NEWINSTANCE is
    // TRUE. The record is what turns it to FALSE here.
    UseMachine({true, 5, true, 5}, FolderText(runner.Folder()));
    std::map<Text, Text> seen =
        ValuesAtFirstStatement(runner, {u"PRODUCTCODE", u"REVISIONCODE", u"MAINTENANCE", u"NEWINSTANCE"});
    EXPECT_EQ(seen[u"PRODUCTCODE"], u"{11111111-0000-0000-0000-000000000001}");
    EXPECT_EQ(seen[u"REVISIONCODE"], u"{22222222-0000-0000-0000-000000000002}");
    EXPECT_EQ(Script().SetupTitle, u"Second Copy");
    EXPECT_EQ(seen[u"MAINTENANCE"], u"TRUE");
    EXPECT_EQ(seen[u"NEWINSTANCE"], u"FALSE");
}

// One refused line drops the whole record. In the first row the product code is well formed, yet
// PRODUCTCODE stays the script's "{33333333-...}". Taking the good lines alone would mix the
// identity of two products.
TEST(StartSectionTest, InstanceRecordWithANameThatIsNotOnePathComponentIsRefusedAndLogged_ViaSeam) {
    const std::string product = "{11111111-0000-0000-0000-000000000001}";
    const std::string revision = "{22222222-0000-0000-0000-000000000002}";
    // Each value must be a single path component, since a step such as "..\x" would lead out of
    // the cache root. Windows drops trailing dots and blanks from names, so ". ." is no usable
    // folder name either. A missing title line reads as an empty title and is refused like the
    // others.
    struct Case {
        const char* what;
        std::string record;
        Text refusedLine;  // the log line naming the refused value
    } cases[] = {
        {"a cache name that climbs", product + "\r\n..\\x\r\nCopy\r\n",
         u"Cache name \"..\\x\" refused: not a single path component"},
        {"a cache name with a folder", product + "\r\na\\b\r\nCopy\r\n",
         u"Cache name \"a\\b\" refused: not a single path component"},
        {"a cache name of dots and blanks", product + "\r\n. .\r\nCopy\r\n",
         u"Cache name \". .\" refused: not a single path component"},
        {"a product code with a slash", "../x\r\n" + revision + "\r\nCopy\r\n",
         u"Product code \"../x\" refused: not a single path component"},
        {"a title that climbs", product + "\r\n" + revision + "\r\n..\\..\\Windows\r\n",
         u"Title \"..\\..\\Windows\" refused: not a single path component"},
        {"a title with a drive", product + "\r\n" + revision + "\r\nC:\\Windows\r\n",
         u"Title \"C:\\Windows\" refused: not a single path component"},
        {"a record without its title line", product + "\r\n" + revision + "\r\n",
         u"Title \"\" refused: not a single path component"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExecutorRunner runner("title = Boot\nproduct code = {33333333-0000-0000-0000-000000000003}\n"
                              "revision code = {44444444-0000-0000-0000-000000000004}\n> A\n");
        test::ScopedValue<Text> exe(qiv::Run().ExeFolder, FolderText(runner.Folder()));
        WriteFile(runner.Folder() / "instance.dat", c.record);
        // An installed product: with a record taken, NEWINSTANCE would be FALSE.
        UseMachine({true, 5, true, 5}, FolderText(runner.Folder()));
        // The replacement loads nothing and only notes the paths. They reveal which cache folder
        // the bootstrap chose, which the variables alone do not show.
        std::vector<Text> stateFiles;
        ExecutorPlatform().LoadSetupState = [&stateFiles](const Text& path, bool, bool) {
            stateFiles.push_back(path);
        };
        std::map<Text, Text> seen =
            ValuesAtFirstStatement(runner, {u"PRODUCTCODE", u"REVISIONCODE", u"NEWINSTANCE"});
        EXPECT_EQ(seen[u"PRODUCTCODE"], u"{33333333-0000-0000-0000-000000000003}");
        EXPECT_EQ(seen[u"REVISIONCODE"], u"{44444444-0000-0000-0000-000000000004}");
        ASSERT_FALSE(stateFiles.empty());
        // The folder is built from the script's revision code under "common\", the administrator's
        // cache. This shows that the refused name did not reach a path, not merely that the
        // variables look right.
        EXPECT_EQ(ExtractFilePath(stateFiles[0]),
                  FolderText(runner.Folder()) + u"common\\{44444444-0000-0000-0000-000000000004}\\");
        EXPECT_EQ(Script().SetupTitle, u"Boot");
        EXPECT_EQ(seen[u"NEWINSTANCE"], u"TRUE") << "a refused record counts as none";
        const std::vector<Text> log = runner.LogLines();
        // The whole line must match, including the refused value between its quotes, so the log
        // tells which of the three lines was at fault.
        const auto refused = std::find(log.begin(), log.end(), c.refusedLine);
        ASSERT_NE(refused, log.end());
        // The line about the record must follow directly after the line about the value. This
        // assertion stops the test before the next line would read past the end of the log.
        ASSERT_NE(refused + 1, log.end());
        EXPECT_EQ(refused[1], u"Instance record " + FolderText(runner.Folder()) + u"instance.dat refused");
    }
}

// The patch's cache name is the last folder in the registered uninstall string. A name that is not
// one path component is refused and logged; a string that is empty or has no folder yields no
// name, and no refusal is logged.
TEST(StartSectionTest, PatchRunReadsNoCacheFilesWhenTheUninstallersFolderIsNotOneName_ViaSeam) {
    struct Case {
        const char* what;
        Text uninstallString;
        std::vector<Text> refusedLines;
    } cases[] = {
        {"a parent step", u"\"C:\\Cache\\..\\setup.exe\" /remove",
         {u"Patch cache name \"..\" refused: not a single path component"}},
        {"dots and blanks", u"\"C:\\Cache\\. .\\setup.exe\" /remove",
         {u"Patch cache name \". .\" refused: not a single path component"}},
        {"no uninstaller registered", u"", {}},
        {"an uninstaller without a folder", u"setup.exe", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExecutorRunner runner("title = Patched\nrevision code = {CCCCCCCC-0000-0000-0000-000000000000}\n> A\n");
        test::ScopedValue<Text> exe(qiv::Run().ExeFolder, FolderText(runner.Folder()));
        // Starts with a leftover name, so the empty result below proves that the run clears it
        // even when it finds no new one.
        test::ScopedValue<Text> patchName(qiv::Run().PatchCacheName, u"stale");
        UseMachine({true, -1, true, -1}, FolderText(runner.Folder()));
        ExecutorPlatformFunctions& p = ExecutorPlatform();
        // The setup carries a patch: "setup.msp" beside its package.
        p.FileExists = [](const Text& path) { return path == u"C:\\support\\setup.msp"; };
        // The quotes and the "/remove" argument are not part of the path: from
        // "C:\Cache\..\setup.exe" the folder name is "..". The path is judged as written and not
        // normalized first, which would hide the parent step.
        p.InstalledUninstallString = [&c](const Text&) { return c.uninstallString; };
        std::vector<Text> stateFiles;
        p.LoadSetupState = [&stateFiles](const Text& path, bool, bool) { stateFiles.push_back(path); };
        ValuesAtFirstStatement(runner, {});
        EXPECT_EQ(qiv::Run().PatchCacheName, u"");
        // Only the bootstrap's own state file of the setup's revision.
        ASSERT_EQ(stateFiles.size(), 1u);
        EXPECT_EQ(stateFiles[0],
                  FolderText(runner.Folder()) + u"common\\{CCCCCCCC-0000-0000-0000-000000000000}\\setup.dat");
        // The complete list is compared, so a row that expects no lines also fails when any
        // refusal is logged.
        std::vector<Text> refused;
        for (const Text& line : runner.LogLines())
            if (line.find(u"refused") != Text::npos) refused.push_back(line);
        EXPECT_EQ(refused, c.refusedLines);
    }
}

// The state file replaces the defaults: without it TARGETDIR would be built from the title and
// STARTMENU would be "Boot". The installed size is counted from the component sizes in the script,
// with the selection taken from the file.
TEST(StartSectionTest, MaintenanceLoadsTheInstalledStateAndCountsItsSelectedSizes_ViaSeam) {
    ExecutorRunner runner("title = Boot\nrevision code = {AAAAAAAA-0000-0000-0000-000000000000}\n"
                          "component Main = 1000\ncomponent Docs = 300\ncomponent Gone = 50\n> A\n");
    test::ScopedValue<Text> exe(qiv::Run().ExeFolder, FolderText(runner.Folder()));
    const Text root = FolderText(runner.Folder());
    UseMachine({true, 5, true, 5}, root);
    const fs::path cache = runner.Folder() / "common" / "{AAAAAAAA-0000-0000-0000-000000000000}";
    // The folder must exist before WriteFile, because an output stream does not create folders and
    // WriteFile reports no failure. Its name has to match the cache root for administrators plus
    // the script's revision code.
    fs::create_directories(cache);
    // A "$" line ends each list. First come the component names, then their selection flags in the
    // same order, then the deleted components and three empty lists; single values such as the
    // target folder and the start menu follow. Main (1000) is selected, Docs (300) is not, and
    // Gone (50) is selected but deleted, so 1000 remains; ignoring the deletion would give 1050.
    WriteFile(cache / "setup.dat",
              "Main\r\nDocs\r\nGone\r\n$\r\nTRUE\r\nFALSE\r\nTRUE\r\n$\r\nGone\r\n$\r\n$\r\n$\r\n$\r\n"
              "C:\\Installed\\\r\nTRUE\r\nBoot Menu\r\n\r\n");
    // The -1 tells a hook that never ran from a run that counted nothing.
    int64_t installedSize = -1;
    runner.Before(1, [&] { installedSize = Globals().InstalledComponentsSize; });
    std::map<Text, Text> seen = ValuesAtFirstStatement(runner, {u"TARGETDIR", u"STARTMENU"});
    EXPECT_EQ(seen[u"TARGETDIR"], u"C:\\Installed\\");
    EXPECT_EQ(seen[u"STARTMENU"], u"Boot Menu");
    EXPECT_EQ(installedSize, 1000) << "selected and not deleted: Main only";
}

// The run swaps the data folder: DATADIR becomes the cache folder, while the original "X:\data\"
// is kept as the web media source. Losing the original would leave no record of where the media
// were started from.
TEST(StartSectionTest, WebMediaTakeTheSetupsCacheFolderAsDataFolder_ViaSeam) {
    ExecutorRunner runner("media kind = 2\nrevision code = {BBBBBBBB-0000-0000-0000-000000000000}\n> A\n");
    test::ScopedValue<Text> exe(qiv::Run().ExeFolder, FolderText(runner.Folder()));
    test::ScopedValue<Text> media(qiv::Run().MediaFolder, u"X:\\data\\");
    test::ScopedValue<Text> start(qiv::Run().StartMediaFolder, u"X:\\data\\");
    UseMachine({true, -1, true, -1}, FolderText(runner.Folder()));
    std::map<Text, Text> seen = ValuesAtFirstStatement(runner, {u"DATADIR"});
    // The product is not installed in this case, so the cache folder's name follows from the
    // revision code alone and the folder need not exist yet.
    const Text cache = FolderText(runner.Folder()) + u"common\\{BBBBBBBB-0000-0000-0000-000000000000}\\";
    EXPECT_EQ(seen[u"DATADIR"], cache);
    EXPECT_EQ(BootstrapState().SavedMediaFolder, cache);
    EXPECT_EQ(BootstrapState().WebMediaSourceFolder, u"X:\\data\\");
}

// The property name is the letter "A" followed by the header, so FILES_1 becomes AFILES_1. Names
// and values alternate in one flat list: two headers give four entries, and the statement without
// a header adds none.
TEST(StartSectionTest, EveryStatementWithACommandHeaderQueuesItsActivationPropertyAsFalse) {
    // The queue is global, so it starts empty here; entries left by another test would break the
    // exact comparison.
    test::ScopedValue<TStringList> queued(QueuedInstallProperties(), TStringList());
    // Without the native engine every statement may have a header.
    ExecutorRunner runner("> [header=FILES_1] A\n> A\n> [header=LINK_3] A\n");
    TStringList properties, parameters;
    // Both lists are copied while the run stands before statement 1, so nothing the statement or
    // the end of the run does to them can affect the comparison.
    runner.Before(1, [&] {
        properties = QueuedInstallProperties();
        parameters = Globals().InstallParameters;
    });
    // The queue is filled for the whole script up front. Stopping at the first statement shows
    // that the third one's property is there although that statement is not reached.
    runner.StopAt(1);
    runner.Run();
    ASSERT_EQ(runner.Order(), (std::vector<int>{1}));
    const std::vector<Text> expected = {u"AFILES_1", u"FALSE", u"ALINK_3", u"FALSE"};
    EXPECT_EQ(properties.Lines(), expected);
    EXPECT_EQ(parameters.Lines(), expected);
}

// The opening brace is not counted: "{1234ABCD-2222-..." gives "1234ABCD". Comparing the whole
// vector also requires exactly one deletion.
TEST(StartSectionTest, ResumeValuesNamedByTheProductCodesFirstEightDigitsAreDeleted_ViaSeam) {
    ExecutorRunner runner("product code = {1234ABCD-2222-3333-4444-555555555555}\n> A\n");
    std::vector<Text> deleted;
    ExecutorPlatform().DeleteResumeValues = [&](const Text& name) { deleted.push_back(name); };
    ValuesAtFirstStatement(runner, {});
    EXPECT_EQ(deleted, std::vector<Text>{u"1234ABCD"});
}

TEST(StartSectionTest, SecondInstanceRunsNothingAndLeavesTheMarker_ViaSeam) {
    ExecutorRunner runner("setting SINGLEINSTANCE = true\nrevision code = {CCCCCCCC-0000-0000-0000-000000000000}\n> A\n");
    // The marker file is placed in the temporary base folder, so pointing that at the case's
    // folder makes its full path predictable.
    test::ScopedValue<Text> temp(qiv::Run().TempBaseDir, FolderText(runner.Folder()));
    test::ScopedValue<bool> another(qiv::Run().AnotherInstanceRunning, false);
    std::vector<Text> taken;
    // Captured by reference in the function below, so changing it between the two runs changes the
    // answer without replacing the function. A return of false means that another instance holds
    // the marker.
    bool held = true;
    ExecutorPlatform().TakeSingleInstanceMarker = [&](const Text& path) {
        taken.push_back(path);
        return !held;
    };
    bool deleted = false;
    ExecutorPlatform().DeleteSingleInstanceMarker = [&] { deleted = true; };
    int ran = 0;
    runner.Double(u"A", [&](ExecutorRun&) {
        ++ran;
        return StatementOutcome::Next;
    });
    EXPECT_FALSE(runner.Run(true)) << "check-only: False";
    EXPECT_TRUE(qiv::Run().AnotherInstanceRunning);
    EXPECT_EQ(ran, 0);
    // The marker belongs to the instance that is already running. Deleting it here would let a
    // third start run beside the first.
    EXPECT_FALSE(deleted);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], FolderText(runner.Folder()) + u"{CCCCCCCC-0000-0000-0000-000000000000}.qiv");

    // The marker is free: the run goes on and lets go of it at its end.
    held = false;
    // The first run left the flag set. It is reset by hand so that the check after the second run
    // speaks for that run alone.
    qiv::Run().AnotherInstanceRunning = false;
    EXPECT_TRUE(runner.Run(true));
    EXPECT_FALSE(qiv::Run().AnotherInstanceRunning);
    // The counter spans both runs: the refused one added nothing and the second added one.
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(deleted);
}

// Two files are needed: the setup's list, named after the title ("Demo.mtx"), and "translations."
// plus the language. A file that starts with "shared." does not count as the setup's own
// translation, and without the list a matching translation file is ignored.
TEST(StartSectionTest, LanguageWithoutADialogIsTheSetupLanguageWhenItsFileIsThere) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        Text language;
    } cases[] = {
        {"its translation file is there", {"Demo.mtx", "translations.German", "translations.French", "translations.Map", "translations.Original"},
         u"German"},
        {"only shared and map files", {"Demo.mtx", "shared.translations.German", "translations.Map"}, u""},
        {"no setup translation list", {"translations.German"}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExecutorRunner runner("title = Demo\nlanguage = German\n> A\n");
        test::ScopedValue<Text> support(qiv::Run().SupportDir, FolderText(runner.Folder()));
        for (const std::string& f : c.files) WriteFile(runner.Folder() / f, "x\r\n");
        std::map<Text, Text> seen = ValuesAtFirstStatement(runner, {u"LANGUAGE"});
        EXPECT_EQ(seen[u"LANGUAGE"], c.language);
        // The translation lists and the current language live in the global run state. They are
        // emptied after each row so that files found for one row do not count for the next.
        RunState& state = qiv::Run();
        for (TStringList* list : {&state.TranslationMapList, &state.TranslationLanguageList,
                                  &state.TranslationOriginalList, &state.TranslationSetupList})
            list->Clear();
        state.CurrentLanguage.clear();
    }
}

// Cancelling is not reported as a failure: Run() returns true in each row, and the empty order is
// what shows that no statement ran. In the silent row the form is skipped and the setup's language
// German is taken.
TEST(StartSectionTest, LanguageFormListsTheOfferedLanguagesAndItsCancelEndsTheRunBeforeAnyStatement) {
    struct Case {
        const char* what;
        bool silent;
        Text answer;  // the item chosen; empty cancels
        Text language;
        bool shown;
        std::vector<int> order;
    } cases[] = {
        {"another item chosen", false, u"French", u"French", true, {1}},
        {"cancelled", false, u"", u"", true, {}},
        {"silent: not shown, the preselected item", true, u"", u"German", false, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExecutorRunner runner("title = Demo\nlanguage = German\nlanguage dialog = yes\n> A\n");
        test::ScopedValue<Text> support(qiv::Run().SupportDir, FolderText(runner.Folder()));
        test::ScopedValue<bool> silent(qiv::Run().SilentMode, c.silent);
        for (const char* f :
             {"Demo.mtx", "translations.French", "translations.German", "translations.Map", "translations.Original"})
            WriteFile(runner.Folder() / f, "x\r\n");
        std::vector<Text> listed;
        // Neither a valid index nor the customary -1 for "not found", so a form that was never
        // shown can be told from one without a preselection.
        int preselected = -2;
        bool shown = false;
        // The index works both ways: it comes in as the preselected item and goes out as the
        // chosen one. Returning false cancels and leaves it untouched.
        ExecutorPlatform().ShowLanguageChoice = [&](const TStringList& items, int& selected) {
            shown = true;
            listed = items.Lines();
            preselected = selected;
            if (c.answer.empty()) return false;
            selected = items.IndexOf(c.answer);
            return true;
        };
        Text language;
        runner.Before(1, [&] { language = GetVariable(u"LANGUAGE"); });
        runner.Double(u"A", [](ExecutorRun&) { return StatementOutcome::Next; });
        EXPECT_TRUE(runner.Run());
        EXPECT_EQ(shown, c.shown);
        // A copy is sorted because the listing order depends on the folder, while the preselected
        // index is valid only for the unsorted list. The comparison also shows that "Map" and
        // "Original" are not offered as languages.
        if (c.shown) {
            // In the folder's listing order.
            std::vector<Text> sorted = listed;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, (std::vector<Text>{u"French", u"German"}));
            // Stops the test on a negative index, which the cast to size_t would turn into a huge
            // one.
            ASSERT_GE(preselected, 0);
            EXPECT_EQ(listed[static_cast<size_t>(preselected)], u"German")
                << "the setup's language (the interface language is neither)";
        }
        EXPECT_EQ(runner.Order(), c.order);
        EXPECT_EQ(language, c.language);
        RunState& state = qiv::Run();
        for (TStringList* list : {&state.TranslationMapList, &state.TranslationLanguageList,
                                  &state.TranslationOriginalList, &state.TranslationSetupList})
            list->Clear();
        state.CurrentLanguage.clear();
    }
}

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

TEST(StartSectionTest, QueuedInstallActionAlsoReachesTheInstallerPackage) {
    test::ScopedValue<MsiApiFunctions> api(MsiApi());
    test::ScopedValue<TStringList> queued(QueuedInstallProperties());
    // Whatever an earlier test queued goes first, into no package.
    MsiApi().OpenDatabase = [](const Text&, uint32_t, MsiHandle& database) {
        database = 0;
        return 110u;
    };
    ApplyQueuedMsiProperties(u"C:\\none.msi");

    std::map<MsiHandle, std::vector<Text>> records;
    std::vector<std::pair<Text, std::vector<Text>>> executed;
    std::map<MsiHandle, Text> views;
    // One counter serves databases, views and records, so no handle occurs twice and each can be a
    // map key. Starting above zero keeps 0 free as "no handle".
    MsiHandle next = 10;
    MsiApi().OpenDatabase = [&](const Text&, uint32_t, MsiHandle& database) {
        database = next++;
        return kMsiSuccess;
    };
    MsiApi().DatabaseOpenView = [&](MsiHandle, const Text& query, MsiHandle& view) {
        view = next++;
        views[view] = query;
        return kMsiSuccess;
    };
    MsiApi().CreateRecord = [&](uint32_t fields) {
        // Record fields count from 1, so one extra slot is added and index 0 stays empty. The
        // resize must use the counter before it is advanced, since that value is the handle
        // returned.
        records[next].resize(fields + 1);
        return next++;
    };
    MsiApi().RecordSetString = [&](MsiHandle record, uint32_t field, const Text& value) {
        // at() throws on a field beyond the size the record was created with, so a wrong field
        // number fails the test instead of writing out of bounds.
        records[record].at(field) = value;
        return kMsiSuccess;
    };
    MsiApi().ViewExecute = [&](MsiHandle view, MsiHandle record) {
        // Query and fields are copied at the moment of execution, so later changes to the record
        // do not alter what was noted.
        executed.emplace_back(views[view], records[record]);
        return kMsiSuccess;
    };
    MsiApi().ViewClose = [](MsiHandle) { return kMsiSuccess; };
    MsiApi().DatabaseCommit = [](MsiHandle) { return kMsiSuccess; };
    MsiApi().CloseHandle = [](MsiHandle) { return kMsiSuccess; };

    QueuedInstallProperties().Clear();
    QueueInstallAction(u"INSTALLMODE", u"it's");
    // One action takes two entries in the queue, the name and then its value.
    EXPECT_EQ(QueuedInstallProperties().Count(), 2);
    ApplyQueuedMsiProperties(u"C:\\setup.msi");
    ASSERT_FALSE(executed.empty());
    EXPECT_EQ(executed[0].first, u"INSERT INTO `Property` (`Property`, `Value`) VALUES (?, ?)");
    // Index 0 is the unused slot; fields 1 and 2 fill the two question marks in order. The
    // apostrophe of "it's" arrives in the package as "$QUOTE$", so whoever reads the property has
    // to turn it back.
    EXPECT_EQ(executed[0].second, (std::vector<Text>{Text(), u"INSTALLMODE", u"it$QUOTE$s"}));
}

}  // namespace
}  // namespace qiv
