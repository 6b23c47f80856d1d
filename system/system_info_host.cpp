// The machine questions on the host: the in-memory registry (in the calling
// thread's host view), the host's file system, memory and processor. The
// host has no Windows version, token, display, shell, version resources or
// drive letters: those entries answer what their call answers on failure.
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/host_path.h"
#include "system/registry.h"
#include "system/registry_host.h"
#include "system/system_info.h"

namespace qiv {

namespace {

// The answer DriveType gives for each path: GetDriveTypeW's value for a path whose root does not
// exist.
constexpr uint32_t kDriveNoRootDir = 1;
// The Windows code for an unsupported request, carried by the exception that NoDisks throws.
constexpr uint32_t kErrorNotSupported = 50;

// Answers in the view the caller names, not the one the thread happens to be in. The type and the
// bytes come from two registry calls, and a failure of either makes the result false and leaves
// value.type as it was.
bool ReadHostRegistryValue(uint32_t root, const Text& key, const Text& name, uint32_t view,
                           RegistryValueData& value) {
    const uint32_t saved = HostRegistryView();
    SetHostRegistryView(view);
    uint32_t type = 0, error = 0;
    // The type has to be fetched first because the raw read is handed it as an argument; && skips
    // the raw read when there is no type.
    const bool read = RegReadValueType(root, key, name, Text(), type) &&
                      RegReadRawValue(root, key, name, Text(), error, value.bytes, type);
    // The view outlives this call, so it is put back on failure too; otherwise the thread's later
    // registry calls would run in the wrong view.
    SetHostRegistryView(saved);
    if (read) value.type = type;
    return read;
}

// The host's memory in bytes; the plain status keeps 32-bit figures.
MemoryFigures HostMemory(bool wide) {
    // Widened to 64 bits before multiplying: 4194304 pages of 4096 bytes are 17179869184 bytes,
    // too many for 32 bits.
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t total = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * page;
    const uint64_t available = static_cast<uint64_t>(sysconf(_SC_AVPHYS_PAGES)) * page;
    // Too large a figure is capped, not truncated: with wide false those 16 GiB read as
    // 4294967295, where a plain cast would give 0.
    const auto fit = [wide](uint64_t bytes) { return wide || bytes <= 0xFFFFFFFFu ? bytes : 0xFFFFFFFFu; };
    MemoryFigures figures;
    // Percentage in use, taken from the uncapped figures. With 16 GiB in total and 4 GiB available
    // it is 100 - 25 = 75. The division rounds down, so the load rounds up, and a total of 0 gives
    // 0 instead of dividing by it.
    figures.load = total == 0 ? 0 : 100 - available * 100 / total;
    figures.totalPhysical = fit(total);
    figures.availablePhysical = fit(available);
    return figures;
}

// Being noreturn, it can be the whole body of a lambda that has to return a value.
[[noreturn]] void NoDisks() { throw EOSError(u"The host has no disk devices", kErrorNotSupported); }

SystemInfoFunctions MakeHostTable() {
    SystemInfoFunctions table;
    table.Version = [] {
        WindowsVersion none;
        none.platformId = 0;
        return none;
    };
    table.ComputerName = [] { return Text(); };
    table.ProcessAccount = [](Text&, Text&) { return false; };
    table.UserName = [] { return Text(); };
    table.ProcessElevated = [] { return false; };
    table.TokenGroupSids = [](std::vector<Text>&) { return false; };
    table.ReadRegistryValue = ReadHostRegistryValue;
    table.RegistryView = [] { return HostRegistryView(); };
    table.Wow64Process = [] { return false; };
    table.NativeMachine = [] { return uint16_t{0}; };
    // Chosen when the program is compiled, with the numbers of SYSTEM_INFO's
    // wProcessorArchitecture. Any processor other than the two tested reads as 0.
    table.NativeProcessorArchitecture = [](uint16_t& architecture) {
#if defined(__x86_64__)
        architecture = 9;
#elif defined(__aarch64__)
        architecture = 12;
#else
        architecture = 0;
#endif
        return true;
    };
    table.SystemDirectory = [] { return Text(); };
    table.FileTranslation = [](const Text&, uint32_t&) { return false; };
    table.LanguageName = [](uint32_t) { return Text(); };
    table.FileVersionInfoSize = [](const Text&) { return uint32_t{0}; };
    table.FileVersionRoot = [](const Text&, uint32_t&, uint32_t&) { return false; };
    table.DisplayBitsPerPixel = [] { return int32_t{0}; };
    table.ScreenSize = [](int32_t& width, int32_t& height) { width = height = 0; };
    table.DwmCompositionEnabled = [] { return false; };
    table.DriveType = [](const Text&) { return kDriveNoRootDir; };
    // The return type is spelled out because a body that only calls NoDisks would be deduced as
    // void.
    table.VolumeDiskNumbers = [](const Text&) -> std::vector<uint32_t> { NoDisks(); };
    table.DriveHasNoSeekPenalty = [](uint32_t) -> bool { NoDisks(); };
    table.VirtualPcGuest = [] { return false; };
    table.VmwareGuest = [] { return false; };
    table.MemoryStatus = [] { return HostMemory(false); };
    table.MemoryStatusEx = [](MemoryFigures& figures) {
        figures = HostMemory(true);
        return true;
    };
    // No Windows environment: references stay as written.
    table.ExpandEnvironment = [](const Text& text) { return text; };
    // The error_code overload makes a failing existence test answer false instead of throwing. On
    // false, name is left unchanged; on success it is the last part of the path as given, not a
    // spelling read from the disk.
    table.FindFileName = [](const Text& path, Text& name) {
        std::error_code ec;
        const std::filesystem::path found = HostPath(path);
        if (!std::filesystem::exists(found, ec)) return false;
        name = found.filename().u16string();
        return true;
    };
    // Without short names the long path is its own short form.
    table.ShortPathName = [](const Text& path, char16_t* buffer, uint32_t length) {
        // The lambda takes the place of the system call; 0 is GetShortPathNameW's failure answer.
        return ShortPathNameWith(path, buffer, length, [](const Text&, char16_t*, uint32_t) { return 0u; });
    };
    table.ShellFolder = [](int32_t) { return Text(); };
    return table;
}

}  // namespace

// Built on the first call and shared from then on. The reference is writable, so an entry replaced
// through it stays replaced for later callers.
SystemInfoFunctions& SystemInfoSystem() {
    static SystemInfoFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
