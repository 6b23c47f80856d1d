/*
 * Carries out the service and ODBC records on the native thread. Each operation reads its fields
 * by position from NativeParamList, reports a progress step, makes its changes through the
 * replaceable NativeServiceCalls table inside the thread's retry loops, and writes a log line. A
 * false result stops the work, as after an abort; a failure the user ignores lets the operation go
 * on and answer true. Installing a service or an ODBC driver first copies files through
 * InstallTableFiles, whose outcomes decide whether anything is registered. What a later removal
 * has to know is journaled with NativeLogElement after the change.
 */
#include "engines/native_service_operations.h"

#include <utility>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/setup_log.h"
#include "core/string_list.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/native_file_operations.h"
#include "engines/native_file_table.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "engines/native_thread.h"
#include "engines/odbc_installer.h"
#include "system/registry.h"
#include "system/system_info.h"

namespace qiv {

namespace {

constexpr TextView kCreateServiceElement = u"Create Service";
constexpr TextView kInstallOdbcDriverElement = u"Install ODBC Driver";
constexpr TextView kCreateOdbcDsnElement = u"Create ODBC DSN";
// The keys that end in a backslash have a service, driver or data source name appended directly;
// the two list keys below are used whole.
constexpr TextView kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";
constexpr TextView kOdbcInstKey = u"SOFTWARE\\ODBC\\ODBCINST.INI\\";
constexpr TextView kOdbcDriversKey = u"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";
constexpr TextView kOdbcIniKey = u"SOFTWARE\\ODBC\\ODBC.INI\\";
constexpr TextView kOdbcDataSourcesKey = u"SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";
// Has two roles: in the failure texts it asks for the stored text to be cleared, and in a service
// setting it separates list entries.
constexpr TextView kClearMark = u"[~]";
constexpr uint32_t kPollMilliseconds = 1000;

// A record shorter than expected gives empty text for the absent fields, so the conversions below
// have to cope with empty input.
Text Field(int index) {
    const TStringList& fields = NativeParamList();
    return index < fields.Count() ? fields[index] : Text();
}

Text Line(const Text& detail) { return u"        < " + detail + u" >"; }

// The manager and a service, open for one operation; both close when it
// ends, however it ends.
struct OpenedService {
    // Declared before the service, so destruction closes the service handle first and the manager
    // it came from last.
    ServiceHandle Manager;
    ServiceHandle Service;
};

// The two retry loops that open the manager and then the named service.
// False when either was aborted; an ignored failure leaves its handle
// null (`opened` false).
bool OpenNamedService(TNativeThread& thread, const Text& name, const Text& detail, OpenedService& open,
                      bool& opened) {
    NativeServiceCallsTable& calls = NativeServiceCalls();
    // Set first, so the caller has a defined value on each way out.
    opened = false;
    ChangeOutcome outcome = thread.RetryChange(
        [&](uint32_t& code) {
            open.Manager = calls.OpenServiceManager(code);
            return open.Manager != nullptr;
        },
        detail, false);
    if (outcome == ChangeOutcome::Abort) return false;
    // An ignored manager failure is no reason to stop: the caller finds `opened` false, leaves out
    // its changes and carries on.
    if (outcome != ChangeOutcome::Done) return true;
    outcome = thread.RetryChange(
        [&](uint32_t& code) {
            open.Service = calls.OpenService(open.Manager, name, code);
            return open.Service != nullptr;
        },
        detail, false);
    if (outcome == ChangeOutcome::Abort) return false;
    opened = outcome == ChangeOutcome::Done;
    return true;
}

// Looks at the service every second while it is in `pending`.
void WaitWhilePending(TNativeThread& thread, const ServiceHandle& service, uint32_t pending) {
    NativeServiceCallsTable& calls = NativeServiceCalls();
    // The state is read before the first sleep, so a service that has already settled costs no
    // wait. There is no time limit: the loop ends on a changed state, a failed query or a stop
    // request, the last noticed within about a second.
    for (;;) {
        const std::optional<uint32_t> state = calls.QueryState(service);
        if (!state || *state != pending || thread.StopRequested()) return;
        calls.Sleep(kPollMilliseconds);
    }
}

bool SixOrLater() { return NativeServiceCalls().WindowsMajor() >= 6; }

}  // namespace

uint32_t ServiceTypeOf(const Text& processType, bool interactive) {
    // Only "0" gives a process of its own; any other text, the empty one included, gives the
    // shared type. The interactive flag is added as a bit to either.
    const uint32_t type = processType == u"0" ? kServiceOwnProcess : kServiceShareProcess;
    return interactive ? type | kServiceInteractive : type;
}

uint32_t ServiceStartTypeOf(const Text& field) {
    // These are the script's own codes, not the system's. Anything but "0" and "1", an absent
    // field too, gives a disabled service.
    if (field == u"0") return kServiceAutoStart;
    if (field == u"1") return kServiceDemandStart;
    return kServiceDisabled;
}

uint32_t ServiceErrorControlOf(const Text& field) {
    // Unknown or empty text falls to 2, so only "0" and "1" select the lower levels.
    if (field == u"0") return 0;
    if (field == u"1") return 1;
    return 2;
}

std::optional<uint32_t> StartTypeOfCode(int32_t code) {
    switch (code) {
    case 10:
        return kServiceAutoStart;
    case 20:
        return kServiceDemandStart;
    case 30:
        return kServiceDisabled;
    default:
        // No value means that the caller leaves the start type as it is, as for a code of 15.
        return std::nullopt;
    }
}

Text ServiceCommandLine(const Text& program, const Text& arguments) {
    // The quotes keep a path with spaces in one piece and the arguments stay outside them: program
    // C:\My App\s.exe with -run gives "C:\My App\s.exe" -run.
    Text line = u"\"" + program + u"\"";
    if (!arguments.empty()) line += u" " + arguments;
    return line;
}

std::optional<ServiceSetting> ServiceSettingOf(int32_t selector, int32_t first, int32_t second, const Text& text) {
    ServiceSetting setting;
    switch (selector) {
    case 0:
    case 1:
        // Selector 0 gives level 3 and selector 1 level 4; both are switches, so any number but
        // zero becomes 1.
        setting.Level = static_cast<uint32_t>(selector) + 3;
        setting.Number = first != 0 ? 1 : 0;
        return setting;
    case 2:
        // The script's 2 is the restricted type, whose code is 3.
        setting.Level = 5;
        setting.Number = first == 2 ? 3u : static_cast<uint32_t>(first);
        return setting;
    case 3:
        setting.Level = 6;
        // "A[~]B" becomes A, NUL, B, and the two NULs added below end the last entry and the list.
        setting.MultiString = ReplaceAll(text, kClearMark, Text(1, u'\0'));
        setting.MultiString.push_back(u'\0');
        setting.MultiString.push_back(u'\0');
        return setting;
    case 4:
        setting.Level = 7;
        // The only selector that takes its number from `second`; the others use `first` or the
        // text.
        setting.Number = static_cast<uint32_t>(second);
        return setting;
    default:
        // An unknown selector, also the -1 that stands for an unreadable field, yields no setting,
        // and the caller then changes nothing.
        return std::nullopt;
    }
}

ServiceFailureActions ServiceFailureActionsOf(const Text& rebootMessage, const Text& command, int32_t resetPeriod,
                                              const Text& actionList) {
    // Three cases are kept apart: an empty field gives no value (leave the stored text), the clear
    // mark gives an empty text (remove it), and anything else is the new text.
    const auto setting = [](const Text& field) -> std::optional<Text> {
        if (field.empty()) return std::nullopt;
        if (field == kClearMark) return Text();
        return field;
    };
    ServiceFailureActions actions;
    // The cast wraps negative numbers: -1 becomes the largest 32-bit value.
    actions.ResetPeriod = static_cast<uint32_t>(resetPeriod);
    actions.RebootMessage = setting(rebootMessage);
    actions.Command = setting(command);
    TStringList items;
    items.SetCommaText(actionList);
    // The position in this array is the action type handed to the service manager, so the order
    // must not change.
    static constexpr TextView kNames[] = {u"Take no action", u"Restart the service", u"Restart the computer",
                                          u"Run a program"};
    // The items come in threes, of which the second is the action's name and the third its delay;
    // the first is not used. An incomplete group at the end is dropped: seven items give two
    // actions.
    for (int i = 0; i + 2 < items.Count(); i += 3) {
        // A name that matches none of the four stays at 0, which is "Take no action".
        uint32_t type = 0;
        for (uint32_t t = 0; t < 4; ++t)
            if (TextEqual(items[i + 1], kNames[t], true)) type = t;
        actions.Actions.emplace_back(type, static_cast<uint32_t>(StrToIntDef(items[i + 2], 0)));
    }
    return actions;
}

// ---- Install Service ----------------------------------------------------------

bool RunInstallServiceOperation(TNativeThread& thread) {
    thread.ByteProgress = true;
    // Fields 0 to 5 come from the header the executor prepared; from field 6 on they follow the
    // Install Service layout in engines/native_records.cpp.
    const Text key = Field(0);
    ServiceCreation service;
    service.Name = Field(1);
    service.DisplayName = Field(2);
    const Text description = Field(3);
    const Text dependencies = Field(5);
    const Text folder = AddBackslash(Field(6));
    service.Type = ServiceTypeOf(Field(7), TextToBoolean(Field(8)));
    service.StartType = ServiceStartTypeOf(Field(9));
    service.ErrorControl = ServiceErrorControlOf(Field(10));
    service.Account = Field(11);
    service.Password = Field(12);
    const Text arguments = Field(13);

    // The service is made only over a program that this statement has just
    // put in place.
    bool copied = false;
    // Rewritten for each file that is not skipped, so the last such file decides whether the
    // service is made.
    bool lastCopyOk = false;
    Text program;
    const bool walked = InstallTableFiles(
        thread, key, folder, [&](const NativeFileEntry& entry, const Text& target, FileCoreOutcome outcome) {
            program = folder + ExtractFileName(entry.Source);
            if (outcome == FileCoreOutcome::Skipped) return true;
            copied = true;
            // A failed copy still counts when a file stands at the target, since the service then
            // has a program to run.
            lastCopyOk = outcome == FileCoreOutcome::Installed || NativeJournalSystem().FileExists(target);
            AppendLogLine(Line(target));
            return true;
        });
    if (!walked) return false;
    // Without a usable copy no service is made, yet the operation answers true so that the
    // installation continues.
    if (!copied || !lastCopyOk) return true;

    // Account and password are left out, because this text goes to the progress display, the retry
    // loops and the log.
    const Text detail = service.Name + u", " + service.DisplayName + u", " + description;
    if (!thread.ProgressStep(detail, 0)) return false;
    service.Dependencies = ValueListToMultiString(dependencies);
    service.CommandLine = ServiceCommandLine(program, arguments);

    NativeServiceCallsTable& calls = NativeServiceCalls();
    ServiceHandle manager, created;
    ChangeOutcome outcome = thread.RetryChange(
        [&](uint32_t& code) {
            manager = calls.OpenServiceManager(code);
            return manager != nullptr;
        },
        detail, false);
    if (outcome == ChangeOutcome::Abort) return false;
    // RetryChange answers only with an outcome, so the code of the latest attempt is kept here for
    // the test further down.
    uint32_t createError = 0;
    if (outcome == ChangeOutcome::Done) {
        outcome = thread.RetryChange(
            [&](uint32_t& code) {
                created = calls.CreateService(manager, service, code);
                createError = created != nullptr ? 0 : code;
                return created != nullptr;
            },
            detail, false);
    }
    // Both handles are given up before the outcome is examined, the service first, so that none
    // stays open during the registry write.
    created.reset();
    manager.reset();
    if (outcome == ChangeOutcome::Abort) return false;
    // A service of that name was there before: it is another product's,
    // and neither its description nor its removal is this setup's.
    if (outcome == ChangeOutcome::Ignored && createError == kServiceExists) return true;

    // The description is no part of the creation call; it is written as a value under the
    // service's registry key. An empty one writes nothing.
    if (!description.empty() &&
        !thread.WriteRegistryString(kHkeyLocalMachine, Text(kServicesKey) + service.Name, u"Description",
                                    description, false))
        return false;
    NativeLogElement(Text(kCreateServiceElement), service.Name);
    AppendLogLine(Line(detail));
    return true;
}

// ---- Control Service ----------------------------------------------------------

bool RunControlServiceOperation(TNativeThread& thread) {
    const Text name = Field(0);
    const Text arguments = Field(1);
    // 0 starts, 1 stops, and 2 stops and then deletes. The remainder folds larger numbers back, so
    // 3 starts and 5 deletes.
    const int32_t action = StrToIntDef(Field(2), 0) % 3;
    const bool wait = TextToBoolean(Field(3));
    const int32_t startCode = StrToIntDef(Field(4), 0);
    const Text detail = name + u", " + arguments;
    if (!thread.ProgressStep(detail, 0)) return false;

    OpenedService open;
    bool opened = false;
    if (!OpenNamedService(thread, name, detail, open, opened)) return false;
    NativeServiceCallsTable& calls = NativeServiceCalls();
    // Holds the result of the latest change and in the end decides whether the service may be
    // deleted.
    bool lastOk = opened;
    if (opened && action == 0) {
        const ChangeOutcome started = thread.RetryChange(
            [&](uint32_t& code) {
                // A service that runs already is what was asked for, so this error counts as
                // success and raises no retry question.
                return calls.StartService(open.Service, arguments, code) || code == kServiceAlreadyRunning;
            },
            detail, false);
        if (started == ChangeOutcome::Abort) return false;
        lastOk = started == ChangeOutcome::Done;
        if (lastOk && wait) WaitWhilePending(thread, open.Service, kServiceStartPending);
    } else if (opened) {
        const ChangeOutcome stopped = thread.RetryChange(
            [&](uint32_t& code) { return calls.StopService(open.Service, code); }, detail, false);
        if (stopped == ChangeOutcome::Abort) return false;
        lastOk = stopped == ChangeOutcome::Done;
        if (lastOk && wait) WaitWhilePending(thread, open.Service, kServiceStopPending);
    }
    // Done whether or not the start or stop succeeded. Its result replaces `lastOk`, so with
    // action 2 and a valid start code it is this change that the deletion depends on.
    if (opened && startCode >= 10) {
        if (const std::optional<uint32_t> startType = StartTypeOfCode(startCode)) {
            const ChangeOutcome changed = thread.RetryChange(
                [&](uint32_t& code) { return calls.ChangeStartType(open.Service, *startType, code); }, detail,
                false);
            if (changed == ChangeOutcome::Abort) return false;
            lastOk = changed == ChangeOutcome::Done;
        }
    }
    if (opened && action == 2 && lastOk) {
        const ChangeOutcome deleted = thread.RetryChange(
            [&](uint32_t& code) { return calls.DeleteService(open.Service, code); }, detail, false);
        if (deleted == ChangeOutcome::Abort) return false;
    }
    // Closes the handles before the log line. The service manager removes a service marked for
    // deletion only once its open handles are closed and it has stopped.
    open = OpenedService();
    AppendLogLine(Line(detail));
    return true;
}

// ---- Configure Service, Configure Service Failure ---------------------------

bool RunConfigureServiceOperation(TNativeThread& thread) {
    // The settings used here need Windows 6.0 or later. On an older system the operation answers
    // false before any progress step or log line.
    if (!SixOrLater()) return false;
    const Text name = Field(0);
    // The default of -1 matches no selector, so an unreadable field cannot be mistaken for setting
    // 0.
    const int32_t selector = StrToIntDef(Field(1), -1);
    const int32_t first = StrToIntDef(Field(2), 0);
    const int32_t second = StrToIntDef(Field(3), 0);
    const Text text = ExpandPath(Field(4));
    if (!thread.ProgressStep(name + u"...", 0)) return false;

    OpenedService open;
    bool opened = false;
    if (!OpenNamedService(thread, name, name + u", " + text, open, opened)) return false;
    // With an unknown selector the service is still opened and the log line written, but nothing
    // is changed.
    const std::optional<ServiceSetting> setting = ServiceSettingOf(selector, first, second, text);
    if (opened && setting) {
        const ChangeOutcome changed = thread.RetryChange(
            [&](uint32_t& code) { return NativeServiceCalls().ChangeSetting(open.Service, *setting, code); },
            name + u", " + text, false);
        if (changed == ChangeOutcome::Abort) return false;
    }
    open = OpenedService();
    AppendLogLine(Line(name + u", " + IntToText(selector) + u", " + IntToText(first) + u", " + IntToText(second) +
                       u", " + text));
    return true;
}

bool RunConfigureServiceFailureOperation(TNativeThread& thread) {
    if (!SixOrLater()) return false;
    // Name, reboot message and command come from the header fields; the reset period and the
    // action list are the two that the layout adds.
    const Text name = Field(0);
    const Text rebootMessage = Field(1);
    const Text command = ExpandPath(Field(2));
    const int32_t resetPeriod = StrToIntDef(Field(3), 0);
    const Text actionList = Field(4);
    if (!thread.ProgressStep(name + u"...", 0)) return false;

    OpenedService open;
    bool opened = false;
    if (!OpenNamedService(thread, name, name + u", " + rebootMessage, open, opened)) return false;
    if (opened) {
        // Built once outside the retry loop, so each attempt sends the same actions.
        const ServiceFailureActions actions =
            ServiceFailureActionsOf(rebootMessage, command, resetPeriod, actionList);
        const ChangeOutcome changed = thread.RetryChange(
            [&](uint32_t& code) { return NativeServiceCalls().ChangeFailureActions(open.Service, actions, code); },
            name + u", " + actionList, false);
        if (changed == ChangeOutcome::Abort) return false;
    }
    open = OpenedService();
    AppendLogLine(Line(name + u", " + actionList + u", " + rebootMessage + u", " + command + u", " +
                       IntToText(resetPeriod)));
    return true;
}

// ---- Install ODBC Driver --------------------------------------------------------

namespace {

// Registers the driver `driver` whose file is `driverFile` (and setup
// library `setupFile`, when there is one) under HKEY_LOCAL_MACHINE, one
// more use counted. False when the operation stops.
bool RegisterOdbcDriver(TNativeThread& thread, const Text& driver, const Text& driverFile, const Text& setupFile,
                        const Text& attributeLines) {
    if (!thread.ProgressStep(driver, 0)) return false;
    const Text key = Text(kOdbcInstKey) + driver;
    // The count after the increment is 1 for a new driver, 2 for a key without a readable count
    // (taken as one earlier user), and 4 when 3 was stored.
    uint32_t usage = 0;
    if (RegKeyExists(kHkeyLocalMachine, key, Text())) {
        usage = 1;
        uint32_t error = 0, stored = 0;
        if (RegValueExists(kHkeyLocalMachine, key, u"UsageCount", Text()) &&
            RegReadDWord(kHkeyLocalMachine, key, u"UsageCount", error, stored))
            usage = stored;
    }
    ++usage;
    // Writing an empty default value creates the key through the thread's own write; the value
    // itself is not wanted and is removed again, without a look at the result.
    if (!thread.WriteRegistryString(kHkeyLocalMachine, key, Text(), Text(), true)) return false;
    uint32_t error = 0;
    RegRemoveValue(kHkeyLocalMachine, key, Text(), Text(), error);
    if (!thread.WriteRegistryInteger(kHkeyLocalMachine, key, u"UsageCount", static_cast<int32_t>(usage), true))
        return false;
    TStringList names, values;
    // Written ahead of the file entries, so an attribute line named Driver is overwritten by the
    // real path below.
    SplitNameValueLines(attributeLines, names, values);
    for (int i = 0; i < names.Count(); ++i)
        if (!thread.WriteRegistryString(kHkeyLocalMachine, key, names[i], values[i], true)) return false;
    if (!thread.WriteRegistryString(kHkeyLocalMachine, key, u"Driver", driverFile, true)) return false;
    if (!setupFile.empty() && !thread.WriteRegistryString(kHkeyLocalMachine, key, u"Setup", setupFile, true))
        return false;
    // The key alone is not enough: ODBC lists the drivers that are named under this second key.
    if (!thread.WriteRegistryString(kHkeyLocalMachine, Text(kOdbcDriversKey), driver, u"Installed", true))
        return false;
    AppendLogLine(Line(driver));
    // Journaled only when every write above went through. The setup file keeps its place even when
    // empty, so the element has three parts each time.
    TStringList element;
    element.Add(driver);
    element.Add(driverFile);
    element.Add(setupFile);
    NativeLogElement(Text(kInstallOdbcDriverElement), element.CommaText());
    return true;
}

}  // namespace

bool RunInstallOdbcDriverOperation(TNativeThread& thread) {
    thread.ByteProgress = true;
    const Text key = Field(0);
    const Text driver = Field(1);
    const Text folder = AddBackslash(Field(2));
    const Text attributeLines = Field(3);
    // Registered once, after the first file that is copied; a copy that
    // failed before that leaves the driver unregistered.
    bool settled = false;
    // With the outcomes skipped, installed, installed, the second file registers the driver and
    // the third only adds its log line. Skipped files leave `settled` alone.
    return InstallTableFiles(
        thread, key, folder, [&](const NativeFileEntry& entry, const Text& target, FileCoreOutcome outcome) {
            if (outcome == FileCoreOutcome::Skipped) return true;
            if (outcome == FileCoreOutcome::Failed) {
                settled = true;
                return true;
            }
            AppendLogLine(Line(target));
            if (settled) return true;
            settled = true;
            // The setup library is named by the entry of the file being registered and is expected
            // in the same folder.
            const Text setupFile = entry.Extra.empty() ? Text() : folder + entry.Extra;
            return RegisterOdbcDriver(thread, driver, target, setupFile, attributeLines);
        });
}

// ---- Create ODBC DSN --------------------------------------------------------------

bool RunCreateOdbcDsnOperation(TNativeThread& thread) {
    const Text name = Field(0);
    const Text driver = Field(1);
    const Text systemFlag = Field(2);
    const Text attributes = Field(3);
    if (!thread.ProgressStep(name, 5120)) return false;
    NativeServiceCallsTable& calls = NativeServiceCalls();

    if (calls.IsWow64() && Run().PlatformName != kPlatformWin32) {
        // The 32-bit ODBC installer reaches only the 32-bit data sources: a
        // 64-bit one is written into the registry directly.
        const uint32_t root = TextToBoolean(systemFlag) ? kHkeyLocalMachine : kHkeyCurrentUser;
        const Text key = Text(kOdbcIniKey) + name;
        // As for a driver, an empty default value is written to create the key and then removed.
        if (!thread.WriteRegistryString(root, key, Text(), Text(), false)) return false;
        uint32_t error = 0;
        RegRemoveValue(root, key, Text(), Text(), error);
        TStringList names, values;
        SplitNameValueLines(attributes, names, values);
        for (int i = 0; i < names.Count(); ++i)
            if (!thread.WriteRegistryString(root, key, names[i], values[i], false)) return false;
        // The list entry maps the source's name to its driver, which is how ODBC finds it. This
        // way returns here, so the journal element below belongs to the installer's way only.
        return thread.WriteRegistryString(root, Text(kOdbcDataSourcesKey), name, driver, false);
    }

    const uint16_t request = TextToBoolean(systemFlag) ? kOdbcAddSysDsn : kOdbcAddDsn;
    // The installer takes NUL-separated pairs ended by an extra NUL: name Sales with the lines
    // DB=x and SRV=y gives DSN=Sales, NUL, DB=x, NUL, SRV=y, NUL, NUL.
    Text pairs = u"DSN=" + name;
    pairs.push_back(u'\0');
    pairs += ReplaceAll(attributes, u"\r\n", Text(1, u'\0'));
    pairs.push_back(u'\0');
    pairs.push_back(u'\0');
    const ChangeOutcome outcome = thread.RetryReportedChange(
        [&](Text& text, int32_t& code) {
            if (calls.SqlConfigDataSource(request, driver, pairs)) return true;
            uint32_t error = 0;
            // The call itself only says that it failed; record 1 is the first error the installer
            // kept, and its text and code are what the retry loop reports. It is read before
            // anything else calls the installer.
            calls.SqlInstallerError(1, error, text, 512);
            code = static_cast<int32_t>(error);
            return false;
        },
        driver + u"=" + pairs, false);
    if (outcome == ChangeOutcome::Abort) return false;
    // An ignored failure created nothing, so it is neither journaled nor logged, though the
    // operation still answers true.
    if (outcome == ChangeOutcome::Done) {
        TStringList element;
        element.Add(name);
        element.Add(driver);
        element.Add(systemFlag);
        NativeLogElement(Text(kCreateOdbcDsnElement), element.CommaText());
        AppendLogLine(Line(name));
    }
    return true;
}

// ---- The table ----------------------------------------------------------------------

NativeServiceCallsTable& NativeServiceCalls() {
    // Filled once, at the first call. The reference is to the table itself, so an entry replaced
    // through it takes effect for all later operations.
    static NativeServiceCallsTable table = [] {
        // The platform's entries come first and the four set below overwrite whatever it supplied
        // for them.
        NativeServiceCallsTable calls = PlatformNativeServiceCalls();
        // The same on every platform: the version and WOW64 come from the
        // system information library, ODBC through its own binding.
        calls.WindowsMajor = [] {
            bool isNt = false;
            int32_t major = 0, minor = 0, servicePack = 0;
            GetWindowsVersion(isNt, major, minor, servicePack);
            return major;
        };
        calls.IsWow64 = [] { return IsWow64(true); };
        calls.SqlConfigDataSource = SqlConfigDataSource;
        calls.SqlInstallerError = SqlInstallerError;
        return calls;
    }();
    return table;
}

}  // namespace qiv
