// A registry key that the engine cannot write, for tests of its error
// handling: on the host through the in-memory registry's write denial, on
// Windows through an access list that denies setting values and creating
// subkeys to everyone. Reading the key still works. The key is created when
// it does not exist.
#pragma once

#include <cstdint>
#include <utility>

#include "core/text.h"

namespace qiv::test {

void DenyRegistryWrites(uint32_t root, const Text& key, bool deny);

// The denial for a scope; lifted again when the scope ends (or earlier).
class ScopedRegistryDenial {
public:
    ScopedRegistryDenial(uint32_t root, Text key) : root_(root), key_(std::move(key)) {
        DenyRegistryWrites(root_, key_, true);
    }
    ~ScopedRegistryDenial() { Lift(); }
    ScopedRegistryDenial(const ScopedRegistryDenial&) = delete;
    ScopedRegistryDenial& operator=(const ScopedRegistryDenial&) = delete;
    void Lift() {
        if (!denied_) return;
        denied_ = false;
        DenyRegistryWrites(root_, key_, false);
    }

private:
    uint32_t root_;
    Text key_;
    bool denied_ = true;
};

}  // namespace qiv::test
