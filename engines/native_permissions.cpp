/*
 * Takes control of a file or registry key the process user may not change, and later gives the
 * object its former security back. An override call reads the owner and access list into a
 * SavedPermissions record, takes ownership where needed and grants the user full access;
 * RestorePermissions writes the record back and normally spends it. All of this is inert unless
 * NATIVE_OVERRIDE_PERMISSIONS is TRUE. Override failures give a null record and a code kept per
 * thread, while the registry view and the unrestorable flag are shared by the whole process.
 */
#include "engines/native_permissions.h"

#include <atomic>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/variable_manager.h"
#include "engines/native_permissions_system.h"
#include "system/registry.h"
#include "system/security_objects.h"

namespace qiv {

struct SavedPermissions {
    uint32_t ObjectType = kSeFileObject;
    Text Path;
    // The key of a key record, open with READ_CONTROL, WRITE_DAC and
    // WRITE_OWNER until the record is spent.
    RegistryKeyOwner Key;
    // What could be read before the change; an owner or DACL that could
    // not be read is not written back.
    bool HasOwner = false;
    // An empty owner in the reading leaves HasOwner false, and SavedFlags then omits the owner
    // from the write.
    SidBytes Owner;
    bool HasDacl = false;
    OptionalDacl Dacl;
    bool DaclProtected = false;
    // Set by RestorePermissions unless it is told to keep the record; a spent record is refused,
    // so the old security is not written twice over later changes.
    bool Spent = false;
};

namespace {

constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNoToken = 1008;
constexpr uint32_t kErrorInternal = 1359;
constexpr uint32_t kReadControl = 0x20000;
// READ_CONTROL 0x20000, WRITE_DAC 0x40000 and WRITE_OWNER 0x80000 together; writing back both
// owner and list needs the last two.
constexpr uint32_t kWriteDacOwnerRead = 0xE0000;
constexpr uint32_t kKeyWow64_64Key = 0x100;
constexpr uint32_t kKeyWow64_32Key = 0x200;

// Process-wide, set again by every override call.
std::atomic<bool> gLeaveUnrestorable{false};
// Decided in OverrideRegistryPermissions; a file override leaves it alone, and RegOpenKeyInView
// uses the latest value for whoever calls it.
std::atomic<bool> gView64{false};

// Written on failure and not cleared on success, so it means something only right after a call
// that failed on the same thread.
thread_local uint32_t tLastError = 0;

bool VariableIsTrue(TextView name) { return TextEqual(ScriptVariables().GetItem(Text(name)), u"TRUE", true); }

bool OverrideEnabled() { return VariableIsTrue(u"NATIVE_OVERRIDE_PERMISSIONS"); }

void ReadUnrestorableFlag() { gLeaveUnrestorable = VariableIsTrue(u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS"); }

// Go on after reading the current security answered `code`: it was read,
// or it could not be read and the object is to be overridden anyway.
bool MayGoOn(uint32_t code) { return code == 0 || (code == kErrorAccessDenied && !gLeaveUnrestorable); }

SavedPermissionsPtr Failed(uint32_t code) {
    tLastError = code;
    return nullptr;
}

// Throws instead of returning an empty SID; CatchingCode turns the exception into the code that
// NativeLastError reports.
SidBytes ProcessUser() {
    SidBytes user;
    if (!GetProcessUserSid(user)) throw EOSError(u"The process token's user cannot be read", kErrorNoToken);
    return user;
}

void Keep(SavedPermissions& saved, const SecurityReading& reading) {
    saved.HasOwner = !reading.Owner.empty();
    saved.Owner = reading.Owner;
    saved.HasDacl = true;
    saved.Dacl = reading.Dacl;
    saved.DaclProtected = reading.DaclProtected;
}

// The DACL goes back with its protection as it was: written without it, a
// protected list would start to inherit from the parent.
uint32_t SavedFlags(const SavedPermissions& saved) {
    // A record with an owner and a protected list gives 4 | 0x80000000 | 1 = 0x80000005. A record
    // with neither gives 0, which RestorePermissions takes as nothing to write.
    const uint32_t dacl = kDaclSecurityInformation | (saved.DaclProtected ? kProtectedDaclSecurityInformation
                                                                          : kUnprotectedDaclSecurityInformation);
    return (saved.HasDacl ? dacl : 0) | (saved.HasOwner ? kOwnerSecurityInformation : 0);
}

Text RootName(uintptr_t root) {
    switch (root) {
        case kHkeyClassesRoot: return u"HKEY_CLASSES_ROOT";
        case kHkeyCurrentUser: return u"HKEY_CURRENT_USER";
        case kHkeyLocalMachine: return u"HKEY_LOCAL_MACHINE";
        case kHkeyUsers: return u"HKEY_USERS";
        case kHkeyCurrentConfig: return u"HKEY_CURRENT_CONFIG";
        default: return RegistryKeyPath(root);
    }
}

// A key that the user may not open as wanted: the process user becomes its
// owner (when the key opens for that), then it is opened again as wanted.
uint32_t OpenTakingOwnership(uintptr_t root, const Text& key, uint32_t access, RegistryKeyOwner& opened) {
    RegistryKeyOwner owning;
    // Whatever the real reason, the answer is access denied, the one code OverrideRegistry
    // tolerates, so it can still try through the security object.
    if (RegOpenKeyInView(root, key, kWriteOwner, owning) != 0) return kErrorAccessDenied;
    const SidBytes user = ProcessUser();
    // The result is not checked here: the open below shows whether ownership helped. A new open is
    // needed because a handle keeps the access it was opened with.
    NativePermissionsSystem().SetKeySecurity(owning.Get(), kOwnerSecurityInformation, &user, OptionalDacl());
    owning.Reset();
    return RegOpenKeyInView(root, key, access, opened);
}

uint32_t OpenOrTakeOver(uintptr_t root, const Text& key, uint32_t access, RegistryKeyOwner& opened) {
    const uint32_t code = RegOpenKeyInView(root, key, access, opened);
    return code == kErrorAccessDenied ? OpenTakingOwnership(root, key, access, opened) : code;
}

// "\\SRV" and "SRV" both become "SRV", so the caller can put exactly two backslashes in front.
Text BareMachineName(const Text& machine) {
    size_t start = 0;
    while (start < machine.size() && machine[start] == u'\\') ++start;
    return machine.substr(start);
}

SavedPermissionsPtr OverrideRegistry(uint32_t root, const Text& key, const Text& machine) {
    auto saved = std::make_shared<SavedPermissions>();
    saved->ObjectType = kSeRegistryKey;
    NativePermissionsFunctions& system = NativePermissionsSystem();
    RegistryKeyOwner remote;
    uintptr_t base = root;
    // `remote` must outlive every use of `base`, which is only its raw handle.
    if (!machine.empty()) {
        const uint32_t code = system.ConnectRegistry(machine, root, remote);
        if (code != 0) return Failed(code);
        base = remote.Get();
    }
    RegistryKeyOwner opened;
    uint32_t code = RegOpenKeyInView(base, key, kReadControl, opened);
    if (!MayGoOn(code)) return Failed(code);
    if (code == kErrorAccessDenied) code = OpenTakingOwnership(base, key, kReadControl, opened);
    if (opened) {
        SecurityReading reading;
        // When this reading fails the record keeps neither owner nor list, and the override still
        // goes on.
        if (system.GetKeySecurity(opened.Get(), reading) == 0) Keep(*saved, reading);
        opened.Reset();
        // Reopened with the rights the restore will need. Access denied is tolerated at this
        // point, because the grant below may make the open succeed.
        code = OpenOrTakeOver(base, key, kWriteDacOwnerRead, opened);
    }
    if (code != 0 && code != kErrorAccessDenied) return Failed(code);

    // For machine "\\SRV", HKEY_LOCAL_MACHINE and key "Software\X", the name handed on is
    // "\\SRV\HKEY_LOCAL_MACHINE\Software\X".
    Text name = RootName(root);
    if (!machine.empty()) name = u"\\\\" + BareMachineName(machine) + u"\\" + name;
    const Text objectName = RegistryObjectName(name + u"\\" + key);
    const SidBytes user = ProcessUser();
    std::unique_ptr<TRegistrySecurityObject> object;
    if (gView64)
        object = std::make_unique<TRegistryWow64Key64SecurityObject>(objectName);
    else
        object = std::make_unique<TRegistrySecurityObject>(objectName);
    saved->ObjectType = object->GetObjectType();
    object->SetSidRightsEx(user, kAccessFull, 0, true, false, false, false);
    object->Apply();
    object.reset();

    // Second attempt, now that the user has been granted full access; without a handle the record
    // could not be restored.
    if (!opened) {
        code = RegOpenKeyInView(base, key, kWriteDacOwnerRead, opened);
        if (code != 0) return Failed(code);
    }
    saved->Key = std::move(opened);
    return saved;
}

SavedPermissionsPtr OverrideFile(const Text& path, bool ownerOnly) {
    auto saved = std::make_shared<SavedPermissions>();
    saved->ObjectType = kSeFileObject;
    saved->Path = path;
    SecuritySystemFunctions& security = SecuritySystem();
    SecurityReading reading;
    // The reading must come before any change, or the record would hold the override's own
    // security.
    const uint32_t code = security.ReadNamed(path, kSeFileObject, reading);
    if (!MayGoOn(code)) return Failed(code);
    const SidBytes user = ProcessUser();
    if (code == 0) {
        Keep(*saved, reading);
    } else {
        // An object the user cannot even read becomes the user's first, as
        // a key does, so that its list can be read and changed.
        const uint32_t taken = security.WriteNamed(path, kSeFileObject, kOwnerSecurityInformation, &user, OptionalDacl());
        if (taken != 0) return Failed(taken);
    }

    const bool folder = NativePermissionsSystem().FolderExists(path);
    std::unique_ptr<TFileSecurityObject> object;
    if (folder)
        object = std::make_unique<TDirecotrySecurityObject>(path);
    else
        object = std::make_unique<TFileSecurityObject>(path);
    // Ownership is applied on its own before the rights, since an owner may change the access list
    // even when the list itself does not allow it.
    if (object->OwnerSid() != user) {
        object->SetOwnerSid(user);
        object->Apply();
    }
    // With ownerOnly the list stays as it is; RestorePermissions uses this for a second path whose
    // list it is about to replace anyway.
    if (!ownerOnly) object->SetSidRightsEx(user, kAccessFull, 0, folder, false, false, false);
    object->Apply();
    return saved;
}

// The code a failure carries: the system's code of an EOSError, else a
// general one.
template <class Body>
auto CatchingCode(Body body, uint32_t& code) -> decltype(body()) {
    try {
        return body();
    } catch (const EOSError& error) {
        // A system error carrying code 0 is reported as 1359, because callers take 0 to mean that
        // nothing was thrown.
        code = error.Code() != 0 ? error.Code() : kErrorInternal;
    } catch (...) {
        code = kErrorInternal;
    }
    // After an exception the result is a default value: a null record for the overrides, 0 for the
    // restore.
    return decltype(body())();
}

}  // namespace

NativePermissionsFunctions& NativePermissionsSystem() {
    // Built on first use and handed out by reference, so replaced entries stay in force for later
    // calls.
    static NativePermissionsFunctions functions = PlatformNativePermissionsSystem();
    return functions;
}

uint32_t RegOpenKeyInView(uintptr_t root, const Text& key, uint32_t access, RegistryKeyOwner& handle) {
    NativePermissionsFunctions& system = NativePermissionsSystem();
    // On an x64 processor the view is always named explicitly: 0x20000 becomes 0x20100 for the
    // 64-bit view and 0x20200 for the 32-bit one.
    if (system.IsX64Processor()) access |= gView64 ? kKeyWow64_64Key : kKeyWow64_32Key;
    return system.OpenKey(root, key, access, handle);
}

Text UserFormOfKernelKeyName(const Text& kernelName) {
    // "\REGISTRY\MACHINE\SOFTWARE\X" becomes "HKEY_LOCAL_MACHINE\SOFTWARE\X". A name with neither
    // prefix loses only its leading backslash.
    Text name = kernelName;
    if (!name.empty() && name[0] == u'\\') name.erase(0, 1);
    static constexpr struct {
        TextView Kernel;
        TextView User;
    } kPrefixes[] = {{u"REGISTRY\\MACHINE\\", u"HKEY_LOCAL_MACHINE\\"}, {u"REGISTRY\\USER\\", u"HKEY_USERS\\"}};
    for (const auto& prefix : kPrefixes)
        if (name.size() >= prefix.Kernel.size() &&
            TextEqual(TextView(name).substr(0, prefix.Kernel.size()), prefix.Kernel, true))
            return Text(prefix.User) + name.substr(prefix.Kernel.size());
    return name;
}

Text RegistryKeyPath(uintptr_t handle) {
    return UserFormOfKernelKeyName(NativePermissionsSystem().KernelKeyName(handle));
}

// Null means either switched off or failed. RestorePermissions accepts null, so callers can pass
// the result on unchecked.
SavedPermissionsPtr OverrideFilePermissions(const Text& path, bool ownerOnly) {
    if (!OverrideEnabled()) return nullptr;
    ReadUnrestorableFlag();
    uint32_t code = 0;
    SavedPermissionsPtr saved = CatchingCode([&] { return OverrideFile(path, ownerOnly); }, code);
    // `code` covers thrown errors only; a failure that OverrideFile returned itself has already
    // set the thread's code and arrives here as null.
    return code != 0 ? Failed(code) : saved;
}

SavedPermissionsPtr OverrideRegistryPermissions(uint32_t root, const Text& key, const Text& machine) {
    if (!OverrideEnabled()) return nullptr;
    ReadUnrestorableFlag();
    // The 64-bit view is chosen only for a 32-bit process on 64-bit Windows whose run is for a
    // platform other than "Win32".
    gView64 = NativePermissionsSystem().IsWow64() && Run().PlatformName != u"Win32";
    uint32_t code = 0;
    SavedPermissionsPtr saved = CatchingCode([&] { return OverrideRegistry(root, key, machine); }, code);
    return code != 0 ? Failed(code) : saved;
}

// False for a disabled override or a null or spent record, as well as for a failed write; only the
// last sets the thread's code.
bool RestorePermissions(const SavedPermissionsPtr& saved, const Text& secondPath, bool keepRecord) {
    if (!OverrideEnabled() || saved == nullptr || saved->Spent) return false;
    const uint32_t flags = SavedFlags(*saved);
    const SidBytes* owner = saved->HasOwner ? &saved->Owner : nullptr;
    uint32_t code = 0;
    CatchingCode(
        [&] {
            if (saved->ObjectType != kSeFileObject) {
                // A key is written through the handle kept since the override, so it need not be
                // opened again by name.
                if (flags != 0 && saved->Key)
                    code = NativePermissionsSystem().SetKeySecurity(saved->Key.Get(), flags, owner, saved->Dacl);
                return 0;
            }
            if (flags != 0) code = SecuritySystem().WriteNamed(saved->Path, saved->ObjectType, flags, owner, saved->Dacl);
            if (!secondPath.empty()) {
                // The copy that replaces the saved file becomes the user's
                // first; its result decides.
                OverrideFilePermissions(secondPath, true);
                // This replaces the code of the first write, so a failure on the saved path is not
                // reported when a second path is given.
                code = flags == 0 ? 0
                                  : SecuritySystem().WriteNamed(secondPath, saved->ObjectType, flags, owner,
                                                                saved->Dacl);
            }
            return 0;
        },
        code);
    if (code != 0) tLastError = code;
    // The record is spent even when the write failed, so a caller that may want to try again must
    // pass keepRecord.
    if (!keepRecord) {
        saved->Spent = true;
        saved->Key.Reset();
    }
    return code == 0;
}

uint32_t NativeLastError() { return tLastError; }

}  // namespace qiv
