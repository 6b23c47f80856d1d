/*
 * Drives statements that query or change installation state through DispatchStatement and checks
 * what they leave behind in variables, global run state or recorded calls. System access goes
 * through function tables that a test swaps for lambdas. Those tables and the globals are held in
 * ScopedValue, and most variables in ScopedVariable, so a test's changes are undone when it ends.
 * Where a statement looks at real files, StateFolder supplies a temporary folder, and RunForResult
 * serves the statements that answer in a variable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/variable_access.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "executor/install_state_statements.h"
#include "executor/variable_statements.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/show_units.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;
using test::ScopedVariable;
using test::ShowUnits;

TEST(Set64BitMode, TheLastParameterThatIsExactlyTrueChoosesTheMode) {
    struct Row {
        Text p1, p2, p3;
        Text before, after;
    };
    // The first parameter stands for Win32, the second for ia64 and the third for x64, and a later
    // TRUE overrides an earlier one. So TRUE, FALSE, TRUE ends at x64, and TRUE, TRUE, FALSE at
    // ia64.
    const Row rows[] = {
        {u"TRUE", u"FALSE", u"TRUE", u"Win32", u"x64"},
        {u"TRUE", u"TRUE", u"FALSE", u"x64", u"ia64"},
        {u"TRUE", u"FALSE", u"FALSE", u"x64", u"Win32"},
        {u"FALSE", u"FALSE", u"TRUE", u"Win32", u"x64"},
        // Nothing matches: the mode stays.
        {u"true", u"True", u"-1", u"x64", u"x64"},
        {u"", u"", u"", u"ia64", u"ia64"},
        // Compared as written: a variable reference is not expanded.
        {u"$YES$", u"", u" TRUE", u"Win32", u"Win32"},
    };
    ScopedValue<Text> mode{qiv::Run().PlatformName};
    for (const Row& row : rows) {
        // Rows that expect a change start from a different mode, so a statement that did nothing
        // would fail them.
        qiv::Run().PlatformName = row.before;
        OneStatement statement(u"Set 64 Bit Mode", {row.p1, row.p2, row.p3});
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        EXPECT_EQ(qiv::Run().PlatformName, row.after) << ShowUnits(row.p1) << " " << ShowUnits(row.p2);
    }
}

// A folder of the test's own, removed afterwards.
class StateFolder {
public:
    // The random number in the name keeps test processes that run side by side out of each other's
    // folder.
    StateFolder()
        : path_(std::filesystem::temp_directory_path() / ("qiv-state-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(path_);
    }
    ~StateFolder() {
        // The overload with an error code does not throw for a file system error, which matters in
        // a destructor; a folder that cannot be removed is left.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Returns the path in either case. With create false nothing is touched: a file already there
    // stays, and a missing one stays missing. The temporary stream closes at the end of its
    // statement, so the file is not held open by the test.
    Text File(const std::string& name, bool create) const {
        if (create) std::ofstream(path_ / name) << "x";
        return (path_ / name).u16string();
    }
    // A base name in the folder, written with a backslash as the engine
    // writes it.
    Text Base(const std::string& name) const { return path_.u16string() + u"\\" + FromUtf8(name); }

private:
    std::filesystem::path path_;
};

// Runs one statement and answers the variable RESULT.
Text RunForResult(const Text& command, std::initializer_list<Text> params) {
    // Starts RESULT empty, so a statement that never writes it yields an empty text and not an
    // earlier answer. The value is read for the return before the scope puts the old one back.
    ScopedVariable result(u"RESULT", u"");
    OneStatement statement(command, params);
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    return GetVariable(u"RESULT");
}

// A failed exclusive open is tried once more before the file counts as locked, hence two attempts
// for the held file. A missing file is answered FALSE without any attempt to open it.
TEST(IsFileLocked, AFileThatDoesNotOpenExclusivelyIsLockedAMissingOneIsNot) {
    StateFolder folder;
    ScopedValue<InstallStateFunctions> table{InstallStateSystem()};
    struct Row {
        const char* what;
        bool exists;
        int opensFromAttempt;  // 0: never
        Text result;
        int attempts;
    };
    const Row rows[] = {
        {"free file", true, 1, u"FALSE", 1},
        {"held file", true, 0, u"TRUE", 2},
        {"opens on the second try", true, 2, u"FALSE", 2},
        {"missing file", false, 1, u"FALSE", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int attempts = 0;
        InstallStateSystem().OpenExclusive = [&](const Text&) {
            ++attempts;
            // With opensFromAttempt at 2 the first call fails (1 is below 2) and the second
            // succeeds. Zero is checked separately, because every attempt number would be at least
            // 0.
            return row.opensFromAttempt != 0 && attempts >= row.opensFromAttempt;
        };
        const Text file = folder.File(row.what, row.exists);
        EXPECT_EQ(RunForResult(u"Is File Locked", {file, u"RESULT"}), row.result);
        EXPECT_EQ(attempts, row.attempts);
    }
}

TEST(IsSetupInstalled, OnlyState5IsInstalled) {
    ScopedValue<NativeJournalFunctions> journal{NativeJournalSystem()};
    StateFolder folder;
    const Text cache = folder.Base("cache");
    // The registered name alone is not the condition under test, so the logs have to be in place
    // at this base name before the native rows run.
    ASSERT_TRUE(NativeLogsExist(cache, true));
    // Uses the Windows Installer states: 5 is installed for the user, 1 is advertised, and -1 is
    // an unknown product. Only the first may give TRUE.
    NativeJournalSystem().MsiQueryProductState = [](const Text& code) {
        return code == u"{INSTALLED}" ? int32_t{5} : code == u"{ADVERTISED}" ? int32_t{1} : int32_t{-1};
    };
    NativeJournalSystem().RegisteredEngineCache = [&](const Text& name) {
        return name == u"Installed Setup" ? cache : Text(u"C:\nowhere\cache");
    };
    // The double compares the whole code, so the first row passes only if $CODE$ is expanded
    // before the query.
    ScopedVariable code(u"CODE", u"{INSTALLED}");
    struct Row {
        Text command, parameter, result;
    };
    const Row rows[] = {
        {u"Is MSI Setup Installed", u"$CODE$", u"TRUE"},
        {u"Is MSI Setup Installed", u"{ADVERTISED}", u"FALSE"},
        {u"Is MSI Setup Installed", u"{MISSING}", u"FALSE"},
        {u"Is Native Setup Installed", u"Installed Setup", u"TRUE"},
        {u"Is Native Setup Installed", u"Missing Setup", u"FALSE"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RunForResult(row.command, {row.parameter, u"RESULT"}), row.result) << ShowUnits(row.parameter);
}

TEST(UseDownloadEngine, TheEngineLivesInTheSupportFolderAndAnEmptySwitchClearsBoth) {
    ScopedValue<WebMediaState> web{Globals().WebMedia};
    ScopedVariable support(u"SUPPORTDIR", u"C:\\sup");
    ScopedVariable argument(u"ARG", u"x");
    // Both fields start with a value that neither statement would produce, so each has to be
    // really overwritten.
    Globals().WebMedia.DownloadEngineDll = u"old";
    Globals().WebMedia.DownloadEngineArgument = u"old";
    OneStatement on(u"Use Download Engine", {u"TRUE", u"--mode=$ARG$", u"dl.dll"});
    DispatchStatement(on.run);
    EXPECT_EQ(Globals().WebMedia.DownloadEngineDll, u"C:\\sup\\dl.dll");
    EXPECT_EQ(Globals().WebMedia.DownloadEngineArgument, u"--mode=x");
    // The argument and DLL name are still given, but the empty switch wins: both fields end empty,
    // and no path is built from the support folder.
    OneStatement off(u"Use Download Engine", {u"", u"--mode=$ARG$", u"dl.dll"});
    DispatchStatement(off.run);
    EXPECT_EQ(Globals().WebMedia.DownloadEngineDll, u"");
    EXPECT_EQ(Globals().WebMedia.DownloadEngineArgument, u"");
}

TEST(FeatureSelections, SavedAndLoadedWithTheRedirectionOff) {
    ScopedValue<InstallStateFunctions> table{InstallStateSystem()};
    ScopedValue<NativeEngineHostFunctions> host{NativeEngineHost()};
    ScopedValue<ExecutorPlatformFunctions> platform{ExecutorPlatform()};
    StateFolder folder;
    std::vector<Text> calls;
    NativeEngineHost().DisableFsRedirection = [&](bool) { calls.push_back(u"off"); };
    NativeEngineHost().RevertFsRedirection = [&](bool) { calls.push_back(u"back"); };
    // The flags are spelled into the recorded text, so the comparison below also pins them: saving
    // omits media and starts fresh, while loading takes selections only and does not skip sizes.
    InstallStateSystem().SaveSetupState = [&](const Text& path, bool omitMedia, bool fresh) {
        calls.push_back(u"save " + path + (omitMedia ? u" omit" : u"") + (fresh ? u" fresh" : u""));
    };
    ExecutorPlatform().LoadSetupState = [&](const Text& path, bool selectionsOnly, bool skipSizes) {
        calls.push_back(u"load " + path + (selectionsOnly ? u" selections" : u"") + (skipSizes ? u" skip" : u""));
    };
    const Text existing = folder.File("state.dat", true);
    const Text missing = folder.File("none.dat", false);
    ScopedVariable file(u"FILE", existing);
    // The last pair names a file that does not exist. It is expected to leave "off" and "back"
    // with no load between them, so the redirection is restored on that path too.
    for (const auto& [command, path] : {std::pair<Text, Text>{u"Save Feature Selections", u"$FILE$"},
                                        {u"Load Feature Selections", u"$FILE$"},
                                        {u"Load Feature Selections", missing}}) {
        OneStatement statement(command, {path});
        DispatchStatement(statement.run);
    }
    EXPECT_EQ(calls, (std::vector<Text>{u"off", u"save " + existing + u" omit fresh", u"back", u"off",
                                        u"load " + existing + u" selections", u"back", u"off", u"back"}));
}

// The identities and flags are set once, before the loop, and carry over from row to row. The row
// that changes them must therefore stay last, or the unchanged rows would compare against the new
// identities.
TEST(TransformInstance, ANewInstanceGetsNewIdentitiesUnlessNotAskedOrPatched) {
    StateFolder folder;
    ScriptModel& script = Script();
    ScopedValue<Text> product{script.ProductGuid, u"{OLD-PRODUCT}"};
    ScopedValue<Text> cache{script.SetupCacheName, u"{OLD-CACHE}"};
    ScopedValue<bool> requested{qiv::Run().NewInstanceRequested, false};
    ScopedValue<bool> regenerated{qiv::Run().ComponentIdsRegenerated, true};
    ScopedValue<VariableStatementSystemFunctions> guids{VariableStatementSystem()};
    int made = 0;
    // Numbers the identities in the order they are requested, which shows that the product gets
    // the first and the cache name the second. One character holds the number, so it reads as a
    // digit only up to 9.
    VariableStatementSystem().NewGuid = [&] { return u"{NEW-" + Text(1, static_cast<char16_t>(u'0' + ++made)) + u"}"; };
    struct Row {
        const char* what;
        Text newInstance;
        bool patch;
        bool changes;
    };
    const Row rows[] = {
        {"not a new instance", u"FALSE", false, false},
        {"a patch beside the package", u"TRUE", true, false},
        {"a new instance", u"TRUE", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        made = 0;
        ScopedVariable newInstance(u"NEWINSTANCE", row.newInstance);
        if (row.patch) folder.File("setup.msp", true);
        OneStatement statement(u"Transform Instance", std::initializer_list<Text>());
        // Only the path is needed: setup.msi is not created, but its folder is where the statement
        // looks for setup.msp.
        statement.run.MsiPath = folder.File("setup.msi", false);
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        EXPECT_EQ(script.ProductGuid, row.changes ? u"{NEW-1}" : u"{OLD-PRODUCT}");
        EXPECT_EQ(script.SetupCacheName, row.changes ? u"{NEW-2}" : u"{OLD-CACHE}");
        EXPECT_EQ(qiv::Run().NewInstanceRequested, row.changes);
        // The flag starts as true, and a new instance must reset it to false.
        EXPECT_EQ(qiv::Run().ComponentIdsRegenerated, !row.changes);
        if (row.changes) {
            // The bootstrap ran again with the new identity.
            EXPECT_EQ(GetVariable(u"PRODUCTCODE"), u"{NEW-1}");
            EXPECT_EQ(GetVariable(u"REVISIONCODE"), u"{NEW-2}");
        }
        // Takes away the patch of this row; otherwise the next row would find it and keep the old
        // identities. Rows without a patch have nothing to remove, so the result is ignored.
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(folder.File("setup.msp", false)), ignored);
    }
}

}  // namespace
}  // namespace qiv
