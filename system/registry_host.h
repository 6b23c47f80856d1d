// The in-memory registry of the host build (system/registry_host.cpp),
// which stands in for the system's registry behind system/registry.h with
// its rules: key and value names ignore letter case, values keep their type
// and bytes, the default value has the empty name, a key with subkeys
// cannot be removed (error 5), a missing key or value answers 2. Under
// HKEY_LOCAL_MACHINE\SOFTWARE the 32-bit view sees the keys below
// Wow6432Node and the 64-bit view the others, as a 32-bit program under
// WOW64 does; every other key is shared by both views. The computer
// kHostRegistryMachine is this registry itself; every other computer name
// fails with 53 (the network path was not found).
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace qiv {

inline constexpr char16_t kHostRegistryMachine[] = u"\\\\HOSTREG";

// The registry view flag of the calling thread, as the access-mask bits
// the system's calls take: KEY_WOW64_64KEY (0x100) selects the 64-bit view,
// 0 (every thread's start) or KEY_WOW64_32KEY (0x200) the 32-bit view.
void SetHostRegistryView(uint32_t viewFlag);
uint32_t HostRegistryView();

// Every key and value removed and every write denial lifted.
void ResetHostRegistry();

// The key `key` below `root`, in the calling thread's view, refuses to be
// written (`deny` true) with error 5, as a key whose access list denies it:
// opening it for writing, creating it or a subkey of it, and removing it.
// It can still be read. Also for a key that does not exist yet.
void DenyHostRegistryWrites(uint32_t root, const Text& key, bool deny);

}  // namespace qiv
