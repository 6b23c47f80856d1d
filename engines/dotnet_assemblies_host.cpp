// Host back-end of the .NET calls (engines/dotnet_assemblies.h): the
// registry layer's store and the host's file system; the host has no
// framework, no assembly cache, no carried tools and runs no programs.
#include <filesystem>
#include <system_error>

#include "core/host_path.h"
#include "engines/dotnet_assemblies.h"
#include "system/registry.h"

namespace qiv {

DotNetFunctions PlatformDotNetCalls() {
    DotNetFunctions table;
    table.ReadMachineString = [](const Text& key, const Text& name, Text& value) {
        uint32_t error = 0;
        return RegReadString(kHkeyLocalMachine, key, name, error, value);
    };
    table.MachineKeyExists = [](const Text& key) { return RegKeyExists(kHkeyLocalMachine, key, Text()); };
    table.OpenAssemblyCache = [](const Text&) { return std::unique_ptr<AssemblyCache>(); };
    table.WriteResource = [](const Text&, const Text&) { return false; };
    table.RunAndWait = [](const Text&, const Text&, const Text&) { return int32_t{-1}; };
    table.WindowsFolder = [] { return Text(); };
    table.IsWow64 = [] { return false; };
    table.FileExists = [](const Text& path) {
        std::error_code ec;
        return std::filesystem::is_regular_file(HostPath(path), ec);
    };
    table.Installer = []() -> MsiApiFunctions& { return MsiApi(); };
    return table;
}

}  // namespace qiv
