// .NET assemblies: the framework's install root and version folders, the
// global assembly cache through fusion.dll's IAssemblyCache (the native
// engine's "Install Assembly" and its undo), and the removal of the
// assemblies a Windows Installer package declares by runs of the carried
// assembly cache tool copies.
// Portable: includes no OS header; the system side is a replaceable table
// (engines/win/dotnet_assemblies_win.cpp; on the host
// engines/dotnet_assemblies_host.cpp: no framework, no cache, no carried
// tools).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/text.h"
#include "engines/msi_api.h"

namespace qiv {

// Framework version indexes of DotNetFrameworkFolder.
inline constexpr int kDotNet11 = 0;
inline constexpr int kDotNet20 = 1;
inline constexpr int kDotNet40 = 2;
inline constexpr int kDotNetNewest = 3;

// IASSEMBLYCACHE_INSTALL_FLAG_REFRESH and _FORCE_REFRESH.
inline constexpr uint32_t kAssemblyInstallRefresh = 1;
inline constexpr uint32_t kAssemblyInstallForceRefresh = 2;

// The install reference tied to every assembly the engine puts into the
// cache (FUSION_INSTALL_REFERENCE with the opaque-string scheme).
inline constexpr TextView kAssemblyReferenceScheme = u"{2ec93463-b0c3-45e1-8364-327e96aea856}";
inline constexpr TextView kAssemblyReferenceData = u"Quillantrove";

// An open IAssemblyCache (with the fusion.dll that made it).
class AssemblyCache {
public:
    virtual ~AssemblyCache() = default;
    // IAssemblyCache::InstallAssembly with the install reference for
    // `identifier`; true for a non-negative result.
    virtual bool Install(uint32_t flags, const Text& manifestPath, const Text& identifier) = 0;
    // IAssemblyCache::UninstallAssembly (flags 0, no disposition), with the
    // install reference for `identifier` unless `withReference` is false.
    virtual bool Uninstall(const Text& assemblyName, const Text& identifier, bool withReference) = 0;
};

struct DotNetFunctions {
    // A string of HKEY_LOCAL_MACHINE; false when it cannot be read.
    std::function<bool(const Text& key, const Text& name, Text& value)> ReadMachineString;
    // A key of HKEY_LOCAL_MACHINE opens.
    std::function<bool(const Text& key)> MachineKeyExists;
    // fusion.dll at this path loaded (error boxes suppressed) and its
    // CreateAssemblyCache called; none when any step fails.
    std::function<std::unique_ptr<AssemblyCache>(const Text& fusionPath)> OpenAssemblyCache;
    // The RCDATA resource of the program written to `path` over any file
    // there; false when the program does not carry it or the write fails.
    std::function<bool(const Text& resource, const Text& path)> WriteResource;
    // RunAndWait(program, parameters, folder, hidden, wait): the exit code,
    // -1 when the program cannot be started.
    std::function<int32_t(const Text& program, const Text& parameters, const Text& folder)> RunAndWait;
    // The Windows folder (GetWindowsDirectoryW), without a trailing
    // backslash.
    std::function<Text()> WindowsFolder;
    // The process runs under WOW64.
    std::function<bool()> IsWow64;
    std::function<bool(const Text& path)> FileExists;
    // The installer call table the package reads of RemoveMsiAssemblies go
    // through (MsiApi()).
    std::function<MsiApiFunctions&()> Installer;
};
DotNetFunctions& DotNetSystem();
DotNetFunctions PlatformDotNetCalls();

// "InstallRoot" of HKLM "SOFTWARE\Microsoft\.NETFramework" with a trailing
// backslash, cached after the first successful read; empty (and read again
// next time) when it cannot be read.
Text DotNetInstallRoot();
// The folder of framework version `index` (kDotNet11 .. kDotNetNewest)
// with a trailing backslash: the first of v4.0, v2.0, v1.1 that the index
// admits and whose policy key exists; cached once found, empty when none
// applies.
Text DotNetFrameworkFolder(int index);
// Empties the cached root and folders (module shut-down; tests).
void ResetDotNetFolders();

// The assembly cache of the newest framework for one install or uninstall
// operation: without a framework folder, fusion.dll or its export there is
// no cache and every call answers false.
class TAssemblyCacheInfo {
public:
    TAssemblyCacheInfo();
    ~TAssemblyCacheInfo();
    TAssemblyCacheInfo(const TAssemblyCacheInfo&) = delete;
    TAssemblyCacheInfo& operator=(const TAssemblyCacheInfo&) = delete;

    bool HasCache() const { return Cache != nullptr; }
    // Installs with the force-refresh flag when `force`, else refresh.
    bool InstallAssembly(const Text& manifestPath, const Text& identifier, bool force);
    // Uninstalls; `withoutReference` passes no install reference.
    bool UninstallAssembly(const Text& assemblyName, const Text& identifier, bool withoutReference);

    std::unique_ptr<AssemblyCache> Cache;
};

// The carried assembly cache tools, written into the support folder
// (SUPPORTDIR) over any existing copies: version 2.0 "mgac.exe" with its
// ".config", version 4.0 "mgacy.exe" with its ".config" and
// "gacutlrc.dll". Each answers the tool's path, also when the program
// carries no copy (a tool that is not there counts as a failed run).
Text WriteGacUtil20();
Text WriteGacUtil40();

// Runs the tool at `gacUtilPath` once for every assembly the package's
// MsiAssembly and MsiAssemblyName tables declare ("/u " + name +
// ",Version=" + version, in the tool's folder, hidden): the exit code of
// the last run; 0 when none ran (package not readable, no assemblies, or
// names and versions that do not pair up).
int32_t RemoveMsiAssemblies(const Text& packagePath, const Text& gacUtilPath);

// The .NET tool locations: the Windows folder + "Microsoft.NET\" +
// "Framework64" (under WOW64 when TargetPlatform is not "Win32") or
// "Framework" + "\" + version folder + "\" + tool. Version 1.1 always uses
// "Framework".
Text DotNetToolPath(TextView versionFolder, TextView tool);

}  // namespace qiv
