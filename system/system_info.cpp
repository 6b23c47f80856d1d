#include "system/system_info.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/errors.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/text_helpers.h"
#include "system/registry.h"

namespace qiv {

namespace {

constexpr uint32_t kDriveCdRom = 5;
constexpr uint16_t kMachineArm64 = 0xAA64;
// The 9x form of version 4.10.2221 in the build field: Windows 98 SE above.
constexpr uint32_t kWindows98SecondEditionBuild = 0x040A08AD;
constexpr size_t kServicePackRoom = 128;
constexpr uint32_t kShortPathRoom = 260;

constexpr char16_t kNtVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char16_t kVersionKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

SystemInfoFunctions& Sys() { return SystemInfoSystem(); }

bool IsNt() { return Sys().Version().IsNt(); }

// A value read with the view bits `view`; false when it cannot be read.
bool ReadValue(uint32_t root, const Text& key, const Text& name, uint32_t view, RegistryValueData& value) {
    return Sys().ReadRegistryValue(root, key, name, view, value);
}

// A text value (REG_SZ or REG_EXPAND_SZ) up to its first NUL; empty when it
// is missing or of another type.
Text ReadText(uint32_t root, const Text& key, const Text& name, uint32_t view) {
    RegistryValueData value;
    if (!ReadValue(root, key, name, view, value) || (value.type != kRegSz && value.type != kRegExpandSz))
        return Text();
    Text text;
    for (size_t i = 0; i + 1 < value.bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(value.bytes[i] | (value.bytes[i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

// A REG_DWORD value; false when it is missing or of another type.
bool ReadDword(uint32_t root, const Text& key, const Text& name, uint32_t view, uint32_t& number) {
    RegistryValueData value;
    if (!ReadValue(root, key, name, view, value) || value.type != kRegDword || value.bytes.size() < 4) return false;
    number = value.bytes[0] | (value.bytes[1] << 8) | (value.bytes[2] << 16) | (uint32_t{value.bytes[3]} << 24);
    return true;
}

// The view bits of the run (the "view" reads).
uint32_t RunView() { return Sys().RegistryView(); }

bool BuildAtLeast(uint32_t build) {
    const WindowsVersion v = Sys().Version();
    return v.platformId != 0 && v.build >= build;
}

// The service pack's number in its text: the first of 10 down to 1 whose
// decimal digits occur anywhere in it.
int32_t ServicePackNumber(TextView text) {
    text = text.substr(0, kServicePackRoom);
    for (int32_t n = 10; n >= 1; --n)
        if (text.find(IntToText(n)) != TextView::npos) return n;
    return 0;
}

// Bytes in megabytes, rounded to the nearest integer with halves to even.
int32_t Megabytes(uint64_t bytes) {
    constexpr uint64_t kHalf = uint64_t{1} << 19;
    uint64_t whole = bytes >> 20;
    const uint64_t rest = bytes & ((uint64_t{1} << 20) - 1);
    if (rest > kHalf || (rest == kHalf && (whole & 1) != 0)) ++whole;
    return static_cast<int32_t>(whole);
}

// One figure of a memory status by kind; -1 for an unknown kind.
int32_t MemoryFigure(const MemoryFigures& f, uint8_t kind) {
    switch (kind) {
        case 0: return static_cast<int32_t>(f.load);
        case 1: return Megabytes(f.totalPhysical);
        case 2: return Megabytes(f.availablePhysical);
        case 3: return Megabytes(f.totalPageFile);
        case 4: return Megabytes(f.availablePageFile);
        case 5: return Megabytes(f.totalVirtual);
        case 6: return Megabytes(f.availableVirtual);
        default: return -1;
    }
}

// The folder part of a path: everything up to and including its last
// backslash or colon; empty when it has neither.
TextView FolderPart(TextView path) {
    const size_t at = path.find_last_of(u"\\:");
    return at == TextView::npos ? TextView() : path.substr(0, at + 1);
}

// The user's shell folders that the registry names, by CSIDL.
constexpr std::array<std::pair<int32_t, std::u16string_view>, 18> kUserShellFolders{{
    {0, u"Desktop"},      {2, u"Programs"},    {5, u"Personal"},       {6, u"Favorites"},
    {7, u"Startup"},      {8, u"Recent"},      {9, u"SendTo"},         {11, u"Start Menu"},
    {13, u"My Music"},    {14, u"My Video"},   {19, u"NetHood"},       {21, u"Templates"},
    {26, u"AppData"},     {27, u"PrintHood"},  {28, u"Local AppData"}, {32, u"Cache"},
    {33, u"Cookies"},     {39, u"My Pictures"},
}};

constexpr int32_t kCsidlProgramFiles = 38;
constexpr int32_t kCsidlProgramFilesCommon = 43;

// The folder the user's "User Shell Folders" key gives, expanded; empty
// when the key, the value or its text is missing.
Text UserShellFolder(int32_t csidl) {
    for (const auto& [id, name] : kUserShellFolders) {
        if (id != csidl) continue;
        const uint32_t view = IsWow64(false) ? kRegistryView64 : 0;
        Text folder = ReadText(kHkeyCurrentUser, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                               Text(name), view);
        if (folder.find(u'%') != Text::npos) folder = Sys().ExpandEnvironment(folder);
        return folder;
    }
    return Text();
}

}  // namespace

// ---- Identity and rights ---------------------------------------------------

Text GetLocalComputerName() { return Sys().ComputerName(); }

Text GetProcessAccountName(bool userName) {
    if (!IsNt()) return userName ? Sys().UserName() : Text();
    Text account, domain;
    if (!Sys().ProcessAccount(account, domain)) return Text();
    return userName ? account : domain;
}

void GetRegisteredOwner(Text& owner, Text& organization) {
    const Text key = IsNt() ? kNtVersionKey : kVersionKey;
    owner = ReadText(kHkeyLocalMachine, key, u"RegisteredOwner", RunView());
    organization = ReadText(kHkeyLocalMachine, key, u"RegisteredOrganization", RunView());
}

bool IsProcessElevated() { return Sys().ProcessElevated(); }

bool IsInGroup(int32_t rid) {
    if (!IsNt()) return true;
    std::vector<Text> sids;
    if (!Sys().TokenGroupSids(sids)) return false;
    // A sub-authority is unsigned: the group of a negative rid is that of its bit pattern.
    const Text wanted = u"S-1-5-32-" + UnsignedToText(static_cast<uint32_t>(rid));
    for (const Text& sid : sids)
        if (sid == wanted) return true;
    return false;
}

bool IsAdministrator() {
    if (!IsNt()) return true;
    // A filtered token under User Account Control holds the group for deny
    // only, which IsInGroup counts: from Vista on, elevation decides.
    return IsInGroup(544) && (Sys().Version().major <= 5 || IsProcessElevated());
}

bool IsAdminGroupMember() { return !IsNt() || IsInGroup(544); }
bool IsUsersGroupMember() { return IsNt() && IsInGroup(545); }
bool IsGuestsGroupMember() { return IsNt() && IsInGroup(546); }
bool IsPowerUsersGroupMember() { return IsNt() && IsInGroup(547); }

// ---- Windows version and platform -----------------------------------------

void GetWindowsVersion(bool& isNt, int32_t& major, int32_t& minor, int32_t& servicePack) {
    const WindowsVersion v = Sys().Version();
    isNt = v.IsNt();
    major = static_cast<int32_t>(v.major);
    minor = static_cast<int32_t>(v.minor);
    if (major == 4 && minor == 10 && !isNt && v.build > kWindows98SecondEditionBuild) minor = 11;
    servicePack = ServicePackNumber(v.ServicePackText());
}

void GetOSLanguage(Text& name, int32_t& langId) {
    name.clear();
    langId = 0;
    uint32_t translation = 0;
    if (!Sys().FileTranslation(AddBackslash(Sys().SystemDirectory()) + u"winver.exe", translation)) return;
    langId = static_cast<int32_t>(translation & 0xFFFF);
    name = Sys().LanguageName(translation & 0xFFFF);
}

bool IsServerOS() {
    const WindowsVersion v = Sys().Version();
    return v.platformId != 0 && v.productType != kProductWorkstation;
}

bool IsWindowsMEOrLater() {
    const WindowsVersion v = Sys().Version();
    return v.major > 4 || (v.major == 4 && v.minor >= 90);
}

bool IsWindows81Update1() {
    try {
        Text lab = ReadText(kHkeyLocalMachine, kNtVersionKey, u"BuildLabEx", 0);
        if (lab.empty()) return false;
        // build.revision.architecture.branch.date: the revision.
        if (const size_t dot = lab.find(u'.'); dot != Text::npos) lab.erase(0, dot + 1);
        if (const size_t dot = lab.find(u'.'); dot != Text::npos) lab.erase(dot);
        int32_t revision = 0;
        return TryStrToInt(lab, revision) && revision > 17030;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsBuild10586OrLater() { return BuildAtLeast(10586); }
bool IsBuild14393OrLater() { return BuildAtLeast(14393); }
bool IsBuild15063OrLater() { return BuildAtLeast(15063); }
bool IsBuild16299OrLater() { return BuildAtLeast(16299); }
bool IsBuild17134OrLater() { return BuildAtLeast(17134); }
bool IsBuild17763OrLater() { return BuildAtLeast(17763); }
bool IsBuild18362OrLater() { return BuildAtLeast(18362); }
bool IsBuild18363OrLater() { return BuildAtLeast(18363); }
bool IsBuild19041OrLater() { return BuildAtLeast(19041); }
bool IsBuild19042OrLater() { return BuildAtLeast(19042); }
bool IsBuild19043OrLater() { return BuildAtLeast(19043); }
bool IsBuild19044OrLater() { return BuildAtLeast(19044); }
bool IsBuild20348OrLater() { return BuildAtLeast(20348); }
bool IsBuild22000OrLater() { return BuildAtLeast(22000); }
bool IsWindows11() { return IsBuild22000OrLater(); }
Text IsWindows11Text() { return BoolToText(IsWindows11()); }

bool IsWow64(bool wowOnly) {
    if (Sys().Wow64Process()) return true;
    return !wowOnly && IsNativeArm64(false);
}

bool IsNativeArm64(bool requireWindows11) {
    return Sys().NativeMachine() == kMachineArm64 && (!requireWindows11 || IsWindows11());
}

Text NativeArchitectureName() {
    uint16_t architecture = 0;
    if (!Sys().NativeProcessorArchitecture(architecture)) return u"X86";
    Text name;
    switch (architecture) {
        case 0: name = u"X86"; break;
        case 6: name = u"IA64"; break;
        case 9: name = u"AMD64"; break;
        case 12: name = u"ARM64"; break;
        default: name = u"UNKNOWN"; break;
    }
    // ARM64 reports the architecture it emulates for the process: x86 to
    // every process, x64 on Windows 11.
    if (architecture == 0 && IsNativeArm64(false)) name = u"ARM64";
    if (name == u"AMD64" && IsNativeArm64(true)) name = u"ARM64";
    return name;
}

Text GetIEVersion() {
    try {
        return ReadText(kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Internet Explorer", u"Version", 0);
    } catch (const std::exception&) {
        return Text();
    }
}

// ---- Display, theme and hardware --------------------------------------------

int32_t GetDisplayBitsPerPixel() { return Sys().DisplayBitsPerPixel(); }

void GetScreenSize(int32_t& width, int32_t& height) { Sys().ScreenSize(width, height); }

bool IsDwmCompositionEnabled() { return Sys().Version().major >= 6 && Sys().DwmCompositionEnabled(); }

Text IsDarkTheme() {
    try {
        uint32_t light = 1;
        const bool dark = ReadDword(kHkeyCurrentUser, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                    u"AppsUseLightTheme", 0, light) &&
                          light == 0;
        return BoolToText(dark);
    } catch (const std::exception&) {
        return BoolToText(false);
    }
}

Text GetFirstCDROMDrive() {
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const Text drive{letter, u':'};
        if (Sys().DriveType(drive) == kDriveCdRom) return drive + u"\\";
    }
    return Text();
}

bool IsPathOnSsd(const Text& path) {
    std::vector<uint32_t> disks;
    try {
        disks = Sys().VolumeDiskNumbers(path);
    } catch (const Exception&) {
        return false;
    }
    for (const uint32_t disk : disks) {
        try {
            if (Sys().DriveHasNoSeekPenalty(disk)) return true;
        } catch (const Exception&) {
            // A drive that cannot be asked counts as one with seek penalty.
        }
    }
    return false;
}

bool InVirtualPC() { return Sys().VirtualPcGuest(); }
bool InVMware() { return Sys().VmwareGuest(); }

// ---- Memory ------------------------------------------------------------------

void GetMemoryStatus(bool totals, int64_t& physical, int64_t& pageFile, int64_t& virtualMemory) {
    const MemoryFigures f = Sys().MemoryStatus();
    // The plain status has 32-bit fields: the high half stays zero.
    const auto widen = [](uint64_t value) { return static_cast<int64_t>(static_cast<uint32_t>(value)); };
    physical = widen(totals ? f.totalPhysical : f.availablePhysical);
    pageFile = widen(totals ? f.totalPageFile : f.availablePageFile);
    virtualMemory = widen(totals ? f.totalVirtual : f.availableVirtual);
}

int32_t GetMemoryInfoMB(uint8_t kind) {
    MemoryFigures figures;
    if (Sys().MemoryStatusEx(figures)) {
        const int32_t figure = MemoryFigure(figures, kind);
        if (figure != -1) return figure;
    }
    return MemoryFigure(Sys().MemoryStatus(), kind);
}

// ---- Files and folders ---------------------------------------------------------

Text GetBootDir() { return ReadText(kHkeyLocalMachine, Text(kVersionKey) + u"\\Setup", u"BootDir", RunView()); }

Text GetSpecialFolder(int32_t csidl) {
    Text folder;
    try {
        folder = UserShellFolder(csidl);
    } catch (const std::exception&) {
        folder.clear();
    }
    if (folder.empty()) {
        if (csidl == kCsidlProgramFiles || csidl == kCsidlProgramFilesCommon) {
            folder = ReadText(kHkeyLocalMachine, kVersionKey,
                              csidl == kCsidlProgramFiles ? u"ProgramFilesDir" : u"CommonFilesDir", RunView());
        } else {
            folder = Sys().ShellFolder(csidl);
        }
    }
    return AddBackslash(folder);
}

Text ExpandLongPath(const Text& path) {
    const Text unquoted = UnquotePath(path);
    const TextView folder = FolderPart(unquoted);
    // A bare drive ("C:") or an empty text is its own folder part.
    if (folder == TextView(unquoted)) return unquoted;
    const Text expandedFolder = ExpandLongPath(Text(folder));
    Text name;
    if (!Sys().FindFileName(unquoted, name)) return unquoted;
    return expandedFolder + u"\\" + name;
}

Text GetShortPath(const Text& path) {
    std::array<char16_t, kShortPathRoom> buffer{};
    const uint32_t length = Sys().ShortPathName(path, buffer.data(), kShortPathRoom);
    if (length == 0 || length >= kShortPathRoom) return path;
    return Text(buffer.data(), length);
}

bool GetFileVersion(const Text& fileName, uint32_t& major, uint32_t& minor, uint32_t& release, uint32_t& build,
                    int32_t& versionMs, int32_t& versionLs) {
    major = minor = release = build = 0;
    if (Sys().FileVersionInfoSize(fileName) == 0) return false;
    uint32_t ms = 0, ls = 0;
    if (Sys().FileVersionRoot(fileName, ms, ls)) {
        major = ms >> 16;
        minor = ms & 0xFFFF;
        release = ls >> 16;
        build = ls & 0xFFFF;
        versionMs = static_cast<int32_t>(ms);
        versionLs = static_cast<int32_t>(ls);
    }
    return true;
}

}  // namespace qiv
