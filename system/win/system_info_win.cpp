// The system calls behind the machine questions of system/system_info.h.
// The version, the elevation and the drive types come from the providers
// of core/win/platform_facts.h; entry points that older systems lack are
// bound by name from kernel32 (or dwmapi) at each call.
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>
#include <winioctl.h>

#include <array>
#include <vector>

#include "core/errors.h"
#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/long_paths_win.h"
#include "core/win/os_error.h"
#include "core/win/platform_facts.h"
#include "core/win/platform_mode.h"
#include "core/win/process_token_win.h"
#include "core/win/system_library.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "system/system_info.h"

namespace qiv {

namespace {

// ---- Identity ----------------------------------------------------------------

Text ComputerName() {
    // The size covers the longest NetBIOS name, 15 characters, plus the terminator. On success the
    // call sets size to the length without the terminator, so that length goes straight to FromW.
    wchar_t name[16];
    DWORD size = 16;
    if (!::GetComputerNameW(name, &size)) return Text();
    return FromW(name, size);
}

// Turns the process user's SID into account and domain names with two lookups: the first, given no
// buffers, only fills in the lengths, and the second fetches the names. The outputs are assigned
// only on success, and storage stays in scope for as long as sid is used.
bool ProcessAccount(Text& account, Text& domain) {
    std::vector<BYTE> storage;
    const PSID sid = ProcessUserSid(storage);
    if (sid == nullptr) return false;
    DWORD nameLength = 0, domainLength = 0;
    SID_NAME_USE use;
    ::LookupAccountSidW(nullptr, sid, nullptr, &nameLength, nullptr, &domainLength, &use);
    // The sizing call is expected to fail for want of room, so its result is ignored. A length
    // still at 0 means that the lookup failed for another reason, such as a SID with no account
    // behind it.
    if (nameLength == 0) return false;
    // The extra element keeps the domain vector from being empty, so data() points at real room
    // even for a domain length of 0.
    std::vector<wchar_t> name(nameLength), domainName(domainLength + 1);
    if (!::LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domainName.data(), &domainLength, &use))
        return false;
    // After the successful call both lengths count the characters without the terminator, whereas
    // the sizing call counted it.
    account = FromW(name.data(), nameLength);
    domain = FromW(domainName.data(), domainLength);
    return true;
}

Text UserName() {
    wchar_t name[261];
    DWORD size = 261;
    if (!::GetUserNameW(name, &size)) return Text();
    // GetUserNameW counts the terminator in the size it returns, unlike GetComputerNameW above.
    // The name is therefore read up to its terminator and not by that size.
    return FromW(name);
}

// Appends the group SIDs in text form to sids without clearing it. An impersonating thread is
// asked for its own token first; the process token is used only when the thread has none, and
// other failures end the call with false. TRUE makes the access check use the process's identity
// and not the impersonated one.
bool TokenGroupSids(std::vector<Text>& sids) {
    UniqueKernelHandle token;
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.Put())) {
        if (::GetLastError() != ERROR_NO_TOKEN ||
            !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put()))
            return false;
    }
    // There is no sizing call here: a group list that does not fit this buffer makes
    // GetTokenInformation fail, and the answer is false.
    std::vector<BYTE> buffer(102400);
    DWORD size = 0;
    if (!::GetTokenInformation(token.Get(), TokenGroups, buffer.data(), static_cast<DWORD>(buffer.size()), &size))
        return false;
    token.Reset();
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        LPWSTR raw = nullptr;
        // A SID that cannot be converted is left out and the rest still count. Group attributes
        // are not looked at, so a group is listed whether or not it is enabled.
        if (!::ConvertSidToStringSidW(groups->Groups[i].Sid, &raw)) continue;
        // ConvertSidToStringSidW allocates the string with LocalAlloc; the wrapper owns it, so it
        // is released on every pass of the loop.
        UniqueLocalMemory text(raw);
        sids.push_back(FromW(raw));
    }
    return true;
}

// ---- Registry ----------------------------------------------------------------

HKEY RootKey(uint32_t root) { return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root))); }

// Reads a value as raw bytes plus its type, leaving its interpretation to the caller. The view
// bits are merged into the access mask, which is how a 32-bit process reaches the 64-bit registry
// view and the reverse. A value that grows between the two queries makes the second one fail,
// giving false.
bool ReadRegistryValue(uint32_t root, const Text& key, const Text& name, uint32_t view, RegistryValueData& value) {
    UniqueRegKey opened;
    if (::RegOpenKeyExW(RootKey(root), W(key), 0, KEY_READ | view, opened.Put()) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(opened.Get(), W(name), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    value.bytes.assign(size, 0);
    if (::RegQueryValueExW(opened.Get(), W(name), nullptr, &type, value.bytes.data(), &size) != ERROR_SUCCESS)
        return false;
    // The value may have shrunk since it was measured, so the buffer is cut to the size the second
    // query reports.
    value.bytes.resize(size);
    value.type = type;
    return true;
}

// ---- Platform ----------------------------------------------------------------

template <class Fn>
Fn* Kernel32Entry(const char* name) {
    // GetModuleHandleW adds no reference, so there is nothing to release; kernel32 stays loaded
    // for the life of a Windows process.
    return BindProc<Fn>(::GetModuleHandleW(L"kernel32.dll"), name);
}

// Answers the machine type of the system itself, for example 0x8664 on x64 Windows even when this
// process is 32-bit. The answer is 0, the code for an unknown machine, when the entry point is
// absent or the call fails.
uint16_t NativeMachine() {
    using IsWow64Process2 = BOOL WINAPI(HANDLE, USHORT*, USHORT*);
    auto* query = Kernel32Entry<IsWow64Process2>("IsWow64Process2");
    USHORT process = 0, native = 0;
    if (query == nullptr || !query(::GetCurrentProcess(), &process, &native)) return 0;
    return native;
}

// The result is a bool with an output parameter because 0 is a real architecture value (x86) and
// could not also mean failure. GetNativeSystemInfo is used because GetSystemInfo describes the
// emulated processor to a 32-bit process on 64-bit Windows.
bool NativeProcessorArchitecture(uint16_t& architecture) {
    UniqueModule kernel32 = LoadSystemLibrary(L"kernel32.dll");
    auto* query = BindProc<void WINAPI(LPSYSTEM_INFO)>(kernel32.Get(), "GetNativeSystemInfo");
    if (query == nullptr) return false;
    SYSTEM_INFO info{};
    query(&info);
    architecture = info.wProcessorArchitecture;
    return true;
}

Text SystemDirectory() {
    wchar_t folder[MAX_PATH + 1];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
    // On success the length excludes the terminator, so at most MAX_PATH fits. A larger number is
    // the room the call would have needed, and the buffer then holds no path.
    if (length == 0 || length > MAX_PATH) return Text();
    return FromW(folder, length);
}

// The file's whole version resource; empty when it cannot be read.
std::vector<BYTE> VersionResource(const Text& file) {
    const VersionFunctions& api = VersionApi();
    if (api.GetFileVersionInfoSizeW == nullptr || api.GetFileVersionInfoW == nullptr) return {};
    DWORD unused = 0;
    const DWORD size = api.GetFileVersionInfoSizeW(W(file), &unused);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!api.GetFileVersionInfoW(W(file), 0, size, data.data())) return {};
    return data;
}

// The block `name` of a version resource, at least `least` bytes long.
const void* VersionBlock(const std::vector<BYTE>& data, const wchar_t* name, UINT least) {
    // Returns a pointer into data, not a copy, so the vector must outlive every use of the block.
    // The length check lets callers cast to a structure of `least` bytes without reading past a
    // short block.
    const VersionFunctions& api = VersionApi();
    void* block = nullptr;
    UINT length = 0;
    if (data.empty() || api.VerQueryValueW == nullptr || !api.VerQueryValueW(data.data(), name, &block, &length) ||
        block == nullptr || length < least)
        return nullptr;
    return block;
}

// Takes the first language and code page pair of the resource. The language is in the low word:
// the bytes 09 04 B0 04 read as 0x04B00409, which is language 0x0409 with code page 1200.
bool FileTranslation(const Text& file, uint32_t& translation) {
    const std::vector<BYTE> data = VersionResource(file);
    const void* block = VersionBlock(data, L"\\VarFileInfo\\Translation", sizeof(DWORD));
    if (block == nullptr) return false;
    translation = *static_cast<const DWORD*>(block);
    return true;
}

Text LanguageName(uint32_t langId) {
    wchar_t name[261];
    const DWORD length = ::VerLanguageNameW(langId, name, 260);
    // A reported length of 261 or more cannot lie within the buffer and is turned into an empty
    // text.
    return FromW(name, length < 261 ? length : 0);
}

uint32_t FileVersionInfoSize(const Text& file) {
    const VersionFunctions& api = VersionApi();
    DWORD unused = 0;
    return api.GetFileVersionInfoSizeW == nullptr ? 0 : api.GetFileVersionInfoSizeW(W(file), &unused);
}

// Each output packs two 16-bit parts of the version, the higher part in the high word. Version
// 10.0.19041.1 gives versionMs 0x000A0000 and versionLs 0x4A610001.
bool FileVersionRoot(const Text& file, uint32_t& versionMs, uint32_t& versionLs) {
    const std::vector<BYTE> data = VersionResource(file);
    const void* block = VersionBlock(data, L"\\", sizeof(VS_FIXEDFILEINFO));
    if (block == nullptr) return false;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    versionMs = fixed->dwFileVersionMS;
    versionLs = fixed->dwFileVersionLS;
    return true;
}

// ---- Display -----------------------------------------------------------------

int32_t DisplayBitsPerPixel() {
    // A display context of its own, deleted with DeleteDC as a memory one is.
    UniqueMemoryDc dc(::CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr));
    return dc ? ::GetDeviceCaps(dc.Get(), BITSPIXEL) : 0;
}

bool DwmCompositionEnabled() {
    UniqueModule dwm = LoadSystemLibrary(L"dwmapi.dll");
    auto* query = BindProc<HRESULT WINAPI(BOOL*)>(dwm.Get(), "DwmIsCompositionEnabled");
    BOOL enabled = FALSE;
    // A missing library entry or a failed call counts as composition being off.
    return query != nullptr && query(&enabled) == S_OK && enabled;
}

// ---- Disks -------------------------------------------------------------------

// A volume or physical drive opened to be asked, not read.
UniqueKernelHandle OpenDevice(const Text& path) {
    // Asking only for attribute access lets the device be opened without administrator rights, and
    // sharing both reading and writing avoids a clash with programs already using the volume.
    // Failure throws, so callers hold a valid handle.
    UniqueKernelHandle device(::CreateFileW(W(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ThrowLastErrorIf(!device);
    return device;
}

// Goes from a path to its mount point, to the volume's GUID name, to the volume device, and asks
// that device which disks it lies on. A failing step throws the system error.
std::vector<uint32_t> VolumeDiskNumbers(const Text& path) {
    // With no buffer the call returns the room the full path needs, terminator included. The mount
    // point is a leading part of that path, so the same room is enough for it.
    const DWORD room = ::GetFullPathNameW(W(path), 0, nullptr, nullptr);
    ThrowLastErrorIf(room == 0);
    std::vector<wchar_t> mountPoint(room + 1);
    ThrowLastErrorIf(!::GetVolumePathNameW(W(path), mountPoint.data(), room));
    wchar_t volume[50];
    ThrowLastErrorIf(!::GetVolumeNameForVolumeMountPointW(mountPoint.data(), volume, 50));
    Text volumePath = FromW(volume);
    // With the trailing backslash CreateFileW would open the root folder of the volume; without
    // it, the volume device that answers the control code.
    if (!volumePath.empty() && volumePath.back() == u'\\') volumePath.pop_back();
    const UniqueKernelHandle device = OpenDevice(volumePath);
    // Room for one extent, the usual case: 8 bytes of count and padding plus a 24-byte
    // DISK_EXTENT.
    std::vector<BYTE> buffer(32, 0);
    DWORD returned = 0;
    const auto ask = [&] {
        return ::DeviceIoControl(device.Get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), &returned, nullptr);
    };
    if (!ask()) {
        // ERROR_MORE_DATA marks a volume spread over several extents. The count is filled in even
        // then, so the buffer can be sized exactly: 3 extents take 3 * 24 + 8 = 80 bytes.
        ThrowLastErrorIf(::GetLastError() != ERROR_MORE_DATA);
        const DWORD extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data())->NumberOfDiskExtents;
        buffer.assign(size_t{extents} * sizeof(DISK_EXTENT) + 8, 0);
        ThrowLastErrorIf(!ask());
    }
    const auto* answer = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
    std::vector<uint32_t> disks;
    // There is one entry per extent, so a disk that holds two extents of the volume appears twice.
    for (DWORD i = 0; i < answer->NumberOfDiskExtents; ++i) disks.push_back(answer->Extents[i].DiskNumber);
    return disks;
}

// True for a drive that reports no seek penalty, as solid-state drives do. A drive that cannot be
// opened or does not answer the query throws, so false always means that a penalty was reported.
bool DriveHasNoSeekPenalty(uint32_t disk) {
    const UniqueKernelHandle device = OpenDevice(u"\\\\.\\PhysicalDrive" + UnsignedToText(disk));
    // The query record (StorageDeviceSeekPenaltyProperty, PropertyStandardQuery)
    // goes out with the 18 bytes the call has always been given.
    std::array<BYTE, 20> query{};
    // Each of the two fields is a 32-bit number; on a little-endian machine its low byte alone
    // carries these small values, and the zeroed array supplies the rest.
    query[0] = StorageDeviceSeekPenaltyProperty;
    query[4] = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
    DWORD returned = 0;
    ThrowLastErrorIf(!::DeviceIoControl(device.Get(), IOCTL_STORAGE_QUERY_PROPERTY, query.data(), 18, &answer,
                                        sizeof(answer), &returned, nullptr));
    return answer.IncursSeekPenalty == 0;
}

// ---- Virtual machine probes --------------------------------------------------

// What the exception handler does to the probe that faults on this thread:
// the EBX it leaves and the bytes of the instruction it steps over.
struct ProbeRecovery {
    // Arms the handler for a single fault; while false, exceptions pass through untouched.
    bool active = false;
    DWORD ebx = 0;
    DWORD skip = 0;
};

// Vectored handlers are called for exceptions on every thread of the process. With a record per
// thread, a fault elsewhere finds an inactive record and goes on to its own handler.
thread_local ProbeRecovery probe;

LONG CALLBACK RecoverProbe(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (!probe.active || (code != EXCEPTION_ILLEGAL_INSTRUCTION && code != EXCEPTION_PRIV_INSTRUCTION))
        return EXCEPTION_CONTINUE_SEARCH;
    // Disarmed before execution resumes, so a second fault is handled as an ordinary exception and
    // cannot loop through here.
    probe.active = false;
    info->ContextRecord->Ebx = probe.ebx;
    // A faulting instruction leaves EIP pointing at itself. Without this step it would run and
    // fault again.
    info->ContextRecord->Eip += probe.skip;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Runs `instructions` (which answer the EBX they end with) with the handler
// above in place for one faulting instruction.
template <class Instructions>
DWORD RunProbe(DWORD ebxOnFault, DWORD skip, Instructions instructions) {
    // The argument 1 puts the handler first in line, ahead of others already registered. If it
    // cannot be registered the instructions are not run, and the fault value is returned, which
    // both callers read as "not a guest".
    PVOID handler = ::AddVectoredExceptionHandler(1, RecoverProbe);
    if (handler == nullptr) return ebxOnFault;
    const auto remove = MakeScopeExit([&] {
        probe.active = false;
        ::RemoveVectoredExceptionHandler(handler);
    });
    // Armed only once the handler is in place; the scope exit above disarms it and unregisters the
    // handler on return.
    probe = ProbeRecovery{true, ebxOnFault, skip};
    return instructions();
}

bool VirtualPcGuest() {
#if defined(__i386__)
    // The guest call 0F 3F 07 0B with EAX = 1 and EBX = 0: a real processor
    // faults, and the handler leaves EBX at -1.
    const DWORD ebx = RunProbe(0xFFFFFFFFu, 4, [] {
        DWORD value;
        asm volatile(
            "movl $1, %%eax\n\t"
            "xorl %%ebx, %%ebx\n\t"
            ".byte 0x0F, 0x3F, 0x07, 0x0B\n\t"
            "movl %%ebx, %%eax\n\t"
            : "=a"(value)
            :
            : "ebx", "ecx", "edx", "memory");
        return value;
    });
    // EBX is still 0 only if the guest call was carried out; the fault path leaves 0xFFFFFFFF.
    return ebx == 0;
#else
    return false;
#endif
}

bool VmwareGuest() {
#if defined(__i386__)
    // The backdoor's get-version command on port 0x5658: a real machine
    // faults on the IN (one byte), and the handler leaves EBX at 0.
    constexpr DWORD kMagic = 0x564D5868;
    const DWORD ebx = RunProbe(0, 1, [] {
        DWORD value;
        asm volatile(
            "movl $0x564D5868, %%eax\n\t"
            "xorl %%ebx, %%ebx\n\t"
            "movl $10, %%ecx\n\t"
            "movl $0x5658, %%edx\n\t"
            "inl %%dx, %%eax\n\t"
            "movl %%ebx, %%eax\n\t"
            : "=a"(value)
            :
            : "ebx", "ecx", "edx", "memory");
        return value;
    });
    // The exact magic value is required, so neither the 0 of the fault path nor some other value
    // in EBX passes as a guest.
    return ebx == kMagic;
#else
    return false;
#endif
}

// ---- Memory ------------------------------------------------------------------

MemoryFigures MemoryStatus() {
    // GlobalMemoryStatus reports no failure, so there is always an answer, but its size fields are
    // only as wide as a pointer. MemoryStatusEx below gives 64-bit figures in the same order.
    MEMORYSTATUS status{};
    status.dwLength = sizeof(status);
    ::GlobalMemoryStatus(&status);
    return MemoryFigures{status.dwMemoryLoad,  status.dwTotalPhys,    status.dwAvailPhys,   status.dwTotalPageFile,
                         status.dwAvailPageFile, status.dwTotalVirtual, status.dwAvailVirtual};
}

bool MemoryStatusEx(MemoryFigures& figures) {
    UniqueModule kernel32 = LoadSystemLibrary(L"kernel32.dll");
    auto* query = BindProc<BOOL WINAPI(LPMEMORYSTATUSEX)>(kernel32.Get(), "GlobalMemoryStatusEx");
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the structure's size is set beforehand.
    status.dwLength = sizeof(status);
    if (query == nullptr || !query(&status)) return false;
    figures = MemoryFigures{status.dwMemoryLoad,     status.ullTotalPhys,    status.ullAvailPhys,
                            status.ullTotalPageFile, status.ullAvailPageFile, status.ullTotalVirtual,
                            status.ullAvailVirtual};
    return true;
}

// ---- Files and folders -------------------------------------------------------

bool FindFileName(const Text& path, Text& name) {
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(::FindFirstFileW(W(path), &data));
    if (!find) return false;
    name = FromW(data.cFileName);
    return true;
}

// Resolves the folder through its item identifier list. Shell folders that are not part of the
// file system have no path and give an empty text.
Text ShellFolder(int32_t csidl) {
    UniqueItemIdList list;
    if (FAILED(::SHGetSpecialFolderLocation(::GetDesktopWindow(), csidl, list.Put())) || !list) return Text();
    std::vector<char16_t> path(MAX_PATH + 1, u'\0');
    if (!PathFromIDList(list.Get(), path.data(), path.size())) return Text();
    return Text(path.data());
}

SystemInfoFunctions MakeSystemTable() {
    SystemInfoFunctions table;
    // The lambda asks Facts() when the question is put, not when this table is built.
    table.Version = [] { return Facts().version(); };
    table.ComputerName = ComputerName;
    table.ProcessAccount = ProcessAccount;
    table.UserName = UserName;
    table.ProcessElevated = [] { return Facts().isElevated(); };
    table.TokenGroupSids = TokenGroupSids;
    table.ReadRegistryValue = ReadRegistryValue;
    table.RegistryView = [] { return static_cast<uint32_t>(RegistryViewFlag()); };
    table.Wow64Process = [] { return qiv::IsWow64(); };
    table.NativeMachine = NativeMachine;
    table.NativeProcessorArchitecture = NativeProcessorArchitecture;
    table.SystemDirectory = SystemDirectory;
    table.FileTranslation = FileTranslation;
    table.LanguageName = LanguageName;
    table.FileVersionInfoSize = FileVersionInfoSize;
    table.FileVersionRoot = FileVersionRoot;
    table.DisplayBitsPerPixel = DisplayBitsPerPixel;
    table.ScreenSize = [](int32_t& width, int32_t& height) {
        width = ::GetSystemMetrics(SM_CXSCREEN);
        height = ::GetSystemMetrics(SM_CYSCREEN);
    };
    table.DwmCompositionEnabled = DwmCompositionEnabled;
    table.DriveType = [](const Text& root) { return static_cast<uint32_t>(Facts().driveType(root)); };
    table.VolumeDiskNumbers = VolumeDiskNumbers;
    table.DriveHasNoSeekPenalty = DriveHasNoSeekPenalty;
    table.VirtualPcGuest = VirtualPcGuest;
    table.VmwareGuest = VmwareGuest;
    table.MemoryStatus = MemoryStatus;
    table.MemoryStatusEx = MemoryStatusEx;
    table.ExpandEnvironment = [](const Text& text) { return qiv::ExpandEnvironment(text); };
    table.FindFileName = FindFileName;
    table.ShortPathName = [](const Text& path, char16_t* buffer, uint32_t length) {
        return qiv::ShortPathName(path, buffer, length);
    };
    table.ShellFolder = ShellFolder;
    return table;
}

}  // namespace

// The table is built on first use and handed out as a modifiable reference, so a change to an
// entry affects every later caller in the process.
SystemInfoFunctions& SystemInfoSystem() {
    static SystemInfoFunctions table = MakeSystemTable();
    return table;
}

}  // namespace qiv
