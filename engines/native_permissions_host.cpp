// Host back-end of the permission override: keys of the in-memory registry
// (system/registry_host.h), their security kept in the host's security
// store (system/security_objects_host.h) under their object names, as the
// named security calls see them. A key whose reads the store refuses opens
// for nothing but taking ownership, until an owner is written through a
// handle; the computer kHostRegistryMachine is the registry itself. The
// host is a 64-bit system without WOW64.
#include <filesystem>
#include <map>
#include <mutex>

#include "core/host_path.h"
#include "engines/native_permissions_system.h"
#include "system/registry.h"
#include "system/registry_host.h"
#include "system/security_objects_host.h"

namespace qiv {

namespace {

constexpr uint32_t kWriteOwnerAccess = 0x80000;

struct HostKey {
    uintptr_t Root = 0;
    Text Key;
};

struct HostKeys {
    std::mutex Lock;
    std::map<uintptr_t, HostKey> Open;
    uintptr_t Next = 0x1000;
};

HostKeys& Keys() {
    static HostKeys keys;
    return keys;
}

Text HostRootName(uintptr_t root) {
    switch (root) {
        case kHkeyClassesRoot: return u"CLASSES_ROOT";
        case kHkeyCurrentUser: return u"CURRENT_USER";
        case kHkeyLocalMachine: return u"MACHINE";
        case kHkeyUsers: return u"USERS";
        case kHkeyCurrentConfig: return u"CURRENT_CONFIG";
        default: return Text();
    }
}

bool Find(uintptr_t handle, HostKey& key) {
    HostKeys& keys = Keys();
    const std::lock_guard<std::mutex> hold(keys.Lock);
    const auto found = keys.Open.find(handle);
    if (found == keys.Open.end()) return false;
    key = found->second;
    return true;
}

RegistryKeyOwner Opened(HostKey key) {
    HostKeys& keys = Keys();
    const std::lock_guard<std::mutex> hold(keys.Lock);
    const uintptr_t handle = keys.Next++;
    keys.Open[handle] = std::move(key);
    return RegistryKeyOwner(handle, [](uintptr_t h) {
        HostKeys& all = Keys();
        const std::lock_guard<std::mutex> lock(all.Lock);
        all.Open.erase(h);
    });
}

// The object name of an open key, as the named calls take it.
Text ObjectNameOf(const HostKey& key) { return HostRootName(key.Root) + (key.Key.empty() ? Text() : u"\\" + key.Key); }

}  // namespace

NativePermissionsFunctions PlatformNativePermissionsSystem() {
    NativePermissionsFunctions f;
    f.IsWow64 = [] { return false; };
    f.IsX64Processor = [] { return true; };
    f.FolderExists = [](const Text& path) {
        std::error_code error;
        return std::filesystem::is_directory(HostPath(path), error);
    };
    f.ConnectRegistry = [](const Text& machine, uintptr_t root, RegistryKeyOwner& remote) -> uint32_t {
        if (WithMachinePrefix(machine) != kHostRegistryMachine) return 53;
        remote = Opened(HostKey{root, Text()});
        return 0;
    };
    f.OpenKey = [](uintptr_t root, const Text& key, uint32_t access, RegistryKeyOwner& opened) -> uint32_t {
        HostKey parent;
        const HostKey wanted = Find(root, parent) ? HostKey{parent.Root, key} : HostKey{root, key};
        if (!RegKeyExists(static_cast<uint32_t>(wanted.Root), key, Text())) return 2;
        SecurityReading unused;
        const bool refused = SecuritySystem().ReadNamed(ObjectNameOf(wanted), kSeRegistryKey, unused) == 5;
        if (refused && (access & ~0x300u) != kWriteOwnerAccess) return 5;
        opened = Opened(wanted);
        return 0;
    };
    f.GetKeySecurity = [](uintptr_t handle, SecurityReading& reading) -> uint32_t {
        HostKey key;
        if (!Find(handle, key)) return 6;
        return SecuritySystem().ReadNamed(ObjectNameOf(key), kSeRegistryKey, reading);
    };
    f.SetKeySecurity = [](uintptr_t handle, uint32_t flags, const SidBytes* owner, const OptionalDacl& dacl) -> uint32_t {
        HostKey key;
        if (!Find(handle, key)) return 6;
        // Ownership taken: the key reads again.
        if (flags & kOwnerSecurityInformation) RefuseHostSecurityReads(ObjectNameOf(key), kSeRegistryKey, 0);
        return SecuritySystem().WriteNamed(ObjectNameOf(key), kSeRegistryKey, flags, owner, dacl);
    };
    f.KernelKeyName = [](uintptr_t handle) -> Text {
        HostKey key;
        if (!Find(handle, key)) return Text();
        const Text root = key.Root == kHkeyLocalMachine ? u"\\REGISTRY\\MACHINE" : key.Root == kHkeyUsers ? u"\\REGISTRY\\USER" : Text();
        return root.empty() ? Text() : root + (key.Key.empty() ? Text() : u"\\" + key.Key);
    };
    return f;
}

}  // namespace qiv
