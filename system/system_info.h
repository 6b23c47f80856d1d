// Read-only questions about the machine: the Windows version and family,
// the process's user and rights, WOW64 and the native architecture, the
// display, memory, drives, special folders and file versions. The system
// statements, the predefined variables of a run (USERNAME, GLASS, DARK,
// MICA, ...) and the workers ask here.
//
// Every operation is synchronous, keeps no state between calls and may run
// on any thread (IsDwmCompositionEnabled on the main thread only). None
// raises: a failure answers an empty text, false, 0 or -1 as each says.
//
// The decisions live here; the system calls behind them are the entries of
// SystemInfoSystem() (system/win/system_info_win.cpp on Windows, where the
// version and elevation come from the one provider of
// core/win/platform_facts.h; system/system_info_host.cpp on the host),
// which tests replace to reach the branches a machine cannot show.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/text.h"
#include "core/windows_version.h"

namespace qiv {

// ---- Identity and rights ---------------------------------------------------

// The computer's NetBIOS name; empty when the system gives none.
Text GetLocalComputerName();
// NT: the account (`userName`) or the domain of the process token's user;
// 9x: the logged-on user's name, or an empty domain. Empty on any error.
Text GetProcessAccountName(bool userName);
// "RegisteredOwner" and "RegisteredOrganization" of the system's version key
// (NT or 9x), in the run's registry view; empty when missing.
void GetRegisteredOwner(Text& owner, Text& organization);
// The process token is elevated; false when it cannot be read.
bool IsProcessElevated();
// The process's (or impersonating thread's) token holds the built-in group
// S-1-5-32-<rid>, whatever its attributes: a group held for deny only counts.
// Always true on 9x; false when the token cannot be read.
bool IsInGroup(int32_t rid);
// NT: member of Administrators and, from Windows Vista on, elevated; 9x: true.
bool IsAdministrator();
// NT: member of Administrators (544), Users (545), Guests (546) or Power
// Users (547). On 9x the first is true, the others false.
bool IsAdminGroupMember();
bool IsUsersGroupMember();
bool IsGuestsGroupMember();
bool IsPowerUsersGroupMember();

// ---- Windows version and platform -----------------------------------------

// The family, major and minor version and the service pack's number. Windows
// 98 Second Edition (4.10 with a build above 4.10.2221) answers minor 11; the
// service pack is the largest number from 10 down to 1 whose digits occur in
// the service-pack text, 0 when none does.
void GetWindowsVersion(bool& isNt, int32_t& major, int32_t& minor, int32_t& servicePack);
// The language of the system's winver.exe: its first translation's language
// identifier and that language's name; empty and 0 when it cannot be read.
void GetOSLanguage(Text& name, int32_t& langId);
// The product type is not a workstation's.
bool IsServerOS();
// Windows ME, 2000 or later: major above 4, or 4 with minor 90 or more.
bool IsWindowsMEOrLater();
// Windows 8.1 Update 1: the revision of "BuildLabEx" (its second dotted
// part) is 17031 or more.
bool IsWindows81Update1();
// The system's build is at least the one in the name.
bool IsBuild10586OrLater();
bool IsBuild14393OrLater();
bool IsBuild15063OrLater();
bool IsBuild16299OrLater();
bool IsBuild17134OrLater();
bool IsBuild17763OrLater();
bool IsBuild18362OrLater();
bool IsBuild18363OrLater();
bool IsBuild19041OrLater();
bool IsBuild19042OrLater();
bool IsBuild19043OrLater();
bool IsBuild19044OrLater();
bool IsBuild20348OrLater();
bool IsBuild22000OrLater();
// Build 22000 or later, and its text "TRUE" or "FALSE" (MICA).
bool IsWindows11();
Text IsWindows11Text();
// The process runs under WOW64; unless `wowOnly`, an x86 process on a
// native ARM64 system counts too (IsNativeArm64(false)).
bool IsWow64(bool wowOnly);
// The native machine is ARM64; with `requireWindows11` the system must also
// be Windows 11.
bool IsNativeArm64(bool requireWindows11);
// "X86", "IA64", "AMD64", "ARM64" or "UNKNOWN"; an ARM64 system that emulates
// x86 or x64 for the process answers "ARM64".
Text NativeArchitectureName();
// The "Version" of Internet Explorer's machine key; empty when missing.
Text GetIEVersion();

// ---- Display, theme and hardware --------------------------------------------

// Bits per pixel of the display; 0 when no display context can be made.
int32_t GetDisplayBitsPerPixel();
// The primary screen's size in pixels.
void GetScreenSize(int32_t& width, int32_t& height);
// Desktop composition is on (GLASS); false before Windows Vista and when the
// system has no composition entry.
bool IsDwmCompositionEnabled();
// "TRUE" when the user's apps use the dark theme (DARK), else "FALSE".
Text IsDarkTheme();
// The first drive from A: to Z: that is a CD-ROM drive, as "D:\"; empty when
// there is none.
Text GetFirstCDROMDrive();
// The volume of `path` lies on at least one physical drive without seek
// penalty; false when that cannot be told.
bool IsPathOnSsd(const Text& path);
// The process runs inside a Virtual PC or a VMware guest.
bool InVirtualPC();
bool InVMware();

// ---- Memory ------------------------------------------------------------------

// The totals (`totals`) or the available amounts of physical memory, page
// file and virtual address space, as the system's 32-bit figures.
void GetMemoryStatus(bool totals, int64_t& physical, int64_t& pageFile, int64_t& virtualMemory);
// Kind 0: the memory load in percent; 1 to 6: total and available physical,
// page file and virtual memory in megabytes (rounded, halves to even); any
// other kind: -1.
int32_t GetMemoryInfoMB(uint8_t kind);

// ---- Files and folders ---------------------------------------------------------

// "BootDir" of the machine's setup key, in the run's registry view; empty
// when missing.
Text GetBootDir();
// A special folder by its CSIDL, ending with one backslash; empty when the
// system knows none. The user's shell folders come from the user's registry
// first, Program Files and Common Files from the machine's version key in
// the run's view, the others from the shell.
Text GetSpecialFolder(int32_t csidl);
// `path` without quotes and without a trailing backslash, each component
// after the drive in the spelling and long form the file system stores;
// components that do not exist stay as given.
Text ExpandLongPath(const Text& path);
// The 8.3 form of `path`; `path` itself when the short form does not fit 260
// characters or cannot be had.
Text GetShortPath(const Text& path);
// The fixed file version of `fileName`: the four words (0 first) and the two
// 32-bit halves (set only when the resource is read). False only when the
// file has no version resource.
bool GetFileVersion(const Text& fileName, uint32_t& major, uint32_t& minor, uint32_t& release, uint32_t& build,
                    int32_t& versionMs, int32_t& versionLs);

// ---- Back-end ------------------------------------------------------------------

// Registry view bits of the access mask (KEY_WOW64_64KEY, KEY_WOW64_32KEY).
inline constexpr uint32_t kRegistryView64 = 0x100;
inline constexpr uint32_t kRegistryView32 = 0x200;

// A registry value as read: its type and bytes.
struct RegistryValueData {
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

// The seven figures of a memory status, in bytes (the load in percent).
struct MemoryFigures {
    uint64_t load = 0;
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalPageFile = 0;
    uint64_t availablePageFile = 0;
    uint64_t totalVirtual = 0;
    uint64_t availableVirtual = 0;
};

// The system calls behind the operations. None raises, except the two disk
// queries, which raise EOSError with the failing call's code.
struct SystemInfoFunctions {
    // The version record (the provider of core/win/platform_facts.h).
    std::function<WindowsVersion()> Version;
    // GetComputerNameW within 16 characters; empty on failure.
    std::function<Text()> ComputerName;
    // The process token's user resolved on the local system; false on any
    // error.
    std::function<bool(Text& account, Text& domain)> ProcessAccount;
    // GetUserNameW within 261 characters; empty on failure.
    std::function<Text()> UserName;
    // TokenElevation of the process token (the provider of platform_facts.h).
    std::function<bool()> ProcessElevated;
    // The group SIDs ("S-1-...") of the calling thread's token, or of the
    // process token when the thread has none; false when neither can be read.
    std::function<bool(std::vector<Text>& sids)> TokenGroupSids;
    // The value `name` of `key` under `root`, opened for reading with the
    // view bits `view`; false when the key or the value cannot be read.
    std::function<bool(uint32_t root, const Text& key, const Text& name, uint32_t view, RegistryValueData& value)>
        ReadRegistryValue;
    // The run's registry view bits of the calling thread.
    std::function<uint32_t()> RegistryView;
    // IsWow64Process reports WOW64; false when it does not or is missing.
    std::function<bool()> Wow64Process;
    // The native machine (IMAGE_FILE_MACHINE_*) IsWow64Process2 reports; 0
    // when it is missing or fails.
    std::function<uint16_t()> NativeMachine;
    // wProcessorArchitecture of GetNativeSystemInfo; false when it is missing.
    std::function<bool(uint16_t& architecture)> NativeProcessorArchitecture;
    // The system folder, as the system gives it.
    std::function<Text()> SystemDirectory;
    // The first "\VarFileInfo\Translation" entry of the file's version
    // resource (language low word, code page high word); false when missing.
    std::function<bool(const Text& file, uint32_t& translation)> FileTranslation;
    // VerLanguageNameW of a language identifier, within 260 characters.
    std::function<Text(uint32_t langId)> LanguageName;
    // GetFileVersionInfoSizeW; 0 when the file has no version resource.
    std::function<uint32_t(const Text& file)> FileVersionInfoSize;
    // dwFileVersionMS and dwFileVersionLS of the root block; false when the
    // resource cannot be read.
    std::function<bool(const Text& file, uint32_t& versionMs, uint32_t& versionLs)> FileVersionRoot;
    // BITSPIXEL of a display context; 0 when none can be made.
    std::function<int32_t()> DisplayBitsPerPixel;
    // SM_CXSCREEN and SM_CYSCREEN.
    std::function<void(int32_t& width, int32_t& height)> ScreenSize;
    // dwmapi's DwmIsCompositionEnabled (loaded and freed for the call)
    // exists, succeeds and reports composition on.
    std::function<bool()> DwmCompositionEnabled;
    // GetDriveTypeW (the provider of platform_facts.h).
    std::function<uint32_t(const Text& root)> DriveType;
    // The disk numbers of the extents of the volume that holds `path`.
    // Raises EOSError when a call fails.
    std::function<std::vector<uint32_t>(const Text& path)> VolumeDiskNumbers;
    // Physical drive `disk` reports no seek penalty. Raises EOSError when
    // the drive cannot be opened or asked.
    std::function<bool(uint32_t disk)> DriveHasNoSeekPenalty;
    // The Virtual PC and VMware guest probes.
    std::function<bool()> VirtualPcGuest;
    std::function<bool()> VmwareGuest;
    // GlobalMemoryStatus: its 32-bit figures.
    std::function<MemoryFigures()> MemoryStatus;
    // GlobalMemoryStatusEx; false when it is missing or fails.
    std::function<bool(MemoryFigures& figures)> MemoryStatusEx;
    // `text` with the process environment's %NAME% references expanded.
    std::function<Text(const Text& text)> ExpandEnvironment;
    // The stored name (cFileName) of the first entry FindFirstFileW finds
    // for `path`; false when none.
    std::function<bool(const Text& path, Text& name)> FindFileName;
    // ShortPathName: the length written into `buffer`, the size needed when
    // it is too small, 0 on failure.
    std::function<uint32_t(const Text& path, char16_t* buffer, uint32_t length)> ShortPathName;
    // The shell's path of a special folder; empty when the shell has none.
    std::function<Text(int32_t csidl)> ShellFolder;
};

// The table in force: the platform's calls, replaceable by tests.
SystemInfoFunctions& SystemInfoSystem();

}  // namespace qiv
