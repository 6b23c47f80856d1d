// Host back-end of the Restart Manager: the host has none, so the library
// never loads and every entry point answers as a missing one does.
#include "engines/restart_manager.h"

namespace qiv {

namespace {

// ERROR_PROC_NOT_FOUND.
constexpr uint32_t kProcNotFound = 127;

}  // namespace

RestartManagerCallsTable PlatformRestartManagerCalls() {
    RestartManagerCallsTable table;
    table.WindowsMajor = [] { return 10; };
    table.Load = [] { return false; };
    table.Free = [] {};
    table.StartSession = [](uint32_t&) { return kProcNotFound; };
    table.RegisterResources = [](uint32_t, const std::vector<Text>&) { return kProcNotFound; };
    table.Shutdown = [](uint32_t, uint32_t, const RestartProgress&) { return kProcNotFound; };
    table.Restart = [](uint32_t, const RestartProgress&) { return kProcNotFound; };
    table.EndSession = [](uint32_t) { return kProcNotFound; };
    table.IsWow64 = [] { return false; };
    table.WindowsFolder = [] { return Text(u"C:\\windows\\"); };
    return table;
}

}  // namespace qiv
