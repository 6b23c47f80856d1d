// The service and ODBC operations against the real system under Wine: a
// fixture service installed through "Install Service", started and
// stopped with waiting, given a start type, then removed by the uninstall
// of its element; an ODBC driver's usage count through two installs and
// one undo; a data source reaching the fixture driver's setup library with
// its attributes; and the Restart Manager's call protocol against the
// system's library.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/win/wide.h"
#include "engines/native_service_operations.h"
#include "engines/restart_manager.h"
#include "system/registry.h"
#include "tests/engines/native_undo_fixture.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

// Operations take their parameters by position, so an empty string here holds a place and must not
// be dropped. Leaving out one in the middle would shift every later field.
TStringList Fields(std::initializer_list<Text> fields) {
    TStringList list;
    for (const Text& field : fields) list.Add(field);
    return list;
}

// Check found before the rest: a startType of 0 is also the value of SERVICE_BOOT_START, so the
// default alone does not show that nothing was read.
struct ServiceConfig {
    bool found = false;
    DWORD startType = 0;
    Text binaryPath;
    Text displayName;
};

// Asks the service control manager afresh on each call and keeps no handle open afterwards, as an
// open service handle would delay a deletion. The result has found false when the manager, the
// service or its configuration cannot be reached.
ServiceConfig QueryConfig(const Text& name) {
    ServiceConfig config;
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return config;
    SC_HANDLE service = ::OpenServiceW(manager, W(name), SERVICE_QUERY_CONFIG);
    if (service != nullptr) {
        // QueryServiceConfigW puts the strings behind the structure in this same buffer and
        // lpBinaryPathName and lpDisplayName point into it, so they are converted to Text before
        // the buffer goes away.
        std::vector<BYTE> buffer(8192);
        DWORD needed = 0;
        auto* qc = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (::QueryServiceConfigW(service, qc, static_cast<DWORD>(buffer.size()), &needed)) {
            config.found = true;
            config.startType = qc->dwStartType;
            config.binaryPath = FromW(qc->lpBinaryPathName);
            config.displayName = FromW(qc->lpDisplayName);
        }
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    return config;
}

// Answers 0 when the service cannot be opened or queried. No service state has that value
// (SERVICE_STOPPED is 1), so a missing service never passes for a stopped one.
DWORD QueryState(const Text& name) {
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? ::OpenServiceW(manager, W(name), SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status = {};
    if (service != nullptr) ::QueryServiceStatus(service, &status);
    if (service != nullptr) ::CloseServiceHandle(service);
    if (manager != nullptr) ::CloseServiceHandle(manager);
    return status.dwCurrentState;
}

// Adds a media folder and names of its own for a service, a driver and a data source to the undo
// fixture. Those three live in machine-wide places, outside the test's folder, so TearDown has to
// remove them itself.
class NativeServiceWinTest : public test::NativeUndoFixture {
protected:
    void SetUp() override {
        // The base runs first because the paths and the suffix below are built from its folder.
        NativeUndoFixture::SetUp();
        media_ = folderText_ + u"media\\";
        app_ = folderText_ + u"app\\";
        ::CreateDirectoryW(W(media_), nullptr);
        qiv::Run().MediaFolder = media_;
        ScriptVariables().SetItem(u"REVISIONCODE", u"rev");
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE", u"ALWAYS");
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
        // The lambda captures this fixture and builds the path at call time, so it may be called
        // only while the test object lives.
        NativeJournalSystem().EngineCacheFolder = [this](bool) { return folderText_ + u"cache\\"; };
        // The folder's own name serves as suffix, which ties the machine-wide names to this test's
        // folder and keeps them apart from those of a run in another folder.
        suffix_ = folder_.filename().u16string();
        service_ = u"QivSvc" + suffix_;
        driver_ = u"Qiv Driver " + suffix_;
        dsn_ = u"QivDsn" + suffix_;
    }
    // Cleans up whatever a failed assertion left behind. After a passing test much of it is
    // already gone, so results and errors are ignored. The service is stopped before it is
    // deleted, since Windows keeps a running service registered, merely marked for deletion, until
    // it ends.
    void TearDown() override {
        SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (SC_HANDLE service = manager ? ::OpenServiceW(manager, W(service_), SERVICE_ALL_ACCESS) : nullptr) {
            SERVICE_STATUS status = {};
            ::ControlService(service, SERVICE_CONTROL_STOP, &status);
            ::DeleteService(service);
            ::CloseServiceHandle(service);
        }
        if (manager != nullptr) ::CloseServiceHandle(manager);
        uint32_t error = 0;
        RegRemoveKeyTree(kHkeyLocalMachine, u"SOFTWARE\\ODBC\\ODBCINST.INI\\" + driver_, u"", error);
        RegRemoveValue(kHkeyLocalMachine, u"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", driver_, u"", error);
        RegRemoveKeyTree(kHkeyLocalMachine, u"SOFTWARE\\ODBC\\ODBC.INI\\" + dsn_, u"", error);
        RegRemoveValue(kHkeyLocalMachine, u"SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources", dsn_, u"", error);
        NativeUndoFixture::TearDown();
    }
    // Needs the media folder that SetUp creates. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    void Fixture(const char* built, const Text& name) {
        ASSERT_TRUE(::CopyFileW(W(test::BuildPath(std::string("test-servers/") + built)), W(media_ + name), FALSE));
    }
    // The table is a flat list of pairs, opened by the name H1 that the install operations pass as
    // their first field. With the single entry svc.exe and an empty text it holds four rows: H1,
    // empty, svc.exe, empty.
    void Table(std::initializer_list<std::pair<Text, Text>> entries) {
        THashedStringList& table = Script().NativeFileTable;
        table.Add(u"H1");
        table.Add(u"");
        for (const auto& [source, extra] : entries) {
            table.Add(source);
            table.Add(extra);
        }
    }
    // The fixed TRUE asks for waiting, which lets the tests query the state straight after the
    // call without polling.
    bool Control(const Text& action, const Text& startCode) {
        return RunOperation(thread_, kNativeControlService, Fields({service_, u"", action, u"TRUE", startCode}));
    }
    uint32_t UsageCount() const {
        uint32_t error = 0, value = 0;
        RegReadDWord(kHkeyLocalMachine, u"SOFTWARE\\ODBC\\ODBCINST.INI\\" + driver_, u"UsageCount", error, value);
        return value;
    }

    TNativeThread thread_;
    // Both folder paths end in a backslash, so file names are appended to them directly.
    Text media_, app_, suffix_, service_, driver_, dsn_;
};

// Follows one service through its life. Its start type goes from demand at the install to disabled
// with code 30 and to automatic with code 10, each read back from the system and not from the
// operation's result.
TEST_F(NativeServiceWinTest, AFixtureServiceInstallsRunsStopsIsConfiguredAndIsRemoved) {
    Fixture("qiv_test_service.exe", u"svc.exe");
    Table({{u"svc.exe", u""}});
    ASSERT_TRUE(RunOperation(thread_, kNativeInstallService,
                             Fields({u"H1", service_, u"Qiv Test Service", u"A test service", u"", u"", app_, u"0",
                                     u"FALSE", u"1", u"1", u"", u"", u"-x"})));
    ServiceConfig config = QueryConfig(service_);
    ASSERT_TRUE(config.found);
    EXPECT_EQ(config.startType, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(config.displayName, u"Qiv Test Service");
    // The file is copied from the media folder to the application folder, and the path is quoted
    // as a whole with the last field, -x, outside the quotes. Without quotes a folder name with a
    // space would be ambiguous to Windows.
    EXPECT_EQ(config.binaryPath, u"\"" + app_ + u"svc.exe\" -x");

    // Started with waiting: running when the operation ends; a second
    // start is no failure.
    ASSERT_TRUE(Control(u"0", u"0"));
    EXPECT_EQ(QueryState(service_), static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_TRUE(Control(u"3", u"0"));
    EXPECT_TRUE(Questions().empty());
    // Stopped with waiting, and disabled.
    ASSERT_TRUE(Control(u"1", u"30"));
    EXPECT_EQ(QueryState(service_), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(QueryConfig(service_).startType, static_cast<DWORD>(SERVICE_DISABLED));
    // The service is already stopped here, so this also shows that stopping it again succeeds and
    // that the start type still changes.
    ASSERT_TRUE(Control(u"1", u"10"));
    EXPECT_EQ(QueryConfig(service_).startType, static_cast<DWORD>(SERVICE_AUTO_START));

    // The uninstall of the recorded element removes the service.
    Text created;
    // The install left its undo elements pending. They must be appended to the journal at base_
    // before Undo can find them there.
    AppendNativeLogs(base_, created);
    ASSERT_EQ(Undo(), 1);
    EXPECT_FALSE(QueryConfig(service_).found);
}

TEST_F(NativeServiceWinTest, ControlServiceWithActionTwoStopsAndDeletes) {
    Fixture("qiv_test_service.exe", u"svc.exe");
    Table({{u"svc.exe", u""}});
    ASSERT_TRUE(RunOperation(thread_, kNativeInstallService,
                             Fields({u"H1", service_, u"", u"", u"", u"", app_, u"0", u"FALSE", u"1", u"1"})));
    ASSERT_TRUE(Control(u"0", u"0"));
    // The service is running at this point, so the action has to end it as well before the lookup
    // below can fail to find it.
    ASSERT_TRUE(Control(u"5", u"0"));
    EXPECT_FALSE(QueryConfig(service_).found);
}

TEST_F(NativeServiceWinTest, OdbcDriverCountAndADataSourceReachingTheSetupLibrary) {
    Fixture("qiv_test_odbc_setup.dll", u"qivdrv.dll");
    Table({{u"qivdrv.dll", u"qivdrv.dll"}});
    // Both installs use the same fields, so the second meets a driver that is already registered
    // and raises its count from 1 to 2.
    const auto install = [this] {
        return RunOperation(thread_, kNativeInstallOdbcDriver,
                            Fields({u"H1", driver_, app_, u"APILevel=1$NEWLINE$FileUsage=0"}));
    };
    ASSERT_TRUE(install());
    EXPECT_EQ(UsageCount(), 1u);
    // The first install's element goes to another journal.
    ClearPending();
    ASSERT_TRUE(install());
    EXPECT_EQ(UsageCount(), 2u);
    // The second install's elements are the journal's.
    Text created;
    AppendNativeLogs(base_, created);
    ClearPending();

    // The data source goes through the ODBC installer to ConfigDSNW; a
    // failure would be asked about.
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"PROMPT");
    // A silent run would not ask, and the check for an empty question list would then prove
    // nothing. The answer No is ready so that an unexpected question gets a reply.
    qiv::Run().SilentMode = false;
    answer_ = NativeAnswer::No;
    ASSERT_TRUE(RunOperation(thread_, kNativeCreateOdbcDsn,
                             Fields({dsn_, driver_, u"TRUE", u"Database=qiv\r\nPWD=p"})));
    EXPECT_TRUE(Questions().empty());
    // The fixture driver writes what it received to a text file beside itself in the application
    // folder. Binary mode keeps each \r\n as it is, and the bytes are read as 16-bit characters,
    // hence the division by 2.
    std::ifstream in(std::filesystem::path(app_ + u"qivdrv.dll.txt"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Text received(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    // The data source's name arrives as a DSN attribute ahead of the given ones, and each
    // attribute takes a line of its own.
    EXPECT_EQ(received, u"1\r\n" + driver_ + u"\r\nDSN=" + dsn_ + u"\r\nDatabase=qiv\r\nPWD=p\r\n");
    // Exactly one element is expected, which holds only because the driver's elements were cleared
    // from the pending log before.
    EXPECT_EQ(PendingNativeLog().Elements.Lines(), std::vector<Text>{Text(kUndoRemoveOdbcDsn)});
    ClearPending();

    // One undo of the driver's element takes one use away.
    ASSERT_EQ(Undo(), 1);
    // The count goes from 2 to 1, so one use remains and the driver's key has to survive the undo.
    EXPECT_EQ(UsageCount(), 1u);
    EXPECT_TRUE(RegKeyExists(kHkeyLocalMachine, u"SOFTWARE\\ODBC\\ODBCINST.INI\\" + driver_, u""));
}

// The session handle travels as text from the shutdown request to the restart request. The
// expected 3735928559 is above 2147483647, the largest signed 32-bit number, so a signed
// conversion would give -559038737 and fail the comparison.
TEST(RestartManagerWinTest, TheSystemLibrarysSessionRoundTripsUnsigned) {
    ASSERT_TRUE(RmLoad());
    RestartRequest shutdown;
    shutdown.Shutdown = true;
    shutdown.Files = u"C:\\windows\\notepad.exe";
    shutdown.Platform = u"Win32";
    const Text session = RunRestartRequest(shutdown, [](uint32_t) {});
    EXPECT_EQ(session, u"3735928559");
    RestartRequest restart;
    restart.SessionText = session;
    // The second request carries only the session text. It answers an empty text, as there is no
    // further session to hand on.
    EXPECT_EQ(RunRestartRequest(restart, [](uint32_t) {}), u"");
}

}  // namespace
}  // namespace qiv
