// Plug-in statements run by the executor over a fake plug-in library: the
// command found in any letter case, the DLL taken from the support folder,
// the answer imported, a missing DLL skipped with or without its box, and
// an empty answer under ABORTONERROR; the DLL of a statement with a media
// folder looked for with the installed copy of a patch and in the sources
// the user locates.
#include "executor/plugin_statements.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine_messages.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/variable_access.h"
#include "engines/native_journal.h"
#include "engines/plugin_calls.h"
#include "executor/apply_changes.h"
#include "executor/bootstrap.h"
#include "system/registry.h"
#include "system/system_info.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// A wide plug-in that answers `answer` and records the path it was loaded
// from and the variables it was handed.
class AnsweringLibrary : public PluginLibrary {
public:
    // The text the variables go to belongs to the test, not to this object: Load hands the library
    // over as a unique_ptr, so the test may have nothing left to read from after the run. That
    // text must outlive the library.
    AnsweringLibrary(Text answer, Text& variables) : answer_(std::move(answer)), variables_(variables) {}
    bool HasExport(TextView name) override { return name == kPluginWideExport; }
    // Answers in two steps. Without a buffer it returns the length of the answer, with one it
    // copies the answer and returns 0. The length leaves out the terminator, so the buffer needs
    // room for one more character than the length says.
    int32_t CallWide(int32_t, const char16_t* variables, const char16_t*, PluginCallbackW, void*, char16_t* buffer,
                     size_t) override {
        // Recorded ahead of the failure check, so the rows with a failing call can still compare
        // what the plug-in was handed.
        variables_ = variables;
        // "-" stands for a failing call: the answer stays empty.
        if (answer_ == u"-") return -1;
        if (buffer == nullptr) return static_cast<int32_t>(answer_.size());
        std::copy(answer_.begin(), answer_.end(), buffer);
        // For "OUT,done" the length is 8, so the terminator lands at index 8, the ninth character.
        buffer[answer_.size()] = 0;
        return 0;
    }
    // Fails on purpose: HasExport offers the wide name alone, so an answer can only be imported
    // through CallWide.
    int32_t CallAnsi(int32_t, const char*, const char*, PluginCallbackA, void*, char*, size_t) override { return -1; }

private:
    Text answer_;
    Text& variables_;
};

// One run of the same script. dllThere decides what FileExists says, and runOk stands for the
// absence of "General setup failure" in the log and the boxes, not for a return value.
struct PluginCase {
    const char* what;
    bool dllThere;
    bool silent;
    bool abortOnError;
    // Names and values in turn, parted by commas: "OUT,done,SECOND,2" sets OUT to done and SECOND
    // to 2. "-" makes the call fail.
    const char16_t* answer;
    bool runOk;
    size_t boxes;
    const char16_t* outValue;  // OUT after the run
};

// OUT starts as "before" in each row, so a skipped or failed plug-in can be told from one whose
// answer was imported.
TEST(PluginStatementsTest, Runs) {
    const PluginCase cases[] = {
        {"answer imported", true, false, false, u"OUT,done,SECOND,2", true, 0, u"done"},
        {"missing DLL, silent", false, true, false, u"OUT,done", true, 0, u"before"},
        {"missing DLL shows its box", false, false, false, u"OUT,done", true, 1, u"before"},
        {"failed call changes nothing", true, false, false, u"-", true, 0, u"before"},
        {"failed call under ABORTONERROR", true, false, true, u"-", false, 1, u"before"},
    };
    for (const PluginCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Load below captures locals of this loop pass by reference, so the replaced table must
        // not stay in use once the pass ends.
        ScopedValue<PluginCallFunctions> calls(PluginCallSystem());
        ScopedValue<bool> silent(qiv::Run().SilentMode);
        qiv::Run().SilentMode = c.silent;
        std::vector<Text> loaded;
        Text handed;
        PluginCallSystem().Load = [&](const Text& path) -> std::unique_ptr<PluginLibrary> {
            loaded.push_back(path);
            return std::make_unique<AnsweringLibrary>(c.answer, handed);
        };
        // The plug-in is declared as "Do Step" and called as "do STEP" to cover the letter case.
        // The statement names a DLL in C:\elsewhere, a folder in which FileExists finds nothing,
        // so only its file name can lead to the DLL.
        ExecutorRunner runner("plugin = Do Step\n> Set Variable \"OUT\" \"before\"\n"
                              "> Set Variable \"ABORTONERROR\" \"" + std::string(c.abortOnError ? "TRUE" : "FALSE") +
                              "\"\n> do STEP \"x\" \"C:\\elsewhere\\step.dll\"\n");
        runner.DoubleSetVariable();
        const Text expectedPath = qiv::Run().SupportDir + u"step.dll";
        // Says yes to one exact path, so a lookup in the folder the script names counts as a
        // missing DLL.
        ExecutorPlatform().FileExists = [&](const Text& path) { return c.dllThere && path == expectedPath; };
        runner.Run(false);
        // The failure may be told in the log or in a box, so both are searched before the flag is
        // compared with runOk.
        bool reported = false;
        for (const Text& line : runner.LogLines()) reported |= line.find(u"General setup failure") != Text::npos;
        for (const Text& box : runner.Boxes()) reported |= box.find(u"General setup failure") != Text::npos;
        EXPECT_EQ(reported, !c.runOk);
        EXPECT_EQ(runner.Boxes().size(), c.boxes);
        // A box in a run that goes on is the one for the missing DLL. Under ABORTONERROR the box
        // belongs to the failure, hence the check of runOk.
        if (c.boxes > 0 && c.runOk) EXPECT_EQ(runner.Boxes()[0], MissingPluginMessage());
        EXPECT_EQ(GetVariable(u"OUT"), c.outValue);
        if (c.dllThere) {
            ASSERT_FALSE(loaded.empty());
            EXPECT_EQ(loaded[0], expectedPath);
            // The plug-in sees the variables as they stood before its answer was imported: OUT
            // still has its old value.
            EXPECT_NE(handed.find(u"OUT,before"), Text::npos);
        } else {
            // A missing DLL must be noticed by the existence check, before Load is ever asked.
            EXPECT_TRUE(loaded.empty());
        }
        if (Text(c.answer).find(u"SECOND") != Text::npos) EXPECT_EQ(GetVariable(u"SECOND"), u"2");
    }
}

// One search for step.dll in Disk1 below a media folder. The first fields set up where an
// installed copy is recorded, the middle ones what exists on disk and what the user answers, the
// last ones what the run must leave behind.
struct SourcesCase {
    const char* what;
    // 3 makes the setup a patch, which is what lets the installed copy count; the rows with 0 must
    // pass it over.
    int mediaKind;
    bool allUsers;
    bool windows9x;
    uint32_t entryRoot;  // 0: no uninstall entry
    const char16_t* overrideFolder;
    const char16_t* runMediaFolder;
    // Compared by plain joining, so each folder here and in dllIn has to end in a backslash or it
    // matches nothing.
    std::vector<Text> markerIn;  // folders holding the media marker
    std::vector<Text> dllIn;     // folders holding "Disk1\step.dll"
    std::vector<Text> answers;   // the folders chosen; then the prompt is cancelled
    bool silent;
    bool abortOnError;
    const char16_t* loaded;  // the DLL loaded, empty when none
    // Counts the cancelled prompt too: two answers with the second one accepted make 2, no answers
    // make 1.
    size_t prompts;
    const char16_t* mediaFolder;  // SavedMediaFolder and MediaFolder afterwards
    bool sourcesNotFound;
};

TEST(PluginStatementsTest, FindsTheDllOfAMediaFolder) {
    const Text kInst = u"C:\\Inst\\";
    // The patch rows fix an order: a MediaFolder with the marker comes before the /p= folder, and
    // that comes before the uninstall entry. The row of the marked folder puts the DLL in all
    // three places, so only the order can decide.
    const SourcesCase cases[] = {
        {"patch: the per-user entry, quotes stripped", 3, false, false, kHkeyCurrentUser, u"", u"C:\\media\\", {},
         {kInst}, {}, true, false, u"C:\\Inst\\Disk1\\step.dll", 0, u"C:\\Inst\\", false},
        {"patch: per machine reads HKLM", 3, true, false, kHkeyLocalMachine, u"", u"C:\\media\\", {}, {kInst}, {}, true,
         false, u"C:\\Inst\\Disk1\\step.dll", 0, u"C:\\Inst\\", false},
        {"patch: Windows 9x reads HKLM", 3, false, true, kHkeyLocalMachine, u"", u"C:\\media\\", {}, {kInst}, {}, true,
         false, u"C:\\Inst\\Disk1\\step.dll", 0, u"C:\\Inst\\", false},
        {"patch: per machine ignores the per-user entry", 3, true, false, kHkeyCurrentUser, u"", u"C:\\media\\", {},
         {kInst}, {}, true, false, u"", 0, u"C:\\media\\", false},
        {"patch: /p= replaces the entry", 3, false, false, kHkeyCurrentUser, u"D:\\Maint", u"C:\\media\\", {},
         {kInst, u"D:\\Maint\\"}, {}, true, false, u"D:\\Maint\\Disk1\\step.dll", 0, u"D:\\Maint\\", false},
        {"patch: a marked MediaFolder wins", 3, false, false, kHkeyCurrentUser, u"D:\\Maint", u"C:\\run\\",
         {u"C:\\run\\"}, {kInst, u"D:\\Maint\\", u"C:\\run\\"}, {}, true, false, u"C:\\run\\Disk1\\step.dll", 0,
         u"C:\\run\\", false},
        {"patch without an installed copy keeps the folders", 3, false, false, 0, u"", u"C:\\media\\", {}, {}, {}, true,
         false, u"", 0, u"C:\\media\\", false},
        {"not a patch: no installed copy", 0, false, false, kHkeyCurrentUser, u"", u"C:\\media\\", {}, {kInst}, {},
         true, false, u"", 0, u"C:\\media\\", false},
        {"prompt: unmarked, then marked", 0, false, false, 0, u"", u"C:\\media\\", {u"E:\\src\\"}, {u"E:\\src\\"},
         {u"E:\\none", u"E:\\src"}, false, false, u"E:\\src\\Disk1\\step.dll", 2, u"E:\\src\\", false},
        {"prompt: marker in data", 0, false, false, 0, u"", u"C:\\media\\", {u"E:\\src\\data\\"}, {u"E:\\src\\data\\"},
         {u"E:\\src"}, false, false, u"E:\\src\\data\\Disk1\\step.dll", 1, u"E:\\src\\data\\", false},
        {"prompt cancelled", 0, false, false, 0, u"", u"C:\\media\\", {}, {}, {}, false, false, u"", 1, u"C:\\media\\",
         false},
        {"prompt cancelled under ABORTONERROR", 0, false, false, 0, u"", u"C:\\media\\", {}, {}, {}, false, true, u"",
         1, u"C:\\media\\", true},
        {"silent: no prompt, under ABORTONERROR", 0, false, false, 0, u"", u"C:\\media\\", {u"E:\\src\\"},
         {u"E:\\src\\"}, {u"E:\\src"}, true, true, u"", 0, u"C:\\media\\", true},
    };
    for (const SourcesCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedValue<PluginCallFunctions> calls(PluginCallSystem());
        ScopedValue<NativeJournalFunctions> journals(NativeJournalSystem());
        ScopedValue<SystemInfoFunctions> systemInfo(SystemInfoSystem());
        SystemInfoSystem().Version = [&c] {
            WindowsVersion version;
            version.platformId = c.windows9x ? kPlatformWindows9x : kPlatformWindowsNt;
            return version;
        };
        ScopedValue<bool> silent(qiv::Run().SilentMode, c.silent);
        ScopedValue<Text> overrideFolder(qiv::Run().MaintenanceFolderOverride, c.overrideFolder);
        ScopedValue<Text> mediaFolder(qiv::Run().MediaFolder, c.runMediaFolder);
        ScopedValue<Text> savedMediaFolder(BootstrapState().SavedMediaFolder, u"C:\\media\\");
        ScopedValue<Text> installed(InstalledSetupFolder());
        // The entry of both roots is removed before and after each case.
        const auto removeEntries = [] {
            uint32_t error = 0;
            for (uint32_t root : {kHkeyCurrentUser, kHkeyLocalMachine})
                RegRemoveKeyTree(root, Text(kUninstallKeyRoot) + u"Prod", u"", error);
        };
        removeEntries();
        // The ASSERT_TRUE below leaves the test at once when it fails; the scope exit removes the
        // planted entry even then.
        const auto cleanUp = MakeScopeExit(removeEntries);
        uint32_t error = 0;
        // The command is quoted and carries arguments, so the folder has to be cut out of it:
        // "C:\Inst\setup.exe" /remove "x" gives C:\Inst\. The key is named Prod, the TITLE the
        // script sets.
        if (c.entryRoot != 0)
            ASSERT_TRUE(RegWriteString(c.entryRoot, Text(kUninstallKeyRoot) + u"Prod", u"UninstallString", u"", error,
                                       u"\"C:\\Inst\\setup.exe\" /remove \"x\""));
        std::vector<Text> loaded;
        Text handed;
        PluginCallSystem().Load = [&](const Text& path) -> std::unique_ptr<PluginLibrary> {
            loaded.push_back(path);
            return std::make_unique<AnsweringLibrary>(u"OUT,done", handed);
        };
        ExecutorRunner runner("plugin = Do Step\nmedia kind = " + std::to_string(c.mediaKind) +
                              "\n> Set Variable \"TITLE\" \"Prod\"\n> Set Variable \"ALLUSERS\" \"" +
                              (c.allUsers ? "TRUE" : "FALSE") + "\"\n> Set Variable \"ABORTONERROR\" \"" +
                              (c.abortOnError ? "TRUE" : "FALSE") +
                              "\"\n> [media=Disk1\\] do STEP \"x\" \"step.dll\"\n");
        runner.DoubleSetVariable();
        ExecutorPlatform().FileExists = [&](const Text& path) {
            const Text marker = NativeSourceMarkerName();
            for (const Text& folder : c.markerIn)
                if (path == folder + marker) return true;
            for (const Text& folder : c.dllIn)
                if (path == folder + u"Disk1\\step.dll") return true;
            return false;
        };
        bool paused = false;
        // Keeps the latest hold only, so the browse fake below can note whether the taskbar was
        // held at the moment of asking.
        ExecutorPlatform().SetTaskbarProgressState = [&](bool hold, bool, bool) { paused = hold; };
        std::vector<Text> titles;
        std::vector<bool> pausedWhileAsked;
        size_t answered = 0;
        // Title and taskbar state are noted before the answer is chosen, so a cancelled prompt is
        // recorded as well. The answers are used up in order; after the last one the dialog
        // reports a cancel.
        NativeJournalSystem().BrowseForFolder = [&](const Text& title, Text& folder) {
            titles.push_back(title);
            pausedWhileAsked.push_back(paused);
            if (answered == c.answers.size()) return false;
            folder = c.answers[answered++];
            return true;
        };
        runner.Run(false);
        // Comparing whole lists also rules out a second load and a load from a folder tried
        // earlier.
        EXPECT_EQ(loaded, Text(c.loaded).empty() ? std::vector<Text>{} : std::vector<Text>{c.loaded});
        EXPECT_EQ(titles, std::vector<Text>(c.prompts, Messages().MsgLocateSources));
        EXPECT_EQ(pausedWhileAsked, std::vector<bool>(c.prompts, true));
        // The report of missing sources holds the taskbar in its error state.
        if (!c.sourcesNotFound) EXPECT_FALSE(paused);
        EXPECT_EQ(BootstrapState().SavedMediaFolder, c.mediaFolder);
        EXPECT_EQ(qiv::Run().MediaFolder, c.mediaFolder);
        bool reported = false;
        for (const Text& line : runner.LogLines()) reported |= line.find(Messages().MsgSourcesNotFound) != Text::npos;
        for (const Text& box : runner.Boxes()) reported |= box.find(Messages().MsgSourcesNotFound) != Text::npos;
        EXPECT_EQ(reported, c.sourcesNotFound);
        // This script never sets OUT beforehand, so it reads as empty when no plug-in ran.
        EXPECT_EQ(GetVariable(u"OUT"), Text(c.loaded).empty() ? u"" : u"done");
    }
}

}  // namespace
}  // namespace qiv
