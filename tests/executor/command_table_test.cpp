// The command chain: every name reaches its own handler (or the clear
// not-built error that names it), the shared handlers, the exact compare,
// names outside the chain, and plug-in names that win over the chain.
#include "executor/command_table.h"

#include <gtest/gtest.h>

#include "engines/plugin_calls.h"
#include "executor/executor_platform.h"

#include <map>
#include <set>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/variable_access.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;

// The command chain in its comparison order.
const std::vector<Text> kChain = {
    u"Create Group", u"Create User", u"Delete User", u"Delete Group", u"Create Media Center",
    u"Delete Media Center", u"Create Games Explorer", u"Delete Games Explorer", u"Create Share",
    u"Set Access Control", u"Delete Share", u"Check Process", u"Check Computer", u"System Restore",
    u"Terminate Process", u"Check Service", u"Delete Registry", u"Is File Locked", u"Is MSI Setup Installed",
    u"Is Native Setup Installed", u"Is Hotfix Installed", u"Write Registry", u"Create File Type",
    u"Advertised File Type", u"Terminate Program", u"Create Folder", u"Create Shortcut", u"Advertised Shortcut",
    u"Copy/Move Local Files", u"Delete Files", u"Edit INI File", u"Edit XML File", u"Set Environment",
    u"Delete Scheduled Task", u"Schedule Task", u"Install Files", u"Install Assembly", u"Control Service",
    u"Configure Service", u"Accelerate Windows Installer", u"Restart Applications", u"Configure Service Failure",
    u"Create ODBC DSN", u"Install ODBC Driver", u"Install Service", u"Generate Native Images",
    u"Run .NET Installer Class", u"Register Assembly", u"Set 64 Bit Mode", u"Transform Instance",
    u"Save Feature Selections", u"Load Feature Selections", u"Apply Changes", u"Apply Patch", u"Comment",
    u"Ignore", u"Get Environment", u"Get String Length", u"Get String Position", u"Match Regular Expression",
    u"Format String", u"Get IIS Site List", u"Get IIS Site Index", u"Get File Version", u"Get IIS Property",
    u"Set IIS Property", u"Get Temporary File", u"Generate GUID", u"Generate System ID", u"Use Download Engine",
    u"Set Variable", u"Localization Variable", u"Does File/Folder Exist", u"Run Program As",
    u"Extract 7Zip Archive", u"Compress 7Zip Archive", u"Delete 7Zip Archive", u"Test 7Zip Archive",
    u"List 7Zip Archive", u"Run Light Mode Setup", u"Run Program", u"Prompt for Text", u"Read from Binary File",
    u"Write to Binary File", u"Browse for Folder", u"Browse for File", u"Run Script", u"Convert Path",
    u"Convert Case", u"Replace String", u"Check Disk Space", u"Delete Files Recursive", u"Remove Directory",
    u"Find All Files", u"Find All Hotfixes", u"Extract Path", u"Get INI File Settings", u"Get XML File Settings",
    u"Evaluate XPath Query", u"Create IIS Site", u"Create Virtual Folder", u"Delete IIS Site",
    u"Delete Virtual Folder", u"Control IIS Site", u"Remote Run Program", u"Find All Computers",
    u"Find All Registry", u"Read Registry", u"Check Registry", u"Get OS or SP Level", u"Get System Settings",
    u"Check File Version", u"Parse String", u"Read from Text File", u"Write to Text File", u"Mathematics",
    u"Verify Code Signature", u"Get Folder Location", u"Get Component Space", u"Get Component State",
    u"IIS Anonymous User", u"Set Component State", u"Set Component Space", u"Set Component Choice",
    u"Set Component Visibility", u"Delete Component", u"Define Component", u"Evaluate Expression",
    u"Register Library", u"System Tray", u"Get File Size", u"Set File Attributes", u"Set File Compression",
    u"Play Sound", u"Rename File/Folder", u"Sleep", u"MessageBox", u"Task Dialog", u"MessageBalloon",
    u"Terminate Install", u"Refresh Shell", u"Remove Assemblies", u"Terminate with Exit Code",
    u"Reboot Computer", u"Reboot and Resume", u"Reboot and Login", u"Display Dialog", u"Hide Dialog",
};

// The handlers this build has, with what they tell the loop.
const std::map<Text, StatementOutcome> kBuilt = {
    {u"Comment", StatementOutcome::Next},
    {u"Ignore", StatementOutcome::Next},
    {u"Terminate Install", StatementOutcome::EndOfRun},
    {u"Terminate with Exit Code", StatementOutcome::EndOfRun},
};

// The other built statements: their own tests run them; here the chain
// must route each name to its slot.
const std::set<Text> kBuiltElsewhere = {
    u"Set Variable", u"Localization Variable", u"Get String Length", u"Get String Position",
    u"Match Regular Expression", u"Format String", u"Convert Case", u"Replace String", u"Parse String",
    u"Mathematics", u"Evaluate Expression", u"Generate GUID", u"Get Temporary File", u"Get Environment",
    u"Convert Path", u"Extract Path", u"Define Component", u"Set Component State", u"Get Component State",
    u"Set Component Visibility", u"Set Component Choice", u"Delete Component", u"Get Component Space",
    u"Set Component Space", u"Run Light Mode Setup", u"Reboot Computer", u"Reboot and Resume", u"Reboot and Login",
    u"Display Dialog", u"Hide Dialog",
    u"MessageBox", u"Task Dialog", u"MessageBalloon", u"Prompt for Text", u"Browse for Folder", u"Browse for File",
    u"Play Sound",
    u"Sleep", u"Set File Compression", u"Delete Registry", u"Run Program", u"Run Program As",
    u"Set 64 Bit Mode", u"Write Registry", u"Create Folder", u"Delete Files", u"Install Files",
    u"Apply Changes", u"Apply Patch",
    u"Find All Files", u"Is Hotfix Installed", u"Find All Hotfixes", u"Check Computer", u"Remote Run Program",
    u"Create Media Center", u"Delete Media Center", u"System Tray", u"Refresh Shell",
    u"Get File Version", u"Does File/Folder Exist", u"Read from Binary File", u"Get INI File Settings",
    u"Find All Registry", u"Read Registry", u"Check Registry", u"Check File Version", u"Read from Text File",
    u"Get File Size", u"Write to Binary File", u"Write to Text File", u"Delete Files Recursive",
    u"Remove Directory", u"Set File Attributes", u"Rename File/Folder",
    u"Create File Type", u"Advertised File Type", u"Create Shortcut", u"Advertised Shortcut",
    u"Copy/Move Local Files", u"Edit INI File", u"Set Environment",
    u"Verify Code Signature", u"Create Games Explorer", u"Delete Games Explorer",
    u"Edit XML File", u"Get XML File Settings", u"Evaluate XPath Query",
    u"Extract 7Zip Archive", u"Compress 7Zip Archive", u"Delete 7Zip Archive", u"Test 7Zip Archive",
    u"List 7Zip Archive", u"Run Script", u"Restart Applications",
    u"Install Assembly", u"Control Service", u"Configure Service", u"Accelerate Windows Installer",
    u"Configure Service Failure", u"Create ODBC DSN", u"Install ODBC Driver", u"Install Service",
    u"Generate Native Images", u"Run .NET Installer Class", u"Register Assembly", u"Register Library",
    u"Remove Assemblies", u"Is File Locked", u"Is MSI Setup Installed", u"Is Native Setup Installed",
    u"Transform Instance", u"Save Feature Selections", u"Load Feature Selections", u"Use Download Engine",
};

// Each name and the name whose handler it runs.
const std::map<Text, Text> kSharesWith = {
    {u"Create Shortcut", u"Advertised Shortcut"},
    {u"Apply Changes", u"Apply Patch"},
    {u"Read Registry", u"Check Registry"},
    {u"Reboot and Resume", u"Reboot and Login"},
};

// Run state is shared by the whole process, so a test here could see variables or an exit code
// left by another one. Variables are emptied on both sides of each test, and the scoped member
// starts the exit code at 0, which several tests below count on when they expect 0 after a
// dispatch.
class CommandTableTest : public ::testing::Test {
protected:
    void SetUp() override { ClearVariables(); }
    void TearDown() override { ClearVariables(); }
    // Googletest builds a new fixture object for each test, so this guard is set before SetUp and
    // ends after TearDown. Tests may therefore write the exit code freely without resetting it
    // themselves.
    test::ScopedValue<int> exitCode_{qiv::Run().ExitCode, 0};
};

// Comparing whole vectors checks length and position as well as content. A name added to the chain
// must be added to kChain at the same place, or this fails even when dispatch works.
TEST_F(CommandTableTest, ChainHoldsTheNamesInComparisonOrder) { EXPECT_EQ(CommandChainNames(), kChain); }

// Each chain name takes one of three paths: run for real when it is in kBuilt, routed to a
// recorder when it is in kBuiltElsewhere, and otherwise expected to throw. A newly built statement
// has to be moved into one of the two tables, because the last path fails as soon as its handler
// stops throwing.
TEST_F(CommandTableTest, EveryNameReachesItsOwnHandlerOrTheNotBuiltErrorNamingIt) {
    for (const Text& name : kChain) {
        SCOPED_TRACE(ToUtf8(name));
        // The one parameter "1" serves all names. For "Terminate with Exit Code" it is a real exit
        // code, which is harmless because the fixture guards that value.
        OneStatement statement(name, {u"1"});
        const auto built = kBuilt.find(name);
        if (built != kBuilt.end()) {
            EXPECT_EQ(DispatchStatement(statement.run), built->second);
            continue;
        }
        if (kBuiltElsewhere.count(name)) {
            // Looked up before the recorder goes in, so this checks the handler the chain itself
            // holds and not the replacement.
            EXPECT_NE(FindCommandHandler(name), nullptr);
            Text seen;
            // The recorder stands in for the real handler because many of these statements would
            // change the machine running the tests, for example "Reboot Computer" or "Delete
            // Files". It lives until the end of this branch, so the next name meets an unchanged
            // table.
            ScopedStatementHandler recorder(name, [&](ExecutorRun& run) {
                seen = run.CurrentCommand;
                return StatementOutcome::Next;
            });
            EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
            // The outcome Next alone would not prove the route, since names outside the chain give
            // Next too. Only the recorder fills in the text, so equality shows that this slot was
            // reached under this exact name.
            EXPECT_EQ(seen, name);
            continue;
        }
        // What is left in the chain has a slot whose handler refuses to run. For "Create Group"
        // the expected text is: Statement "Create Group" is not supported by this build. Another
        // exception type is not caught here and fails the test by escaping.
        try {
            DispatchStatement(statement.run);
            ADD_FAILURE() << "no error";
        } catch (const ENotSupportedException& e) {
            EXPECT_EQ(e.Message(), u"Statement \"" + name + u"\" is not supported by this build");
        }
    }
}

// Handlers are compared by address, so two names share one only when both lookups return the same
// object. Names that are not built take part as well: each needs a slot of its own, not one common
// refusing handler.
TEST_F(CommandTableTest, OnlyThePairedNamesShareAHandler) {
    std::map<const StatementHandler*, Text> owners;
    for (const Text& name : kChain) {
        SCOPED_TRACE(ToUtf8(name));
        const StatementHandler* handler = FindCommandHandler(name);
        // A fatal assertion, because a null handler would otherwise enter the map as an owner and
        // make the next null look like a shared handler.
        ASSERT_NE(handler, nullptr);
        const auto shares = kSharesWith.find(name);
        // The first name of a pair is compared with its partner and not recorded. The partner is
        // no key of kSharesWith, so its own turn records the handler: "Create Shortcut" is skipped
        // here and "Advertised Shortcut" becomes the owner. A third name on that handler would
        // then be reported.
        if (shares != kSharesWith.end()) {
            EXPECT_EQ(handler, FindCommandHandler(shares->second));
            continue;
        }
        // When the address is already present, emplace inserts nothing and returns the existing
        // entry, so the failure message can tell which name had the handler first.
        const auto [at, fresh] = owners.emplace(handler, name);
        EXPECT_TRUE(fresh) << "shares its handler with " << ToUtf8(at->second);
    }
}

// "Read Registry" and "Check Registry" share one slot, so a recorder installed under the second
// name must also catch the first. The inner block limits the recorder's life, which lets the lines
// after it check that the replacement is undone.
TEST_F(CommandTableTest, ReplacingASharedHandlerReplacesItForBothNames) {
    std::vector<Text> seen;
    {
        ScopedStatementHandler replaced(u"Check Registry", [&](ExecutorRun& run) {
            seen.push_back(run.CurrentCommand);
            return StatementOutcome::Next;
        });
        // No parameters are needed, because the recorder reads nothing but the command name.
        OneStatement read(u"Read Registry", {});
        OneStatement check(u"Check Registry", {});
        DispatchStatement(read.run);
        DispatchStatement(check.run);
    }
    // Although the slot is shared, the handler still sees the name the statement was written with,
    // which is how one handler can tell its two statements apart.
    EXPECT_EQ(seen, (std::vector<Text>{u"Read Registry", u"Check Registry"}));
    // The scope put the statement's own handler back: it reads the
    // registry (a key that does not exist reads as empty) and the recorder
    // sees nothing more.
    OneStatement after(u"Read Registry", {u"QIV_READ_AFTER", u"1", u"Software\\QivTest\\NoSuchKey", u"V"});
    EXPECT_EQ(DispatchStatement(after.run), StatementOutcome::Next);
    EXPECT_EQ(seen.size(), 2u);
    // Variables were empty at the start of the test and the recorder writes none, so this variable
    // can only come from the real handler.
    EXPECT_TRUE(IsVariableDefined(u"QIV_READ_AFTER"));
    // A replacement needs an existing slot: a name outside the chain is refused with an exception
    // and does not create a new entry.
    EXPECT_THROW(ScopedStatementHandler(u"No Such Command", {}), EArgumentException);
}

// Unknown names are skipped quietly, unlike chain names that are not built, which throw.
// "terminate install" shows the difference in the outcome: with the exact spelling it would return
// EndOfRun. "Sleep " with its trailing space shows that names are not trimmed before the compare.
TEST_F(CommandTableTest, NamesOutsideTheChainDoNothing) {
    // Compared exactly: a chain name in other letter case is outside it.
    for (const Text name : {u"Label", u"Unknown Statement", u"", u"terminate install", u"Sleep ", u"COMMENT"}) {
        SCOPED_TRACE(ToUtf8(name));
        OneStatement statement(name, {u"7"});
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        EXPECT_EQ(ExportVariables(), u"");
        EXPECT_EQ(qiv::Run().ExitCode, 0);
    }
}

// The built-in command would return EndOfRun and set the exit code to 5, its first parameter. Next
// together with an exit code of 0 therefore shows that the plug-in path was taken. The registered
// name differs in letter case on purpose, since plug-in names are matched more loosely than the
// chain.
TEST_F(CommandTableTest, APluginNamedLikeACommandWinsIgnoringCase) {
    // The guard must be made before the Add below, so that what it keeps is the list without the
    // test's plug-in name.
    test::ScopedValue<TStringList> plugins(Script().PluginCommandNames);
    Script().PluginCommandNames.Add(u"terminate WITH exit code");
    OneStatement statement(u"Terminate with Exit Code", {u"5", u"step.dll"});
    // The plug-in's library is asked for; the command of that name never runs.
    test::ScopedValue<PluginCallFunctions> calls(PluginCallSystem());
    std::vector<Text> loaded;
    PluginCallSystem().Load = [&loaded](const Text& path) -> std::unique_ptr<PluginLibrary> {
        loaded.push_back(path);
        return nullptr;
    };
    test::ScopedValue<std::function<bool(const Text&)>> exists(ExecutorPlatform().FileExists);
    // Files count as present, so the dispatch gets as far as the loader although step.dll does not
    // exist.
    ExecutorPlatform().FileExists = [](const Text&) { return true; };
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    // One dispatch asks the loader twice when it gets nothing back. Only the number of requests is
    // checked, not the paths.
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(qiv::Run().ExitCode, 0);
}

// Nothing is dispatched here; a name alone is classified. Names that are not in the chain, such as
// "If" or "Unknown Statement", count as neutral. A registered plug-in does not, whatever its name:
// "Parse String" is false here because of the entry "parse STRING".
TEST_F(CommandTableTest, OnlyStatementsOnVariablesTextsComponentsAndControlFlowLeaveTheSystemAlone) {
    test::ScopedValue<TStringList> plugins(Script().PluginCommandNames);
    Script().PluginCommandNames.Add(u"parse STRING");
    const std::pair<Text, bool> cases[] = {
        {u"Set Variable", true},        {u"Mathematics", true},          {u"Define Component", true},
        {u"If", true},                  {u"GoTo Label", true},           {u"Label", true},
        {u"Unknown Statement", true},   {u"Comment", true},              {u"Write Registry", false},
        {u"Get Temporary File", false}, {u"Run Light Mode Setup", false}, {u"Reboot Computer", false},
        {u"Install Files", false},      {u"Parse String", false},  // the plug-in of that name
    };
    for (const auto& [name, neutral] : cases) {
        SCOPED_TRACE(ToUtf8(name));
        EXPECT_EQ(LeavesSystemAlone(name), neutral);
    }
}

// The parameter is expanded first and then read as a whole number. "$CODE$" becomes 1641 and "-2"
// stays negative, while "abc", "12x" and an empty text give 0: a leading number is not picked out
// of "12x".
TEST_F(CommandTableTest, TerminateWithExitCodeSetsTheExitCode) {
    struct Case {
        Text parameter;
        int exitCode;
    };
    const Case cases[] = {
        {u"3010", 3010}, {u"abc", 0}, {u"", 0}, {u"$CODE$", 1641}, {u"-2", -2}, {u"12x", 0},
    };
    SetVariable(u"CODE", u"1641", u"Test");
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.parameter));
        // A start value that none of the cases expects. With 0 here, a handler that never wrote
        // the exit code would pass the cases that expect 0.
        qiv::Run().ExitCode = 77;
        OneStatement statement(u"Terminate with Exit Code", {c.parameter});
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::EndOfRun);
        EXPECT_EQ(qiv::Run().ExitCode, c.exitCode);
    }
}

// Unlike "Terminate with Exit Code", this statement takes no code of its own. An earlier value,
// 3010 here, must survive so that the run can still report it.
TEST_F(CommandTableTest, TerminateInstallEndsTheRunAndKeepsTheExitCode) {
    qiv::Run().ExitCode = 3010;
    OneStatement statement(u"Terminate Install", {});
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::EndOfRun);
    EXPECT_EQ(qiv::Run().ExitCode, 3010);
}

}  // namespace
}  // namespace qiv
