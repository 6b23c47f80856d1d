/*
 * Provides the security functions for the host from an in-memory store and a fixed table of
 * accounts, with no call to an operating system. PlatformSecuritySystem fills the function table
 * with lambdas that share one store, and the free functions prepare, inspect and reset that same
 * store. Each access to the store takes its lock, whereas the account table is constant after its
 * first use.
 */
#include "system/security_objects_host.h"

#include <map>
#include <mutex>
#include <utility>

namespace qiv {

namespace {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorNoneMapped = 1332;

// Both maps are guarded by Lock and keyed by name and object type together, so the same key name
// in the normal and the 64-bit registry view is two separate objects.
struct HostSecurityStore {
    std::mutex Lock;
    std::map<std::pair<Text, uint32_t>, SecurityReading> Objects;
    std::map<std::pair<Text, uint32_t>, uint32_t> Refusals;
};

HostSecurityStore& Store() {
    static HostSecurityStore store;
    return store;
}

struct HostAccount {
    // A view and not a copy, so the text it points to must live as long as the table.
    TextView Name;
    SidBytes Sid;
};

const std::vector<HostAccount>& Accounts() {
    static const std::vector<HostAccount> accounts = {
        {u"Everyone", MakeSid(1, {0})},
        {u"Authenticated Users", MakeSid(5, {11})},
        {u"SYSTEM", MakeSid(5, {18})},
        {u"Administrators", MakeSid(5, {32, 544})},
        {kHostProcessUser, HostProcessUserSid()},
        {u"other", HostOtherUserSid()},
    };
    return accounts;
}

}  // namespace

// Reads as S-1-5-21-1-2-3-1000. The account table holds the same SID, so the process user can be
// looked up by SID and by name.
SidBytes HostProcessUserSid() { return MakeSid(5, {21, 1, 2, 3, 1000}); }
SidBytes HostOtherUserSid() { return MakeSid(5, {21, 1, 2, 3, 1001}); }

void ResetHostSecurity() {
    HostSecurityStore& store = Store();
    const std::lock_guard<std::mutex> hold(store.Lock);
    store.Objects.clear();
    store.Refusals.clear();
}

void SetHostObjectSecurity(const Text& name, uint32_t objectType, const SecurityReading& security) {
    HostSecurityStore& store = Store();
    const std::lock_guard<std::mutex> hold(store.Lock);
    store.Objects[{name, objectType}] = security;
}

bool HostObjectSecurity(const Text& name, uint32_t objectType, SecurityReading& security) {
    HostSecurityStore& store = Store();
    const std::lock_guard<std::mutex> hold(store.Lock);
    const auto found = store.Objects.find({name, objectType});
    // `security` is left untouched when there is no such object. Refusals play no part here, so a
    // test can inspect an object whose reads are refused.
    if (found == store.Objects.end()) return false;
    security = found->second;
    return true;
}

void RefuseHostSecurityReads(const Text& name, uint32_t objectType, uint32_t code) {
    HostSecurityStore& store = Store();
    const std::lock_guard<std::mutex> hold(store.Lock);
    // Code 0 lifts a refusal. It must not be stored, because ReadNamed would return it as success
    // without filling in a reading.
    if (code == 0)
        store.Refusals.erase({name, objectType});
    else
        store.Refusals[{name, objectType}] = code;
}

SecuritySystemFunctions PlatformSecuritySystem() {
    SecuritySystemFunctions f;
    f.ReadNamed = [](const Text& name, uint32_t objectType, SecurityReading& reading) -> uint32_t {
        HostSecurityStore& store = Store();
        const std::lock_guard<std::mutex> hold(store.Lock);
        // Refusals are checked first, so a refused name gives its code whether or not the object
        // exists.
        const auto refused = store.Refusals.find({name, objectType});
        if (refused != store.Refusals.end()) return refused->second;
        const auto found = store.Objects.find({name, objectType});
        if (found == store.Objects.end()) return kErrorFileNotFound;
        reading = found->second;
        return 0;
    };
    f.WriteNamed = [](const Text& name, uint32_t objectType, uint32_t flags, const SidBytes* owner,
                      const OptionalDacl& dacl) -> uint32_t {
        HostSecurityStore& store = Store();
        const std::lock_guard<std::mutex> hold(store.Lock);
        // Creates the object when it is not there yet, so writing to an unknown name succeeds.
        SecurityReading& object = store.Objects[{name, objectType}];
        if ((flags & kOwnerSecurityInformation) && owner != nullptr && !owner->empty()) object.Owner = *owner;
        if (flags & kDaclSecurityInformation) {
            object.Dacl = dacl;
            // Each DACL write sets this anew: flags of 4 clear it, 0x80000004 sets it. A write of
            // the owner alone leaves it as it was.
            object.DaclProtected = (flags & kProtectedDaclSecurityInformation) != 0;
        }
        return 0;
    };
    f.LookupSid = [](const Text& /*system*/, const SidBytes& sid, Text& name) -> uint32_t {
        for (const HostAccount& account : Accounts())
            if (account.Sid == sid) {
                name = Text(account.Name);
                return 0;
            }
        return kErrorNoneMapped;
    };
    f.LookupName = [](const Text& system, const Text& name, SidBytes& sid) -> uint32_t {
        // Only this computer's accounts; "HOST\name" names one of them too.
        if (!system.empty()) return 1722;  // RPC_S_SERVER_UNAVAILABLE
        const size_t slash = name.find(u'\\');
        // "HOST\SYSTEM" is looked up as "SYSTEM"; any other prefix ends in kErrorNoneMapped.
        // SetOwnerName relies on this, as it passes a name with a domain part whole.
        const Text account = slash == Text::npos ? name : name.substr(slash + 1);
        if (slash != Text::npos && name.substr(0, slash) != u"HOST") return kErrorNoneMapped;
        for (const HostAccount& known : Accounts())
            if (known.Name == account) {
                sid = known.Sid;
                return 0;
            }
        return kErrorNoneMapped;
    };
    f.ProcessUserSid = [](SidBytes& sid) {
        sid = HostProcessUserSid();
        return true;
    };
    return f;
}

}  // namespace qiv
