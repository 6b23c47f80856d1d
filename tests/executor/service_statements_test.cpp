// The service, ODBC and assembly statements on both roads of the queued
// installation (what the Windows Installer road queues and records, what
// the native road hands to the engine's record), the account password kept
// out of the saved parameters and the log, and the statements acting at
// once: MSIFASTINSTALL, the .NET tool runs with their version fallback, the
// assembly cache lookup and "Register Library".
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/machine_protection.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "engines/com_registration.h"
#include "engines/dotnet_assemblies.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/msi_api.h"
#include "engines/native_records.h"
#include "executor/command_table.h"
#include "executor/service_statements.h"
#include "executor/start_section.h"
#include "tests/executor/one_statement.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"
#include "tests/support/scoped_variable.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

// The queued statements, each with its header; N = "one", DIR = C:\app.
const char kQueuedStatements[] =
    "> Set Variable \"N\" \"one\"\n"
    "> Set Variable \"DIR\" \"C:\\\\app\"\n"
    "> [header=IA] Install Assembly \"\" \"TRUE\" \"$DIR$\\\\asm\"\n"
    "> [header=CS] Control Service \"Svc$N$\" \"-arg $N$\" \"0\" \"10\" \"TRUE\"\n"
    "> [header=CF] Configure Service \"Svc$N$\" \"\" \"\" \"\" \"0\" \"1\" \"\" \"\"\n"
    "> [header=CR] Configure Service Failure \"Svc$N$\" \"\" \"\" \"\" \"60\" \"a,Restart the service,1000\" "
    "\"\" \"\" \"Reboot $N$\" \"C:\\\\prog.exe\" \"/x $N$\"\n"
    "> [header=IS] Install Service \"\" \"$DIR$\" \"\" \"Svc\" \"Svc Display\" \"Desc $N$\" \"0\" \"FALSE\" "
    "\"pass\" \"dep1~dep2\" \"0\" \"1\" \".\\\\user\" \"s3cr3t$N$\" \"-run\"\n"
    "> [header=OD] Create ODBC DSN \"DSN\" \"Driver\" \"TRUE\" \"A=[N]\"\n"
    "> [header=OI] Install ODBC Driver \"Drv\" \"\" \"\" \"$DIR$\\\\odbc\" \"\" \"X=1\"\n"
    "> Comment \"end\"\n";
// Statements are counted from 1: two Set Variable lines, then the seven queued statements at 3 to
// 9, so the closing Comment is number 10. Adding or removing a line in the script above moves this
// index.
constexpr int kEndIndex = 10;
// The order matches the statements in kQueuedStatements, because Prelude turns it into the
// expected start of the queued list and that list is compared line by line.
const Text kHeaders[] = {u"IA", u"CS", u"CF", u"CR", u"IS", u"OD", u"OI"};

// Runs whole scripts through ExecutorRunner and then inspects the shared lists they filled: the
// package properties on one road, the native spool list on the other.
class ServiceStatementsTest : public ::testing::Test {
protected:
    // The spool list and the job's cost are reached through global accessors, so they are reset
    // here. Otherwise records left by an earlier test would shift the counts and indexes checked
    // below.
    void SetUp() override {
        const std::string unique = "qiv-services-" + std::to_string(std::random_device{}());
        folder_ = std::filesystem::temp_directory_path() / unique;
        std::filesystem::create_directories(folder_);
        NativeSpoolList().Clear();
        NativeJob().SpoolCost = 0;
    }
    void TearDown() override {
        NativeSpoolList().Clear();
        // The error_code overload reports a failed removal instead of throwing, so a leftover
        // temporary folder does not fail a test that has otherwise passed.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Returns the script lines that put a run on the native road, with the journal placed in this
    // test's own folder. They are three statements, so everything appended after them has its
    // statement number raised by three.
    std::string NativeStart() const {
        const Text base = folder_.u16string() + u"\\journal";
        EXPECT_TRUE(NativeLogsExist(base, true));
        return "> Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n> Set Variable \"NATIVE_LOGGING\" \"" + ToUtf8(base) +
               "\"\n> Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n";
    }

    std::filesystem::path folder_;
    // Members are constructed before SetUp runs and destroyed after TearDown, so this wrapper
    // takes hold of the host functions before a test body can touch them.
    ScopedValue<NativeEngineHostFunctions> host_{NativeEngineHost()};
};

// Builds the pairs that open the queued list, one activation property per header set to FALSE:
// "AIA", "FALSE", "ACS", "FALSE" and so on, 14 lines in all. A statement that is reached later
// appends its own "A" + header with TRUE; the FALSE pair stays where it is.
std::vector<Text> Prelude() {
    std::vector<Text> lines;
    for (const Text& header : kHeaders) {
        lines.push_back(u"A" + header);
        lines.push_back(u"FALSE");
    }
    return lines;
}

// Compares three lists from one run: the properties queued for the package, the parameters saved
// for later, and the per-statement flags. The first two must agree line for line except for the
// account password, which the saved list holds in protected form.
TEST_F(ServiceStatementsTest, TheInstallerRoadQueuesEachStatementsValues) {
    ExecutorRunner runner(kQueuedStatements);
    TStringList queued, parameters, flags;
    // The lists are copied while the script is still in progress, just before its last statement,
    // so the checks do not depend on what the end of the run does to the shared state.
    runner.Before(kEndIndex, [&] {
        queued = QueuedInstallProperties();
        parameters = Globals().InstallParameters;
        flags = qiv::Run().InstallStatementFlags;
    });
    ASSERT_TRUE(runner.Run());
    EXPECT_TRUE(runner.Boxes().empty());
    std::vector<Text> expected = Prelude();
    // Names and values alternate. Only some parameters travel as properties: "Control Service"
    // queues its name and arguments but not "0", "10" or "TRUE", and "Configure Service" queues
    // the name alone. The numbers need not follow the script order either, since the description
    // of "Install Service" comes before the password there but lands in PIS_9. The "~" between
    // dependencies becomes "$NULL$".
    const std::vector<Text> reached = {
        u"AIA", u"TRUE", u"PIA_1", u"C:\\app\\asm",
        u"ACS", u"TRUE", u"PCS_1", u"Svcone", u"PCS_2", u"-arg one",
        u"ACF", u"TRUE", u"PCF_1", u"Svcone",
        // The program quoted and followed by its arguments.
        u"ACR", u"TRUE", u"PCR_1", u"Svcone", u"PCR_2", u"Reboot one", u"PCR_3", u"\"C:\\prog.exe\" /x one",
        u"AIS", u"TRUE", u"PIS_1", u"C:\\app", u"PIS_2", u"Svc", u"PIS_3", u"Svc Display", u"PIS_4", u"pass",
        u"PIS_5", u"dep1$NULL$dep2", u"PIS_6", u".\\user", u"PIS_7", u"s3cr3tone", u"PIS_8", u"-run",
        u"PIS_9", u"Desc one",
        // Only the activation.
        u"AOD", u"TRUE",
        u"AOI", u"TRUE", u"POI_1", u"C:\\app\\odbc"};
    expected.insert(expected.end(), reached.begin(), reached.end());
    EXPECT_EQ(queued.Lines(), expected);
    // One flag for each of the ten script statements: SKIP for the two Set Variable lines and the
    // Comment, TRUE for the seven that queue something.
    EXPECT_EQ(flags.Lines(), (std::vector<Text>{u"SKIP", u"SKIP", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE",
                                                u"TRUE", u"TRUE", u"SKIP"}));

    // The saved list is the same, but for the password, which it keeps
    // only in its protected form.
    std::vector<Text> saved = parameters.Lines();
    // The value is the line after its name. Both assertions are needed before password + 1 is
    // dereferenced: the first covers a missing name, the second a name that ends the list.
    const auto password = std::find(saved.begin(), saved.end(), u"PIS_7");
    ASSERT_NE(password, saved.end());
    ASSERT_NE(password + 1, saved.end());
    Text unprotected;
    // The protected text is checked by turning it back, not by comparing it with a fixed string.
    // The plain value is then put in its place in the copy, so that one comparison covers all the
    // remaining lines.
    ASSERT_TRUE(UnprotectForMachine(*(password + 1), unprotected));
    EXPECT_EQ(unprotected, u"s3cr3tone");
    *(password + 1) = u"s3cr3tone";
    EXPECT_EQ(saved, expected);
    // The search uses the part before $N$, so it catches the password both as written in the
    // script, "s3cr3t$N$", and after expansion, "s3cr3tone". It reads the parameters list itself,
    // not the edited copy.
    for (const Text& line : parameters.Lines()) EXPECT_EQ(line.find(u"s3cr3t"), Text::npos) << ToUtf8(line);
    for (const Text& line : runner.LogLines()) EXPECT_EQ(line.find(u"s3cr3t"), Text::npos) << ToUtf8(line);
}

// Runs the same script with the native engine switched on and checks each spool record's kind,
// statement number and parameters. The field order belongs to the record and differs from the
// script: "Control Service" is written with "10" "TRUE" at the end but recorded as TRUE, 10.
TEST_F(ServiceStatementsTest, TheNativeRoadHandsTheFetchedValuesToTheRecords) {
    ExecutorRunner runner(NativeStart() + kQueuedStatements);
    ASSERT_TRUE(runner.Run());
    EXPECT_TRUE(runner.Boxes().empty());
    struct Case {
        Text kind;
        std::vector<Text> fields;
    };
    // Only the assembly, "Install Service" and "Install ODBC Driver" records start with the
    // statement's header. Backslashes show which values were converted: "$DIR$\\asm" arrives as
    // C:\app\asm, while the failure program and the account name keep the doubled backslash of the
    // script. "A=[N]" arrives as A=one, so bracketed names are resolved as well.
    const Case cases[] = {
        {u"Install Assembly", {u"IA", u"C:\\app\\asm", u"TRUE"}},
        {u"Control Service", {u"Svcone", u"-arg one", u"0", u"TRUE", u"10"}},
        {u"Configure Service", {u"Svcone", u"0", u"1", u"", u""}},
        {u"Configure Service Failure",
         // The record takes the fetched texts; only the package's values
         // pass through the path form.
         {u"Svcone", u"Reboot one", u"\"C:\\\\prog.exe\" /x one", u"60", u"a,Restart the service,1000"}},
        {u"Install Service",
         {u"IS", u"Svc", u"Svc Display", u"Desc one", u"pass", u"dep1$NULL$dep2", u"C:\\app", u"0", u"FALSE", u"0",
          u"1", u".\\\\user", u"s3cr3tone", u"-run"}},
        {u"Create ODBC DSN", {u"DSN", u"Driver", u"TRUE", u"A=one"}},
        {u"Install ODBC Driver", {u"OI", u"Drv", u"C:\\app\\odbc", u"X=1"}},
    };
    // Each record takes four entries in the spool list, so seven statements make 28. The assertion
    // stops the test before records that may not be there are read by index.
    ASSERT_EQ(NativeSpoolList().Count(), 4 * static_cast<int>(std::size(cases)));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const NativeSpoolRecord record = NativeSpoolRecordAt(NativeSpoolList(), i);
        SCOPED_TRACE(ToUtf8(record.Kind));
        EXPECT_EQ(record.Kind, cases[i].kind);
        // Three lines from NativeStart and two Set Variable lines come first, so the first record
        // belongs to statement 6.
        EXPECT_EQ(record.StatementIndex, i + 6);
        // The expected text is built with the list's own CommaText, so fields that hold commas or
        // quotes, such as "a,Restart the service,1000", get the quoting that this list class
        // applies.
        TStringList fields;
        for (const Text& field : cases[i].fields) fields.Add(field);
        EXPECT_EQ(record.Parameters, fields.CommaText());
    }
    // Nothing was queued for a package.
    for (const Text& line : QueuedInstallProperties().Lines()) EXPECT_NE(line, u"TRUE");
}

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

using test::ScopedVariable;

// The statements acting at once, run one by one with the .NET calls, the
// registration and the redirection switches replaced by recorders.
class ActingStatementsTest : public ::testing::Test {
protected:
    // The recorders capture this and write to the fixture's members, so a test steers them by
    // filling existing_ and answers_ and reads runs_ and switches_ afterwards. No real tool is
    // started.
    void SetUp() override {
        DotNetFunctions& dotnet = DotNetSystem();
        dotnet.WindowsFolder = [] { return Text(u"C:\\Windows"); };
        dotnet.IsWow64 = [] { return false; };
        dotnet.FileExists = [this](const Text& path) { return existing_.count(path) != 0; };
        dotnet.WriteResource = [](const Text&, const Text&) { return false; };
        // Notes each start before answering, so failed attempts are recorded too. A program
        // without an entry in answers_ gives -1, which stands for a tool that could not be
        // started; a listed one gives its exit code.
        dotnet.RunAndWait = [this](const Text& program, const Text& parameters, const Text& folder) {
            runs_.push_back({program, parameters, folder});
            const auto answer = answers_.find(program);
            return answer == answers_.end() ? int32_t{-1} : answer->second;
        };
        NativeEngineHostFunctions& host = NativeEngineHost();
        // The host functions add only a word to one common list, which makes their order relative
        // to each other testable. The bool they receive is not recorded.
        host.DisableFsRedirection = [this](bool) { switches_.push_back(u"redirection off"); };
        host.RevertFsRedirection = [this](bool) { switches_.push_back(u"redirection back"); };
        host.ApplyRegistryView = [this] { switches_.push_back(u"view"); };
        host.ResetRegistryView = [this] { switches_.push_back(u"view reset"); };
    }

    // The defaulted comparison lets whole run lists be checked with a single EXPECT_EQ, covering
    // program, parameters and working folder in order.
    struct ToolRun {
        Text program, parameters, folder;
        bool operator==(const ToolRun&) const = default;
    };
    static Text Tool(TextView version, TextView tool) {
        return u"C:\\Windows\\Microsoft.NET\\Framework\\" + Text(version) + u"\\" + Text(tool);
    }

    // Both wrappers are constructed before SetUp installs the recorders, so they see the function
    // tables as they were before this test changed them.
    ScopedValue<DotNetFunctions> dotnet_{DotNetSystem()};
    ScopedValue<NativeEngineHostFunctions> host_{NativeEngineHost()};
    std::set<Text> existing_;
    // Keyed by the full program path, so the same tool can answer differently for each framework
    // version.
    std::map<Text, int32_t> answers_;
    std::vector<ToolRun> runs_;
    std::vector<Text> switches_;
};

// Each row gives the exit codes per version and the exact runs expected. Zero ends the search,
// while another code or a failed start moves on to the next older version. In the second row
// version 4 has no entry and gives -1, version 2 gives 3, and version 1.1 is tried last. The
// statement still returns Next when that one fails too.
TEST_F(ActingStatementsTest, EachDotNetToolFallsBackFromVersion4To2To11) {
    const Text v4 = u"v4.0.30319", v2 = u"v2.0.50727", v11 = u"v1.1.4322";
    const Text folder = u"C:\\app\\";
    struct Row {
        const char* what;
        Text command;
        std::vector<Text> params;
        TextView tool;
        std::map<TextView, int32_t> answers;  // version -> exit code; missing: start failure
        std::vector<std::pair<TextView, Text>> runs;  // version, parameters
    };
    // Optional flags may be packed behind the file name with "|". Without a flag the install form
    // is used. Version 1.1 of ngen has its own syntax, "/delete" for uninstall and nothing for
    // install, so the install row expects parameters that begin with a space.
    const Row rows[] = {
        {"ngen installs without a flag", u"Generate Native Images", {u"C:\\app\\a.dll"}, u"ngen.exe",
         {{v4, 0}}, {{v4, u"install \"C:\\app\\a.dll\""}}},
        {"ngen uninstall down to 1.1", u"Generate Native Images", {u"C:\\app\\a.dll|FALSE"}, u"ngen.exe",
         {{v2, 3}},
         {{v4, u"uninstall \"C:\\app\\a.dll\""}, {v2, u"uninstall \"C:\\app\\a.dll\""},
          {v11, u"/delete \"C:\\app\\a.dll\""}}},
        {"ngen 1.1 install has no verb", u"Generate Native Images", {u"C:\\app\\a.dll|TRUE"}, u"ngen.exe", {},
         {{v4, u"install \"C:\\app\\a.dll\""}, {v2, u"install \"C:\\app\\a.dll\""}, {v11, u" \"C:\\app\\a.dll\""}}},
        {"installutil stops at version 2", u"Run .NET Installer Class", {u"C:\\app\\a.dll", u"$YES$"},
         u"installutil.exe", {{v4, 1}, {v2, 0}}, {{v4, u" \"C:\\app\\a.dll\""}, {v2, u" \"C:\\app\\a.dll\""}}},
        {"installutil uninstall", u"Run .NET Installer Class", {u"C:\\app\\a.dll", u"FALSE"}, u"installutil.exe",
         {{v4, 0}}, {{v4, u"/u \"C:\\app\\a.dll\""}}},
        {"regasm registers", u"Register Assembly", {u"C:\\app\\a.dll"}, u"regasm.exe", {{v4, 0}},
         {{v4, u"/tlb \"C:\\app\\a.dll\" /silent"}}},
        {"regasm unregisters with codebase", u"Register Assembly", {u"C:\\app\\a.dll|FALSE|TRUE"}, u"regasm.exe",
         {{v4, 0}}, {{v4, u"/tlb /unregister \"C:\\app\\a.dll\" /silent /codebase"}}},
    };
    // Lets the installutil row pass its flag as $YES$, which shows that the parameter is expanded
    // before it is tested for TRUE.
    ScopedVariable yes(u"YES", u"TRUE");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        runs_.clear();
        switches_.clear();
        answers_.clear();
        for (const auto& [version, code] : row.answers) answers_[Tool(version, row.tool)] = code;
        // The constructor is given an initializer list, which cannot be built from a vector at run
        // time. The statement is therefore made empty and its block refilled: the identifying guid
        // first, then the row's parameters.
        OneStatement statement(row.command, std::initializer_list<Text>());
        statement.block.Clear();
        statement.block.Add(statement.guids[0]);
        for (const Text& p : row.params) statement.block.Add(p);
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        std::vector<ToolRun> expected;
        for (const auto& [version, parameters] : row.runs)
            expected.push_back({Tool(version, row.tool), parameters, folder});
        EXPECT_EQ(runs_, expected);
        // One pair of switches surrounds the whole fallback, even when three versions are tried,
        // and the registry view is left alone.
        EXPECT_EQ(switches_, (std::vector<Text>{u"redirection off", u"redirection back"}));
    }
}

TEST_F(ActingStatementsTest, ADisplayNameIsLookedUpInTheCacheFoldersVersion2LayoutFirst) {
    const Text name = u"Lib, Version=1.2.0.0, Culture=neutral, PublicKeyToken=abc123";
    const Text v2Msil = u"C:\\Windows\\assembly\\GAC_MSIL\\Lib\\1.2.0.0__abc123\\Lib.dll";
    const Text v2Gac = u"C:\\Windows\\assembly\\GAC\\Lib\\1.2.0.0__abc123\\Lib.dll";
    const Text v4Msil = u"C:\\Windows\\Microsoft.NET\\assembly\\GAC_MSIL\\Lib\\v4.0_1.2.0.0__abc123\\Lib.dll";
    const Text v4x86 = u"C:\\Windows\\Microsoft.NET\\assembly\\GAC_32\\Lib\\v4.0_1.2.0.0__abc123\\Lib.dll";
    struct Row {
        std::set<Text> existing;
        Text name, found;
    };
    // The rows fix the order of the search. A file in the version 2 layout wins over one in
    // version 4, GAC_MSIL wins over GAC, and in version 4 GAC_MSIL wins over GAC_32. With no match
    // the name comes back unchanged.
    const Row rows[] = {
        {{v2Gac, v4Msil}, name, v2Gac},
        {{v2Msil, v2Gac}, name, v2Msil},
        {{v4x86, v4Msil}, name, v4Msil},
        {{}, name, name},
        // Text after the token is part of the token: never found.
        {{v2Msil, v4Msil}, name + u", processorArchitecture=MSIL", name + u", processorArchitecture=MSIL"},
    };
    for (const Row& row : rows) {
        existing_ = row.existing;
        EXPECT_EQ(FindAssemblyInCache(row.name), row.found);
    }

    // The statement runs regasm in the found file's folder; a name that is
    // not found goes to regasm unchanged, with no working folder.
    for (const bool found : {true, false}) {
        existing_ = found ? std::set<Text>{v4Msil} : std::set<Text>{};
        runs_.clear();
        // Exit code 0 for version 4 ends the fallback at the first tool, so exactly one run is
        // expected below.
        answers_[Tool(u"v4.0.30319", u"regasm.exe")] = 0;
        OneStatement statement(u"Register Assembly", {name + u"|TRUE|FALSE"});
        DispatchStatement(statement.run);
        ASSERT_EQ(runs_.size(), 1u);
        EXPECT_EQ(runs_[0].parameters, u"/tlb \"" + (found ? v4Msil : name) + u"\" /silent");
        EXPECT_EQ(runs_[0].folder, found ? ExtractFilePath(v4Msil) : Text());
    }
}

// The value is a sum of bits: the first parameter counts 1, the second 2 and the third 4, so TRUE,
// FALSE, TRUE gives 1 + 4 = 5. The pair goes both to the package's properties and to the saved
// parameters.
TEST_F(ActingStatementsTest, AccelerateQueuesTheFlagsOfItsTrueParameters) {
    struct Row {
        Text p1, p2, p3, value;
    };
    // The last two rows cover the reading of flags: "-1" and lower-case "true" count as true,
    // giving 7, while empty texts count as false, leaving only the 2.
    const Row rows[] = {{u"FALSE", u"FALSE", u"FALSE", u"0"}, {u"TRUE", u"FALSE", u"TRUE", u"5"},
                        {u"-1", u"true", u"TRUE", u"7"},      {u"", u"TRUE", u"", u"2"}};
    for (const Row& row : rows) {
        // Both lists outlive a single statement, so without clearing them the pairs of earlier
        // rows would still be there and the comparison with one pair would fail.
        QueuedInstallProperties().Clear();
        Globals().InstallParameters.Clear();
        OneStatement statement(u"Accelerate Windows Installer", {row.p1, row.p2, row.p3});
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        const std::vector<Text> pair = {u"MSIFASTINSTALL", row.value};
        EXPECT_EQ(QueuedInstallProperties().Lines(), pair);
        EXPECT_EQ(Globals().InstallParameters.Lines(), pair);
    }
    // Leaves the shared lists empty for whichever test runs next.
    QueuedInstallProperties().Clear();
    Globals().InstallParameters.Clear();
}

// Checks that the outcome of the registration is written to the variable named by the third
// parameter, and that the redirection and registry view switches are undone on success and on
// failure alike.
TEST_F(ActingStatementsTest, RegisterLibraryWritesItsAnswerInsideTheSwitches) {
    ScopedValue<ComRegistrationFunctions> com{ComRegistrationSystem()};
    std::vector<std::pair<Text, bool>> calls;
    bool answer = true;
    ComRegistrationFunctions& system = ComRegistrationSystem();
    system.InitializeOle = [] { return false; };
    system.CurrentFolder = [] { return Text(); };
    system.SetCurrentFolder = [](const Text&) {};
    system.ReadBytes = [](const Text&, uint64_t, size_t) { return std::string(); };
    // The lambda holds answer by reference, so each row can change its behaviour. A refused
    // registration is reported by an exception, which the statement must turn into FALSE in the
    // result variable.
    system.DllServer = [&](const Text& file, bool doRegister) {
        calls.push_back({file, doRegister});
        if (!answer) throw std::runtime_error("registration failed");
        return true;
    };
    ScopedVariable dir(u"DIR", u"C:\\lib");
    struct Row {
        Text flag;
        bool answer;
        Text result;
    };
    // The second row unregisters successfully and still expects TRUE: the result tells whether the
    // call worked, not which direction was asked for.
    const Row rows[] = {{u"TRUE", true, u"TRUE"}, {u"FALSE", true, u"TRUE"}, {u"TRUE", false, u"FALSE"}};
    for (const Row& row : rows) {
        calls.clear();
        switches_.clear();
        answer = row.answer;
        // Starts empty for each row, so a TRUE or FALSE found afterwards was written by this
        // statement and not by the one before.
        ScopedVariable result(u"RESULT", u"");
        OneStatement statement(u"Register Library", {u"$DIR$\\\\x.dll", row.flag, u"RESULT"});
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], (std::pair<Text, bool>{u"C:\\lib\\x.dll", row.flag == u"TRUE"}));
        EXPECT_EQ(GetVariable(u"RESULT"), row.result);
        // The switches are undone in the reverse order of setting them. The third row expects the
        // same four entries, so the undoing also has to happen when DllServer throws.
        EXPECT_EQ(switches_,
                  (std::vector<Text>{u"redirection off", u"view", u"view reset", u"redirection back"}));
    }
}

// Feeds the statement a package database made of fakes and checks which removal tools are started.
// The search stops at the first exit code 0; after a failure of the last tool the statement still
// goes on with Next.
TEST_F(ActingStatementsTest, RemoveAssembliesTriesTheNextToolOnlyAfterAFailure) {
    // One assembly in the package: every query answers one row.
    MsiApiFunctions fake;
    DotNetSystem().Installer = [&fake]() -> MsiApiFunctions& { return fake; };
    int fetched = 0;
    fake.OpenDatabase = [](const Text&, uint32_t, MsiHandle& db) {
        db = 1;
        return kMsiSuccess;
    };
    fake.DatabaseOpenView = [](MsiHandle, const Text&, MsiHandle& view) {
        view = 2;
        return kMsiSuccess;
    };
    fake.CreateRecord = [](uint32_t) { return MsiHandle{3}; };
    fake.RecordSetString = [](MsiHandle, uint32_t, const Text&) { return kMsiSuccess; };
    // Executing a view resets the fetch counter, so each query yields its single row again,
    // however many queries the statement makes.
    fake.ViewExecute = [&](MsiHandle, MsiHandle) {
        fetched = 0;
        return kMsiSuccess;
    };
    // The first fetch after an execute hands out record 4, and the following ones report the end
    // of the rows. Without that end a loop over the rows would not finish.
    fake.ViewFetch = [&](MsiHandle, MsiHandle& record) {
        if (fetched++ > 0) return kMsiNoMoreItems;
        record = 4;
        return kMsiSuccess;
    };
    // Each column reads as "X", which is why the tool parameters expected below are "/u
    // X,Version=X".
    fake.RecordGetString = [](MsiHandle, uint32_t, Text& value) {
        value = u"X";
        return kMsiSuccess;
    };
    fake.ViewClose = [](MsiHandle) { return kMsiSuccess; };
    fake.CloseHandle = [](MsiHandle) { return kMsiSuccess; };
    ScopedVariable support(u"SUPPORTDIR", u"C:\\sup");
    // The first two tools are expected in the folder named by SUPPORTDIR, the third in the version
    // 1.1 framework folder.
    const Text tool40 = u"C:\\sup\\mgacy.exe", tool20 = u"C:\\sup\\mgac.exe";
    const Text tool11 = Tool(u"v1.1.4322", u"gacutil.exe");
    struct Row {
        std::map<Text, int32_t> answers;
        std::vector<Text> programs;
    };
    // In the second row the first tool has no answer and so gives -1, which leads to the next tool
    // just as exit code 1 does in the third row. The last tool has no answer there either, and
    // nothing is tried after it.
    const Row rows[] = {
        {{{tool40, 0}}, {tool40}},
        {{{tool20, 0}}, {tool40, tool20}},
        {{{tool40, 1}, {tool20, 1}}, {tool40, tool20, tool11}},
    };
    for (const Row& row : rows) {
        runs_.clear();
        answers_ = row.answers;
        OneStatement statement(u"Remove Assemblies", std::initializer_list<Text>());
        statement.run.MsiPath = u"C:\\p\\setup.msi";
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        std::vector<Text> programs;
        for (const ToolRun& run : runs_) {
            programs.push_back(run.program);
            EXPECT_EQ(run.parameters, u"/u X,Version=X");
        }
        EXPECT_EQ(programs, row.programs);
    }
}

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

// The failure command of "Configure Service Failure" as the native record
// receives it: a program quoted before its arguments; "[~]" (any letter
// case) and an empty program go on unchanged, arguments dropped.
TEST_F(ServiceStatementsTest, TheFailureCommandQuotesOnlyARealProgram) {
    struct Row {
        std::string program, arguments;
        Text command;
    };
    // The record keeps the doubled backslash of the script. With a real program the separating
    // space is added even when the arguments are empty, so the second command ends in a space.
    const Row rows[] = {
        {"C:\\\\p.exe", "-a", u"\"C:\\\\p.exe\" -a"},
        {"C:\\\\p.exe", "", u"\"C:\\\\p.exe\" "},
        {"[~]", "-a", u"[~]"},
        {"[~]", "", u"[~]"},
        {"", "-a", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        // SetUp clears the list only once per test, while this loop runs a script per row. Without
        // clearing it here the count of four entries, one record, would hold for the first row
        // only.
        NativeSpoolList().Clear();
        ExecutorRunner runner(NativeStart() +
                              "> Configure Service Failure \"S\" \"\" \"\" \"\" \"0\" \"\" \"\" \"\" \"m\" \"" +
                                  row.program + "\" \"" + row.arguments + "\"\n");
        ASSERT_TRUE(runner.Run());
        ASSERT_EQ(NativeSpoolList().Count(), 4);
        TStringList fields;
        // Splitting the parameters again undoes the comma quoting. Field 0 is the service name,
        // field 1 the message "m" and field 2 the command under test.
        fields.SetDelimitedText(NativeSpoolRecordAt(NativeSpoolList(), 0).Parameters, u',');
        ASSERT_GE(fields.Count(), 3);
        EXPECT_EQ(fields.Get(2), row.command);
    }
}

}  // namespace
}  // namespace qiv
