// The system calls behind the registry layer (system/registry.cpp): one
// back-end a build provides them, the system's registry
// (system/win/registry_win.cpp) or the in-memory one of the host build
// (system/registry_host.cpp). Every call answers the system's error code
// (0 on success) and works in the calling thread's registry view.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <memory>

#include "core/text.h"

namespace qiv::registry_backend {

// The room of an enumerated name, in characters with its terminator.
inline constexpr uint32_t kNameRoom = 1024;

enum class KeyAccess { Read, Write };

class Key;
using KeyPtr = std::unique_ptr<Key>;

// An open key; closed when its owner lets go of it. A root key of the
// local registry is never closed, a connected one is.
class Key {
public:
    virtual ~Key() = default;

    // The key at `path` below this one.
    virtual uint32_t Open(const Text& path, KeyAccess access, KeyPtr& out) = 0;
    // The same for writing, created with its missing parents (non-volatile).
    virtual uint32_t Create(const Text& path, KeyPtr& out) = 0;
    // Removes the key at `path` below this one, which must have no subkeys.
    virtual uint32_t DeleteKey(const Text& path) = 0;

    virtual uint32_t SetValue(const Text& name, uint32_t type, const void* data, uint32_t size) = 0;
    // The value's type and size in bytes; with a buffer of `size` bytes its
    // data too, `size` then the count written. An empty name is the default
    // value.
    virtual uint32_t QueryValue(const Text& name, uint32_t& type, uint32_t& size, uint8_t* buffer) = 0;
    virtual uint32_t DeleteValue(const Text& name) = 0;

    // The name of the subkey (`subKeys`) or value at `index`, in a room of
    // kNameRoom characters: a longer name answers ERROR_MORE_DATA, an index
    // past the end ERROR_NO_MORE_ITEMS.
    virtual uint32_t EnumName(bool subKeys, uint32_t index, Text& name) = 0;
};

// The predefined key `root` of the local registry (empty `machine`) or of
// the registry of the computer `machine` names, connected for the caller.
uint32_t OpenRoot(uint32_t root, const Text& machine, KeyPtr& out);

}  // namespace qiv::registry_backend
