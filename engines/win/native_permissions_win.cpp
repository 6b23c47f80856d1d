// Win32 back-end of the permission override: the registry calls by handle,
// the WOW64 facts and the kernel's name of an open key.
#include <windows.h>

#include <aclapi.h>

#include <cstring>
#include <vector>

#include "core/win/handle.h"
#include "core/win/platform_mode.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "engines/native_permissions_system.h"
#include "system/win/security_objects_win.h"

namespace qiv {

namespace {

// Keys cross the engine's interface as plain integers; this turns one back without taking
// ownership.
HKEY AsKey(uintptr_t handle) { return reinterpret_cast<HKEY>(handle); }

// The closing routine handed to RegistryKeyOwner for the keys opened below.
void CloseKey(uintptr_t handle) { ::RegCloseKey(AsKey(handle)); }

// Both codes have the top bit set and are negative as a LONG, so the plain status < 0 test after
// the second query catches them as well.
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);
constexpr ULONG kKeyNameInformation = 3;

using NtQueryKeyCall = LONG(NTAPI)(HANDLE key, ULONG infoClass, PVOID info, ULONG length, PULONG resultLength);

// Asks the kernel for the key's full name, in the form \REGISTRY\MACHINE\..., and gives empty text
// when the name cannot be had.
Text KernelKeyName(uintptr_t handle) {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // NtQueryKey is looked up at run time. The module handle takes no reference and must not be
    // freed.
    NtQueryKeyCall* query = ntdll == nullptr ? nullptr : BindProc<NtQueryKeyCall>(ntdll, "NtQueryKey");
    if (query == nullptr) return Text();
    ULONG needed = 0;
    LONG status = query(AsKey(handle), kKeyNameInformation, nullptr, 0, &needed);
    // A query without a buffer has to fail for lack of room; only then does needed hold a usable
    // size.
    if (status != kStatusBufferTooSmall && status != kStatusBufferOverflow) return Text();
    // Room for the name whatever its length: the size comes from the system.
    std::vector<uint8_t> buffer(needed + sizeof(wchar_t));
    status = query(AsKey(handle), kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status < 0) return Text();
    ULONG length = 0;
    // The data starts with the name's length in bytes, followed by the name without a terminating
    // null. The length is therefore divided by the character size: 34 bytes are the 17 characters
    // of \REGISTRY\MACHINE.
    memcpy(&length, buffer.data(), sizeof(length));
    return FromW(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof(ULONG)), length / sizeof(wchar_t));
}

}  // namespace

NativePermissionsFunctions PlatformNativePermissionsSystem() {
    NativePermissionsFunctions f;
    f.IsWow64 = [] { return IsWow64(); };
    // True for the 64-bit processors listed, not only for x64. GetNativeSystemInfo is needed
    // because GetSystemInfo describes an x86 processor to a 32-bit process on 64-bit Windows.
    f.IsX64Processor = [] {
        SYSTEM_INFO info{};
        ::GetNativeSystemInfo(&info);
        const WORD architecture = info.wProcessorArchitecture;
        return architecture == PROCESSOR_ARCHITECTURE_AMD64 || architecture == PROCESSOR_ARCHITECTURE_IA64 ||
               architecture == 12 /* ARM64 */;
    };
    f.FolderExists = [](const Text& path) {
        const DWORD attributes = ::GetFileAttributesW(W(path));
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    };
    f.ConnectRegistry = [](const Text& machine, uintptr_t root, RegistryKeyOwner& remote) -> uint32_t {
        HKEY connected = nullptr;
        const LONG code = ::RegConnectRegistryW(W(machine), AsKey(root), &connected);
        if (code != ERROR_SUCCESS) return static_cast<uint32_t>(code);
        // The owner is assigned only on success, so after a failure the caller's object is
        // unchanged. The same holds for OpenKey.
        remote = RegistryKeyOwner(reinterpret_cast<uintptr_t>(connected), CloseKey);
        return 0;
    };
    f.OpenKey = [](uintptr_t root, const Text& key, uint32_t access, RegistryKeyOwner& opened) -> uint32_t {
        HKEY handle = nullptr;
        const LONG code = ::RegOpenKeyExW(AsKey(root), W(key), 0, access, &handle);
        if (code != ERROR_SUCCESS) return static_cast<uint32_t>(code);
        opened = RegistryKeyOwner(reinterpret_cast<uintptr_t>(handle), CloseKey);
        return 0;
    };
    f.GetKeySecurity = [](uintptr_t key, SecurityReading& reading) -> uint32_t {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD code = ::GetSecurityInfo(AsKey(key), SE_REGISTRY_KEY,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                             &dacl, nullptr, &descriptor);
        // Taken over before the code is checked, so the descriptor is freed on each way out. The
        // owner and dacl pointers lie inside it, so ReadingOf has to run while it is alive.
        const UniqueLocalMemory owned(descriptor);
        if (code != ERROR_SUCCESS) return code;
        reading = ReadingOf(descriptor, owner, dacl);
        return 0;
    };
    // By handle the view does not matter: the handle is the key.
    // SetSecurityInfo lets the system hand the list's inheritable entries on
    // to the subkeys, as for every list it writes; a protected list is
    // written once more as a whole descriptor with its protection in the
    // control, since Wine's SetSecurityInfo drops the protection.
    f.SetKeySecurity = [](uintptr_t key, uint32_t flags, const SidBytes* owner, const OptionalDacl& dacl) -> uint32_t {
        std::vector<uint8_t> acl;
        if (dacl) acl = BuildAcl(*dacl);
        // The list points into acl, which must live until the last call below. The flags must
        // match what is passed: naming the DACL without a list would set a null DACL, which grants
        // everyone full access.
        PACL list = dacl ? reinterpret_cast<PACL>(acl.data()) : nullptr;
        PSID ownerSid = (owner != nullptr && !owner->empty()) ? const_cast<uint8_t*>(owner->data()) : nullptr;
        const DWORD code = ::SetSecurityInfo(AsKey(key), SE_REGISTRY_KEY, flags, ownerSid, nullptr, list, nullptr);
        // Only a successful write of a protected list goes on to the second write.
        if (code != ERROR_SUCCESS || (flags & PROTECTED_DACL_SECURITY_INFORMATION) == 0) return code;
        SECURITY_DESCRIPTOR descriptor;
        if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
            !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return ::GetLastError();
        // Only the DACL part is written, so the owner set above stays as it is.
        return static_cast<uint32_t>(::RegSetKeySecurity(AsKey(key), DACL_SECURITY_INFORMATION, &descriptor));
    };
    f.KernelKeyName = KernelKeyName;
    return f;
}

}  // namespace qiv
