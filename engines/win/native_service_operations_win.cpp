// Win32 back-end of the service and ODBC calls: the service control
// manager of advapi32 and the ODBC installer of engines/odbc_installer.h.
#include <windows.h>
#include <winsvc.h>

#include <vector>

#include "core/win/wide.h"
#include "engines/native_service_operations.h"

namespace qiv {

namespace {

// Lends out the raw handle; the ServiceHandle remains its owner.
SC_HANDLE Sc(const ServiceHandle& handle) { return static_cast<SC_HANDLE>(handle.get()); }

// Wraps a new handle so that it is closed with CloseServiceHandle. A null handle gives an empty
// ServiceHandle and the system's error in code.
ServiceHandle Own(SC_HANDLE handle, uint32_t& code) {
    if (handle == nullptr) {
        code = ::GetLastError();
        return ServiceHandle();
    }
    return ServiceHandle(handle, [](void* open) { ::CloseServiceHandle(static_cast<SC_HANDLE>(open)); });
}

// The code is written only on failure and keeps its old value on success, so callers must go by
// the returned bool.
bool Done(BOOL result, uint32_t& code) {
    if (result) return true;
    code = ::GetLastError();
    return false;
}

// Null and an empty string differ for the service calls. In CreateServiceW a null display name
// means the service name and a null account means LocalSystem. The pointer is valid only as long
// as the text.
const wchar_t* OrNull(const Text& text) { return text.empty() ? nullptr : W(text); }

ServiceHandle Create(const ServiceHandle& manager, const ServiceCreation& s, uint32_t& code) {
    // Dependencies is a multi-string: each name ends with a null and one more null ends the list.
    // The two null arguments before it leave out the load-order group and its tag.
    return Own(::CreateServiceW(Sc(manager), W(s.Name), OrNull(s.DisplayName), SERVICE_ALL_ACCESS, s.Type,
                                s.StartType, s.ErrorControl, W(s.CommandLine), nullptr, nullptr,
                                W(s.Dependencies), OrNull(s.Account), OrNull(s.Password)),
               code);
}

bool ChangeSetting(const ServiceHandle& service, const ServiceSetting& setting, uint32_t& code) {
    // Each level's structure starts with its one member.
    union {
        SERVICE_DELAYED_AUTO_START_INFO delayed;
        SERVICE_FAILURE_ACTIONS_FLAG flag;
        SERVICE_SID_INFO sid;
        SERVICE_REQUIRED_PRIVILEGES_INFOW privileges;
        SERVICE_PRESHUTDOWN_INFO preshutdown;
    } data = {};
    // The structure wants a writable pointer, so the list is copied; the copy must live until the
    // call at the end.
    Text privileges = setting.MultiString;
    // The level selects which member of the union is filled; for the two switches any nonzero
    // number means on.
    switch (setting.Level) {
    case SERVICE_CONFIG_DELAYED_AUTO_START_INFO:
        data.delayed.fDelayedAutostart = setting.Number != 0;
        break;
    case SERVICE_CONFIG_FAILURE_ACTIONS_FLAG:
        data.flag.fFailureActionsOnNonCrashFailures = setting.Number != 0;
        break;
    case SERVICE_CONFIG_SERVICE_SID_INFO:
        data.sid.dwServiceSidType = setting.Number;
        break;
    case SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO:
        data.privileges.pmszRequiredPrivileges = W(privileges.data());
        break;
    case SERVICE_CONFIG_PRESHUTDOWN_INFO:
        data.preshutdown.dwPreshutdownTimeout = setting.Number;
        break;
    default:
        // An unknown level is refused here, before the system could read a structure that was
        // never filled.
        code = ERROR_INVALID_LEVEL;
        return false;
    }
    return Done(::ChangeServiceConfig2W(Sc(service), setting.Level, &data), code);
}

bool ChangeFailureActions(const ServiceHandle& service, const ServiceFailureActions& actions, uint32_t& code) {
    std::vector<SC_ACTION> list;
    // Each pair is an action and its delay in milliseconds, in the order of the failures: the
    // first entry answers the first failure.
    for (const auto& [type, delay] : actions.Actions) list.push_back({static_cast<SC_ACTION_TYPE>(type), delay});
    // Writable copies, which must outlive the call because the structure only points to them.
    Text message = actions.RebootMessage.value_or(Text());
    Text command = actions.Command.value_or(Text());
    SERVICE_FAILURE_ACTIONSW data = {};
    data.dwResetPeriod = actions.ResetPeriod;
    // Absent and empty differ: null leaves the stored message unchanged, while an empty string
    // removes it. The command below follows the same rule.
    data.lpRebootMsg = actions.RebootMessage ? W(message.data()) : nullptr;
    data.lpCommand = actions.Command ? W(command.data()) : nullptr;
    data.cActions = static_cast<DWORD>(list.size());
    // With a null list Windows ignores the count and the reset period too, so an empty list leaves
    // the stored actions as they are.
    data.lpsaActions = list.empty() ? nullptr : list.data();
    return Done(::ChangeServiceConfig2W(Sc(service), SERVICE_CONFIG_FAILURE_ACTIONS, &data), code);
}

}  // namespace

NativeServiceCallsTable PlatformNativeServiceCalls() {
    NativeServiceCallsTable table;
    table.OpenServiceManager = [](uint32_t& code) {
        // The two nulls select this computer and its active service database. Full access normally
        // needs administrator rights.
        return Own(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), code);
    };
    table.OpenService = [](const ServiceHandle& manager, const Text& name, uint32_t& code) {
        return Own(::OpenServiceW(Sc(manager), W(name), SERVICE_ALL_ACCESS), code);
    };
    table.CreateService = Create;
    table.StartService = [](const ServiceHandle& service, const Text& argument, uint32_t& code) {
        // One argument is passed even when the text is empty. The service receives it after its
        // own name, which the system puts first.
        const wchar_t* arguments[] = {W(argument)};
        return Done(::StartServiceW(Sc(service), 1, arguments), code);
    };
    table.StopService = [](const ServiceHandle& service, uint32_t& code) {
        SERVICE_STATUS status = {};
        // Success means that the stop request was accepted; the service may still be stopping,
        // which QueryState shows.
        return Done(::ControlService(Sc(service), SERVICE_CONTROL_STOP, &status), code);
    };
    table.DeleteService = [](const ServiceHandle& service, uint32_t& code) {
        // This only marks the service for deletion; it disappears once it has stopped and its open
        // handles are closed.
        return Done(::DeleteService(Sc(service)), code);
    };
    table.QueryState = [](const ServiceHandle& service) -> std::optional<uint32_t> {
        SERVICE_STATUS status = {};
        // No value means that the query failed; the reason is not reported.
        if (!::QueryServiceStatus(Sc(service), &status)) return std::nullopt;
        return status.dwCurrentState;
    };
    table.ChangeStartType = [](const ServiceHandle& service, uint32_t startType, uint32_t& code) {
        // SERVICE_NO_CHANGE and the nulls leave the other settings alone, so only the start type
        // changes.
        return Done(::ChangeServiceConfigW(Sc(service), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                    code);
    };
    table.ChangeSetting = ChangeSetting;
    table.ChangeFailureActions = ChangeFailureActions;
    table.Sleep = [](uint32_t milliseconds) { ::Sleep(milliseconds); };
    return table;
}

}  // namespace qiv
