// Host back-end of the registry layer: an in-memory registry, shared by all
// threads of the process, with the system's rules (system/registry_host.h).
#include "system/registry_host.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/case_map.h"
#include "core/text_helpers.h"
#include "system/registry.h"
#include "system/registry_backend.h"

namespace qiv {

namespace {

using registry_backend::KeyAccess;
using registry_backend::KeyPtr;

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorBadNetPath = 53;
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorKeyDeleted = 1018;

// The one flag value that selects the 64-bit view; InView treats every other value as the 32-bit
// one.
constexpr uint32_t kView64 = 0x100;

constexpr uint32_t kRoots[] = {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine, kHkeyUsers,
                               kHkeyCurrentConfig};

// Kept per thread while the store is shared, so two threads can look at the same registry through
// different views at once.
thread_local uint32_t threadView = 0;

struct Value {
    Text name;
    uint32_t type = 0;
    TByteArray data;
};

struct Node {
    // The spelling given when the key was created, which enumeration returns; the map key above it
    // is for lookup and order only.
    Text name;
    // By upper-cased name, so that they enumerate in the order of their
    // names ignoring case.
    std::map<Text, std::unique_ptr<Node>> subKeys;
    // In the order they were first written.
    std::vector<Value> values;

    // The pointer stays owned by the map, so it may be used only while the store's lock is held.
    // The same goes for FindValue, whose pointer also ends when `values` grows or loses an
    // element.
    Node* Child(const Text& child) const {
        const auto found = subKeys.find(UpperCase(child));
        return found == subKeys.end() ? nullptr : found->second.get();
    }
    Value* FindValue(const Text& valueName) {
        const Text wanted = UpperCase(valueName);
        for (Value& v : values)
            if (UpperCase(v.name) == wanted) return &v;
        return nullptr;
    }
};

using Path = std::vector<Text>;

struct Store {
    // Guards both members below. It is not recursive: the methods and functions that start an
    // operation take it once, and the helpers given a Store rely on their caller holding it.
    std::mutex lock;
    std::map<uint32_t, Node> roots;
    // Root and upper-cased path of each key that refuses writes.
    std::set<std::pair<uint32_t, Text>> denied;
};

Store& TheStore() {
    static Store store;
    return store;
}

Path Segments(const Text& path) { return SplitSkippingEmpty(path, u'\\'); }

// The path of a key from its root as the thread's view sees it: in the
// 32-bit view HKLM\SOFTWARE\X is HKLM\SOFTWARE\Wow6432Node\X.
Path InView(uint32_t root, Path path) {
    if (root != kHkeyLocalMachine || threadView == kView64 || path.empty()) return path;
    if (UpperCase(path[0]) != u"SOFTWARE") return path;
    // Keeps the mapping from being applied twice. An open key's path is already mapped, and Below
    // sends it through here again with the new segments added.
    if (path.size() > 1 && UpperCase(path[1]) == u"WOW6432NODE") return path;
    // SOFTWARE on its own is mapped too: the path of one segment becomes SOFTWARE\Wow6432Node, so
    // the 32-bit view never reaches the shared parent itself.
    path.insert(path.begin() + 1, u"Wow6432Node");
    return path;
}

std::pair<uint32_t, Text> DenialKey(uint32_t root, const Path& path) {
    Text joined;
    // Each segment is closed by a backslash, so "a", "b" becomes "A\B\". Lookups match this whole
    // text, so a denial on A\B does not by itself cover A\B\C.
    for (const Text& segment : path) joined += UpperCase(segment) + u"\\";
    return {root, joined};
}

bool Denied(const Store& store, uint32_t root, const Path& path) {
    return store.denied.count(DenialKey(root, path)) != 0;
}

Node* Find(Store& store, uint32_t root, const Path& path) {
    // Indexing creates the root's node when it is not there yet, so an empty path always finds a
    // node, even just after a reset.
    Node* node = &store.roots[root];
    for (const Text& segment : path) {
        node = node->Child(segment);
        if (node == nullptr) return nullptr;
    }
    return node;
}

// An open key is a root and a path, not a pointer to its node. Each operation looks the node up
// again, so a key removed by someone else is noticed instead of leaving a dangling pointer, and
// one created anew at the same path is simply used.
class HostKey : public registry_backend::Key {
public:
    HostKey(uint32_t root, Path path, bool read, bool write)
        : root_(root), path_(std::move(path)), read_(read), write_(write) {}

    uint32_t Open(const Text& path, KeyAccess access, KeyPtr& out) override {
        Store& store = TheStore();
        std::lock_guard<std::mutex> hold(store.lock);
        const Path full = Below(path);
        // Existence comes before the denial, so a denied key that does not exist answers 2 and not
        // 5.
        if (Find(store, root_, full) == nullptr) return kErrorFileNotFound;
        const bool write = access == KeyAccess::Write;
        if (write && Denied(store, root_, full)) return kErrorAccessDenied;
        // The rights exclude each other: a key opened for writing refuses queries and enumeration,
        // and one opened for reading refuses changes.
        out = std::make_unique<HostKey>(root_, full, !write, write);
        return 0;
    }

    uint32_t Create(const Text& path, KeyPtr& out) override {
        Store& store = TheStore();
        std::lock_guard<std::mutex> hold(store.lock);
        const Path full = Below(path);
        Node* node = &store.roots[root_];
        Path walked;
        for (const Text& segment : full) {
            Node* child = node->Child(segment);
            if (child == nullptr) {
                // `walked` is the parent at this point. It is checked only when a child must be
                // made below it, so passing through a denied key to an existing child is allowed.
                if (Denied(store, root_, walked)) return kErrorAccessDenied;
                auto made = std::make_unique<Node>();
                made->name = segment;
                child = made.get();
                node->subKeys.emplace(UpperCase(segment), std::move(made));
            }
            walked.push_back(segment);
            node = child;
        }
        if (Denied(store, root_, full)) return kErrorAccessDenied;
        out = std::make_unique<HostKey>(root_, full, false, true);
        return 0;
    }

    uint32_t DeleteKey(const Text& path) override {
        Store& store = TheStore();
        std::lock_guard<std::mutex> hold(store.lock);
        Path full = Below(path);
        // A root cannot be removed, and `back()` below needs at least one segment.
        if (full.empty()) return kErrorAccessDenied;
        Node* node = Find(store, root_, full);
        if (node == nullptr) return kErrorFileNotFound;
        if (!node->subKeys.empty() || Denied(store, root_, full)) return kErrorAccessDenied;
        // Copied before `pop_back` destroys the segment. What remains is the parent's path, which
        // must exist because the child was just found under it.
        const Text name = full.back();
        full.pop_back();
        Find(store, root_, full)->subKeys.erase(UpperCase(name));
        return 0;
    }

    uint32_t SetValue(const Text& name, uint32_t type, const void* data, uint32_t size) override {
        return AtNode(write_, [&](Node& node) {
            Value* value = node.FindValue(name);
            if (value == nullptr) {
                // A new value goes to the end with the caller's spelling. Overwriting keeps the
                // old place and spelling, even when the case of `name` differs.
                node.values.push_back(Value{name, 0, {}});
                value = &node.values.back();
            }
            value->type = type;
            const auto* bytes = static_cast<const uint8_t*>(data);
            // A null pointer stores no bytes whatever `size` says, which avoids arithmetic on it.
            value->data.assign(bytes, bytes + (bytes == nullptr ? 0 : size));
            return 0u;
        });
    }

    uint32_t QueryValue(const Text& name, uint32_t& type, uint32_t& size, uint8_t* buffer) override {
        return AtNode(read_, [&](Node& node) {
            const Value* value = node.FindValue(name);
            if (value == nullptr) return kErrorFileNotFound;
            type = value->type;
            const auto needed = static_cast<uint32_t>(value->data.size());
            // Too small a buffer is left untouched, but the size needed is reported: for a value
            // of 10 bytes and room for 4, `size` becomes 10 and the answer is 234. Without a
            // buffer the size alone is a success.
            if (buffer != nullptr && size < needed) {
                size = needed;
                return kErrorMoreData;
            }
            if (buffer != nullptr && needed != 0) std::memcpy(buffer, value->data.data(), needed);
            size = needed;
            // Unsigned like the error constants, because all returns of a lambda without a stated
            // type must agree.
            return 0u;
        });
    }

    uint32_t DeleteValue(const Text& name) override {
        return AtNode(write_, [&](Node& node) {
            const Value* value = node.FindValue(name);
            if (value == nullptr) return kErrorFileNotFound;
            // The distance from the start of the vector is the value's index. Later values move
            // down by one, which changes their enumeration index.
            node.values.erase(node.values.begin() + (value - node.values.data()));
            return 0u;
        });
    }

    uint32_t EnumName(bool subKeys, uint32_t index, Text& name) override {
        return AtNode(read_, [&](Node& node) {
            const size_t count = subKeys ? node.subKeys.size() : node.values.size();
            if (index >= count) return kErrorNoMoreItems;
            const Text& found =
                subKeys ? std::next(node.subKeys.begin(), index)->second->name : node.values[index].name;
            // The room includes the terminator, so 1023 characters are the longest name that fits.
            if (found.size() >= registry_backend::kNameRoom) return kErrorMoreData;
            name = found;
            return 0u;
        });
    }

private:
    // The path of `below` from the root, in the thread's view.
    Path Below(const Text& below) const {
        Path full = path_;
        for (Text& segment : Segments(below)) full.push_back(std::move(segment));
        return InView(root_, std::move(full));
    }

    // `work` on this key's node under the registry's lock, when the key was
    // opened with the right asked and has not been removed since.
    template <class Work>
    uint32_t AtNode(bool allowed, Work work) const {
        Store& store = TheStore();
        std::lock_guard<std::mutex> hold(store.lock);
        // The right is tested before the lookup, so a key opened without it answers 5 even after
        // its removal. `work` runs with the lock held and must not call anything that takes it
        // again.
        if (!allowed) return kErrorAccessDenied;
        Node* node = Find(store, root_, path_);
        return node == nullptr ? kErrorKeyDeleted : work(*node);
    }

    uint32_t root_;
    Path path_;
    bool read_;
    bool write_;
};

}  // namespace

namespace registry_backend {

uint32_t OpenRoot(uint32_t root, const Text& machine, KeyPtr& out) {
    // The computer is checked before the root, so an unknown one answers 53 even with an invalid
    // root.
    if (!machine.empty() && !TextEqual(machine, kHostRegistryMachine, true)) return kErrorBadNetPath;
    if (std::find(std::begin(kRoots), std::end(kRoots), root) == std::end(kRoots)) return kErrorInvalidHandle;
    // A root key has both rights, and nothing in the store is touched until it is used.
    out = std::make_unique<HostKey>(root, Path(), true, true);
    return 0;
}

}  // namespace registry_backend

void SetHostRegistryView(uint32_t viewFlag) { threadView = viewFlag; }

uint32_t HostRegistryView() { return threadView; }

void ResetHostRegistry() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    // Keys still open hold only paths, so they survive this: one below a root then answers 1018,
    // while a root key finds an empty root. The threads' views are not reset.
    store.roots.clear();
    store.denied.clear();
}

void DenyHostRegistryWrites(uint32_t root, const Text& key, bool deny) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    // Mapped as Below maps paths, so the two can match. Denying SOFTWARE\X under HKLM from a
    // 32-bit view refuses SOFTWARE\Wow6432Node\X and leaves the 64-bit SOFTWARE\X writable. Keys
    // already open for writing can still change their values, as the denial is tested on open,
    // create and removal.
    const auto denial = DenialKey(root, InView(root, Segments(key)));
    if (deny)
        store.denied.insert(denial);
    else
        store.denied.erase(denial);
}

}  // namespace qiv
