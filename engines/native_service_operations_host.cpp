// Host back-end of the service and ODBC calls: the host has no service
// control manager, so every call fails as a call that is not implemented;
// the ODBC installer answers as a missing library does. Tests put fakes in
// their place.
#include "engines/native_service_operations.h"

namespace qiv {

namespace {

// ERROR_CALL_NOT_IMPLEMENTED.
constexpr uint32_t kNotImplemented = 120;

}  // namespace

NativeServiceCallsTable PlatformNativeServiceCalls() {
    NativeServiceCallsTable table;
    table.OpenServiceManager = [](uint32_t& code) {
        code = kNotImplemented;
        return ServiceHandle();
    };
    table.OpenService = [](const ServiceHandle&, const Text&, uint32_t& code) {
        code = kNotImplemented;
        return ServiceHandle();
    };
    table.CreateService = [](const ServiceHandle&, const ServiceCreation&, uint32_t& code) {
        code = kNotImplemented;
        return ServiceHandle();
    };
    const auto fails = [](uint32_t& code) {
        code = kNotImplemented;
        return false;
    };
    table.StartService = [fails](const ServiceHandle&, const Text&, uint32_t& code) { return fails(code); };
    table.StopService = [fails](const ServiceHandle&, uint32_t& code) { return fails(code); };
    table.DeleteService = [fails](const ServiceHandle&, uint32_t& code) { return fails(code); };
    table.QueryState = [](const ServiceHandle&) { return std::optional<uint32_t>(); };
    table.ChangeStartType = [fails](const ServiceHandle&, uint32_t, uint32_t& code) { return fails(code); };
    table.ChangeSetting = [fails](const ServiceHandle&, const ServiceSetting&, uint32_t& code) {
        return fails(code);
    };
    table.ChangeFailureActions = [fails](const ServiceHandle&, const ServiceFailureActions&, uint32_t& code) {
        return fails(code);
    };
    table.Sleep = [](uint32_t) {};
    return table;
}

}  // namespace qiv
