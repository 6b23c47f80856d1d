// The start-up and finalisation of the executor's process-wide lists: every
// list empty, the command-line values at their defaults, the variable store
// empty with case-insensitive names and locked reads, each routine once.
#include "core/executor_globals.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/run_state.h"
#include "core/script_model.h"
#include "core/variable_manager.h"

namespace qiv {
namespace {

struct NamedList {
    const char* name;
    TStringList* list;
};

// Every list that the start-up empties, wherever it lives.
std::vector<NamedList> ProcessLists() {
    ExecutorGlobals& g = Globals();
    ScriptModel& s = Script();
    RunState& r = Run();
    return {
        {"PersistedVariables", &g.PersistedVariables},
        {"DeletedComponents", &g.DeletedComponents},
        {"LockedComponents", &g.LockedComponents},
        {"HiddenComponents", &g.HiddenComponents},
        {"LoopStack", &g.LoopStack},
        {"ForEachState", &g.ForEachState},
        {"IncludeContextStack", &g.IncludeContextStack},
        {"InstallParameters", &g.InstallParameters},
        {"MediaTable", &s.MediaTable},
        {"CommandHeaders", &s.CommandHeaders},
        {"SetupSettings", &s.SetupSettings},
        {"SourcePositions", &s.SourcePositions},
        {"IncludeReturnInfo", &s.IncludeReturnInfo},
        {"NativeFileTable", &s.NativeFileTable},
        {"WebMediaValues", &s.WebMediaValues},
        {"ComponentSizes", &s.ComponentSizes},
        {"LabelTable", &r.LabelTable},
        {"InstallStatementFlags", &r.InstallStatementFlags},
        {"CmdLineOverrides", &r.CmdLineOverrides},
        {"CmdLineOverridesEx", &r.CmdLineOverridesEx},
        {"TranslationMapList", &r.TranslationMapList},
        {"TranslationSetupList", &r.TranslationSetupList},
        {"TranslationOriginalList", &r.TranslationOriginalList},
        {"TranslationLanguageList", &r.TranslationLanguageList},
    };
}

// Fills every list and value that the start-up resets, as a run that came
// before would have left them. Each list's line is found once, so that a
// hashed list has built its index.
void FillEverything() {
    for (const NamedList& n : ProcessLists()) {
        n.list->Add(u"Left Over");
        ASSERT_EQ(n.list->IndexOf(u"LEFT OVER"), 0) << n.name;
    }
    RunState& r = Run();
    r.SilentMode = true;
    r.LogFileName = u"C:\\log.txt";
    r.CommandLineTail = u"/s NAME=1";
    r.SfxPath = u"C:\\sfx.exe";
    r.GpoPath = u"\\\\server\\share\\";
    Globals().ApplyInstallWasCalled = true;
    Globals().EngineCacheRemoved = true;
    Globals().InstalledComponentsSize = 4096;
    Globals().AppendComponents({u"Left Over"}, {u"TRUE"});
    ScriptVariables().SetItem(u"LEFTOVER", u"1");
}

// What is still set of what FillEverything set; empty when all is reset.
std::vector<std::string> Remains() {
    std::vector<std::string> remains;
    for (const NamedList& n : ProcessLists()) {
        if (!n.list->Empty()) remains.push_back(n.name);
        // A hashed list must not answer from an index of its old lines.
        if (n.list->IndexOf(u"left over") != -1) remains.push_back(std::string(n.name) + " index");
    }
    const RunState& r = Run();
    if (r.SilentMode) remains.push_back("SilentMode");
    if (!r.LogFileName.empty()) remains.push_back("LogFileName");
    if (!r.CommandLineTail.empty()) remains.push_back("CommandLineTail");
    if (!r.SfxPath.empty()) remains.push_back("SfxPath");
    if (!r.GpoPath.empty()) remains.push_back("GpoPath");
    if (Globals().ApplyInstallWasCalled) remains.push_back("ApplyInstallWasCalled");
    if (Globals().EngineCacheRemoved) remains.push_back("EngineCacheRemoved");
    if (Globals().InstalledComponentsSize != 0) remains.push_back("InstalledComponentsSize");
    if (!Globals().Components.empty()) remains.push_back("Components");
    if (ScriptVariables().Table().Count() != 0) remains.push_back("ScriptVariables");
    return remains;
}

// Each test starts and ends with the module finalised.
class ExecutorGlobalsStartUp : public ::testing::Test {
protected:
    void SetUp() override { FinalizeExecutorGlobals(); }
    void TearDown() override { FinalizeExecutorGlobals(); }
};

TEST_F(ExecutorGlobalsStartUp, StartUpEmptiesEveryListAndResetsTheValues) {
    FillEverything();
    InitExecutorGlobals();
    EXPECT_EQ(Remains(), std::vector<std::string>());
}

TEST_F(ExecutorGlobalsStartUp, EachRoutineRunsOnceUntilTheOtherRan) {
    const std::vector<std::string> everything = [] {
        FillEverything();
        std::vector<std::string> all = Remains();
        InitExecutorGlobals();
        FinalizeExecutorGlobals();
        return all;
    }();
    ASSERT_EQ(Remains(), std::vector<std::string>());

    // A finalisation without a start-up does nothing.
    FillEverything();
    FinalizeExecutorGlobals();
    EXPECT_EQ(Remains(), everything);

    InitExecutorGlobals();
    EXPECT_EQ(Remains(), std::vector<std::string>());
    // A second start-up leaves what the run has set since.
    FillEverything();
    InitExecutorGlobals();
    EXPECT_EQ(Remains(), everything);

    // The finalisation empties everything again.
    FinalizeExecutorGlobals();
    EXPECT_EQ(Remains(), std::vector<std::string>());
    // Then a second finalisation does nothing, and the next start-up runs.
    FillEverything();
    FinalizeExecutorGlobals();
    EXPECT_EQ(Remains(), everything);
    InitExecutorGlobals();
    EXPECT_EQ(Remains(), std::vector<std::string>());
}

TEST_F(ExecutorGlobalsStartUp, StartUpLeavesTheOtherRunValues) {
    // The engine's folders and the run's mode are set by other steps.
    qiv::Run().ExeFolder = u"C:\\setup\\";
    qiv::Run().PlatformName = u"x64";
    Script().SetupTitle = u"Title";
    Script().StatementCommands.Add(u"Set Variable");
    InitExecutorGlobals();
    EXPECT_EQ(ToUtf8(qiv::Run().ExeFolder), "C:\\setup\\");
    EXPECT_EQ(ToUtf8(qiv::Run().PlatformName), "x64");
    EXPECT_EQ(ToUtf8(Script().SetupTitle), "Title");
    EXPECT_EQ(Script().StatementCommands.Count(), 1);
    qiv::Run().ExeFolder.clear();
    qiv::Run().PlatformName = u"Win32";
    Script().SetupTitle.clear();
    Script().StatementCommands.Clear();
}

TEST_F(ExecutorGlobalsStartUp, VariableStoreIsCaseInsensitiveWithLockedReads) {
    InitExecutorGlobals();
    TVariableManager& store = ScriptVariables();
    store.SetItem(u"InstallDir", u"C:\\Product");
    EXPECT_EQ(ToUtf8(store.GetItem(u"INSTALLDIR")), "C:\\Product");
    EXPECT_TRUE(store.VariableExists(u"installdir"));

    // Workers read while the main thread writes; the reads hold the lock
    // (a race here is what the thread sanitizer build reports).
    std::thread reader([&store] {
        for (int i = 0; i < 2000; ++i) (void)store.GetItem(u"progress");
    });
    for (int i = 0; i < 2000; ++i) store.SetItem(u"PROGRESS", i % 2 == 0 ? u"even" : u"odd");
    reader.join();
    EXPECT_EQ(ToUtf8(store.GetItem(u"Progress")), "odd");
}

}  // namespace
}  // namespace qiv
