// The service and ODBC operations of the native engine, run on the test's
// thread over a fake service control manager and a fake ODBC installer:
// what "Install Service" hands to CreateService and when it makes the
// service at all (the copy-then-create rule, a service that was there
// before), "Control Service" (actions modulo 3, an already running
// service, start-type codes, waiting), "Configure Service" and "Configure
// Service Failure" (the settings, the failure actions, old Windows),
// "Install ODBC Driver" (its registry entries and usage count, undone by
// the existing uninstall) and "Create ODBC DSN" (the installer's road with
// its error text, the registry road of a 64-bit run).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_utils.h"
#include "core/host_path.h"
#include "core/number_text.h"
#include "engines/native_service_operations.h"
#include "engines/native_undo.h"
#include "engines/odbc_installer.h"
#include "system/registry.h"
#include "tests/engines/native_undo_fixture.h"

namespace qiv {
namespace {

using test::ScopedValue;

// Creates the missing parent folders first, because an ofstream makes no folders and would only
// fail to open. Binary mode keeps the bytes untranslated, and truncation lets a test write the
// same path again with shorter content.
void WriteBytes(const Text& path, const std::string& bytes) {
    std::filesystem::create_directories(HostPath(ExtractFilePath(path)));
    std::ofstream out(HostPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The operations read their record by position, so an unused field still has to be passed as an
// empty text to keep the later ones in place.
TStringList Fields(std::initializer_list<Text> fields) {
    TStringList list;
    for (const Text& field : fields) list.Add(field);
    return list;
}

// Built with an explicit length, since a literal holding only a terminator would be read as an
// empty text. The expected multi-strings below are put together with it.
Text Nul() { return Text(1, u'\0'); }

// A service control manager that keeps what it is asked in a call list.
struct FakeScm {
    // One list for all entries of the table, so a test can compare the order of calls across
    // functions as well as the calls themselves.
    std::vector<Text> calls;
    // Filled before the result is decided, so a creation that fails through createError is kept
    // here too.
    std::vector<ServiceCreation> created;
    std::vector<ServiceSetting> settings;
    std::vector<ServiceFailureActions> failureActions;
    uint32_t createError = 0;   // CreateService fails with it
    uint32_t startError = 0;    // StartService fails with it
    // Each query uses up one entry from the front. Once the list is empty, the answer is the
    // running state.
    std::vector<uint32_t> states;  // what QueryState answers, in turn

    // The handle must not be null, because an empty one is how the fake reports a failed creation.
    // Every call allocates its own int, and the deleter casts back to int* since deleting through
    // void* is undefined.
    ServiceHandle Handle() { return ServiceHandle(new int(0), [](void* p) { delete static_cast<int*>(p); }); }

    // The lambdas hold a pointer to this object, so it has to outlive their use in the table.
    // Tests change the error fields and states afterwards, and the entries read them at the time
    // of each call.
    void Install(NativeServiceCallsTable& t) {
        t.OpenServiceManager = [this](uint32_t&) {
            calls.push_back(u"open manager");
            return Handle();
        };
        t.OpenService = [this](const ServiceHandle&, const Text& name, uint32_t&) {
            calls.push_back(u"open " + name);
            return Handle();
        };
        // The request is logged before createError is looked at. A nonzero createError gives the
        // caller an empty handle and that code; zero gives a handle and code 0.
        t.CreateService = [this](const ServiceHandle&, const ServiceCreation& s, uint32_t& code) {
            calls.push_back(u"create " + s.Name);
            created.push_back(s);
            code = createError;
            return createError == 0 ? Handle() : ServiceHandle();
        };
        // The brackets make an empty argument visible: it is logged as "start []".
        t.StartService = [this](const ServiceHandle&, const Text& argument, uint32_t& code) {
            calls.push_back(u"start [" + argument + u"]");
            code = startError;
            return startError == 0;
        };
        t.StopService = [this](const ServiceHandle&, uint32_t&) {
            calls.push_back(u"stop");
            return true;
        };
        t.DeleteService = [this](const ServiceHandle&, uint32_t&) {
            calls.push_back(u"delete");
            return true;
        };
        t.QueryState = [this](const ServiceHandle&) -> std::optional<uint32_t> {
            calls.push_back(u"query");
            // A test that sets no states gets a service that is settled at once, so a wait cannot
            // run on for want of entries.
            if (states.empty()) return 4;  // SERVICE_RUNNING
            const uint32_t state = states.front();
            states.erase(states.begin());
            return state;
        };
        t.ChangeStartType = [this](const ServiceHandle&, uint32_t type, uint32_t&) {
            calls.push_back(u"start type " + IntToText(type));
            return true;
        };
        t.ChangeSetting = [this](const ServiceHandle&, const ServiceSetting& s, uint32_t&) {
            calls.push_back(u"setting " + IntToText(s.Level));
            settings.push_back(s);
            return true;
        };
        t.ChangeFailureActions = [this](const ServiceHandle&, const ServiceFailureActions& a, uint32_t&) {
            calls.push_back(u"failure actions");
            failureActions.push_back(a);
            return true;
        };
        // Only notes the delay and returns, so the waiting cases take no real time and can still
        // check the length of each pause.
        t.Sleep = [this](uint32_t ms) { calls.push_back(u"sleep " + IntToText(ms)); };
    }
};

// Sets up one service, driver and data source name per test, and puts the fake manager and
// installer into the global call table. Registry access is not faked here: the operations write
// through the ordinary registry functions, which is why the tests read the values back and
// TearDown removes them.
class NativeServiceOperationsTest : public test::NativeUndoFixture {
protected:
    // The base class goes first, as the folder paths below are built from its folder. The call
    // table was already captured by calls_ when the fixture was constructed, so replacing its
    // entries here comes after that.
    void SetUp() override {
        NativeUndoFixture::SetUp();
        media_ = folderText_ + u"media\\";
        app_ = folderText_ + u"app\\";
        qiv::Run().MediaFolder = media_;
        ScriptVariables().SetItem(u"REVISIONCODE", u"rev");
        // Several tests install the same file over itself. Under NEVER the second run would leave
        // the target in place, and no service or driver would be registered for it.
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE", u"ALWAYS");
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
        NativeJournalSystem().EngineCacheFolder = [this](bool) { return folderText_ + u"cache\\"; };
        NativeServiceCallsTable& t = NativeServiceCalls();
        scm_.Install(t);
        // The defaults are a current Windows and a process that is not under WOW64. Tests of the
        // other roads replace these two entries after SetUp.
        t.WindowsMajor = [] { return 10; };
        t.IsWow64 = [] { return false; };
        // The three arguments are joined with bars into one text, so embedded nuls of the
        // attribute list stay in it and can be compared.
        t.SqlConfigDataSource = [this](uint16_t request, const Text& driver, const Text& attributes) {
            odbcCalls_.push_back(IntToText(request) + u"|" + driver + u"|" + attributes);
            return odbcError_ == 0;
        };
        // Checks that the caller asks for the first error record with room for 512 characters. The
        // message comes from the engine's own OdbcInstallerErrorText, so odbcError_ alone decides
        // both code and text; the result 0 is SQL_SUCCESS.
        t.SqlInstallerError = [this](uint16_t index, uint32_t& code, Text& message, uint16_t size) -> int16_t {
            EXPECT_EQ(index, 1);
            EXPECT_EQ(size, 512);
            code = odbcError_;
            message = OdbcInstallerErrorText(static_cast<uint16_t>(odbcError_));
            return 0;
        };
        // The service, driver and data source names end in the name of this test's folder, which
        // keeps their registry entries apart from those of other names. TearDown finds the entries
        // by the same members.
        suffix_ = folder_.filename().u16string();
        service_ = u"QivSvc" + suffix_;
        driver_ = u"Qiv Driver " + suffix_;
        dsn_ = u"QivDsn" + suffix_;
    }
    // Runs for every test, whether or not it wrote these entries, so the error results are
    // ignored. The keys named after the driver, service or data source go as a whole, but from the
    // shared "ODBC Drivers" and "ODBC Data Sources" keys only the one value is taken.
    void TearDown() override {
        uint32_t error = 0;
        RegRemoveKeyTree(kHkeyLocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\" + service_, u"", error);
        RegRemoveKeyTree(kHkeyLocalMachine, u"SOFTWARE\\ODBC\\ODBCINST.INI\\" + driver_, u"", error);
        RegRemoveValue(kHkeyLocalMachine, u"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", driver_, u"", error);
        // Both roots are cleared because a data source can be a system one or a user one.
        for (uint32_t root : {kHkeyLocalMachine, kHkeyCurrentUser}) {
            RegRemoveKeyTree(root, u"SOFTWARE\\ODBC\\ODBC.INI\\" + dsn_, u"", error);
            RegRemoveValue(root, u"SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources", dsn_, u"", error);
        }
        NativeUndoFixture::TearDown();
    }

    // The content is derived from the name, so two media files never hold the same bytes.
    void Media(const Text& name) { WriteBytes(media_ + name, "image of " + ToUtf8(name)); }

    // An Install Service record of table H1 into app\.
    struct ServiceFields {
        Text display = u"Qiv Service", description = u"Does things", dependencies = u"Tcpip[~]+Group";
        // These are the selector codes of the record, not the values Windows uses. The defaults
        // end up as type 0x10, start type 3 and error control 1.
        Text process = u"0", interactive = u"FALSE", start = u"1", errorControl = u"1";
        Text account, password, arguments;
    };
    // Puts the fields into the order the operation expects, with the fifth left empty. A true
    // result says that the operation let the setup go on, not that a service was made: several
    // tests below get true with nothing created.
    bool InstallService(const ServiceFields& f) {
        return RunOperation(thread_, kNativeInstallService,
                            Fields({u"H1", service_, f.display, f.description, u"", f.dependencies, app_, f.process,
                                    f.interactive, f.start, f.errorControl, f.account, f.password, f.arguments}));
    }
    // The default attributes hold two name=value pairs separated by $NEWLINE$, which the operation
    // has to expand before it can split them.
    bool InstallDriver(const Text& attributes = u"APILevel=1$NEWLINE$FileUsage=0") {
        return RunOperation(thread_, kNativeInstallOdbcDriver, Fields({u"H1", driver_, app_, attributes}));
    }

    // The undo names of the pending elements, and the data items of the
    // first one named `element`.
    std::vector<Text> Elements() const { return PendingNativeLog().Elements.Lines(); }
    std::vector<Text> ItemsOf(TextView element) const {
        const NativeLogLists& pending = PendingNativeLog();
        // Elements and Data run in parallel, so the index found in one picks the data line of the
        // other. Only the first match is decoded; with no match the result is an empty list.
        for (int i = 0; i < pending.Elements.Count(); ++i)
            if (pending.Elements[i] == element) return NativeLogDataItems(pending.Elements[i], pending.Data[i]);
        return {};
    }
    int CountOf(TextView element) const {
        const std::vector<Text> elements = Elements();
        return static_cast<int>(std::count(elements.begin(), elements.end(), Text(element)));
    }
    Text DriverKey() const { return u"SOFTWARE\\ODBC\\ODBCINST.INI\\" + driver_; }
    // Existence is checked before reading, so a missing value (nullopt) can be told from one that
    // is there but empty. A failed read counts as missing.
    std::optional<Text> ReadString(uint32_t root, const Text& key, const Text& name) const {
        uint32_t error = 0;
        Text value;
        if (!RegValueExists(root, key, name, u"") || !RegReadString(root, key, name, error, value))
            return std::nullopt;
        return value;
    }
    // As with ReadString, nullopt means no count at all, which is different from a count of 0.
    std::optional<uint32_t> UsageCount() const {
        uint32_t error = 0, value = 0;
        if (!RegValueExists(kHkeyLocalMachine, DriverKey(), u"UsageCount", u"")) return std::nullopt;
        if (!RegReadDWord(kHkeyLocalMachine, DriverKey(), u"UsageCount", error, value)) return std::nullopt;
        return value;
    }
    // Makes failures reach the fixture's question: prompting is switched on, silent mode off, and
    // the answer is No, with which the operations go on after the failure. Questions() then shows
    // what was asked.
    void AnswerErrorsWithNo() {
        ScriptVariables().SetItem(u"NATIVE_ERROR", u"PROMPT");
        qiv::Run().SilentMode = false;
        answer_ = NativeAnswer::No;
    }

    TNativeThread thread_;
    FakeScm scm_;
    std::vector<Text> odbcCalls_;
    uint32_t odbcError_ = 0;
    Text media_, app_, suffix_, service_, driver_, dsn_;
    // Declared after scm_ and odbcCalls_, and members are destroyed in reverse order, so this one
    // goes while the objects the table's lambdas point to still exist. Keep that order when adding
    // members.
    ScopedValue<NativeServiceCallsTable> calls_{NativeServiceCalls()};
    // SetUp points the journals' cache folder at this fixture's folder.
    ScopedValue<NativeJournalFunctions> journal_{NativeJournalSystem()};
};

// ---- Install Service ----------------------------------------------------------

TEST_F(NativeServiceOperationsTest, InstallServiceHandsTheMappedFieldsToCreateService) {
    // The texts are the codes in the record; the numbers are the values CreateService takes for
    // them.
    struct Case {
        Text process, interactive, start, errorControl;
        uint32_t type, startType, errorCtl;
    };
    // The type is 0x10 for process "0" and 0x20 otherwise, plus 0x100 when interactive is TRUE:
    // "1" with TRUE gives 0x20 + 0x100 = 0x120. Start codes 0 and 1 become 2 (automatic) and 3 (on
    // demand). The last row shows the fallbacks: an empty process is a shared one, an unknown
    // start code disables the service with 4, and an empty error control gives 2.
    const Case cases[] = {
        {u"0", u"FALSE", u"0", u"0", 0x10, 2, 0},
        {u"1", u"TRUE", u"1", u"1", 0x120, 3, 1},
        {u"0", u"TRUE", u"2", u"2", 0x110, 4, 2},
        {u"", u"", u"x", u"", 0x20, 4, 2},
    };
    Media(u"svc.exe");
    Table({{u"svc.exe", u""}});
    for (const Case& c : cases) {
        // Emptied in each round, so that created[0] is the creation of this case and a second one
        // would show in the size.
        scm_.created.clear();
        ServiceFields f;
        f.process = c.process;
        f.interactive = c.interactive;
        f.start = c.start;
        f.errorControl = c.errorControl;
        ASSERT_TRUE(InstallService(f));
        ASSERT_EQ(scm_.created.size(), 1u);
        const ServiceCreation& s = scm_.created[0];
        EXPECT_EQ(s.Type, c.type) << ToUtf8(c.process + u"/" + c.interactive);
        EXPECT_EQ(s.StartType, c.startType) << ToUtf8(c.start);
        EXPECT_EQ(s.ErrorControl, c.errorCtl) << ToUtf8(c.errorControl);
    }
    // The program in quotes, its arguments after a blank; the dependency
    // list as the manager's multi-string.
    ServiceFields f;
    f.arguments = u"-run fast";
    f.account = u".\\svcuser";
    f.password = u"pw";
    scm_.created.clear();
    ASSERT_TRUE(InstallService(f));
    ASSERT_EQ(scm_.created.size(), 1u);
    const ServiceCreation& s = scm_.created[0];
    EXPECT_EQ(s.CommandLine, u"\"" + app_ + u"svc.exe\" -run fast");
    EXPECT_EQ(s.Dependencies, ValueListToMultiString(u"Tcpip[~]+Group"));
    EXPECT_EQ(s.Account, u".\\svcuser");
    EXPECT_EQ(s.Password, u"pw");
    EXPECT_EQ(s.DisplayName, u"Qiv Service");
    // Without arguments the command line has to end at the closing quote, with no blank left
    // behind.
    f.arguments.clear();
    scm_.created.clear();
    ASSERT_TRUE(InstallService(f));
    EXPECT_EQ(scm_.created.at(0).CommandLine, u"\"" + app_ + u"svc.exe\"");
}

// The fake manager writes nothing to the registry, so the description read back here can only come
// from the operation itself. That write gets a registry element of its own, recorded ahead of the
// service's element.
TEST_F(NativeServiceOperationsTest, InstallServiceRecordsTheServiceAndWritesItsDescription) {
    Media(u"svc.exe");
    Table({{u"svc.exe", u""}});
    ASSERT_TRUE(InstallService({}));
    EXPECT_EQ(Elements(), (std::vector<Text>{Text(kUndoDeleteFolder), Text(kUndoDeleteFile),
                                             Text(kUndoDeleteRegistry), Text(kUndoDeleteService)}));
    // The service element carries just the service name; nothing else from the record is needed to
    // undo it.
    EXPECT_EQ(ItemsOf(kUndoDeleteService), std::vector<Text>{service_});
    EXPECT_EQ(ReadString(kHkeyLocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\" + service_, u"Description"),
              std::optional<Text>(u"Does things"));
    EXPECT_TRUE(Logged(u"        < " + app_ + u"svc.exe >"));
    EXPECT_TRUE(Logged(u"        < " + service_ + u", Qiv Service, Does things >"));
}

// Each case sets up source, target and overwrite rule from scratch and then looks at two things
// that must agree: whether the manager was asked to create the service, and whether an undo
// element was recorded.
TEST_F(NativeServiceOperationsTest, InstallServiceMakesNoServiceOverAFileItDidNotPutInPlace) {
    struct Case {
        const char* what;
        bool sourceThere;     // a missing source makes the copy fail
        bool targetThere;     // the target was there before
        Text overwrite;
        bool created;
    };
    // Only the first row ends with a file that this run copied. In the second the source is there,
    // but NEVER keeps the old target, and a program that was not replaced gets no service.
    const Case cases[] = {
        {"copied", true, false, u"ALWAYS", true},
        {"left in place by the overwrite rule", true, true, u"NEVER", false},
        {"failed copy, no target", false, false, u"ALWAYS", false},
        // The old target goes before the copy: a failed copy leaves none.
        {"failed copy over an existing target", false, true, u"ALWAYS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pending elements, the call list, the file table and both folders outlive a round, so all
        // are reset. An app folder left from the first case would otherwise give the third one a
        // target it must not have.
        ClearPending();
        scm_.calls.clear();
        Script().NativeFileTable.Clear();
        std::filesystem::remove_all(HostPath(app_));
        std::filesystem::remove_all(HostPath(media_));
        if (c.sourceThere) Media(u"svc.exe");
        if (c.targetThere) WriteBytes(app_ + u"svc.exe", "old");
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE", c.overwrite);
        Table({{u"svc.exe", u""}});
        ASSERT_TRUE(InstallService({}));
        const bool recorded = CountOf(kUndoDeleteService) == 1;
        // The check for an empty list comes first because calls.back() on an empty vector is
        // undefined. Creation must also be the last call made to the manager.
        EXPECT_EQ(!scm_.created.empty() && scm_.calls.back() == u"create " + service_, c.created);
        EXPECT_EQ(recorded, c.created);
        scm_.created.clear();
    }
    // A table without entries makes no service either.
    ClearPending();
    scm_.calls.clear();
    // The table H9 has no files. Not even the manager is opened, so the empty call list is a
    // stronger check than an empty list of creations.
    ASSERT_TRUE(RunOperation(thread_, kNativeInstallService,
                             Fields({u"H9", service_, u"", u"", u"", u"", app_, u"0", u"", u"1", u"1"})));
    EXPECT_TRUE(scm_.calls.empty());
}

// Both halves answer No to the error question and get a true result. What differs is the error
// code, which decides whether the undo element and the description are written.
TEST_F(NativeServiceOperationsTest, AnIgnoredCreationFailureRecordsOnlyAServiceThisSetupCouldHaveMade) {
    Media(u"svc.exe");
    Table({{u"svc.exe", u""}});
    AnswerErrorsWithNo();
    const Text descriptionKey = u"SYSTEM\\CurrentControlSet\\Services\\" + service_;

    // The name belongs to a service that was there before: it is left
    // alone, and its uninstall is no business of this setup.
    scm_.createError = kServiceExists;
    ASSERT_TRUE(InstallService({}));
    EXPECT_EQ(CountOf(kUndoDeleteService), 0);
    EXPECT_EQ(CountOf(kUndoDeleteRegistry), 0);
    EXPECT_EQ(ReadString(kHkeyLocalMachine, descriptionKey, u"Description"), std::nullopt);
    // The name clash is still put to the user once; it is only the recording that is left out.
    EXPECT_EQ(Questions().size(), 1u);

    // Any other ignored failure still records the service and its text.
    ClearPending();
    // Stands for any code other than kServiceExists.
    scm_.createError = 5;
    ASSERT_TRUE(InstallService({}));
    EXPECT_EQ(CountOf(kUndoDeleteService), 1);
    EXPECT_EQ(CountOf(kUndoDeleteRegistry), 1);
    EXPECT_EQ(ReadString(kHkeyLocalMachine, descriptionKey, u"Description"), std::optional<Text>(u"Does things"));
}

// ---- Control Service ----------------------------------------------------------

TEST_F(NativeServiceOperationsTest, ControlServiceActionsAndStartTypes) {
    const Text open = u"open " + service_;
    // The start argument is "-x" in all cases, and the expected calls are listed in full, so an
    // extra or reordered call fails the case.
    struct Case {
        Text action, wait, startCode;
        std::vector<Text> calls;
    };
    // Actions count modulo 3: 0 starts, 1 stops, 2 stops and deletes, so "4" is a stop and "5" a
    // delete. Start codes 10, 20 and 30 set the types 2, 3 and 4, while 0 and 15 change nothing.
    // With "5" and "30" the type is set before the delete.
    const std::vector<Case> cases = {
        {u"0", u"FALSE", u"0", {u"open manager", open, u"start [-x]"}},
        {u"3", u"FALSE", u"0", {u"open manager", open, u"start [-x]"}},
        {u"1", u"FALSE", u"0", {u"open manager", open, u"stop"}},
        {u"4", u"FALSE", u"20", {u"open manager", open, u"stop", u"start type 3"}},
        {u"2", u"FALSE", u"0", {u"open manager", open, u"stop", u"delete"}},
        {u"5", u"FALSE", u"30", {u"open manager", open, u"stop", u"start type 4", u"delete"}},
        {u"0", u"FALSE", u"10", {u"open manager", open, u"start [-x]", u"start type 2"}},
        {u"0", u"FALSE", u"15", {u"open manager", open, u"start [-x]"}},
        {u"0", u"TRUE", u"0", {u"open manager", open, u"start [-x]", u"query", u"sleep 1000", u"query"}},
        {u"1", u"TRUE", u"0", {u"open manager", open, u"stop", u"query", u"sleep 1000", u"query"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.action + u" " + c.wait + u" " + c.startCode));
        scm_.calls.clear();
        // One pending look, then the service has moved on.
        scm_.states = {c.action == u"0" ? kServiceStartPending : kServiceStopPending, 1};
        // Cases that do not wait leave their states unused, and the assignment above replaces
        // them. In the waiting cases the first query finds a pending state, the pause of 1000 ms
        // follows, and the second query returns 1, which ends the wait. That holds for a start as
        // well: the wait is over once the state is no longer pending, not only when the service
        // runs.
        ASSERT_TRUE(RunOperation(thread_, kNativeControlService,
                                 Fields({service_, u"-x", c.action, c.wait, c.startCode})));
        EXPECT_EQ(scm_.calls, c.calls);
    }
    EXPECT_TRUE(Logged(u"        < " + service_ + u", -x >"));
}

TEST_F(NativeServiceOperationsTest, StartingARunningServiceIsNoFailure) {
    AnswerErrorsWithNo();
    scm_.startError = kServiceAlreadyRunning;
    // Action 2 stops and deletes without starting, so startError plays no role here; the next line
    // is the one that meets the already running service.
    ASSERT_TRUE(RunOperation(thread_, kNativeControlService, Fields({service_, u"", u"2", u"FALSE", u"0"})));
    ASSERT_TRUE(RunOperation(thread_, kNativeControlService, Fields({service_, u"", u"0", u"FALSE", u"0"})));
    EXPECT_TRUE(Questions().empty());
    // A real failure is asked about.
    scm_.startError = 1053;
    // The same action with another error code asks one question, which shows that the silence
    // above belongs to kServiceAlreadyRunning alone and not to failed starts in general.
    ASSERT_TRUE(RunOperation(thread_, kNativeControlService, Fields({service_, u"", u"0", u"FALSE", u"0"})));
    EXPECT_EQ(Questions().size(), 1u);
}

// ---- Configure Service, Configure Service Failure -----------------------------

TEST_F(NativeServiceOperationsTest, ConfigureServiceSelectors) {
    // A case without a setting expects that the manager is not asked to change anything.
    struct Case {
        Text selector, first, second, text;
        std::optional<ServiceSetting> setting;
    };
    const auto S = [](uint32_t level, uint32_t number, Text multi = Text()) {
        return std::optional<ServiceSetting>(ServiceSetting{level, number, std::move(multi)});
    };
    // The level is the selector plus 3, so "0" to "4" give the levels 3 to 7. Selector 1 turns any
    // nonzero number into 1, as "7" shows, and selector 2 maps "2" to 3. Selector 3 takes its list
    // from the text, and selector 4 its number from the second field, which is why 180000 stands
    // there.
    const std::vector<Case> cases = {
        {u"0", u"1", u"0", u"", S(3, 1)},
        {u"0", u"0", u"0", u"", S(3, 0)},
        {u"1", u"7", u"0", u"", S(4, 1)},
        {u"2", u"1", u"0", u"", S(5, 1)},
        {u"2", u"2", u"0", u"", S(5, 3)},
        {u"3", u"0", u"0", u"SeBackupPrivilege[~]SeRestorePrivilege",
         S(6, 0, u"SeBackupPrivilege" + Nul() + u"SeRestorePrivilege" + Nul() + Nul())},
        {u"4", u"0", u"180000", u"", S(7, 180000)},
        {u"9", u"1", u"1", u"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.selector + u"/" + c.first));
        scm_.settings.clear();
        ASSERT_TRUE(RunOperation(thread_, kNativeConfigureService,
                                 Fields({service_, c.selector, c.first, c.second, c.text})));
        // An unknown selector is passed over without failing the operation, so the result above is
        // still true.
        if (!c.setting) {
            EXPECT_TRUE(scm_.settings.empty());
            continue;
        }
        ASSERT_EQ(scm_.settings.size(), 1u);
        EXPECT_EQ(scm_.settings[0].Level, c.setting->Level);
        EXPECT_EQ(scm_.settings[0].Number, c.setting->Number);
        EXPECT_EQ(scm_.settings[0].MultiString, c.setting->MultiString);
    }
    // The text is empty in this row, which leaves the separator and two blanks before the closing
    // bracket.
    EXPECT_TRUE(Logged(u"        < " + service_ + u", 4, 0, 180000,  >"));
}

// These settings came with Windows version 6. Both operations return false before they open the
// manager, hence the empty call list.
TEST_F(NativeServiceOperationsTest, ConfiguringOnWindowsBeforeVersionSixStopsAtOnce) {
    NativeServiceCalls().WindowsMajor = [] { return 5; };
    EXPECT_FALSE(RunOperation(thread_, kNativeConfigureService, Fields({service_, u"0", u"1", u"0", u""})));
    EXPECT_FALSE(RunOperation(thread_, kNativeConfigureServiceFailure, Fields({service_, u"", u"", u"60", u""})));
    EXPECT_TRUE(scm_.calls.empty());
}

TEST_F(NativeServiceOperationsTest, FailureActionsOfTheList) {
    ScriptVariables().SetItem(u"TOOLS", u"C:\\tools");
    // For the two texts nullopt and an empty text are different results: an empty field gives
    // nullopt, while "[~]" gives an empty text. In the Windows call a null text leaves the old one
    // as it is and an empty one removes it.
    struct Case {
        Text message, command, actions;
        std::optional<Text> rebootMessage, commandLine;
        std::vector<std::pair<uint32_t, uint32_t>> list;
    };
    // Actions come in groups of three items: a first one that has no effect on the result, the
    // action's name and its delay. The names map to 1 (restart the service), 2 (restart the
    // computer), 3 (run a program) and 0 (none), whatever their case. Seven items make 7 / 3 = 2
    // groups; "Dance" becomes 0 but keeps its delay of 2. Variables such as $TOOLS$ are expanded
    // in the command.
    const std::vector<Case> cases = {
        {u"", u"", test::Comma({u"a", u"Restart the service", u"60000"}), std::nullopt, std::nullopt, {{1, 60000}}},
        {u"[~]", u"[~]", u"", Text(), Text(), {}},
        {u"Going down", u"\"$TOOLS$\\fix.exe\" -now",
         test::Comma({u"a", u"run a program", u"5", u"b", u"RESTART THE COMPUTER", u"10", u"c", u"Take no action",
                      u"0"}),
         Text(u"Going down"), Text(u"\"C:\\tools\\fix.exe\" -now"), {{3, 5}, {2, 10}, {0, 0}}},
        // Seven items: two actions, the seventh ignored; an unknown name
        // takes no action.
        {u"", u"", test::Comma({u"a", u"Restart the service", u"1", u"b", u"Dance", u"2", u"c"}), std::nullopt,
         std::nullopt, {{1, 1}, {0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.actions));
        scm_.failureActions.clear();
        ASSERT_TRUE(RunOperation(thread_, kNativeConfigureServiceFailure,
                                 Fields({service_, c.message, c.command, u"86400", c.actions})));
        ASSERT_EQ(scm_.failureActions.size(), 1u);
        const ServiceFailureActions& a = scm_.failureActions[0];
        EXPECT_EQ(a.ResetPeriod, 86400u);
        EXPECT_EQ(a.RebootMessage, c.rebootMessage);
        EXPECT_EQ(a.Command, c.commandLine);
        EXPECT_EQ(a.Actions, c.list);
    }
}

// ---- Install ODBC Driver ------------------------------------------------------------

TEST_F(NativeServiceOperationsTest, InstallOdbcDriverRegistersTheFirstCopiedFileOnce) {
    Media(u"qivodbc.dll");
    Media(u"readme.txt");
    // The second name of an entry is the driver's setup library. Only the first entry may be
    // registered, so neither readme.txt nor other.dll may show up in the values below, and the
    // count stays at 1 although two files are copied.
    Table({{u"qivodbc.dll", u"qivsetup.dll"}, {u"readme.txt", u"other.dll"}});
    ASSERT_TRUE(InstallDriver());
    const Text key = DriverKey();
    EXPECT_EQ(UsageCount(), std::optional<uint32_t>(1));
    EXPECT_EQ(ReadString(kHkeyLocalMachine, key, u"Driver"), std::optional<Text>(app_ + u"qivodbc.dll"));
    // The setup library is not on the media, and its path is written all the same: it is composed
    // from the target folder and the name.
    EXPECT_EQ(ReadString(kHkeyLocalMachine, key, u"Setup"), std::optional<Text>(app_ + u"qivsetup.dll"));
    EXPECT_EQ(ReadString(kHkeyLocalMachine, key, u"APILevel"), std::optional<Text>(u"1"));
    EXPECT_EQ(ReadString(kHkeyLocalMachine, key, u"FileUsage"), std::optional<Text>(u"0"));
    EXPECT_EQ(ReadString(kHkeyLocalMachine, key, u""), std::nullopt);
    EXPECT_EQ(ReadString(kHkeyLocalMachine, u"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", driver_),
              std::optional<Text>(u"Installed"));
    // The registry writes are covered by the driver's own element.
    EXPECT_EQ(Elements(), (std::vector<Text>{Text(kUndoDeleteFolder), Text(kUndoDeleteFile),
                                             Text(kUndoDeleteOdbcDriver), Text(kUndoDeleteFile)}));
    // The element holds the driver's name and both paths. It follows its own file's element and
    // comes before that of the second file.
    EXPECT_EQ(ItemsOf(kUndoDeleteOdbcDriver),
              (std::vector<Text>{driver_, app_ + u"qivodbc.dll", app_ + u"qivsetup.dll"}));
    EXPECT_TRUE(Logged(u"        < " + driver_ + u" >"));
}

// The count goes 1, 2, stays at 2, then drops to 1. It follows installs that really copied a file,
// not runs of the operation.
TEST_F(NativeServiceOperationsTest, OdbcDriverUsageCountRisesWithEachCopyAndFallsWithItsUndo) {
    Media(u"qivodbc.dll");
    Table({{u"qivodbc.dll", u""}});
    ASSERT_TRUE(InstallDriver());
    EXPECT_EQ(UsageCount(), std::optional<uint32_t>(1));
    // Another setup's install of the same driver: its element goes to its
    // own journal.
    ClearPending();
    ASSERT_TRUE(InstallDriver());
    EXPECT_EQ(UsageCount(), std::optional<uint32_t>(2));
    // Every file left in place: nothing registered, the count stays.
    ScriptVariables().SetItem(u"NATIVE_OVERWRITE", u"NEVER");
    // Taken after the second install, whose elements are still pending. The run under NEVER may
    // add nothing to them, otherwise an undo would take away a use that was never counted.
    const auto before = Elements();
    ASSERT_TRUE(InstallDriver());
    EXPECT_EQ(UsageCount(), std::optional<uint32_t>(2));
    EXPECT_EQ(Elements(), before);
    // One undo of the element takes one use away and keeps the driver.
    Text created;
    // Moves the pending elements of the second install into the journal that Undo reads. The first
    // install's were cleared above, so just one use is taken back.
    AppendNativeLogs(base_, created);
    ASSERT_EQ(Undo(), 1);
    EXPECT_EQ(UsageCount(), std::optional<uint32_t>(1));
    // With one use left, the driver's key has to survive the undo.
    EXPECT_TRUE(RegKeyExists(kHkeyLocalMachine, DriverKey(), u""));
}

// The second file does copy, yet it is not registered in place of the first: once an earlier entry
// has failed, the driver is given up for the whole table. The operation still returns true.
TEST_F(NativeServiceOperationsTest, AFailedCopyBeforeTheFirstSuccessCancelsTheRegistration) {
    Media(u"second.dll");
    Table({{u"missing.dll", u""}, {u"second.dll", u""}});
    ASSERT_TRUE(InstallDriver());
    EXPECT_FALSE(RegKeyExists(kHkeyLocalMachine, DriverKey(), u""));
    EXPECT_EQ(CountOf(kUndoDeleteOdbcDriver), 0);
}

// ---- Create ODBC DSN --------------------------------------------------------------------

TEST_F(NativeServiceOperationsTest, CreateOdbcDsnThroughTheInstaller) {
    // The requests are those of SQLConfigDataSource: 4 adds a system data source, 1 a user one.
    struct Case {
        Text systemFlag;
        Text request;
    };
    for (const Case& c : {Case{u"TRUE", u"4"}, Case{u"FALSE", u"1"}}) {
        odbcCalls_.clear();
        ClearPending();
        ASSERT_TRUE(RunOperation(thread_, kNativeCreateOdbcDsn,
                                 Fields({dsn_, driver_, c.systemFlag, u"Server=here\r\nDatabase=qiv"})));
        ASSERT_EQ(odbcCalls_.size(), 1u);
        // The attribute list starts with the DSN entry, each line of the record follows with a nul
        // at its end, and one more nul closes the list. The line breaks are gone from it.
        EXPECT_EQ(odbcCalls_[0], c.request + u"|" + driver_ + u"|DSN=" + dsn_ + Nul() + u"Server=here" + Nul() +
                                     u"Database=qiv" + Nul() + Nul());
        EXPECT_EQ(Elements(), std::vector<Text>{Text(kUndoRemoveOdbcDsn)});
        EXPECT_EQ(ItemsOf(kUndoRemoveOdbcDsn), (std::vector<Text>{dsn_, driver_, c.systemFlag}));
    }
    EXPECT_TRUE(Logged(u"        < " + dsn_ + u" >"));
}

TEST_F(NativeServiceOperationsTest, AFailedDataSourceShowsTheInstallersMessage) {
    AnswerErrorsWithNo();
    odbcError_ = 7;
    ASSERT_TRUE(RunOperation(thread_, kNativeCreateOdbcDsn, Fields({dsn_, driver_, u"FALSE", u"A=1"})));
    ASSERT_EQ(Questions().size(), 1u);
    // The question starts with the installer's text for code 7, then the driver and the full
    // attribute list, nuls included. Only this beginning is compared.
    const Text expected = u"Invalid driver or translator name\r\r" + driver_ + u"=DSN=" + dsn_ + Nul() + u"A=1" +
                          Nul() + Nul() + u"\r\r";
    EXPECT_EQ(Questions()[0].substr(0, expected.size()), expected);
    // A data source that was not made must leave nothing for the uninstall to remove.
    EXPECT_TRUE(Elements().empty());
}

// This road needs both conditions: a process under WOW64 and the platform name x64. The installer
// is then not called at all, and the flag FALSE puts the entries under the current user.
TEST_F(NativeServiceOperationsTest, ASixtyFourBitDataSourceIsWrittenIntoTheRegistry) {
    NativeServiceCalls().IsWow64 = [] { return true; };
    qiv::Run().PlatformName = u"x64";
    ASSERT_TRUE(RunOperation(thread_, kNativeCreateOdbcDsn,
                             Fields({dsn_, driver_, u"FALSE", u"Server=here$NEWLINE$Database=qiv"})));
    EXPECT_TRUE(odbcCalls_.empty());
    const Text key = u"SOFTWARE\\ODBC\\ODBC.INI\\" + dsn_;
    EXPECT_EQ(ReadString(kHkeyCurrentUser, key, u"Server"), std::optional<Text>(u"here"));
    EXPECT_EQ(ReadString(kHkeyCurrentUser, key, u"Database"), std::optional<Text>(u"qiv"));
    EXPECT_EQ(ReadString(kHkeyCurrentUser, key, u""), std::nullopt);
    // The shared list links the data source's name to its driver, as the installer would do on the
    // other road.
    EXPECT_EQ(ReadString(kHkeyCurrentUser, u"SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources", dsn_),
              std::optional<Text>(driver_));
    EXPECT_EQ(CountOf(kUndoRemoveOdbcDsn), 0);
    // Here the writes are recorded as plain registry elements, so there is no data source element:
    // its undo is not needed for entries that are removed one by one.
    EXPECT_EQ(CountOf(kUndoDeleteRegistry), 4);
    // A 32-bit run on the same system goes through the installer.
    qiv::Run().PlatformName = u"Win32";
    // IsWow64 still answers true, so it is the platform name alone that switches the road. An
    // empty attribute field still leads to a call.
    ASSERT_TRUE(RunOperation(thread_, kNativeCreateOdbcDsn, Fields({dsn_, driver_, u"FALSE", u""})));
    EXPECT_EQ(odbcCalls_.size(), 1u);
}

// The text table has gaps at 2, 4 and 9 and nothing at 0 or past 21. Such codes give an empty text
// instead of a failure, so callers can pass on whatever number the installer reports.
TEST(OdbcInstallerErrorText, CodesWithoutATextAreEmpty) {
    EXPECT_EQ(OdbcInstallerErrorText(1), u"General installer error");
    EXPECT_EQ(OdbcInstallerErrorText(21), u"Out of memory");
    for (uint16_t code : {0, 2, 4, 9, 22}) EXPECT_EQ(OdbcInstallerErrorText(code), u"") << code;
}

}  // namespace
}  // namespace qiv
