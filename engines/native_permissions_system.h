// What the permission override (engines/native_permissions.h) needs of the
// system beyond the security objects: the registry keys it opens and
// takes over by handle, the WOW64 facts that choose the registry view,
// and whether a path is a folder. One replaceable table; back-ends
// engines/win/native_permissions_win.cpp and engines/native_permissions_host.cpp.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "core/text.h"
#include "system/security_objects.h"

namespace qiv {

// An open registry key (a root of a remote registry included), closed by
// its owner exactly once.
class RegistryKeyOwner {
public:
    RegistryKeyOwner() = default;
    RegistryKeyOwner(uintptr_t handle, std::function<void(uintptr_t)> close)
        : handle_(handle), close_(std::move(close)) {}
    RegistryKeyOwner(RegistryKeyOwner&& other) noexcept
        : handle_(std::exchange(other.handle_, 0)), close_(std::move(other.close_)) {}
    RegistryKeyOwner& operator=(RegistryKeyOwner&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, 0);
            close_ = std::move(other.close_);
        }
        return *this;
    }
    RegistryKeyOwner(const RegistryKeyOwner&) = delete;
    RegistryKeyOwner& operator=(const RegistryKeyOwner&) = delete;
    ~RegistryKeyOwner() { Reset(); }

    uintptr_t Get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }
    void Reset() {
        if (handle_ != 0 && close_) close_(handle_);
        handle_ = 0;
    }

private:
    uintptr_t handle_ = 0;
    std::function<void(uintptr_t)> close_;
};

struct NativePermissionsFunctions {
    // This 32-bit process runs under WOW64.
    std::function<bool()> IsWow64;
    // The processor is a 64-bit one (the registry has two views).
    std::function<bool()> IsX64Processor;
    std::function<bool(const Text& path)> FolderExists;
    // RegConnectRegistryW: the remote root, or the error code.
    std::function<uint32_t(const Text& machine, uintptr_t root, RegistryKeyOwner& remote)> ConnectRegistry;
    // RegOpenKeyExW with `access` as given: the key, or the error code.
    std::function<uint32_t(uintptr_t root, const Text& key, uint32_t access, RegistryKeyOwner& opened)> OpenKey;
    // GetSecurityInfo / SetSecurityInfo of an open key, owner and DACL.
    std::function<uint32_t(uintptr_t key, SecurityReading& reading)> GetKeySecurity;
    std::function<uint32_t(uintptr_t key, uint32_t flags, const SidBytes* owner, const OptionalDacl& dacl)>
        SetKeySecurity;
    // The full name of an open key as the kernel reports it ("\REGISTRY\..."),
    // empty when it cannot be had.
    std::function<Text(uintptr_t key)> KernelKeyName;
};

NativePermissionsFunctions& NativePermissionsSystem();
NativePermissionsFunctions PlatformNativePermissionsSystem();

// RegOpenKeyExW of `key` below `root` (a predefined root or an open key)
// with the registry view of the last override OR-ed into `access`:
// KEY_WOW64_64KEY when it chose the 64-bit view, else KEY_WOW64_32KEY, and
// no view bits on a 32-bit processor. The system error code.
uint32_t RegOpenKeyInView(uintptr_t root, const Text& key, uint32_t access, RegistryKeyOwner& handle);

// The full name of an open key in user form ("HKEY_LOCAL_MACHINE\...",
// "HKEY_USERS\..."); empty when the system cannot tell.
Text RegistryKeyPath(uintptr_t handle);
// The kernel's form turned into the user form: one leading backslash
// dropped, "REGISTRY\MACHINE\" and "REGISTRY\USER\" (any case) named by
// their roots.
Text UserFormOfKernelKeyName(const Text& kernelName);

}  // namespace qiv
