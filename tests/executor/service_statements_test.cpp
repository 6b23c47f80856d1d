// The service, ODBC and assembly statements on both roads of the queued
// installation (what the Windows Installer road queues and records, what
// the native road hands to the engine's record), the account password kept
// out of the saved parameters and the log, and the statements acting at
// once: MSIFASTINSTALL, the .NET tool runs with their version fallback, the
// assembly cache lookup and "Register Library".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/executor_globals.h"
#include "core/machine_protection.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "engines/com_registration.h"
#include "engines/dotnet_assemblies.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "executor/command_table.h"
#include "executor/service_statements.h"
#include "executor/start_section.h"
#include "tests/executor/one_statement.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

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
constexpr int kEndIndex = 10;
const Text kHeaders[] = {u"IA", u"CS", u"CF", u"CR", u"IS", u"OD", u"OI"};

class ServiceStatementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string unique = "qiv-services-" + std::to_string(std::random_device{}());
        folder_ = std::filesystem::temp_directory_path() / unique;
        std::filesystem::create_directories(folder_);
        NativeSpoolList().Clear();
        NativeJob().SpoolCost = 0;
    }
    void TearDown() override {
        NativeSpoolList().Clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string NativeStart() const {
        const Text base = folder_.u16string() + u"\\journal";
        EXPECT_TRUE(NativeLogsExist(base, true));
        return "> Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n> Set Variable \"NATIVE_LOGGING\" \"" + ToUtf8(base) +
               "\"\n> Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n";
    }

    std::filesystem::path folder_;
    ScopedValue<NativeEngineHostFunctions> host_{NativeEngineHost()};
};

std::vector<Text> Prelude() {
    std::vector<Text> lines;
    for (const Text& header : kHeaders) {
        lines.push_back(u"A" + header);
        lines.push_back(u"FALSE");
    }
    return lines;
}

TEST_F(ServiceStatementsTest, TheInstallerRoadQueuesEachStatementsValues) {
    ExecutorRunner runner(kQueuedStatements);
    TStringList queued, parameters, flags;
    runner.Before(kEndIndex, [&] {
        queued = QueuedInstallProperties();
        parameters = Globals().InstallParameters;
        flags = qiv::Run().InstallStatementFlags;
    });
    ASSERT_TRUE(runner.Run());
    EXPECT_TRUE(runner.Boxes().empty());
    std::vector<Text> expected = Prelude();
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
    EXPECT_EQ(flags.Lines(), (std::vector<Text>{u"SKIP", u"SKIP", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE",
                                                u"TRUE", u"TRUE", u"SKIP"}));

    // The saved list is the same, but for the password, which it keeps
    // only in its protected form.
    std::vector<Text> saved = parameters.Lines();
    const auto password = std::find(saved.begin(), saved.end(), u"PIS_7");
    ASSERT_NE(password, saved.end());
    ASSERT_NE(password + 1, saved.end());
    Text unprotected;
    ASSERT_TRUE(UnprotectForMachine(*(password + 1), unprotected));
    EXPECT_EQ(unprotected, u"s3cr3tone");
    *(password + 1) = u"s3cr3tone";
    EXPECT_EQ(saved, expected);
    for (const Text& line : parameters.Lines()) EXPECT_EQ(line.find(u"s3cr3t"), Text::npos) << ToUtf8(line);
    for (const Text& line : runner.LogLines()) EXPECT_EQ(line.find(u"s3cr3t"), Text::npos) << ToUtf8(line);
}

TEST_F(ServiceStatementsTest, TheNativeRoadHandsTheFetchedValuesToTheRecords) {
    ExecutorRunner runner(NativeStart() + kQueuedStatements);
    ASSERT_TRUE(runner.Run());
    EXPECT_TRUE(runner.Boxes().empty());
    struct Case {
        Text kind;
        std::vector<Text> fields;
    };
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
    ASSERT_EQ(NativeSpoolList().Count(), 4 * static_cast<int>(std::size(cases)));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const NativeSpoolRecord record = NativeSpoolRecordAt(NativeSpoolList(), i);
        SCOPED_TRACE(ToUtf8(record.Kind));
        EXPECT_EQ(record.Kind, cases[i].kind);
        EXPECT_EQ(record.StatementIndex, i + 6);
        TStringList fields;
        for (const Text& field : cases[i].fields) fields.Add(field);
        EXPECT_EQ(record.Parameters, fields.CommaText());
    }
    // Nothing was queued for a package.
    for (const Text& line : QueuedInstallProperties().Lines()) EXPECT_NE(line, u"TRUE");
}

}  // namespace
}  // namespace qiv
