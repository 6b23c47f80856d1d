// The start section's cases that read the files of an installed product:
// the patch start-up, which takes the installed state, shortcuts and
// install parameters from the cache folder of the product's uninstaller,
// and an upgrade, which finds an older product's state and shortcuts in
// its registered cache folder. In-process through the runner, with the
// machine's answers replaced through the platform table and real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "executor/bootstrap.h"
#include "executor/executor_platform.h"
#include "tests/executor/start_section_machine.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using test::FolderText;
using test::UseMachine;
using test::ValuesAtFirstStatement;
using test::WriteFile;

// The lookup runs in steps: the script's title gives an uninstall command, the command gives a
// cache folder name, and the files in that folder give the values checked at the end.
TEST(StartSectionTest, PatchRunLoadsTheInstalledProductsStateFromTheUninstallersCacheFolder_ViaSeam) {
    ExecutorRunner runner("title = Patched\nrevision code = {CCCCCCCC-0000-0000-0000-000000000000}\n"
                          "component Main = 700\ncomponent Extra = 20\n> A\n");
    test::ScopedValue<Text> exe(qiv::Run().ExeFolder, FolderText(runner.Folder()));
    test::ScopedValue<Text> patchName(qiv::Run().PatchCacheName, Text());
    const Text root = FolderText(runner.Folder());
    UseMachine({true, -1, true, -1}, root);
    ExecutorPlatformFunctions& p = ExecutorPlatform();
    // The setup carries a patch: "setup.msp" beside its package.
    p.FileExists = [](const Text& path) {
        // The patch path is answered without a real file. Other paths go to the real file system,
        // so the cache files written below are found.
        return TextEqual(path, u"C:\\support\\setup.msp", true) || fs::is_regular_file(fs::path(path));
    };
    Text askedTitle;
    // Records the title it is asked for and returns a quoted program path with an argument behind
    // it. The folder name inside that path is what counts: nothing is created under C:\Cache.
    p.InstalledUninstallString = [&askedTitle](const Text& title) {
        askedTitle = title;
        return Text(u"\"C:\\Cache\\{DDDDDDDD-0000-0000-0000-000000000000}\\setup.exe\" /remove");
    };
    // The run has to look for the uninstaller's folder name under this common folder, not at the
    // path in the uninstall command.
    const fs::path cache = runner.Folder() / "common" / "{DDDDDDDD-0000-0000-0000-000000000000}";
    fs::create_directories(cache);
    // Six lists, each closed by a $ line, come before the target folder, a flag and the start menu
    // folder. The first two match by position: Main is TRUE, Extra is FALSE.
    WriteFile(cache / "setup.dat",
              "Main\r\nExtra\r\n$\r\nTRUE\r\nFALSE\r\n$\r\n$\r\n$\r\n$\r\n$\r\n"
              "C:\\Installed\\\r\nTRUE\r\nPatched Menu\r\n\r\n");
    WriteFile(cache / "setup.lnk", "shortcut one\r\nshortcut two\r\n");
    WriteFile(cache / "setup.par", "PINSTALL_1\r\nvalue\r\n");
    int64_t installedSize = -1;
    TStringList shortcuts, parameters;
    Text cacheName;
    // Copies the state just before statement 1, when the start section is over and no statement
    // has changed anything yet.
    runner.Before(1, [&] {
        installedSize = Globals().InstalledComponentsSize;
        shortcuts = BootstrapState().ShortcutRecords;
        parameters = Globals().InstallParameters;
        cacheName = Script().SetupCacheName;
    });
    std::map<Text, Text> seen = ValuesAtFirstStatement(runner, {u"TARGETDIR", u"STARTMENU"});
    EXPECT_EQ(askedTitle, u"Patched");
    EXPECT_EQ(qiv::Run().PatchCacheName, u"{DDDDDDDD-0000-0000-0000-000000000000}");
    EXPECT_EQ(cacheName, u"{CCCCCCCC-0000-0000-0000-000000000000}") << "the setup's own cache name is back";
    EXPECT_EQ(seen[u"TARGETDIR"], u"C:\\Installed\\");
    EXPECT_EQ(seen[u"STARTMENU"], u"Patched Menu");
    // Main counts with its 700 and Extra, marked FALSE, adds nothing; both together would give
    // 720.
    EXPECT_EQ(installedSize, 700);
    EXPECT_EQ(shortcuts.Lines(), (std::vector<Text>{u"shortcut one", u"shortcut two"}));
    EXPECT_EQ(parameters.Lines(), (std::vector<Text>{u"PINSTALL_1", u"value"}));
}

TEST(StartSectionTest, UpgradeFindsTheOlderProductsStateAndShortcutsInItsRegisteredCacheFolder_ViaSeam) {
    const std::string older_state =
        "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nC:\\Older\\\r\nTRUE\r\nOlder Menu\r\n\r\n";
    struct Case {
        const char* what;
        bool loadOldData;
        std::vector<std::string> files;  // in the older product's cache folder
        Text targetDir;
        std::vector<Text> shortcuts;
    } cases[] = {
        {"the one state file, loaded", true, {"old.dat", "instance.dat"}, u"C:\\Older\\", {}},
        {"the one state file, not asked for", false, {"old.dat"}, u"C:\\Program Files\\Up\\", {}},
        {"of two, the one with program, resources and parameters", true,
         {"a.dat", "b.dat", "b.exe", "b.res", "b.par", "b.lnk"}, u"C:\\Older\\", {u"old shortcut"}},
        {"of two, neither complete", true, {"a.dat", "b.dat", "b.exe"}, u"C:\\Program Files\\Up\\", {}},
        {"shortcuts come along also without the data", false,
         {"a.dat", "b.dat", "b.exe", "b.res", "b.par", "b.lnk"}, u"C:\\Program Files\\Up\\", {u"old shortcut"}},
    };
    // Of two state files, the one with .exe, .res and .par beside it is taken: b in the third
    // case. In the fourth, b has its .exe alone, so neither is used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExecutorRunner runner(std::string("title = Up\nproduct code = {EEEEEEEE-0000-0000-0000-000000000000}\n"
                                          "revision code = {EEEEEEEE-1111-0000-0000-000000000000}\n") +
                              (c.loadOldData ? "setting LOADOLDDATA = TRUE\n" : "") + "> A\n");
        test::ScopedValue<Text> exe(qiv::Run().ExeFolder, FolderText(runner.Folder()));
        // Emptied for each case, or the shortcut found in the third could still be there in the
        // fourth, which expects none.
        test::ScopedValue<TStringList> shortcutsKept(BootstrapState().ShortcutRecords, TStringList());
        // Another revision of the product is installed: an upgrade.
        UseMachine({true, 5, false, 5}, FolderText(runner.Folder()));
        const fs::path older = runner.Folder() / "older" / "{EEEEEEEE-0000-1111-0000-000000000000}";
        fs::create_directories(older);
        for (const std::string& name : c.files) {
            // instance.dat gets the filler x, so the first case still has old.dat as its one state
            // file. The length test keeps size() - 4 from wrapping on short names.
            const bool state = name.size() > 4 && name.substr(name.size() - 4) == ".dat" && name != "instance.dat";
            WriteFile(older / name, state ? older_state : name == "b.lnk" ? "old shortcut\r\n" : "x");
        }
        // Answers the machine-wide lookup alone; the other one gets an empty folder and false.
        ExecutorPlatform().RegisteredCacheFolder = [folder = FolderText(older)](bool machine, const Text&, Text& out) {
            out = machine ? folder : Text();
            return machine;
        };
        TStringList shortcuts, pins;
        runner.Before(1, [&] {
            shortcuts = BootstrapState().ShortcutRecords;
            pins = Globals().InstalledPinJobs;
        });
        std::map<Text, Text> seen = ValuesAtFirstStatement(runner, {u"NEEDSUPGRADE", u"TARGETDIR"});
        EXPECT_EQ(seen[u"NEEDSUPGRADE"], u"TRUE");
        EXPECT_EQ(seen[u"TARGETDIR"], c.targetDir);
        EXPECT_EQ(shortcuts.Lines(), c.shortcuts);
        // They are the pin jobs that an uninstall unpins.
        EXPECT_EQ(pins.Lines(), c.shortcuts);
    }
}

}  // namespace
}  // namespace qiv
