// The native operations that install and control Windows services and
// register ODBC drivers and data sources: "Install Service", "Control
// Service", "Configure Service", "Configure Service Failure", "Install
// ODBC Driver" and "Create ODBC DSN". Each runs on the record loaded into
// NativeParamList (fields as engines/native_records.cpp lays them out) and
// answers true for a normal end, false to stop; the rows of the dispatcher
// (engines/native_operations.cpp) call them.
//
// The service control manager and the ODBC installer sit behind
// NativeServiceCalls() (Win32: engines/win/native_service_operations_win.cpp,
// host: engines/native_service_operations_host.cpp, which has neither).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/text.h"
#include "engines/native_undo.h"

namespace qiv {

class TNativeThread;

bool RunInstallServiceOperation(TNativeThread& thread);
bool RunControlServiceOperation(TNativeThread& thread);
bool RunConfigureServiceOperation(TNativeThread& thread);
bool RunConfigureServiceFailureOperation(TNativeThread& thread);
bool RunInstallOdbcDriverOperation(TNativeThread& thread);
bool RunCreateOdbcDsnOperation(TNativeThread& thread);

// Service types, start types and states of the service control manager.
inline constexpr uint32_t kServiceOwnProcess = 0x10;
inline constexpr uint32_t kServiceShareProcess = 0x20;
inline constexpr uint32_t kServiceInteractive = 0x100;
inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr uint32_t kServiceDemandStart = 3;
inline constexpr uint32_t kServiceDisabled = 4;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
// ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_EXISTS.
inline constexpr uint32_t kServiceAlreadyRunning = 1056;
inline constexpr uint32_t kServiceExists = 1073;

// What CreateService is given. An empty display name, account or password
// is passed as absent.
struct ServiceCreation {
    Text Name;
    Text DisplayName;
    uint32_t Type = kServiceOwnProcess;
    uint32_t StartType = kServiceDemandStart;
    uint32_t ErrorControl = 1;
    Text CommandLine;
    // NUL-separated, ending in two NULs.
    Text Dependencies;
    Text Account;
    Text Password;
};

// One ChangeServiceConfig2 setting: the information level (3 delayed
// automatic start, 4 failure actions on non-crash failures, 5 service SID
// type, 6 required privileges, 7 pre-shutdown time-out) and its data: a
// number for levels 3, 4, 5 and 7 (a flag for 3 and 4), a NUL-separated
// list ending in two NULs for level 6.
struct ServiceSetting {
    uint32_t Level = 0;
    uint32_t Number = 0;
    Text MultiString;
};

// The failure actions (SERVICE_CONFIG_FAILURE_ACTIONS): an absent message
// or command is left as it is, an empty one is cleared. Each action is
// (type: 0 none, 1 restart the service, 2 reboot, 3 run the command; delay
// in milliseconds).
struct ServiceFailureActions {
    uint32_t ResetPeriod = 0;
    std::optional<Text> RebootMessage;
    std::optional<Text> Command;
    std::vector<std::pair<uint32_t, uint32_t>> Actions;
};

struct NativeServiceCallsTable {
    // The service control manager of this computer (its active database)
    // and a service of it, each with full access; null with the system
    // error code when the open fails.
    std::function<ServiceHandle(uint32_t& code)> OpenServiceManager;
    std::function<ServiceHandle(const ServiceHandle& manager, const Text& name, uint32_t& code)> OpenService;
    std::function<ServiceHandle(const ServiceHandle& manager, const ServiceCreation& service, uint32_t& code)>
        CreateService;
    // StartService with the one argument `argument`; ControlService with
    // SERVICE_CONTROL_STOP; DeleteService. False with the system error code.
    std::function<bool(const ServiceHandle& service, const Text& argument, uint32_t& code)> StartService;
    std::function<bool(const ServiceHandle& service, uint32_t& code)> StopService;
    std::function<bool(const ServiceHandle& service, uint32_t& code)> DeleteService;
    // The service's current state (QueryServiceStatus); empty when it
    // cannot be read.
    std::function<std::optional<uint32_t>(const ServiceHandle& service)> QueryState;
    // ChangeServiceConfig changing the start type only.
    std::function<bool(const ServiceHandle& service, uint32_t startType, uint32_t& code)> ChangeStartType;
    // ChangeServiceConfig2 with one setting, and with the failure actions.
    std::function<bool(const ServiceHandle& service, const ServiceSetting& setting, uint32_t& code)>
        ChangeSetting;
    std::function<bool(const ServiceHandle& service, const ServiceFailureActions& actions, uint32_t& code)>
        ChangeFailureActions;
    // Waits between two looks at a pending service.
    std::function<void(uint32_t milliseconds)> Sleep;

    // The major version of Windows; the engine runs under WOW64.
    std::function<int32_t()> WindowsMajor;
    std::function<bool()> IsWow64;

    // The ODBC installer (engines/odbc_installer.h).
    std::function<bool(uint16_t request, const Text& driver, const Text& attributes)> SqlConfigDataSource;
    std::function<int16_t(uint16_t errorIndex, uint32_t& errorCode, Text& message, uint16_t bufferSize)>
        SqlInstallerError;
};

// The table in force, and the back-end's own calls.
NativeServiceCallsTable& NativeServiceCalls();
NativeServiceCallsTable PlatformNativeServiceCalls();

// The mappings of the record fields: the service type of the process-type
// field ("0" own process) and the interactive flag; the start type of the
// start field ("0" automatic, "1" on demand, else disabled); the error
// control of its field ("0" ignore, "1" normal, else severe); the start
// type of a Control Service start-type code (10, 20, 30; empty for any
// other code: left unchanged).
uint32_t ServiceTypeOf(const Text& processType, bool interactive);
uint32_t ServiceStartTypeOf(const Text& field);
uint32_t ServiceErrorControlOf(const Text& field);
std::optional<uint32_t> StartTypeOfCode(int32_t code);

// The command line of an installed service: the program in quotes, then a
// blank and the arguments when there are any.
Text ServiceCommandLine(const Text& program, const Text& arguments);

// The Configure Service setting of `selector` (0-4) with its values; empty
// for another selector (nothing is changed).
std::optional<ServiceSetting> ServiceSettingOf(int32_t selector, int32_t first, int32_t second, const Text& text);

// The failure actions of Configure Service Failure: the reboot message and
// the command ("" leaves it unchanged, "[~]" clears it), the reset period
// and the "[~]"-separated list of (name, ?, delay) triples; an incomplete
// last triple is ignored, an unknown name takes no action.
ServiceFailureActions ServiceFailureActionsOf(const Text& rebootMessage, const Text& command, int32_t resetPeriod,
                                              const Text& actionList);

}  // namespace qiv
